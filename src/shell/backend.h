// The seam between the shell and a platform. A backend supplies the event
// loop, native windows with their web views, the tray, notification delivery
// and process exit; everything above it is platform-free.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/bridge_protocol.h"
#include "shell/core/clock.h"
#include "shell/core/crash_recovery.h"
#include "shell/core/fatal.h"
#include "shell/core/outage.h"
#include "shell/core/result.h"
#include "shell/core/settings.h"
#include "shell/core/trust.h"
#include "shell/core/window_rules.h"

namespace tessmaren::shell {

enum class WindowEventKind { close_requested, destroyed, focus_changed, resized, moved, other };

// What a native window reports to the shell. Called on the UI thread. The
// shell decides what follows: the backend only reports.
struct NativeWindowEvents {
  // Returns true when a listener prevented the close.
  std::function<bool()> close_requested;
  std::function<void(WindowEventKind)> other_event;
  // The native window is gone.
  std::function<void()> destroyed;
  // Something went wrong in the engine under the window (EngineFailure says
  // what); the shell's recovery rule decides what follows.
  std::function<void(EngineFailure)> engine_failure;
  // The web view failed after the window was made (Windows creates it
  // asynchronously): a fatal set-up failure.
  std::function<void(std::string)> failed;
  // A top-level document committed: the web view shows this URL now ("" for
  // the engine's error page). Page messages are judged by the last one
  // reported; one the window may not show, the shell leaves (navigate).
  std::function<void(std::string_view url)> document_committed;
  // A page message from the top-level document and the means to answer it
  // (answers at most once; an unanswered message is never settled).
  std::function<void(const PageMessageText& message, std::function<void(std::string)> answer)>
      page_message;
  // Where the top-level document may go. The shell itself hands a link to
  // the default browser; the backend only lets the navigation go or stops it.
  std::function<NavigationVerdict(const NavigationRequest&)> navigation;
  // Whether a download may be offered to the operator for saving. initiator:
  // the document that started it as the engine names it ("" when it names
  // none); nothing when the engine cannot say.
  std::function<bool(std::string_view url, std::optional<std::string_view> initiator)> download;
  // A page asks for a JavaScript dialog or to print; document_url is the
  // document that asks, "" when the engine does not say (then frames must be
  // kept from asking by frame_scripts). A dialog shown is reported answered.
  std::function<PageDialogDecision(PageDialogKind, std::string_view document_url)> page_dialog;
  std::function<void()> page_dialog_answered;
  // The page asks to go fullscreen: true when it may. The backend then
  // shows the program's own notice of how to leave (fullscreen_notice).
  std::function<bool()> fullscreen_requested;
  // Whether the engine may ask the operator to sign in for this address.
  std::function<bool(std::string_view url, bool top_level_document)> authenticate;
  // A top-level load the window lets go started (`redirect`: the load under
  // way goes on under another address); the one last started ended without a
  // document or a failure to report (a download, say). Engines that report
  // every load's end as a commit or a failure need not tell the second.
  std::function<void(std::string_view url, bool redirect)> load_started;
  std::function<void()> load_finished;
  // A top-level load failed (wherever it was going: the shell judges a
  // redirect that ended where the window may not go too), or its document
  // came with an HTTP status (kind http_status: any status the backend has,
  // the shell's rule tells an outage). True when the shell takes it over
  // with its own page: then the engine shows no error page, nor the
  // server's answer. The engine's own error page is never wanted.
  std::function<bool(const LoadFailure&)> load_failed;
  // The operator pressed the reload key (F5, Ctrl+R) and the page did not
  // take it for itself, or the window's bar's reload button.
  std::function<void()> reload_requested;
  // A load of the top-level document's own (a resource, a request) ended:
  // its address and the HTTP status it was answered with (0 for none).
  std::function<void(std::string_view url, int http_status)> page_request_answered;
  // What the desktop lets anyone see of the window changed (minimised,
  // wholly covered); the shell decides whether its page is drawn.
  std::function<void(WindowSight)> sight_changed;
};

// What the shell needs to open a window and its web view.
struct NativeWindowOptions {
  const WindowSettings* settings = nullptr;
  std::string start_url;  // absolute
  // Added to every top-level document, in order, before its own scripts;
  // each runs only where its guard finds one of bridge_origins.
  std::vector<std::string> page_scripts;
  std::vector<Origin> bridge_origins;  // the SCADA server's, the content address's
  // Added to every document below the top-level one, before its own scripts,
  // where the engine can (it takes dialogs and printing from frames).
  std::vector<std::string> frame_scripts;
  // The engine's content rules for the requests of frames (its content-rule
  // JSON), where it takes them; empty for none.
  std::string frame_request_rules;
  // The shell's queue to the UI thread (false once the loop has ended), for
  // work the backend itself must defer.
  std::function<bool(std::function<void()>)> post_to_ui;
  const RgbaIcon* icon = nullptr;
  // Pages may start media with sound without the operator's click or key.
  bool media_without_gesture = false;
  // The shell's one clock, for the backend's own use of the rules that read time.
  const TimeSource* clock = nullptr;
  NativeWindowEvents events;
};

// What the window family's queries report. Positions and sizes in physical pixels.
struct NativeWindowState {
  std::string title;
  int inner_x = 0, inner_y = 0, inner_width = 0, inner_height = 0;
  int outer_x = 0, outer_y = 0, outer_width = 0, outer_height = 0;
  double scale_factor = 1;
  bool fullscreen = false, maximized = false, focused = false, decorated = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool enabled = true, always_on_top = false;
  bool dark_theme = false;
};

class NativeWindow : public NativeWindowPrimitives, public PageDrawing {
 public:
  // A backend whose desktop reports no sight is never asked.
  void set_page_drawn(bool drawn) override { (void)drawn; }
  virtual NativeWindowState state() = 0;
  // Loads the page shown again; a view that no longer knows its address
  // (its content process ended) loads `shown_last`, the last document the
  // shell let it show.
  virtual void reload(const std::string& shown_last) = 0;
  // Goes to an address. With replace, the history entry of the document
  // shown gives way to it (the shell asks this only while the program's own
  // page is shown); else it becomes a new entry.
  virtual void navigate(const std::string& url, bool replace) = 0;
  // Stops the top-level load under way.
  virtual void stop_loading() = 0;
  // Runs a trivial script in the top-level document; `answered` is called on
  // the UI thread once the page ran it: never while the page is hung, and
  // not at all once the page or the view has gone.
  virtual void probe_content(std::function<void()> answered) = 0;
  // Ends the page's (hung) content process and shows `url` in a fresh one.
  // The end it asked for is reported as content_ended_on_request.
  virtual void restart_content(const std::string& url) = 0;
  // The engine's host is gone: makes the engine anew (with the first start's
  // scripts, handlers and settings) and shows `url`. When that fails, the
  // backend reports host_gone again.
  virtual void recreate_engine(const std::string& url) = 0;
  // Asks the server at `url` whether it answers: a HEAD request through the
  // network stack, proxy and certificate rules of the view's own pages,
  // without cookies or credentials, its body never read. `done` runs once,
  // on the UI thread: true for any HTTP answer within `limit`, false for
  // none; not at all once the window has gone. A backend that cannot ask
  // never calls it.
  virtual void probe_server(const std::string& url, std::chrono::milliseconds limit,
                            std::function<void(bool answered)> done) {
    (void)url, (void)limit, (void)done;
  }
  // The bar of the program's own across the top of the window, outside the
  // page, styled as a warning: puts it up with `text` (with a reload
  // button when asked), or takes it down ("").
  virtual void show_notice(const std::string& text, bool reload_button) {
    (void)text, (void)reload_button;
  }
  // Whether the window reports the page's own requests (page_request_answered).
  virtual bool reports_page_requests() const { return false; }
  virtual void toggle_maximize() = 0;
};

struct NativeMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct NativeTrayOptions {
  std::string id;
  RgbaIcon icon;
  // Shown in its place while the tray asks for attention; the normal icon
  // when there is none.
  std::optional<RgbaIcon> attention_icon;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::vector<NativeMenuItem> menu;
  bool menu_on_left_click = true;
  std::function<void(std::string item_id)> on_menu_item;  // called on the UI thread
};

class NativeTray {
 public:
  virtual ~NativeTray() = default;
  // Asks for attention (the attention icon) or stops (the normal icon).
  virtual void set_attention(bool on) = 0;
  // What the tooltip says in place of the usual one while the window's bar
  // is up ("": the usual one again).
  virtual void set_status_text(const std::string& text) { (void)text; }
};

// A notification ready to be handed to the desktop; its texts are valid
// UTF-8 within the limits (notification_text).
struct PreparedNotification {
  std::string identity;
  std::string title;
  std::string body;
};

// The backend is also the shell's one time source.
class Backend : public ProcessEnd, public TimeSource {
 public:
  // Connects to the desktop (display, event loop); fails when it cannot.
  virtual Status initialise(const ShellSettings& settings) = 0;
  // The scheme and host of the shell's internal content address.
  virtual std::string content_scheme() const = 0;
  virtual std::string content_host() const = 0;
  // Runs the event loop on the calling thread; calls on_ready once, on the
  // first turn. Returns when the loop has ended.
  virtual void run_loop(std::function<void()> on_ready) = 0;
  virtual void quit_loop() = 0;
  virtual bool on_ui_thread() const = 0;
  // Queues work for the UI thread, from any thread; work queued by one thread
  // runs in the order queued. The shell stops queueing once the loop ended.
  virtual bool post_to_ui(std::function<void()> work) = 0;
  // Runs work on the UI thread after the delay. Called on the UI thread.
  virtual void run_later(std::chrono::milliseconds delay, std::function<void()> work) = 0;

  virtual Result<std::unique_ptr<NativeWindow>> create_window(NativeWindowOptions options) = 0;
  virtual Result<std::unique_ptr<NativeTray>> create_tray(NativeTrayOptions options) = 0;
  // Called on a worker thread; errors are the backend's to discard.
  virtual void deliver_notification(const PreparedNotification& notification) = 0;

  // Hands a web address to the desktop's default browser; errors are the
  // backend's to discard. The shell has checked it is an http(s) address.
  virtual void open_in_browser(const std::string& url) = 0;

  // The operator activated one of the program's notifications (clicked it,
  // in its popup or where the desktop keeps it): `activated` runs on the UI
  // thread for each activation. A desktop that tells nothing never calls it.
  virtual void on_notification_activated(std::function<void()> activated) { (void)activated; }

  virtual std::optional<std::string> executable_path() const = 0;
  virtual std::vector<std::uint8_t> random_bytes(std::size_t count) = 0;
};

// The backend of the platform this program is built for.
std::unique_ptr<Backend> make_platform_backend();

}  // namespace tessmaren::shell
