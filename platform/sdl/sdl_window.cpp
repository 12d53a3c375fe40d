// SDL2 window, events and pointer. Drawing (the canvas and presenting) is in
// sdl_window_drawing.cpp.
#include "platform/sdl/sdl_window.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/message_box.h"
#include "platform/sdl/x11_pointer.h"
#include "platform/sdl/x11_window_watch.h"

namespace platform::sdl {

namespace {

// Which display SDL found nothing at, for the message that says the game cannot show.
std::string no_display_message() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string where;
  if (x != nullptr && *x != '\0') where = std::string("DISPLAY=") + x;
  if (wayland != nullptr && *wayland != '\0')
    where += (where.empty() ? "" : " or ") + std::string("WAYLAND_DISPLAY=") + wayland;
  if (where.empty()) return "no display to open the game window on (is DISPLAY set?)";
  return "no display to open the game window on: nothing answers at " + where;
}

bool invisible_driver(const char* name) {
  return name == nullptr || std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0;
}

// A hang-up (the terminal or the session closing) ends the game as SIGTERM does: SDL turns
// SIGTERM into a quit, and a message box that is up closes for it (see message_box.h).
void on_hangup(int) { kill(getpid(), SIGTERM); }

void end_on_hangup() {
  struct sigaction before {};
  sigaction(SIGHUP, nullptr, &before);
  if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) return;  // started under nohup
  struct sigaction ours {};
  ours.sa_handler = on_hangup;
  ours.sa_flags = SA_RESTART;
  sigemptyset(&ours.sa_mask);
  sigaction(SIGHUP, &ours, nullptr);
}

// The pointer the game shows on Wayland, drawn here: SDL takes its crosshair there from the
// desktop's cursor theme, and a desktop whose theme has none (no theme installed) would crash
// the game as soon as the pointer entered the window. A black cross, edged in white, 15 pixels.
SDL_Cursor* drawn_crosshair() {
  constexpr int kSize = 15, kMid = kSize / 2, kArm = 5;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return nullptr;
  const Uint32 white = SDL_MapRGBA(surface->format, 255, 255, 255, 255);
  const Uint32 black = SDL_MapRGBA(surface->format, 0, 0, 0, 255);
  SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 0, 0, 0, 0));
  const SDL_Rect edges[] = {{kMid - kArm - 1, kMid - 1, 2 * kArm + 3, 3}, {kMid - 1, kMid - kArm - 1, 3, 2 * kArm + 3}};
  const SDL_Rect arms[] = {{kMid - kArm, kMid, 2 * kArm + 1, 1}, {kMid, kMid - kArm, 1, 2 * kArm + 1}};
  for (const SDL_Rect& r : edges) SDL_FillRect(surface, &r, white);
  for (const SDL_Rect& r : arms) SDL_FillRect(surface, &r, black);
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, kMid, kMid);
  SDL_FreeSurface(surface);
  return cursor;
}

bool on_wayland() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name != nullptr && std::strcmp(name, "wayland") == 0;
}

}  // namespace

SdlWindow::SdlWindow(const WindowSettings& settings) {
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SDL 2 reads the Wayland app id from the environment only.
  if (!settings.wayland_app_id.empty()) setenv("SDL_VIDEO_WAYLAND_WMCLASS", settings.wayland_app_id.c_str(), 0);
  open(settings);
  end_on_hangup();  // SDL's own handler for SIGTERM is in place now
  // -- Wayland: where SDL cannot draw there, the X server that Wayland desktops run beside it
  // (Xwayland) shows the window instead.
  if (on_wayland() && (window_ == nullptr || !open_renderer()) && std::getenv("DISPLAY") != nullptr) {
    std::fprintf(stderr, "%s: cannot draw through Wayland here (%s); showing the window through Xwayland instead\n",
                 settings.title.c_str(), SDL_GetError());
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    open(settings);
  }
  if (window_ == nullptr) throw DisplayError(std::string("cannot create the game window: ") + SDL_GetError());
  if (renderer_ == nullptr && SDL_GetWindowSurface(window_) == nullptr)
    throw DisplayError(std::string("cannot draw in the game window: ") + SDL_GetError());
  wayland_pointer_ = WaylandPointer::attach(window_);
  x11::watch_destruction(window_);
  quiet_wait_ = x11::QuietWait(window_);
  // -- end Wayland
  cursor_ = on_wayland() ? drawn_crosshair() : SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
  if (cursor_ != nullptr) SDL_SetCursor(cursor_);
}

