#include "shell/gtk/gtk_window.h"

#include <optional>
#include <string_view>
#include <vector>

#include "shell/core/operator_station.h"
#include "shell/core/page_keeping.h"
#include "shell/gtk/content_rules.h"
#include "shell/gtk/desktop_activation.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/engine_settings.h"
#include "shell/gtk/engine_terms.h"
#include "shell/gtk/first_paint.h"
#include "shell/gtk/fullscreen_notice.h"
#include "shell/gtk/input_order_guard.h"
#include "shell/gtk/key_repeats.h"
#include "shell/gtk/pixbuf.h"
#include "shell/gtk/script_dialog.h"
#include "shell/gtk/server_probe.h"
#include "shell/gtk/stale_bar.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tessmaren::shell::gtk {
namespace {

// The window a view belongs to, for signals of the view's resources.
constexpr const char* window_key = "tessmaren-window";

constexpr const char* message_handler_name = "tessmaren";

void apply_window_settings(GtkWindow* window, const WindowSettings& ws, const RgbaIcon* icon) {
  gtk_window_set_title(window, ws.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(ws.width), static_cast<int>(ws.height));
  // The minimum is the web view's (see GtkNativeWindow): hints for the
  // window would count the decorations GTK draws itself.
  GdkGeometry geometry{};
  int hints = 0;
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

WebKitUserContentManager* content_manager_with(const std::vector<std::string>& scripts,
                                               const std::vector<Origin>& origins,
                                               const std::vector<std::string>& frame_scripts) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The engine's own fence around the scripts' guard: scheme and host (its
  // patterns have no port; the guard checks that).
  std::vector<std::string> patterns;
  for (const auto& origin : origins) patterns.push_back(origin.scheme + "://" + origin.host + "/*");
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  for (const auto& source : scripts) {
    // Top frame only: frames never see the channel key.
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  // Every frame, of any origin; each script leaves the top-level document alone.
  for (const auto& source : frame_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, message_handler_name, nullptr);
  return manager;
}

// A page message as the engine holds it: its length and start are read
// without copying the whole text out of the engine.
class ScriptMessageText final : public PageMessageText {
 public:
  explicit ScriptMessageText(JSCValue* value) : value_(value) {}
  std::size_t length() const override {
    if (!units_) {
      JSCValue* length = jsc_value_object_get_property(value_, "length");
      double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
      g_object_unref(length);
      units_ = units > 0 ? static_cast<std::size_t>(units) : 0;
    }
    return *units_;
  }
  std::string slice(std::size_t from, std::size_t units) const override {
    // A message of the usual size is copied out once and sliced here: each
    // call into the engine's script context costs more than the copy.
    if (length() <= copy_whole_below) return Utf8MessageText(copy()).slice(from, units);
    // A slice of an engine string shares the engine's buffer: nothing is copied
    // but the part asked for.
    JSCValue* part = jsc_value_object_invoke_method(value_, "slice", G_TYPE_DOUBLE,
                                                    static_cast<double>(from), G_TYPE_DOUBLE,
                                                    static_cast<double>(from + units), G_TYPE_NONE);
    std::string out;
    if (part != nullptr && jsc_value_is_string(part)) out = utf8_of(part);
    if (part != nullptr) g_object_unref(part);
    return out;
  }
  std::string whole() const override { return text_ ? *text_ : utf8_of(value_); }

 private:
  static constexpr std::size_t copy_whole_below = 64 * 1024;  // UTF-16 code units

  // The whole text as UTF-8, NUL characters included.
  static std::string utf8_of(JSCValue* value) {
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(jsc_value_to_string_as_bytes(value),
                                                            &g_bytes_unref);
    if (!bytes) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return data != nullptr ? std::string(data, size) : std::string();
  }
  std::string_view copy() const {
    if (!text_) text_ = utf8_of(value_);
    return *text_;
  }

  JSCValue* value_;
  mutable std::optional<std::size_t> units_;
  mutable std::optional<std::string> text_;
};

// The engine's features the build turns on or off; one this engine does not
// have is left alone.
void set_engine_features(WebKitSettings* settings) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  for (const auto& wanted : gtk_engine::features) {
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(all, i);
      if (std::string_view(webkit_feature_get_identifier(feature)) == wanted.identifier)
        webkit_settings_set_feature_enabled(settings, feature, wanted.enabled);
    }
  }
  webkit_feature_list_unref(all);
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
                                 bool gpu_available, std::function<bool()> tray_host_present)
    : events_(std::move(options.events)), tray_host_present_(std::move(tray_host_present)) {
  const WindowSettings& ws = *options.settings;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  apply_window_settings(GTK_WINDOW(window_), ws, options.icon);

  WebKitUserContentManager* manager =
      content_manager_with(options.page_scripts, options.bridge_origins, options.frame_scripts);
  defer_start_page_scripts(manager, options.start_url);
  if (!options.frame_request_rules.empty())
    add_content_rules(manager, context, options.frame_request_rules);
  std::string signal = std::string("script-message-with-reply-received::") + message_handler_name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), this);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay",
      options.media_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
      nullptr);
  webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", manager, "website-policies",
                                          policies, nullptr));
  g_object_unref(policies);
  g_object_unref(manager);
  WebKitSettings* web_settings = webkit_web_view_get_settings(webview_);
  devtools_ = ws.devtools.value_or(false);
  webkit_settings_set_enable_developer_extras(web_settings, devtools_);
  // The operator station's settings: WebKitGTK draws no status bar and has
  // no browser keys beyond the reload key (on_key_press); its pinch zoom is
  // the view's own gesture, which no setting turns off.
  webkit_settings_set_enable_back_forward_navigation_gestures(
      web_settings, operator_station_settings.swipe_navigation);
  if (!gpu_available)
    webkit_settings_set_hardware_acceleration_policy(web_settings,
                                                     gtk_engine::hardware_acceleration_without_gpu);
  set_engine_features(web_settings);
  // The bar of the program's own above the view, outside the page.
  stale_bar_ = std::make_unique<StaleBar>([this] {
    if (events_.reload_requested) events_.reload_requested();
  });
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), stale_bar_->widget(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(webview_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  gtk_widget_show(column);
  server_probes_ = std::make_unique<ServerProbes>();
  g_object_set_data(G_OBJECT(webview_), window_key, this);
  // The page's own area keeps the minimum size, whoever draws the title bar.
  if (ws.min_width || ws.min_height)
    gtk_widget_set_size_request(GTK_WIDGET(webview_), static_cast<int>(ws.min_width.value_or(-1)),
                                static_cast<int>(ws.min_height.value_or(-1)));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  // Only an X server without a compositing manager tells a window it is
  // wholly covered; elsewhere the event never says so.
  gtk_widget_add_events(window_, GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(on_visibility), this);

  g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(webview_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   this);
  // The view stays unmapped until its first page commits (see show_page).
  g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(webview_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(webview_, "resource-load-started", G_CALLBACK(on_resource_load_started), this);
  g_signal_connect(webview_, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls),
                   this);
  // After the view's own handler: only keys the page left alone.
  g_signal_connect_after(webview_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(webview_, "authenticate", G_CALLBACK(on_authenticate), this);
  g_signal_connect(webview_, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), this);
  g_signal_connect(webview_, "leave-fullscreen", G_CALLBACK(on_leave_fullscreen), this);
  g_signal_connect(webview_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(webview_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(webview_, "print", G_CALLBACK(on_print), this);
  g_signal_connect(webview_, "context-menu", G_CALLBACK(on_context_menu), this);
  // Before every other handler of the keys: a press is judged a repeat or
  // not as it comes from the keyboard.
  key_repeats_ = std::make_unique<KeyRepeats>(GTK_WIDGET(webview_));
  // Before every other handler of the input events: one held reaches them
  // when it is handed on, once.
  input_order_ = std::make_unique<InputOrderGuard>(webview_);
  g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_gesture), this);
  g_signal_connect(webview_, "key-press-event", G_CALLBACK(on_gesture), this);
  context_ = WEBKIT_WEB_CONTEXT(g_object_ref(context));
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);
  start_url_ = options.start_url;
  webkit_web_view_load_uri(webview_, start_url_.c_str());
  if (ws.visible) {
    gtk_widget_show(window_);
    if (ws.focus) gtk_window_present_with_time(GTK_WINDOW(window_), current_server_time(window_));
  }
}

