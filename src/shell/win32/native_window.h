// The Windows native window: a top-level window holding a WebView2 control.
#pragma once

#include <memory>

#include "shell/backend.h"
#include "shell/win32/stale_bar.h"
#include "shell/win32/top_level_window.h"
#include "shell/win32/webview_host.h"
#include "shell/win32/window_primitives.h"

namespace tessmaren::shell::win32 {

// What a window needs from the backend.
struct WindowServices {
  const WebView2Loader* loader = nullptr;
  // Finds the installed runtime again, for an engine made anew.
  std::function<Result<WebView2Loader>()> find_runtime;
  std::wstring user_data_folder;
  const EmbeddedContent* content = nullptr;
  std::string content_origin;
};

class Win32NativeWindow final : public NativeWindow {
 public:
  static Result<std::unique_ptr<Win32NativeWindow>> create(NativeWindowOptions options,
                                                           WindowServices services);

  // Shown, the page has the keyboard: keys (F5 on the outage page, say) work
  // without a click into it first.
  void show_window() override {
    primitives_.show_window();
    web_view_->focus_page();
  }
  void hide_window() override { primitives_.hide_window(); }
  bool is_minimized() override { return primitives_.is_minimized(); }
  bool is_foreground() override { return primitives_.is_foreground(); }
  void bring_to_foreground() override { primitives_.bring_to_foreground(); }
  bool is_active() override { return primitives_.is_active(); }
  void demand_attention_until_foreground() override {
    primitives_.demand_attention_until_foreground();
  }

  NativeWindowState state() override { return window_->state(); }
  void toggle_maximize() override { window_->toggle_maximize(); }
  void minimize() override { window_->minimize(); }
  void reload(const std::string&) override { web_view_->reload(); }
  void navigate(const std::string& url, bool replace) override {
    web_view_->navigate(url, replace);
  }
  void stop_loading() override { web_view_->stop_loading(); }
  void set_page_drawn(bool drawn) override { web_view_->set_page_drawn(drawn); }
  void probe_content(std::function<void()> answered) override {
    web_view_->probe_content(std::move(answered));
  }
  void restart_content(const std::string& url) override { web_view_->restart_content(url); }
  void recreate_engine(const std::string& url) override { web_view_->recreate_engine(url); }
  void probe_server(const std::string& url, std::chrono::milliseconds limit,
                    std::function<void(bool)> done) override;
  // The view gives the bar's height up at the top while the bar is up.
  void show_notice(const std::string& text, bool reload_button) override {
    web_view_->set_top_inset(stale_bar_->show(text, reload_button));
  }
  // WebResourceResponseReceived reports every answered request of the page.
  bool reports_page_requests() const override { return true; }

 private:
  explicit Win32NativeWindow(std::unique_ptr<TopLevelWindow> window)
      : window_(std::move(window)), primitives_(window_->hwnd()) {}

  std::unique_ptr<TopLevelWindow> window_;
  Win32WindowPrimitives primitives_;
  std::function<bool(std::function<void()>)> post_to_ui_;
  std::unique_ptr<StaleBar> stale_bar_;
  std::unique_ptr<WebViewHost> web_view_;  // declared last: closed before its window goes
};

}  // namespace tessmaren::shell::win32
