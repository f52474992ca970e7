#include "shell/gtk/desktop_activation.h"

#include <string>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>

#include "wayland/xdg-activation-v1-client-protocol.h"
#endif

namespace tessmaren::shell::gtk {

#ifdef GDK_WINDOWING_WAYLAND
namespace {

struct Globals {
  xdg_activation_v1* activation = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (globals->activation == nullptr && g_strcmp0(interface, xdg_activation_v1_interface.name) == 0)
    globals->activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

struct TokenAnswer {
  std::string token;
  bool done = false;
};

void on_token_done(void* data, xdg_activation_token_v1*, const char* token) {
  auto* answer = static_cast<TokenAnswer*>(data);
  answer->token = token != nullptr ? token : "";
  answer->done = true;
}

constexpr xdg_activation_token_v1_listener token_listener{on_token_done};

}  // namespace
#endif

void hand_over_activation_token(const char* token) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  if (token != nullptr && *token != '\0' && display != nullptr && GDK_IS_WAYLAND_DISPLAY(display))
    gdk_wayland_display_set_startup_notification_id(display, token);
#else
  (void)token;
#endif
}

// The protocol objects live on a queue of their own for this one request, so
// nothing here runs GDK's handlers or waits on its events. The token names
// no seat, serial or surface: nothing the operator did stands behind it.
bool request_attention_by_activation(GtkWidget* window) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr || !GDK_IS_WAYLAND_WINDOW(gdk_window)) return false;
  wl_surface* surface = gdk_wayland_window_get_wl_surface(gdk_window);
  wl_display* display = gdk_wayland_display_get_wl_display(gdk_window_get_display(gdk_window));
  if (surface == nullptr || display == nullptr) return false;

  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  Globals globals;
  wl_registry_add_listener(registry, &registry_listener, &globals);
  bool asked = false;
  if (wl_display_roundtrip_queue(display, queue) >= 0 && globals.activation != nullptr) {
    TokenAnswer answer;
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(globals.activation);
    xdg_activation_token_v1_add_listener(token, &token_listener, &answer);
    xdg_activation_token_v1_commit(token);
    while (!answer.done && wl_display_dispatch_queue(display, queue) >= 0) {
    }
    xdg_activation_token_v1_destroy(token);
    if (answer.done && !answer.token.empty()) {
      xdg_activation_v1_activate(globals.activation, answer.token.c_str(), surface);
      asked = true;
    }
  }
  if (globals.activation != nullptr) xdg_activation_v1_destroy(globals.activation);
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapped);
  wl_display_flush(display);
  wl_event_queue_destroy(queue);
  return asked;
#else
  (void)window;
  return false;
#endif
}

}  // namespace tessmaren::shell::gtk
