// The game window's destruction seen through its X events and X errors.
#include "platform/sdl/x11_window_watch.h"

#include <SDL_syswm.h>

#include <atomic>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#endif

namespace platform::sdl::x11 {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// Xlib calls its error handler as a plain function: what it needs sits at file scope.
std::atomic<bool> gone{false};
::Window watched = 0;
Display* display_of_watched = nullptr;
XErrorHandler before = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  const bool about_ours = error->resourceid == watched && watched != 0;
  if (about_ours && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    gone = true;
    return 0;
  }
  if (gone && about_ours) return 0;  // whatever else was still asked of the gone window
  return before != nullptr ? before(display, error) : 0;
}

}  // namespace

void take_x_errors() {
  // Before any display is opened: a CloseWatch reads SDL's display from a thread of its own.
  XInitThreads();
  const XErrorHandler previous = XSetErrorHandler(on_x_error);
  if (previous != on_x_error) before = previous;
}

void watch_destruction(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11) return;
  watched = info.info.x11.window;
  display_of_watched = info.info.x11.display;
  gone = false;
  // SDL hands X events through to us only when asked; the destruction comes as one of them.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool destroyed() { return gone; }

void before_destroy() {
  if (!gone || display_of_watched == nullptr) return;
  XEvent unmapped{};
  unmapped.xunmap.type = UnmapNotify;
  unmapped.xunmap.display = display_of_watched;
  unmapped.xunmap.event = watched;
  unmapped.xunmap.window = watched;
  XPutBackEvent(display_of_watched, &unmapped);
}

void settle() {
  if (display_of_watched != nullptr) XSync(display_of_watched, False);
  display_of_watched = nullptr;
}

bool reports_destruction(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr || e.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify || watched == 0 || x.xdestroywindow.window != watched) return false;
  gone = true;
  return true;
}

namespace {

enum Stage : int { kWaiting, kWatching, kStopping };

}  // namespace

struct CloseWatch::State {
  Display* display = nullptr;
  ::Window window = 0;
  Atom protocols = 0, delete_window = 0;
  void (*on_close)() = nullptr;
  std::atomic<int> stage{kWaiting};
  int wake[2] = {-1, -1};  // written to on every change of stage
  std::thread thread;

  void say() const {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(wake[1], &byte, 1);  // a full pipe has been told already
  }

  // Whether `e` closes the game window: the window manager's WM_DELETE, or its destruction.
  static Bool closes(Display*, XEvent* e, XPointer arg) {
    const State& s = *reinterpret_cast<const State*>(arg);
    if (e->type == DestroyNotify) return e->xdestroywindow.window == s.window;
    return e->type == ClientMessage && e->xclient.window == s.window && e->xclient.message_type == s.protocols &&
           e->xclient.format == 32 && static_cast<Atom>(e->xclient.data.l[0]) == s.delete_window;
  }

  void watch() {
    pollfd fds[2] = {{wake[0], POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
    for (;;) {
      const int now = stage.load();
      if (now == kStopping) return;
      if (now == kWatching) {
        // Takes only the event it looks for out of the queue; the rest stays there for SDL.
        XEvent e;
        if (XCheckIfEvent(display, &e, closes, reinterpret_cast<XPointer>(this))) {
          if (e.type == DestroyNotify) gone = true;
          on_close();
          return;
        }
      }
      if (poll(fds, now == kWatching ? 2 : 1, -1) < 0) continue;
      char drained[16];
      while (read(wake[0], drained, sizeof drained) > 0) {
      }
    }
  }
};

CloseWatch::CloseWatch(SDL_Window* window, void (*on_close)()) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11) return;
  auto s = std::make_unique<State>();
  s->display = info.info.x11.display;
  s->window = info.info.x11.window;
  s->on_close = on_close;
  s->protocols = XInternAtom(s->display, "WM_PROTOCOLS", False);
  s->delete_window = XInternAtom(s->display, "WM_DELETE_WINDOW", False);
  if (pipe(s->wake) != 0) return;
  for (const int fd : s->wake) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Signals stay with the program's thread, where they went before.
  sigset_t all, program_mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &program_mask);
  try {
    s->thread = std::thread([state = s.get()] { state->watch(); });
  } catch (const std::system_error&) {
    for (const int fd : s->wake) close(fd);
    s->wake[0] = s->wake[1] = -1;
  }
  pthread_sigmask(SIG_SETMASK, &program_mask, nullptr);
  if (s->thread.joinable()) state_ = std::move(s);  // else the box is shown unwatched
}

CloseWatch::~CloseWatch() {
  if (!state_) return;
  state_->stage.store(kStopping);
  state_->say();
  state_->thread.join();
  for (const int fd : state_->wake) close(fd);
}

void CloseWatch::begin() {
  if (!state_) return;
  int waiting = kWaiting;
  if (state_->stage.compare_exchange_strong(waiting, kWatching)) state_->say();
}

#else

void take_x_errors() {}
void watch_destruction(SDL_Window*) {}
bool destroyed() { return false; }
void before_destroy() {}
void settle() {}
bool reports_destruction(const SDL_Event&) { return false; }

struct CloseWatch::State {};
CloseWatch::CloseWatch(SDL_Window*, void (*)()) {}
CloseWatch::~CloseWatch() = default;
void CloseWatch::begin() {}

#endif

}  // namespace platform::sdl::x11