GtkNativeWindow::~GtkNativeWindow() {
  if (window_ != nullptr) hide_fullscreen_notice(GTK_WINDOW(window_));
  g_cancellable_cancel(probes_cancelled_);
  server_probes_.reset();
  if (webview_ != nullptr) g_object_set_data(G_OBJECT(webview_), window_key, nullptr);
  g_object_unref(probes_cancelled_);
  input_order_.reset();
  key_repeats_.reset();
  if (window_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(webview_, this);
  if (webview_ != nullptr)
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(webview_), this);
  if (context_ != nullptr) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
  }
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

// A window that was minimised when it was hidden comes back minimised.
void GtkNativeWindow::show_window() {
  if (hidden_while_minimized_) gtk_window_iconify(GTK_WINDOW(window_));
  iconified_ = hidden_while_minimized_;
  hidden_while_minimized_ = false;
  gtk_widget_show(window_);
  report_sight();
}

// The widget is only unmapped: the web view and its page keep running. The
// X server tells a mapped window again whether it is covered.
void GtkNativeWindow::hide_window() {
  hidden_while_minimized_ = iconified_;
  covered_ = false;
  gtk_widget_hide(window_);
}

bool GtkNativeWindow::is_minimized() {
  return iconified_;
}

bool GtkNativeWindow::is_foreground() {
  return gtk_window_is_active(GTK_WINDOW(window_));
}

