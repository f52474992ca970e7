// The running shell: settings, services, windows, trays and the page bridge.
// Lives on the UI thread; handles reach it from other threads only through
// the backend's queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/core/grants.h"
#include "shell/core/outage.h"
#include "shell/core/page_envelope.h"
#include "shell/core/page_keeping.h"
#include "shell/core/trust.h"
#include "shell/core/worker_pool.h"
#include "shell/shell.h"

namespace tessmaren::shell {

class ShellCore : public std::enable_shared_from_this<ShellCore> {
 public:
  struct Window {
    std::uint64_t id = 0;
    std::string label;
    WindowRecord record;
    DrawingRecord drawing;
    std::unique_ptr<NativeWindow> native;
    std::vector<WindowEventListener> listeners;
    bool destroyed = false;
    // The page it keeps, and the window and loop as the page keeping sees them.
    std::unique_ptr<PageHost> page_host;
    std::unique_ptr<PageKeeping> page;
    // The program's own start page ("" for none): the one page of its own
    // the window may always show, as it only sends the window on to the
    // server; the engine falls back on it when a reload finds no address.
    std::string start_page;
    PageDialogs page_dialogs;
  };

  ShellCore(Builder builder, ShellSettings settings, std::unique_ptr<Backend> backend);
  ~ShellCore();

  // Builds the shell: connects the backend, initialises the services.
  Status build();
  // Runs the loop; on return the loop has ended.
  void run_loop();
  // Releases windows, trays and background workers once the loop has ended.
  void shut_down();

  Backend& backend() { return *backend_; }
  // Queues work for the UI thread from any thread; false once the loop has ended.
  bool post_to_ui(std::function<void()> work);
  // Debug builds stop here when a UI-thread-only call comes from elsewhere.
  void expect_ui_thread() const;
  const ShellSettings& settings() const { return settings_; }
  const std::vector<std::unique_ptr<Service>>& services() const { return services_; }
  WorkerPool& workers() { return workers_; }
  const std::string& channel_key() const { return channel_key_; }
  ShellHandle handle() { return ShellHandle(shared_from_this()); }

  Window* find_window(std::uint64_t id);
  Window* find_window(std::string_view label);
  // The window while it still shows that document; nothing once it moved on.
  Window* document_window(std::uint64_t window_id, std::uint64_t document);
  void release_call_slot(std::uint64_t window_id, std::uint64_t document);
  template <class F>
  void for_each_window(F&& f) {
    for (auto& w : windows_) f(*w);
  }
  std::uint64_t next_tray_number() { return next_tray_number_++; }
  void keep_tray(std::unique_ptr<NativeTray> tray) {
    if (tray_attention_.on) tray->set_attention(true);
    if (!tray_status_.empty()) tray->set_status_text(tray_status_);
    trays_.push_back(std::move(tray));
  }
  // What the trays' tooltips say while a window's bar is up ("": the usual).
  void set_tray_status(const std::string& text) {
    if (text == tray_status_) return;
    tray_status_ = text;
    for (auto& tray : trays_) tray->set_status_text(text);
  }
  // The trays ask for attention, or stop; a tray made later follows.
  TrayAttention& tray_attention() { return tray_attention_; }
  // What the program does when the operator activates a notification.
  void set_notification_activated(std::function<void(const ShellHandle&)> handler) {
    notification_activated_ = std::move(handler);
  }

  const TrustedOrigins& trusted_origins() const { return trusted_; }

  // A message from a window's top-level document, with the means to answer it.
  void on_page_message(std::uint64_t window_id, const PageMessageText& message,
                       std::function<void(std::string)> answer);
  void on_window_destroyed(std::uint64_t window_id);
  NavigationVerdict on_navigation(std::uint64_t window_id, const NavigationRequest& request);
  bool on_download(std::uint64_t window_id, std::string_view url,
                   std::optional<std::string_view> initiator);
  PageDialogDecision on_page_dialog(std::uint64_t window_id, PageDialogKind kind,
                                    std::string_view document_url);

 private:
  void ready();
  [[noreturn]] void fail_setup(const std::string& text);
  Status create_window(const WindowSettings& ws);
  std::string start_url_for(const WindowSettings& ws) const;
  std::vector<std::string> page_scripts() const;
  bool on_close_requested(std::uint64_t window_id);
  std::optional<PageRequest> admit_page_message(Window& window, const PageMessageText& message,
                                                const std::function<void(std::string)>& answer);
  Responder document_responder(Window& window, std::function<void(std::string)> answer);
  void route(Invocation& call);
  class WindowPageHost;
  // The page keeping of a live window, for the window's events.
  PageKeeping* page_of(std::uint64_t window_id);
  std::string content_origin() const;
  std::uint64_t jitter_seed();

  ShellSettings settings_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<Service>> services_;
  CommandHandler command_handler_;
  std::optional<SetupHook> setup_hook_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<NativeTray>> trays_;
  std::string tray_status_;
  std::function<void(const ShellHandle&)> notification_activated_;
  struct Trays final : TrayAttention {
    explicit Trays(std::vector<std::unique_ptr<NativeTray>>& kept) : trays(kept) {}
    void set_tray_attention(bool attention) override {
      on = attention;
      for (auto& tray : trays) tray->set_attention(attention);
    }
    std::vector<std::unique_ptr<NativeTray>>& trays;
    bool on = false;
  } tray_attention_{trays_};
  std::uint64_t next_window_id_ = 1;
  int open_windows_ = 0;
  std::atomic<bool> loop_ended_{false};
  std::uint64_t next_tray_number_ = 1;
  std::string channel_key_;
  TrustedOrigins trusted_;
  BrowserLaunches browser_launches_;
  WorkerPool workers_;
};

}  // namespace tessmaren::shell
