/* A mouse (and a keyboard) for KDE's compositor: a client of KWin's fake-input protocol that
 * reads commands from stdin, one a line, and answers "ok" once the compositor has taken each
 * one in (after a round trip), so a test knows its move has been made.
 *   m DX DY     relative motion, as a mouse reports it
 *   a X Y W H   put the pointer at (X, Y) of the desktop (W × H unused), to set a test up
 *   b BUTTON 1  press (BUTTON: 1 left, 2 middle, 3 right); b BUTTON 0 releases
 *   k KEY 1     press a key (a Linux input key code); k KEY 0 releases
 *   q           quit
 * Needs libwayland-client and a compositor offering org_kde_kwin_fake_input (KWin). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "kwin-fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake_input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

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
    fprintf(stderr, "kwin_pointer_hand: cannot connect to the compositor\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (fake_input == NULL) {
    fprintf(stderr, "kwin_pointer_hand: the compositor offers no fake input (version 4)\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "Zorvan Attack tests", "plays the game as a player would");
  wl_display_roundtrip(display);
  printf("ready\n");
  fflush(stdout);

  char line[128];
  while (fgets(line, sizeof line, stdin) != NULL) {
    double dx = 0, dy = 0;
    int button = 0, pressed = 0;
    unsigned x = 0, y = 0, w = 0, h = 0, key = 0;
    if (sscanf(line, "a %u %u %u %u", &x, &y, &w, &h) == 4) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_int((int)x), wl_fixed_from_int((int)y));
    } else if (sscanf(line, "m %lf %lf", &dx, &dy) == 2) {
      org_kde_kwin_fake_input_pointer_motion(fake_input, wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    } else if (sscanf(line, "b %d %d", &button, &pressed) == 2) {
      org_kde_kwin_fake_input_button(fake_input, button_code(button),
                                     pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (sscanf(line, "k %u %d", &key, &pressed) == 2) {
      org_kde_kwin_fake_input_keyboard_key(fake_input, key,
                                           pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    } else if (line[0] == 'q') {
      break;
    } else {
      printf("error: %s", line);
      fflush(stdout);
      continue;
    }
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "kwin_pointer_hand: lost the compositor\n");
      return 1;
    }
    printf("ok\n");
    fflush(stdout);
  }
  org_kde_kwin_fake_input_destroy(fake_input);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