// With the X server's current time: a window manager that prevents focus
// stealing lets a request carrying the latest time through.
void GtkNativeWindow::bring_to_foreground() {
  gtk_window_present_with_time(GTK_WINDOW(window_), current_server_time(window_));
}

bool GtkNativeWindow::is_active() {
  return gtk_window_is_active(GTK_WINDOW(window_));
}

// On X11 the urgency hint, cleared again when the window becomes active (see
// on_active_changed); GTK sends no urgency to a Wayland compositor, which is
// asked through an activation request it will not grant instead (and clears
// the mark itself when the window becomes active).
void GtkNativeWindow::demand_attention_until_foreground() {
  gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
  request_attention_by_activation(window_);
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
  if (w->events_.destroyed) w->events_.destroyed();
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
  w->report_sight();
  return FALSE;
}

gboolean GtkNativeWindow::on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  w->covered_ = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  w->report_sight();
  return FALSE;
}

void GtkNativeWindow::report_sight() {
  if (events_.sight_changed) events_.sight_changed(WindowSight{iconified_, covered_});
}

// The view unmapped but kept in the window: the engine takes its page for a
// hidden one (no frames; timers as the engine's settings keep them), and
// draws it again, at the same size, once mapped.
void GtkNativeWindow::set_page_drawn(bool drawn) {
  gtk_widget_set_child_visible(GTK_WIDGET(webview_), drawn);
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
  auto* w = static_cast<GtkNativeWindow*>(self);
  // A redirect goes on with the same load under another address.
  if (event == WEBKIT_LOAD_REDIRECTED) w->main_resource_started(true);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  w->show_page();
  w->document_committed();
}

// The view's address moves to a new load's only once it has an answer: the
// address a load goes to is its main resource's.
void GtkNativeWindow::on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                                               WebKitURIRequest*, gpointer self) {
  if (resource == webkit_web_view_get_main_resource(view)) {
    static_cast<GtkNativeWindow*>(self)->main_resource_started(false);
    return;
  }
  // The page's own loads, for whether it gets its things from its server
  // again; held by the view, so that none reports once the window is gone.
  g_signal_connect_object(resource, "finished", G_CALLBACK(on_resource_finished), view,
                          GConnectFlags(0));
}

