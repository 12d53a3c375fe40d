// The pointer on native Wayland: its own registry and event queue on SDL's connection, so
// its round trips never dispatch SDL's events. Each warp takes a pointer of the seat for the
// lock and hands it back at once, so no stream of pointer events piles up in its queue.
// The lock names the whole window as its region rather than leaving it unset (which means the
// same): KDE's KWin 5.27 puts the pointer at the hint only if the lock's own region holds it,
// and there an unset region holds nothing.
// Also attach(), which tells the desktops apart.
#include "platform/sdl/wayland_pointer.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "pointer-constraints-unstable-v1-client-protocol.h"

namespace platform::sdl {

namespace {

class LockingPointer final : public WaylandPointer {
 public:
  LockingPointer(SDL_Window* window, wl_display* display, wl_surface* surface)
      : window_(window), display_(display), surface_(surface) {
    queue_ = wl_display_create_queue(display_);
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    wl_registry_add_listener(registry_, &registry_listener, this);
    wl_display_roundtrip_queue(display_, queue_);
  }

  ~LockingPointer() override {
    if (constraints_ != nullptr) zwp_pointer_constraints_v1_destroy(constraints_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (seat_ != nullptr) {
      if (seat_version_ >= WL_SEAT_RELEASE_SINCE_VERSION)
        wl_seat_release(seat_);
      else
        wl_seat_destroy(seat_);
    }
    wl_registry_destroy(registry_);
    wl_proxy_wrapper_destroy(wrapper_);
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
  }

  bool usable() const { return seat_ != nullptr && constraints_ != nullptr && compositor_ != nullptr; }

  void warp(int x, int y) override {
    wl_pointer* pointer = wl_seat_get_pointer(seat_);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    wl_region* window_area = wl_compositor_create_region(compositor_);
    wl_region_add(window_area, 0, 0, std::max(w, x + 1), std::max(h, y + 1));
    zwp_locked_pointer_v1* lock = zwp_pointer_constraints_v1_lock_pointer(constraints_, surface_, pointer, window_area,
                                                                          ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_ONESHOT);
    wl_region_destroy(window_area);  // the lock took its copy
    bool locked = false;
    zwp_locked_pointer_v1_add_listener(lock, &lock_listener, &locked);
    wl_display_roundtrip_queue(display_, queue_);
    if (locked) {
      zwp_locked_pointer_v1_set_cursor_position_hint(lock, wl_fixed_from_int(x), wl_fixed_from_int(y));
      wl_surface_commit(surface_);  // the hint takes effect with the surface's next commit
    }
    zwp_locked_pointer_v1_destroy(lock);  // ending the lock puts the pointer at the hint
    if (seat_version_ >= WL_POINTER_RELEASE_SINCE_VERSION)
      wl_pointer_release(pointer);
    else
      wl_pointer_destroy(pointer);
    wl_display_roundtrip_queue(display_, queue_);
    if (locked) queue_move(x, y);  // refused: the pointer has not moved, so no event either
  }

 private:
  // SDL hears nothing of the move until the player next moves the mouse.
  void queue_move(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.timestamp = SDL_GetTicks();
    e.motion.windowID = SDL_GetWindowID(window_);
    e.motion.state = SDL_GetMouseState(nullptr, nullptr);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
  }

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<LockingPointer*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
      self->seat_version_ = std::min<uint32_t>(version, 5);
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, self->seat_version_));
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0 && self->compositor_ == nullptr) {
      self->compositor_ = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, zwp_pointer_constraints_v1_interface.name) == 0 &&
               self->constraints_ == nullptr) {
      self->constraints_ = static_cast<zwp_pointer_constraints_v1*>(
          wl_registry_bind(registry, name, &zwp_pointer_constraints_v1_interface, 1));
    }
  }
  static void global_remove(void*, wl_registry*, uint32_t) {}
  static void locked(void* data, zwp_locked_pointer_v1*) { *static_cast<bool*>(data) = true; }
  static void unlocked(void*, zwp_locked_pointer_v1*) {}

  static constexpr wl_registry_listener registry_listener{global, global_remove};
  static constexpr zwp_locked_pointer_v1_listener lock_listener{locked, unlocked};

  SDL_Window* window_;
  wl_display* display_;
  wl_surface* surface_;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  uint32_t seat_version_ = 1;
  zwp_pointer_constraints_v1* constraints_ = nullptr;
  wl_compositor* compositor_ = nullptr;
};

}  // namespace

std::unique_ptr<WaylandPointer> native_wayland_pointer(SDL_Window* window, const SDL_SysWMinfo& info) {
  auto mover = std::make_unique<LockingPointer>(window, info.info.wl.display, info.info.wl.surface);
  if (!mover->usable()) return nullptr;
  return mover;
}

std::unique_ptr<WaylandPointer> WaylandPointer::attach(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return nullptr;
  if (info.subsystem == SDL_SYSWM_WAYLAND) return native_wayland_pointer(window, info);
  if (info.subsystem == SDL_SYSWM_X11) return xwayland_pointer(window, info);
  return nullptr;
}

}  // namespace platform::sdl
