// The web view of the native window: made with the page scripts, settings
// and policies, its loads, and its content process as the engine reports them.
#include <string_view>
#include <vector>

#include "shell/core/operator_station.h"
#include "shell/gtk/content_rules.h"
#include "shell/gtk/engine_settings.h"
#include "shell/gtk/engine_terms.h"
#include "shell/gtk/first_paint.h"
#include "shell/gtk/input_order_guard.h"
#include "shell/gtk/key_repeats.h"
#include "shell/gtk/native_window.h"

namespace tessmaren::shell::gtk {
namespace {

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
  return manager;
}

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

}  // namespace

void GtkNativeWindow::make_view(const NativeWindowOptions& options, WebKitWebContext* context,
                                bool gpu_available) {
  WebKitUserContentManager* manager =
      content_manager_with(options.page_scripts, options.bridge_origins, options.frame_scripts);
  defer_start_page_scripts(manager, options.start_url);
  if (!options.frame_request_rules.empty())
    add_content_rules(manager, context, options.frame_request_rules);
  listen_for_page_messages(manager);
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
  devtools_ = options.settings->devtools.value_or(false);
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
}

void GtkNativeWindow::connect_view_signals(WebKitWebContext* context) {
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
  connect_engine_requests();
  // Before every other handler of the keys: a press is judged a repeat or
  // not as it comes from the keyboard.
  key_repeats_ = std::make_unique<KeyRepeats>(GTK_WIDGET(webview_));
  // Before every other handler of the input events: one held reaches them
  // when it is handed on, once.
  input_order_ = std::make_unique<InputOrderGuard>(webview_, *clock_);
  g_signal_connect(webview_, "button-press-event", G_CALLBACK(on_gesture), this);
  g_signal_connect(webview_, "key-press-event", G_CALLBACK(on_gesture), this);
  context_ = WEBKIT_WEB_CONTEXT(g_object_ref(context));
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);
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

gboolean GtkNativeWindow::on_gesture(GtkWidget*, GdkEvent*, gpointer self) {
  ++static_cast<GtkNativeWindow*>(self)->gestures_;
  return FALSE;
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

}  // namespace tessmaren::shell::gtk