void SdlWindow::open(const WindowSettings& settings) {
  x11::take_x_errors();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw DisplayError(std::string("no display to open the game window on: ") + SDL_GetError());
  if (invisible_driver(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw DisplayError(no_display_message());
  }
  // The window's framebuffer stays in plain memory; SDL would otherwise back it with a renderer.
  // Its Wayland driver has no framebuffer of its own: there a renderer is the only way to draw.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, on_wayland() ? "1" : "0");
  window_ = SDL_CreateWindow(settings.title.c_str(), settings.position.x, settings.position.y, settings.client.w,
                             settings.client.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ != nullptr && settings.icon != nullptr) SDL_SetWindowIcon(window_, settings.icon);
}

SdlWindow::~SdlWindow() {
  wayland_pointer_.reset();
  if (drawn_ != nullptr) SDL_FreeSurface(drawn_);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr && !window_gone()) SDL_SetWindowMouseRect(window_, nullptr);
  x11::before_destroy();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  x11::settle();
  if (cursor_ != nullptr) SDL_FreeCursor(cursor_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::show() {
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
}

std::uint64_t SdlWindow::now_ms() { return SDL_GetTicks64(); }

bool SdlWindow::window_gone() { return x11::destroyed(); }

std::optional<Event> SdlWindow::gone_event() {
  if (!window_gone() || told_gone_) return std::nullopt;
  told_gone_ = true;
  return Event{.kind = EventKind::Quit, .at_ms = now_ms()};
}

std::optional<Event> SdlWindow::wait_event(std::optional<std::uint64_t> deadline, std::uint64_t input_from) {
  const auto ms_until = [](std::uint64_t when, std::uint64_t now) {
    return static_cast<int>(std::min<std::uint64_t>(when - now, 1u << 30));
  };
  // Input that comes before `input_from` waits in the X connection (or SDL's queue) for it,
  // each event keeping the stamp SDL gives it when it is taken.
  const std::uint64_t rest_until = deadline ? std::min(*deadline, input_from) : input_from;
  for (std::uint64_t now = now_ms(); now < rest_until; now = now_ms())
    SDL_Delay(static_cast<Uint32>(ms_until(rest_until, now)));
  bool heard_nothing = false;  // the last wait was a quiet one that nothing broke
  for (;;) {
    if (auto quit = gone_event()) return quit;
    SDL_Event e;
    int got = 0;
    if (!deadline) {
      sdl_looked_ms_ = now_ms();
      got = SDL_WaitEvent(&e);
    } else {
      std::uint64_t now = now_ms();
      if (*deadline <= now) return heard_nothing ? std::nullopt : poll_event();
      // SDL's pump keeps its own chores (the screen saver, focus changes) if it runs now and then.
      const std::uint64_t look_by = sdl_looked_ms_ + kSdlLooksAtLeastEveryMs;
      if (now < look_by && quiet_wait_.nothing_came(ms_until(std::min(*deadline, look_by), now))) {
        heard_nothing = true;
        continue;
      }
      heard_nothing = false;
      now = now_ms();
      if (*deadline <= now) return poll_event();
      sdl_looked_ms_ = now;
      got = SDL_WaitEventTimeout(&e, ms_until(*deadline, now));
    }
    if (got == 0) {
      if (deadline && now_ms() >= *deadline) return std::nullopt;
      continue;  // woke early with nothing to report
    }
    if (auto ev = translate(e)) {
      ev->at_ms = stamp_of(e);
      return ev;
    }
  }
}

std::uint64_t SdlWindow::stamp_of(const SDL_Event& e) {
  // SDL stamps with the low 32 bits of the same clock; the event is no older than that reads.
  const std::uint64_t now = now_ms();
  const auto age = static_cast<std::uint32_t>(now) - e.common.timestamp;
  return age <= now ? now - age : 0;
}

std::optional<Event> SdlWindow::poll_event() {
  if (auto quit = gone_event()) return quit;
  sdl_looked_ms_ = now_ms();
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    if (auto ev = translate(e)) {
      ev->at_ms = stamp_of(e);
      return ev;
    }
  }
  return std::nullopt;
}

std::optional<Event> SdlWindow::translate(const SDL_Event& e) {
  // A window destroyed by someone else ends the game as a closed one does.
  if (x11::reports_destruction(e)) return gone_event();
  switch (e.type) {
    case SDL_QUIT:
      return Event{.kind = EventKind::Quit};
    case SDL_MOUSEMOTION:
      return Event{.kind = EventKind::MouseMove,
                   .x = e.motion.x,
                   .y = e.motion.y,
                   .left_held = (e.motion.state & SDL_BUTTON_LMASK) != 0};
    case SDL_MOUSEBUTTONDOWN:
      return Event{.kind = EventKind::MouseDown,
                   .x = e.button.x,
                   .y = e.button.y,
                   .button = e.button.button,
                   .clicks = e.button.clicks};
    case SDL_MOUSEBUTTONUP:
      return Event{.kind = EventKind::MouseUp,
                   .x = e.button.x,
                   .y = e.button.y,
                   .button = e.button.button,
                   .clicks = e.button.clicks};
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          return Event{.kind = EventKind::Resized, .w = e.window.data1, .h = e.window.data2};
        case SDL_WINDOWEVENT_LEAVE:
          return Event{.kind = EventKind::MouseLeave};
        case SDL_WINDOWEVENT_FOCUS_LOST:
          return Event{.kind = EventKind::FocusLost};
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          // SDL enforces a rectangle handed to it while the window lacked the focus (moves made
          // on the way back) only once it is handed over again; no move may come before the
          // pointer leaves again.
          if (confined_ && !window_gone()) hold();
          return Event{.kind = EventKind::FocusGained};
        case SDL_WINDOWEVENT_MINIMIZED:
          return Event{.kind = EventKind::Minimized};
        case SDL_WINDOWEVENT_EXPOSED:
          return Event{.kind = EventKind::Exposed};
        case SDL_WINDOWEVENT_CLOSE:
          return Event{.kind = EventKind::Quit};
        default:
          return std::nullopt;
      }
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      return Event{.kind = EventKind::Exposed};
    default:
      return std::nullopt;
  }
}

