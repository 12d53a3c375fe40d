// Error boxes whose child process is tied to the program and closed by a termination signal
// or by the game window's close.
#include "platform/sdl/message_box.h"

#if defined(__linux__)
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/sdl/x11_window_watch.h"
#endif

namespace platform::sdl {

#if defined(__linux__)

namespace {

// A signal handler and a forked child reach nothing but static storage, so this much state
// lives at file scope; the part the child writes is in memory shared with it.
struct Shared {
  std::atomic<pid_t> box{0};      // the child process showing the box
  std::atomic<int> opening{0};    // a box is being opened: a fork now makes the box's child
  std::atomic<int> signalled{0};  // the termination signal that came while a box was up
  std::atomic<int> closed{0};     // the game window was closed or destroyed while a box was up
  pid_t program = 0;
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

Shared* shared = nullptr;
struct sigaction before_term, before_int;
x11::CloseWatch* close_watch = nullptr;  // the game window's, while a box over it is up

void in_box_child() {
  if (shared == nullptr || shared->opening.load() == 0) return;
  // Dies with the program, even when the program is killed outright.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != shared->program) _exit(1);  // the program ended before that took hold
  shared->box.store(getpid());
  // A signal or a close came before the program could see us.
  if (shared->signalled.load() != 0 || shared->closed.load() != 0) _exit(1);
}

void in_program_after_fork() {
  if (shared->opening.load() != 0 && close_watch != nullptr) close_watch->begin();
}

// On the watcher's thread: the box closes and the program ends as on SIGTERM.
void on_window_closed() {
  shared->closed.store(1);
  const pid_t box = shared->box.load();
  if (box > 0) kill(box, SIGKILL);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

void on_termination(int sig, siginfo_t* info, void* context) {
  shared->signalled.store(sig);
  const pid_t box = shared->box.load();
  if (box > 0 && box != getpid()) kill(box, SIGKILL);
  // Whoever handled the signal before (SDL, which turns it into a quit event) still hears it.
  const struct sigaction& before = sig == SIGTERM ? before_term : before_int;
  if ((before.sa_flags & SA_SIGINFO) != 0) {
    if (before.sa_sigaction != nullptr) before.sa_sigaction(sig, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
  }
}

bool prepare() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    shared = new (page) Shared;
    shared->program = getpid();
    pthread_atfork(nullptr, in_program_after_fork, in_box_child);
  });
  return shared != nullptr;
}

}  // namespace

bool show_error_box(const std::string& title, const std::string& text, SDL_Window* parent) {
  // A quit already asked for (the window closed, or a signal) is not held up by a box.
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0 && SDL_QuitRequested()) return false;
  if (!prepare()) return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), parent) == 0;
  if (shared->signalled.load() != 0 || shared->closed.load() != 0) return false;

  struct sigaction ours {};
  ours.sa_sigaction = on_termination;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  // A signal the program was started deaf to (SIGINT behind a shell's `&`) stays so.
  sigaction(SIGTERM, nullptr, &before_term);
  sigaction(SIGINT, nullptr, &before_int);
  if (before_term.sa_handler != SIG_IGN) sigaction(SIGTERM, &ours, nullptr);
  if (before_int.sa_handler != SIG_IGN) sigaction(SIGINT, &ours, nullptr);
  shared->box.store(0);
  int shown = -1;
  {
    // The window closed meanwhile closes the box; the watcher reads X from the fork on.
    x11::CloseWatch watch(parent, on_window_closed);
    close_watch = &watch;
    shared->opening.store(1);
    shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), parent);
    shared->opening.store(0);
    close_watch = nullptr;
  }
  shared->box.store(0);
  sigaction(SIGTERM, &before_term, nullptr);
  sigaction(SIGINT, &before_int, nullptr);

  const int sig = shared->signalled.load();
  if (sig == 0) return shown == 0 && shared->closed.load() == 0;
  // Nobody before us turned the signal into a quit: it ends the program as it would have.
  const struct sigaction& before = sig == SIGTERM ? before_term : before_int;
  if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL) raise(sig);
  return false;
}

#else

bool show_error_box(const std::string& title, const std::string& text, SDL_Window* parent) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), parent) == 0;
}

#endif

}  // namespace platform::sdl