void GtkNativeWindow::on_resource_finished(WebKitWebResource* resource, gpointer view) {
  auto* w = static_cast<GtkNativeWindow*>(g_object_get_data(G_OBJECT(view), window_key));
  if (w == nullptr || !w->events_.page_request_answered) return;
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  int status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
  const char* uri = webkit_web_resource_get_uri(resource);
  w->events_.page_request_answered(uri ? uri : "", status);
}

void GtkNativeWindow::main_resource_started(bool redirect) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(webview_);
  const char* uri = resource ? webkit_web_resource_get_uri(resource) : nullptr;
  if (events_.load_started) events_.load_started(uri ? uri : "", redirect);
}

// What the engine committed is what messages are judged by. Keys sent to
// the document before are not received by this one.
void GtkNativeWindow::document_committed() {
  input_order_->page_changed();
  const char* uri = webkit_web_view_get_uri(webview_);
  if (events_.document_committed) events_.document_committed(uri ? uri : "");
}

// The shell judges every failed load, one that was going where the window
// may not go too (the page stays, or the window goes back); the engine's
// error page is never shown.
gboolean GtkNativeWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent load_event,
                                         gchar* failing_uri, GError* error, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  w->show_page();
  std::string url = failing_uri ? failing_uri : "";
  // A load that fails after its document committed had the server's answer:
  // its status goes with the failure.
  int status = 0;
  WebKitWebResource* document = webkit_web_view_get_main_resource(view);
  const char* document_uri = document != nullptr ? webkit_web_resource_get_uri(document) : nullptr;
  if (load_event == WEBKIT_LOAD_COMMITTED && document_uri != nullptr && url == document_uri) {
    if (WebKitURIResponse* response = webkit_web_resource_get_response(document))
      status = static_cast<int>(webkit_uri_response_get_status_code(response));
  }
  LoadFailure failure{url, failure_kind(error), status};
  if (w->events_.load_failed) w->events_.load_failed(failure);
  return TRUE;
}

// The certificate is never passed over (the data manager's policy fails
// the load); the shell says so on its outage page.
gboolean GtkNativeWindow::on_load_failed_with_tls(WebKitWebView*, gchar* failing_uri,
                                                  GTlsCertificate*, GTlsCertificateFlags,
                                                  gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  w->show_page();
  LoadFailure failure{failing_uri ? failing_uri : "", LoadFailureKind::certificate, 0};
  return w->events_.load_failed && w->events_.load_failed(failure) ? TRUE : FALSE;
}

// F5 and Ctrl+R, as in a browser; a page that takes the key for itself
// (its keydown handler prevents the default) keeps it.
gboolean GtkNativeWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  KeyStroke press = key_press_of(event);
  press.repeat = w->key_repeats_->repeated(event);
  if (!is_reload_key(press) || !w->events_.reload_requested) return FALSE;
  if (reloads(press)) w->events_.reload_requested();
  return TRUE;
}

// The engine's menu keeps the items the operator station's rule keeps; one
// left empty is not shown.
gboolean GtkNativeWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                          WebKitHitTestResult*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  std::vector<WebKitContextMenuItem*> items;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next)
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
  std::vector<ContextMenuItemKind> kinds;
  kinds.reserve(items.size());
  for (auto* item : items) kinds.push_back(menu_item_kind(item));
  auto kept = context_menu_items_to_keep(kinds, w->devtools_);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!kept[i]) webkit_context_menu_remove(menu, items[i]);
  return shows_context_menu(kept) ? FALSE : TRUE;
}

