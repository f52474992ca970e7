// The Linux native window: a GtkWindow (top_level_window.cpp) holding a
// WebKitWebView (webview_host.cpp), which reports the engine's requests
// (engine_requests.cpp) and page messages (page_messages.cpp). Here: the window
// made and released, and what the shell asks of its page.
#include "shell/gtk/native_window.h"

#include "shell/core/page_keeping.h"
#include "shell/gtk/fullscreen_notice.h"
#include "shell/gtk/input_order_guard.h"
#include "shell/gtk/key_repeats.h"
#include "shell/gtk/server_probe.h"
#include "shell/gtk/stale_bar.h"

namespace tessmaren::shell::gtk {

GtkNativeWindow::GtkNativeWindow(NativeWindowOptions options, WebKitWebContext* context,
                                 bool gpu_available, std::function<bool()> tray_host_present)
    : events_(std::move(options.events)),
      tray_host_present_(std::move(tray_host_present)),
      clock_(options.clock != nullptr ? options.clock : &system_time_) {
  const WindowSettings& ws = *options.settings;
  // In this order: the view's signal handlers run in the order connected.
  make_window(ws, options.icon);
  make_view(options, context, gpu_available);
  lay_out(ws);
  connect_window_signals();
  connect_view_signals(context);
  start_url_ = options.start_url;
  webkit_web_view_load_uri(webview_, start_url_.c_str());
  if (ws.visible) show_at_start(ws.focus);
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

}  // namespace tessmaren::shell::gtk
