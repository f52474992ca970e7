#include "shell/gtk/gtk_window.h"

#include "shell/gtk/pixbuf.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tessmaren::shell::gtk {
namespace {

constexpr const char* message_handler_name = "tessmaren";

void apply_window_settings(GtkWindow* window, const WindowSettings& ws, const RgbaIcon* icon) {
  gtk_window_set_title(window, ws.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(ws.width), static_cast<int>(ws.height));
  GdkGeometry geometry{};
  int hints = 0;
  if (ws.min_width || ws.min_height) {
    geometry.min_width = static_cast<int>(ws.min_width.value_or(0));
    geometry.min_height = static_cast<int>(ws.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (ws.max_width || ws.max_height) {
    geometry.max_width = static_cast<int>(ws.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(ws.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
  if (ws.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (ws.x && ws.y) gtk_window_move(window, static_cast<int>(*ws.x), static_cast<int>(*ws.y));
  gtk_window_set_resizable(window, ws.resizable);
  gtk_window_set_deletable(window, ws.closable);
  gtk_window_set_decorated(window, ws.decorations);
  gtk_window_set_skip_taskbar_hint(window, ws.skip_taskbar);
  gtk_window_set_keep_above(window, ws.always_on_top);
  gtk_window_set_keep_below(window, ws.always_on_bottom);
  gtk_window_set_accept_focus(window, ws.focusable);
  gtk_window_set_focus_on_map(window, ws.focus);
  if (ws.maximized) gtk_window_maximize(window);
  if (ws.fullscreen) gtk_window_fullscreen(window);
  if (icon != nullptr && icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
    GdkPixbuf* pixbuf = pixbuf_from_rgba(*icon);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
}

WebKitUserContentManager* content_manager_with(const std::vector<std::string>& scripts) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const auto& source : scripts) {
    // Top frame only: frames the shell did not load never see the channel key.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, message_handler_name, nullptr);
  return manager;
}

guint32 current_server_time(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window))
    return gdk_x11_get_server_time(gdk_window);
#endif
  (void)widget;
  return GDK_CURRENT_TIME;
}

}  // namespace

GtkNativeWindow::GtkNativeWindow(NativeWindowOptions options, WebKitWebContext* context,
                                 bool gpu_available, std::function<void()> on_destroyed,
                                 std::function<bool()> tray_host_present)
    : events_(std::move(options.events)),
      on_destroyed_(std::move(on_destroyed)),
      tray_host_present_(std::move(tray_host_present)) {
  const WindowSettings& ws = *options.settings;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  apply_window_settings(GTK_WINDOW(window_), ws, options.icon);

  WebKitUserContentManager* manager = content_manager_with(options.page_scripts);
  std::string signal = std::string("script-message-with-reply-received::") + message_handler_name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), this);
  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  WebKitSettings* web_settings = webkit_web_view_get_settings(webview_);
  webkit_settings_set_enable_developer_extras(web_settings, ws.devtools.value_or(false));
  if (!gpu_available)
    webkit_settings_set_hardware_acceleration_policy(web_settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);

  g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // The view stays unmapped until its first page commits (see show_page).
  g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(webview_, "load-failed", G_CALLBACK(on_load_failed), this);
  start_url_ = options.start_url;
  webkit_web_view_load_uri(webview_, start_url_.c_str());
  if (ws.visible) {
    gtk_widget_show(window_);
    if (ws.focus) gtk_window_present_with_time(GTK_WINDOW(window_), current_server_time(window_));
  }
}

GtkNativeWindow::~GtkNativeWindow() {
  if (reload_source_ != 0) g_source_remove(reload_source_);
  if (window_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(webview_, this);
  if (webview_ != nullptr)
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(webview_), this);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

// A window that was minimised when it was hidden comes back minimised.
void GtkNativeWindow::show_window() {
  if (hidden_while_minimized_) gtk_window_iconify(GTK_WINDOW(window_));
  iconified_ = hidden_while_minimized_;
  hidden_while_minimized_ = false;
  gtk_widget_show(window_);
}

// The widget is only unmapped: the web view and its page keep running.
void GtkNativeWindow::hide_window() {
  hidden_while_minimized_ = iconified_;
  gtk_widget_hide(window_);
}

bool GtkNativeWindow::is_minimized() {
  return iconified_;
}

bool GtkNativeWindow::is_foreground() {
  return gtk_window_is_active(GTK_WINDOW(window_));
}

bool GtkNativeWindow::set_foreground() {
  gtk_window_present_with_time(GTK_WINDOW(window_), current_server_time(window_));
  return true;
}

bool GtkNativeWindow::is_active() {
  return gtk_window_is_active(GTK_WINDOW(window_));
}

// Cleared again when the window becomes active (see on_active_changed).
void GtkNativeWindow::flash_until_foreground() {
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
}

NativeWindowState GtkNativeWindow::state() {
  NativeWindowState st;
  GtkWindow* window = GTK_WINDOW(window_);
  const char* title = gtk_window_get_title(window);
  st.title = title ? title : "";
  int scale = gtk_widget_get_scale_factor(window_);
  st.scale_factor = scale;
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  st.inner_width = w * scale;
  st.inner_height = h * scale;
  st.outer_width = st.inner_width;
  st.outer_height = st.inner_height;
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    st.inner_x = x * scale;
    st.inner_y = y * scale;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    st.outer_x = frame.x * scale;
    st.outer_y = frame.y * scale;
    st.outer_width = frame.width * scale;
    st.outer_height = frame.height * scale;
  }
  st.fullscreen = (window_state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  st.maximized = gtk_window_is_maximized(window);
  st.focused = gtk_window_is_active(window);
  st.decorated = gtk_window_get_decorated(window);
  st.resizable = gtk_window_get_resizable(window);
  st.closable = gtk_window_get_deletable(window);
  st.enabled = gtk_widget_get_sensitive(window_);
  st.always_on_top = (window_state_ & GDK_WINDOW_STATE_ABOVE) != 0;
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  st.dark_theme = dark;
  return st;
}

void GtkNativeWindow::toggle_maximize() {
  if (gtk_window_is_maximized(GTK_WINDOW(window_)))
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkNativeWindow::minimize() {
  gtk_window_iconify(GTK_WINDOW(window_));
}

gboolean GtkNativeWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  return w->events_.close_requested && w->events_.close_requested() ? TRUE : FALSE;
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (w->on_destroyed_) w->on_destroyed_();
}

void GtkNativeWindow::on_active_changed(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (gtk_window_is_active(GTK_WINDOW(w->window_)))
    gtk_window_set_urgency_hint(GTK_WINDOW(w->window_), FALSE);
}

gboolean GtkNativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  w->window_state_ = event->new_window_state;
  // While hidden the window manager reports it withdrawn, not restored.
  if (!gtk_widget_get_visible(w->window_)) return FALSE;
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    w->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// The window is shown at once, but the view in it only once its first page
// has committed. Mapped earlier, the view makes the engine paint the start
// page before it asks whether it may go on to the server, and this thread,
// busy taking in that first frame, answers late: the server page then comes
// tens of milliseconds later. The first page is still what the view shows
// first, for as long as the server page takes to load.
void GtkNativeWindow::show_page() {
  if (page_shown_) return;
  page_shown_ = true;
  gtk_widget_show(GTK_WIDGET(webview_));
  if (gtk_window_get_focus(GTK_WINDOW(window_)) == nullptr)
    gtk_widget_grab_focus(GTK_WIDGET(webview_));
}

void GtkNativeWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkNativeWindow*>(self)->show_page();
}

// A load that fails before committing still has its error page to show.
gboolean GtkNativeWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                         gpointer self) {
  static_cast<GtkNativeWindow*>(self)->show_page();
  return FALSE;
}

// The page's process died (crashed, or ran out of memory): load the page again
// after a delay that grows while it keeps dying.
void GtkNativeWindow::on_web_process_terminated(WebKitWebView*,
                                                WebKitWebProcessTerminationReason reason,
                                                gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  w->show_page();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->reload_source_ != 0) return;
  auto delay = w->reload_backoff_.delay_after_crash(ReloadBackoff::Clock::now());
  w->reload_source_ = g_timeout_add(
      static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        auto* window = static_cast<GtkNativeWindow*>(data);
        window->reload_source_ = 0;
        const char* uri = webkit_web_view_get_uri(window->webview_);
        webkit_web_view_load_uri(window->webview_, uri && *uri ? uri : window->start_url_.c_str());
        return G_SOURCE_REMOVE;
      },
      w);
}

gboolean GtkNativeWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!jsc_value_is_string(value) || !w->events_.page_message) return TRUE;
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
  std::string_view message(text.get());
  const char* uri = webkit_web_view_get_uri(w->webview_);
  JSCContext* context = jsc_value_get_context(value);
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // The answer owns the reply; dropped unanswered, the engine settles the
  // transport with undefined, which the page-side script ignores.
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ~Pending() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };
  std::shared_ptr<Pending> pending(new Pending{reply, context});
  w->events_.page_message(message, uri ? uri : "", [pending](std::string answer) {
    // JSON text: never holds a NUL byte.
    JSCValue* result = jsc_value_new_string(pending->context, answer.c_str());
    webkit_script_message_reply_return_value(pending->reply, result);
    g_object_unref(result);
  });
  return TRUE;
}

}  // namespace tessmaren::shell::gtk