// Where the window may go. A navigation is only known to be the top-level
// document's once its response arrives, so links the operator clicks are
// judged when clicked (a click in a frame counts too), and everything else
// when the top-level document's response comes in.
gboolean GtkNativeWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!w->events_.navigation) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    bool click = started_by_click(action);
    NavigationRequest request{uri ? uri : "", click, new_window, click ? w->gestures_ : 0};
    // A redirect to the program's own content is refused before the engine
    // leaves the page for the content's process (and then refuses it itself).
    if (webkit_navigation_action_is_redirect(action)) {
      request.redirect = true;
      if (w->events_.navigation(request) == NavigationVerdict::allow) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A frame's own navigation that nobody clicked is the frame's business.
    if (!new_window && !click) return FALSE;
    // The shell has handed a link for the browser on by now; the window
    // itself opens no second window.
    if (w->events_.navigation(request) == NavigationVerdict::allow && !new_window) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
      // A frame's own document that the engine cannot show becomes a
      // download the frame started: the document it would have been names it.
      if (webkit_response_policy_decision_is_mime_type_supported(response_decision) ||
          !w->events_.download)
        return FALSE;
      const char* uri = webkit_uri_request_get_uri(
          webkit_response_policy_decision_get_request(response_decision));
      std::string_view url = uri ? uri : "";
      if (w->events_.download(url, url)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
    NavigationRequest request{uri ? uri : "", false, false};
    if (w->events_.navigation(request) != NavigationVerdict::allow) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // The document's answer: the shell may take an error answer for an
    // outage and put up its page instead of the server's.
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    int status = static_cast<int>(webkit_uri_response_get_status_code(response));
    if (w->events_.load_failed &&
        w->events_.load_failed(
            LoadFailure{std::string(request.url), LoadFailureKind::http_status, status})) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

void GtkNativeWindow::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                          gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (webkit_download_get_web_view(download) != w->webview_) return;
  take_download(download, GTK_WINDOW(w->window_), w->events_.download);
}

// The engine tells the origin that asks, not the frame or the request: the
// shell lets only the top-level load under way ask the operator.
gboolean GtkNativeWindow::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                          gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  std::string url;
  if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
    char* text = webkit_security_origin_to_string(origin);
    url = text ? std::string(text) + "/" : "";
    g_free(text);
    webkit_security_origin_unref(origin);
  }
  bool allowed = !webkit_authentication_request_is_for_proxy(request) && w->events_.authenticate &&
                 w->events_.authenticate(url, true);
  if (allowed) return FALSE;  // the engine's own dialog
  webkit_authentication_request_cancel(request);
  return TRUE;
}

// A page that may go fullscreen does so with the program's notice of how to
// leave over it; one that may not stays as it is.
gboolean GtkNativeWindow::on_enter_fullscreen(WebKitWebView*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!w->events_.fullscreen_requested || !w->events_.fullscreen_requested()) return TRUE;
  show_fullscreen_notice(GTK_WINDOW(w->window_));
  return FALSE;
}

gboolean GtkNativeWindow::on_leave_fullscreen(WebKitWebView*, gpointer self) {
  hide_fullscreen_notice(GTK_WINDOW(static_cast<GtkNativeWindow*>(self)->window_));
  return FALSE;
}

// The engine does not say which frame asks (the frame scripts keep frames
// from asking); the shell decides whether the dialog is shown, under the
// program's name. One not shown answers as dismissed.
gboolean GtkNativeWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                           gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  PageDialogKind kind = dialog_kind(dialog);
  PageDialogDecision decision = w->events_.page_dialog
                                    ? w->events_.page_dialog(kind, "")
                                    : PageDialogDecision{false, {}, dismissed_answer(kind)};
  if (!decision.show) {
    answer_script_dialog(dialog, kind, decision.dismissed.confirmed);
    return TRUE;
  }
  show_script_dialog(GTK_WINDOW(w->window_), dialog, kind, decision.title,
                     w->events_.page_dialog_answered);
  return TRUE;
}

