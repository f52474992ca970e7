/* Another program's window on a Wayland desktop, for the end-to-end tests: it
 * takes the keyboard focus from the program's window, and it stands in for a
 * panel's tray host, which makes an activation token from the user's key press
 * before it asks a tray item to show its window.
 *
 *   wayland_other_window TITLE APP_ID
 *
 * Maps one plain xdg_toplevel. On every key press it receives it asks the
 * compositor for an xdg-activation token made from that key event (its serial,
 * the seat and this surface, which has the keyboard focus then). It writes one
 * JSON object per line on standard output:
 *   {"event": "mapped"}                       the first configure was answered
 *   {"event": "focus", "in": true|false}     keyboard enter / leave
 *   {"event": "key", "key": N, "serial": S}  a key press (evdev code)
 *   {"event": "token", "serial": S, "token": "..."}  the token of that press
 * A line "activate TOKEN" on standard input asks the compositor to activate this
 * window with that token (as a program started or called with it would). It
 * runs until it is stopped or the compositor goes. */

#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

enum { WIDTH = 480, HEIGHT = 320 };

struct client {
  struct wl_display* display;
  struct wl_compositor* compositor;
  struct wl_shm* shm;
  struct xdg_wm_base* wm_base;
  struct wl_seat* seat;
  struct wl_keyboard* keyboard;
  struct xdg_activation_v1* activation;
  struct wl_surface* surface;
  struct xdg_surface* xdg_surface;
  struct xdg_toplevel* toplevel;
  struct wl_buffer* buffer;
  int mapped;
};

static void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
  putchar('\n');
  fflush(stdout);
}

static struct wl_buffer* make_buffer(struct wl_shm* shm) {
  const int stride = WIDTH * 4, size = stride * HEIGHT;
  int fd = memfd_create("other-window", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) {
    perror("memfd");
    exit(1);
  }
  uint32_t* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    perror("mmap");
    exit(1);
  }
  for (int i = 0; i < WIDTH * HEIGHT; ++i) pixels[i] = 0xff4060a0u;
  munmap(pixels, size);
  struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  struct wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, WIDTH, HEIGHT, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

/* -- activation tokens ---------------------------------------------------- */

struct token_request {
  struct xdg_activation_token_v1* token;
  uint32_t serial;
};

static void token_done(void* data, struct xdg_activation_token_v1* token, const char* name) {
  struct token_request* request = data;
  /* Tokens are printable; anything a JSON string cannot hold as is is dropped
   * and the harness would see a token that does not work. */
  printf("{\"event\": \"token\", \"serial\": %u, \"token\": \"", request->serial);
  for (const char* c = name; *c; ++c)
    if (*c != '"' && *c != '\\' && (unsigned char)*c >= 0x20) putchar(*c);
  printf("\"}\n");
  fflush(stdout);
  xdg_activation_token_v1_destroy(token);
  free(request);
}

static const struct xdg_activation_token_v1_listener token_listener = {.done = token_done};

static void request_token(struct client* c, uint32_t serial) {
  if (!c->activation) return;
  struct token_request* request = calloc(1, sizeof *request);
  request->serial = serial;
  request->token = xdg_activation_v1_get_activation_token(c->activation);
  xdg_activation_token_v1_add_listener(request->token, &token_listener, request);
  xdg_activation_token_v1_set_serial(request->token, serial, c->seat);
  xdg_activation_token_v1_set_surface(request->token, c->surface);
  xdg_activation_token_v1_commit(request->token);
}

/* -- keyboard ------------------------------------------------------------- */

static void kb_keymap(void* data, struct wl_keyboard* kb, uint32_t format, int32_t fd,
                      uint32_t size) {
  close(fd);
}

static void kb_enter(void* data, struct wl_keyboard* kb, uint32_t serial,
                     struct wl_surface* surface, struct wl_array* keys) {
  say("{\"event\": \"focus\", \"in\": true, \"serial\": %u}", serial);
}

static void kb_leave(void* data, struct wl_keyboard* kb, uint32_t serial,
                     struct wl_surface* surface) {
  say("{\"event\": \"focus\", \"in\": false, \"serial\": %u}", serial);
}

static void kb_key(void* data, struct wl_keyboard* kb, uint32_t serial, uint32_t time, uint32_t key,
                   uint32_t state) {
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
  say("{\"event\": \"key\", \"key\": %u, \"serial\": %u}", key, serial);
  request_token(data, serial);
}

static void kb_modifiers(void* data, struct wl_keyboard* kb, uint32_t serial, uint32_t depressed,
                         uint32_t latched, uint32_t locked, uint32_t group) {}

static void kb_repeat_info(void* data, struct wl_keyboard* kb, int32_t rate, int32_t delay) {}

static const struct wl_keyboard_listener keyboard_listener = {
    .keymap = kb_keymap,
    .enter = kb_enter,
    .leave = kb_leave,
    .key = kb_key,
    .modifiers = kb_modifiers,
    .repeat_info = kb_repeat_info,
};

/* A compositor with no keyboard gets one when a virtual keyboard appears (and
 * loses it again when that goes): follow the seat's capabilities. */