Size SdlWindow::client_size() {
  Size s;
  SDL_GetWindowSize(window_, &s.w, &s.h);
  return s;
}

int SdlWindow::device_scale() {
  if (renderer_ == nullptr) return 1;  // X11: one pixel per X pixel
  int lw = 0, lh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(window_, &lw, &lh);
  SDL_GetWindowSizeInPixels(window_, &pw, &ph);
  if (lw <= 0 || pw <= lw) return 1;
  return std::clamp((pw + lw / 2) / lw, 1, 3);
}

Size SdlWindow::outer_size() {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  const Size c = client_size();
  return {c.w + left + right, c.h + top + bottom};
}

Point SdlWindow::client_origin() {
  Point p;
  SDL_GetWindowPosition(window_, &p.x, &p.y);
  return p;
}

void SdlWindow::confine_pointer(const Rect& screen) {
  if (window_gone()) return;
  const Point o = client_origin();
  const SDL_Rect r{screen.x - o.x, screen.y - o.y, std::max(1, screen.w), std::max(1, screen.h)};
  const bool same =
      confined_ && confined_->x == r.x && confined_->y == r.y && confined_->w == r.w && confined_->h == r.h;
  if (same) return;
  confined_ = r;
  hold();
}

void SdlWindow::hold() {
  // Cleared first: after the window regains focus the X server may have forgotten the old
  // rectangle while SDL still thinks it set.
  SDL_SetWindowMouseRect(window_, nullptr);
  SDL_SetWindowMouseRect(window_, &*confined_);
  // The X server's barriers hold a pointer on the side of them it is on: one outside the
  // rectangle (put there by a pull-back made before this move held it, or by an absolute
  // move) would stay free to leave the play area. Held, it is at the nearest point inside.
  if (wayland_pointer_) {
    wayland_pointer_->confined();  // the compositor's constraint takes the pointer in itself
    return;
  }
  const std::optional<SDL_Point> at = x11::pointer_in(window_);
  if (!at) return;
  const Rect held{confined_->x, confined_->y, confined_->w, confined_->h};
  if (held.contains(at->x, at->y)) return;
  const Point to = nearest_inside(held, {at->x, at->y});
  SDL_SetWindowMouseRect(window_, nullptr);  // SDL ignores a warp while the rectangle is set
  SDL_WarpMouseInWindow(window_, to.x, to.y);
  SDL_SetWindowMouseRect(window_, &*confined_);
}

void SdlWindow::release_pointer() {
  if (wayland_pointer_) wayland_pointer_->released();  // also after a launch with no move since
  if (!confined_ || window_gone()) return;
  SDL_SetWindowMouseRect(window_, nullptr);
  confined_.reset();
}

void SdlWindow::warp_pointer(Point screen) {
  if (window_gone()) return;
  const Point o = client_origin();
  Point to{screen.x - o.x, screen.y - o.y};
  // A pointer held to a rectangle is only ever moved to the nearest point inside it; put
  // outside, it would be free to leave the play area. SDL ignores a warp while the rectangle
  // is set, so it is lifted for the warp.
  if (confined_) {
    to = nearest_inside({confined_->x, confined_->y, confined_->w, confined_->h}, to);
    SDL_SetWindowMouseRect(window_, nullptr);
  }
  // Wayland lets no client warp the pointer, and Xwayland's X warp alone moves no pointer a
  // player sees.
  if (wayland_pointer_)
    wayland_pointer_->warp(to.x, to.y);
  else
    SDL_WarpMouseInWindow(window_, to.x, to.y);
  if (confined_) SDL_SetWindowMouseRect(window_, &*confined_);
}

void SdlWindow::alert(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  if (!window_gone()) show_error_box(title, text, window_);
}

void report_startup_failure(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  show_error_box(title, text, nullptr);
}

}  // namespace platform::sdl