// Printing is asked for like a dialog; one not shown prints nothing.
gboolean GtkNativeWindow::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!w->events_.page_dialog || !w->events_.page_dialog(PageDialogKind::print, "").show)
    return TRUE;
  webkit_print_operation_run_dialog(operation, GTK_WINDOW(w->window_));
  if (w->events_.page_dialog_answered) w->events_.page_dialog_answered();
  return TRUE;
}

gboolean GtkNativeWindow::on_gesture(GtkWidget*, GdkEvent*, gpointer self) {
  ++static_cast<GtkNativeWindow*>(self)->gestures_;
  return FALSE;
}

gboolean GtkNativeWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                                gpointer) {
  if (may_grant_permission())
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// The page's process ended: the shell decides what follows. A process over
// the engine's memory limit was ended by the engine, as a crashed one.
void GtkNativeWindow::on_web_process_terminated(WebKitWebView*,
                                                WebKitWebProcessTerminationReason reason,
                                                gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  w->show_page();
  w->input_order_->page_changed();
  if (!w->events_.engine_failure) return;
  w->events_.engine_failure(reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API
                                ? EngineFailure::content_ended_on_request
                                : EngineFailure::content_gone);
}

// The engine judges its content process unresponsive when it stops answering
// the engine's own messages (input, painting); the shell's probes cover the
// times it sends none.
void GtkNativeWindow::on_responsive_changed(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!w->events_.engine_failure) return;
  w->events_.engine_failure(webkit_web_view_get_is_web_process_responsive(w->webview_)
                                ? EngineFailure::content_responsive
                                : EngineFailure::content_unresponsive);
}

void GtkNativeWindow::probe_server(const std::string& url, std::chrono::milliseconds limit,
                                   std::function<void(bool)> done) {
  server_probes_->ask(url, limit, std::move(done));
}

void GtkNativeWindow::show_notice(const std::string& text, bool reload_button) {
  stale_bar_->show(text, reload_button);
}

void GtkNativeWindow::probe_content(std::function<void()> answered) {
  auto* pending = new std::function<void()>(std::move(answered));
  webkit_web_view_evaluate_javascript(
      webview_, "0", -1, nullptr, nullptr, probes_cancelled_,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> answer(static_cast<std::function<void()>*>(data));
        // Fails when the process ended or the window went (cancelled).
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (value == nullptr) return;
        g_object_unref(value);
        (*answer)();
      },
      pending);
}

// The engine reports its own termination as requested; the new process then
// loads the address.
void GtkNativeWindow::restart_content(const std::string& url) {
  webkit_web_view_terminate_web_process(webview_);
  webkit_web_view_load_uri(webview_, url.c_str());
}

// The engine's host is this process itself, and it starts its network
// process again by itself: a fresh content process is all there is to make.
void GtkNativeWindow::recreate_engine(const std::string& url) {
  restart_content(url);
}

// The view forgets its address when its content process ends.
void GtkNativeWindow::reload(const std::string& shown_last) {
  const char* uri = webkit_web_view_get_uri(webview_);
  webkit_web_view_load_uri(webview_, uri && *uri ? uri : shown_last.c_str());
}

void GtkNativeWindow::navigate(const std::string& url, bool replace) {
  if (!replace) {
    webkit_web_view_load_uri(webview_, url.c_str());
    return;
  }
  std::string script = replace_document_script(url);
  webkit_web_view_evaluate_javascript(webview_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkNativeWindow::stop_loading() {
  webkit_web_view_stop_loading(webview_);
}

gboolean GtkNativeWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkNativeWindow*>(self);
  if (!jsc_value_is_string(value) || !w->events_.page_message) return TRUE;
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
  w->events_.page_message(ScriptMessageText(value), [pending](std::string answer) {
    // JSON text: never holds a NUL byte.
    JSCValue* result = jsc_value_new_string(pending->context, answer.c_str());
    webkit_script_message_reply_return_value(pending->reply, result);
    g_object_unref(result);
  });
  return TRUE;
}

}  // namespace tessmaren::shell::gtk
