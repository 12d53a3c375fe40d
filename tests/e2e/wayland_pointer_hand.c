/* A mouse for a Wayland compositor that has none: a client of the wlroots virtual-pointer
 * protocol that reads commands from stdin, one a line, and answers "ok" once the compositor
 * has taken each one in (after a round trip), so a test knows its move has been made.
 *   m DX DY     relative motion, as a mouse reports it
 *   a X Y W H   put the pointer at (X, Y) of a W × H desktop, as a tablet would (to set a test up)
 *   b BUTTON 1  press (BUTTON: 1 left, 2 middle, 3 right); b BUTTON 0 releases
 *   q           quit
 * Needs libwayland-client and a compositor offering zwlr_virtual_pointer_manager_v1 (sway). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wayland-virtual-pointer-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

/* Linux input event codes of the buttons (linux/input-event-codes.h). */
static uint32_t button_code(int button) {
  switch (button) {
    case 2:
      return 0x112; /* BTN_MIDDLE */
    case 3:
      return 0x111; /* BTN_RIGHT */
    default:
      return 0x110; /* BTN_LEFT */
  }
}

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "wayland_pointer_hand: cannot connect to the compositor\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (manager == NULL || seat == NULL) {
    fprintf(stderr, "wayland_pointer_hand: the compositor offers no virtual pointer\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  printf("ready\n");
  fflush(stdout);

  char line[128];
  while (fgets(line, sizeof line, stdin) != NULL) {
    double dx = 0, dy = 0;
    int button = 0, pressed = 0;
    unsigned x = 0, y = 0, w = 0, h = 0;
    if (sscanf(line, "a %u %u %u %u", &x, &y, &w, &h) == 4) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, w, h);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (sscanf(line, "m %lf %lf", &dx, &dy) == 2) {
      zwlr_virtual_pointer_v1_motion(pointer, now_ms(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (sscanf(line, "b %d %d", &button, &pressed) == 2) {
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), button_code(button),
                                     pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (line[0] == 'q') {
      break;
    } else {
      printf("error: %s", line);
      fflush(stdout);
      continue;
    }
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "wayland_pointer_hand: lost the compositor\n");
      return 1;
    }
    printf("ok\n");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(manager);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
