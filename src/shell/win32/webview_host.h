// The WebView2 control inside a window: its environment and controller,
// the embedded content under the internal address, the page-side scripts,
// the page's message channel, and the engine's events the shell's rules
// decide (navigation, new windows, downloads, sign-in, permissions,
// certificate errors, its processes failing). The engine is made the same
// way at start and whenever the shell has it made anew.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"
#include "shell/core/embedded_content.h"
#include "shell/win32/webview2_loader.h"

namespace tessmaren::shell::win32 {

struct WebViewConfig {
  std::wstring user_data_folder;
  std::string start_url;
  // Before the page's own, in order. The engine adds them to frames too;
  // each one's guard lets it run only in a top-level document of a trusted
  // origin, and that check is the first thing it does.
  std::vector<std::string> page_scripts;
  const EmbeddedContent* content = nullptr;
  std::string content_origin;  // scheme://host of the internal content address
  bool devtools = false;
  bool zoom_hotkeys = false;
  // The engine's command-line switches, blank-separated (see environment_options.h).
  std::wstring engine_switches;
  // The language the page is told the operator prefers (a tag).
  std::wstring language;
  // The window's events: documents committed, page messages, navigation,
  // downloads, sign-in, the engine's failures.
  NativeWindowEvents events;
  // Runs work on the UI thread later, in order; false once the loop has ended.
  std::function<bool(std::function<void()>)> post_to_ui;
  // The environment or the controller could not be created at start. Later,
  // when the engine is made anew, a failure is reported as the host gone.
  std::function<void(std::string)> failed;
  // Finds the installed runtime again (it may have been updated since).
  std::function<Result<WebView2Loader>()> find_runtime;
};

class WebViewHost {
 public:
  // Starts creating the web view in the window; the rest happens in the
  // completion handlers on the UI thread. Fails when the start is refused.
  static Result<std::unique_ptr<WebViewHost>> start(HWND parent, const WebView2Loader& loader,
                                                    WebViewConfig config);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // The parent's client area changed.
  void fit_to_parent();
  // The view leaves this many pixels at the top of the client area to a
  // bar of the window's own.
  void set_top_inset(int pixels);
  // The parent moved on the screen: the engine places its own popups (a
  // <select>'s list, say) by it, which Bounds alone does not tell.
  void parent_moved();
  // Loads the page shown again.
  void reload();
  // Goes to an address; with replace, in place of the document shown.
  void navigate(const std::string& url, bool replace);
  void stop_loading();
  // Keyboard input goes to the page (the window was activated or shown).
  void focus_page();
  // Not drawn, the view is invisible to the engine: no frames, the page
  // hidden, its timers going on (environment_options.h). A view made anew
  // follows what was asked last.
  void set_page_drawn(bool drawn);
  // Runs a trivial script in the top-level document; answered once the page
  // ran it, never while it hangs, and not at all once the view is closed.
  void probe_content(std::function<void()> answered);
  // Closes the controller (its web view and the page's renderer with it) and
  // makes a new one in the same environment, set up as at start, showing url.
  void restart_content(const std::string& url);
  // Releases controller, web view and environment, finds the runtime again
  // and makes them all anew as at start, showing url.
  void recreate_engine(const std::string& url);

  struct State;

 private:
  explicit WebViewHost(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tessmaren::shell::win32
