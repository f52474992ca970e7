// A GtkWindow holding a WebKitWebView: the Linux native window. One class,
// its parts by role: native_window.cpp (made, released, what the shell asks
// of its page), top_level_window.cpp (the GtkWindow, its primitives and
// state), webview_host.cpp (the view, its loads and content process),
// engine_requests.cpp (what the engine asks), page_messages.cpp (page messages).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/backend.h"

namespace tessmaren::shell::gtk {

struct WebContext;
// Named without their definitions: the unique_ptrs below need the full types where the constructor
// and destructor are compiled, so native_window.cpp includes the headers.
class InputOrderGuard;
class KeyRepeats;
class ServerProbes;
class StaleBar;

// Signal handlers are static and get the window as self, a raw pointer. The destructor therefore
// disconnects them from the GtkWindow, the view, its content manager and the context before it
// destroys the window.
class GtkNativeWindow final : public NativeWindow {
 public:
  // options.settings must not be null; options.clock may be, and system_time_ then serves. The
  // start address begins to load before the window is shown, and a window whose settings say it is
  // not visible loads it all the same.
  GtkNativeWindow(NativeWindowOptions options, WebKitWebContext* context, bool gpu_available,
                  std::function<bool()> tray_host_present);
  // Probes are cancelled and the view's key for this window cleared first, then the helpers on the
  // view's input go, and the widgets last. With window_ already null it stops after the helpers.
  ~GtkNativeWindow() override;

  // Window-operation primitives.
  void show_window() override;
  void hide_window() override;
  bool is_minimized() override;
  bool is_foreground() override;
  void bring_to_foreground() override;
  bool is_active() override;
  void demand_attention_until_foreground() override;

  NativeWindowState state() override;
  void toggle_maximize() override;
  // Loads the address the view has now; shown_last serves only when that is null or empty.
  void reload(const std::string& shown_last) override;
  // With replace, a script run in the current page does the navigation instead of a load by the
  // view, so it needs a content process that still runs scripts.
  void navigate(const std::string& url, bool replace) override;
  void stop_loading() override;
  // Evaluates a trivial script and calls answered once it has a result. On failure or cancellation
  // answered is dropped uncalled, so silence is the only sign of a dead or hung page and the
  // caller has to set its own time limit.
  void probe_content(std::function<void()> answered) override;
  void restart_content(const std::string& url) override;
  void recreate_engine(const std::string& url) override;
  void probe_server(const std::string& url, std::chrono::milliseconds limit,
                    std::function<void(bool)> done) override;
  void show_notice(const std::string& text, bool reload_button) override;
  bool reports_page_requests() const override { return true; }
  // Asks afresh at each call, so the answer follows a tray host that comes or goes while the
  // window lives. The function given to the constructor must not be empty, as calling an empty
  // std::function throws.
  bool hide_would_strand_user() override { return !tray_host_present_(); }
  void minimize() override;
  void set_page_drawn(bool drawn) override;

 private:
  // The view's key for the window it belongs to, for signals of the view's resources.
  static constexpr const char* window_key = "tessmaren-window";

  // top_level_window.cpp
  void make_window(const WindowSettings& ws, const RgbaIcon* icon);
  void lay_out(const WindowSettings& ws);
  void connect_window_signals();
  void show_at_start(bool focus);
  // GTK destroys the window after this signal unless a handler returns TRUE.
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer self);
  void report_sight();
  // webview_host.cpp
  void make_view(const NativeWindowOptions& options, WebKitWebContext* context, bool gpu_available);
  void connect_view_signals(WebKitWebContext* context);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean on_load_failed_with_tls(WebKitWebView*, gchar* failing_uri, GTlsCertificate*,
                                          GTlsCertificateFlags, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_gesture(GtkWidget*, GdkEvent*, gpointer self);
  void show_page();
  static void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                                       WebKitURIRequest*, gpointer self);
  void main_resource_started(bool redirect);
  // Connected with the view as its data, not the window: a resource may finish after the window is
  // gone, and the window is then looked up under window_key, which the destructor has set to null.
  static void on_resource_finished(WebKitWebResource* resource, gpointer view);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_responsive_changed(GObject*, GParamSpec*, gpointer self);
  void document_committed();
  // page_messages.cpp
  void listen_for_page_messages(WebKitUserContentManager* manager);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  // engine_requests.cpp
  void connect_engine_requests();
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);
  // Returning TRUE tells WebKit that the decision is taken care of here; on FALSE its default
  // handling applies.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  gboolean navigation_action_policy(WebKitPolicyDecision* decision, bool new_window);
  gboolean response_policy(WebKitPolicyDecision* decision);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                  gpointer self);
  static gboolean on_enter_fullscreen(WebKitWebView*, gpointer self);
  static gboolean on_leave_fullscreen(WebKitWebView*, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self);

  // Moved out of the options before make_view receives them, so code running from the constructor
  // has to use this member and not options.events.
  NativeWindowEvents events_;
  std::function<bool()> tray_host_present_;
  // The shell's clock (the system's where none is given).
  inline static const TimeSource system_time_{};
  // Not owned: a clock given in the options has to outlive the window.
  const TimeSource* clock_;
  // The destructor both destroys the widget and drops a reference, so the window must hold one of
  // its own here. Null means there is no widget left to disconnect or destroy.
  GtkWidget* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  // Holds a reference when set, which the destructor releases after disconnecting this window's
  // handlers; the context itself can go on living.
  WebKitWebContext* context_ = nullptr;
  // Cancelled when the window goes: a probe's answer then reaches no one.
  GCancellable* probes_cancelled_ = g_cancellable_new();
  std::string start_url_;
  std::uint64_t gestures_ = 0;  // presses of a button or key the view got
  bool devtools_ = false;       // the engine's developer tools are on
  bool iconified_ = false;
  bool hidden_while_minimized_ = false;
  bool covered_ = false;  // wholly, as the X server tells
  bool page_shown_ = false;
  // A set of flags, so test single bits: a window can be maximized and focused at once.
  GdkWindowState window_state_ = GdkWindowState(0);

  // Reset by hand in the destructor, before the window is destroyed, since it and key_repeats_
  // disconnect their own handlers from the view.
  std::unique_ptr<InputOrderGuard> input_order_;
  std::unique_ptr<KeyRepeats> key_repeats_;
  // Not reset in the destructor's body, so it goes with the members, after gtk_widget_destroy has
  // run on the window.
  std::unique_ptr<StaleBar> stale_bar_;
  // Reset right after probes_cancelled_ is cancelled, and before that cancellable is released.
  std::unique_ptr<ServerProbes> server_probes_;
};

}  // namespace tessmaren::shell::gtk
