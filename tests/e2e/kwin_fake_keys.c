/* A keyboard for KWin's headless session in the end-to-end tests, through its
 * fake-input protocol (KWin offers it to this client when it runs with
 * KWIN_WAYLAND_NO_PERMISSION_CHECKS=1).
 *
 *   kwin_fake_keys
 *
 * Reads lines "CODE STATE" (an evdev key code; 1 pressed, 0 released) on
 * standard input and sends each key to KWin, which treats it as a key of a
 * keyboard of its own (delivered to the focused window, its shortcuts
 * applied). After each line, once KWin has taken it (a round trip), it writes
 * "done N" (N: lines so far) on standard output; "ready" first. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake_input;

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* iface,
                         uint32_t version) {
  if (strcmp(iface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name) {}

static const struct wl_registry_listener registry_listener = {.global = global_added,
                                                              .global_remove = global_removed};

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "cannot connect to the Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!fake_input) {
    fprintf(stderr, "the compositor offers no org_kde_kwin_fake_input (version 4)\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "tessmaren-e2e", "end-to-end tests");
  wl_display_roundtrip(display);
  printf("ready\n");
  fflush(stdout);

  char line[64];
  unsigned long count = 0;
  while (fgets(line, sizeof line, stdin)) {
    unsigned code, state;
    if (sscanf(line, "%u %u", &code, &state) != 2) {
      fprintf(stderr, "not a key: %s", line);
      return 2;
    }
    org_kde_kwin_fake_input_keyboard_key(fake_input, code, state);
    if (wl_display_roundtrip(display) < 0) return 1;
    printf("done %lu\n", ++count);
    fflush(stdout);
  }
  return 0;
}