static void seat_capabilities(void* data, struct wl_seat* seat, uint32_t caps) {
  struct client* c = data;
  int has_keyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (has_keyboard && !c->keyboard) {
    c->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(c->keyboard, &keyboard_listener, c);
  } else if (!has_keyboard && c->keyboard) {
    if (wl_keyboard_get_version(c->keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
      wl_keyboard_release(c->keyboard);
    else
      wl_keyboard_destroy(c->keyboard);
    c->keyboard = NULL;
  }
}

static void seat_name(void* data, struct wl_seat* seat, const char* name) {}

static const struct wl_seat_listener seat_listener = {.capabilities = seat_capabilities,
                                                      .name = seat_name};

/* -- the window ----------------------------------------------------------- */

static void wm_ping(void* data, struct xdg_wm_base* wm_base, uint32_t serial) {
  xdg_wm_base_pong(wm_base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {.ping = wm_ping};

static void surface_configure(void* data, struct xdg_surface* xdg_surface, uint32_t serial) {
  struct client* c = data;
  xdg_surface_ack_configure(xdg_surface, serial);
  wl_surface_attach(c->surface, c->buffer, 0, 0);
  wl_surface_damage(c->surface, 0, 0, WIDTH, HEIGHT);
  wl_surface_commit(c->surface);
  if (!c->mapped) {
    c->mapped = 1;
    say("{\"event\": \"mapped\"}");
  }
}

static const struct xdg_surface_listener surface_listener = {.configure = surface_configure};

static void toplevel_configure(void* data, struct xdg_toplevel* toplevel, int32_t width,
                               int32_t height, struct wl_array* states) {}

/* A close request is left unanswered on purpose: the harness stops this window
 * by its pid. */
static void toplevel_close(void* data, struct xdg_toplevel* toplevel) {}

static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                               .close = toplevel_close};

static void global_added(void* data, struct wl_registry* registry, uint32_t name, const char* iface,
                         uint32_t version) {
  struct client* c = data;
  if (strcmp(iface, wl_compositor_interface.name) == 0) {
    c->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
  } else if (strcmp(iface, wl_shm_interface.name) == 0) {
    c->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  } else if (strcmp(iface, xdg_wm_base_interface.name) == 0) {
    c->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    xdg_wm_base_add_listener(c->wm_base, &wm_base_listener, c);
  } else if (strcmp(iface, wl_seat_interface.name) == 0 && !c->seat) {
    c->seat = wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5);
    wl_seat_add_listener(c->seat, &seat_listener, c);
  } else if (strcmp(iface, xdg_activation_v1_interface.name) == 0) {
    c->activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
  }
}

static void global_removed(void* data, struct wl_registry* registry, uint32_t name) {}

static const struct wl_registry_listener registry_listener = {.global = global_added,
                                                              .global_remove = global_removed};

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s TITLE APP_ID\n", argv[0]);
    return 2;
  }
  struct client c = {0};
  c.display = wl_display_connect(NULL);
  if (!c.display) {
    fprintf(stderr, "cannot connect to the Wayland display: %s\n", strerror(errno));
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(registry, &registry_listener, &c);
  wl_display_roundtrip(c.display);
  if (!c.compositor || !c.shm || !c.wm_base || !c.seat) {
    fprintf(stderr, "the compositor lacks wl_compositor, wl_shm, xdg_wm_base or wl_seat\n");
    return 1;
  }
  if (!c.activation) fprintf(stderr, "the compositor offers no xdg_activation_v1\n");

  c.buffer = make_buffer(c.shm);
  c.surface = wl_compositor_create_surface(c.compositor);
  c.xdg_surface = xdg_wm_base_get_xdg_surface(c.wm_base, c.surface);
  xdg_surface_add_listener(c.xdg_surface, &surface_listener, &c);
  c.toplevel = xdg_surface_get_toplevel(c.xdg_surface);
  xdg_toplevel_add_listener(c.toplevel, &toplevel_listener, &c);
  xdg_toplevel_set_title(c.toplevel, argv[1]);
  xdg_toplevel_set_app_id(c.toplevel, argv[2]);
  wl_surface_commit(c.surface);

  char line[512];
  size_t used = 0;
  int input_open = 1;
  for (;;) {
    while (wl_display_prepare_read(c.display) != 0) wl_display_dispatch_pending(c.display);
    if (wl_display_flush(c.display) < 0 && errno != EAGAIN) break;
    struct pollfd fds[2] = {{wl_display_get_fd(c.display), POLLIN, 0},
                            {input_open ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      wl_display_cancel_read(c.display);
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(c.display) < 0) break;
    } else {
      wl_display_cancel_read(c.display);
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) break;
    if (wl_display_dispatch_pending(c.display) < 0) break;
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(STDIN_FILENO, line + used, sizeof line - 1 - used);
      if (n <= 0) {
        input_open = 0;
        continue;
      }
      used += (size_t)n;
      char* end;
      while ((end = memchr(line, '\n', used)) != NULL) {
        *end = '\0';
        if (strncmp(line, "activate ", 9) == 0 && c.activation) {
          xdg_activation_v1_activate(c.activation, line + 9, c.surface);
          say("{\"event\": \"activate_sent\"}");
        }
        used -= (size_t)(end + 1 - line);
        memmove(line, end + 1, used);
      }
      if (used == sizeof line - 1) used = 0; /* an overlong line is dropped */
    }
  }
  return 0;
}
