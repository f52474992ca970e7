// The running shell: it builds the shell over its backend, runs the loop and
// its UI queue, keeps the windows and trays, and ends the loop when the last
// window goes. Each window's events reach it through its WindowBinding, page
// messages through the PageBridge. Lives on the UI thread; handles reach it
// from other threads only through the backend's queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/core/page_keeping.h"
#include "shell/core/trust.h"
#include "shell/core/worker_pool.h"
#include "shell/page_bridge.h"
#include "shell/shell.h"

namespace tessmaren::shell {

class RunningShell : public std::enable_shared_from_this<RunningShell> {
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

  RunningShell(Builder builder, ShellSettings settings, std::unique_ptr<Backend> backend);
  ~RunningShell();

  // Builds the shell: connects the backend, initialises the services.
  Status build();
  // Runs the loop; on return the loop has ended.
  void run_loop();
  // Releases windows, trays and background workers once the loop has ended.
  void shut_down();
  // A set-up failure: the one fatal line, then the end.
  [[noreturn]] void fail_setup(const std::string& text);

  Backend& backend() { return *backend_; }
  // Queues work for the UI thread from any thread; false once the loop has ended.
  bool post_to_ui(std::function<void()> work);
  // Debug builds stop here when a UI-thread-only call comes from elsewhere.
  void expect_ui_thread() const;
  const ShellSettings& settings() const { return settings_; }
  const std::vector<std::unique_ptr<Service>>& services() const { return services_; }
  WorkerPool& workers() { return workers_; }
  PageBridge& bridge() { return bridge_; }
  ShellHandle handle() { return ShellHandle(shared_from_this()); }
  const TrustedOrigins& trusted_origins() const { return trusted_; }
  BrowserLaunches& browser_launches() { return browser_launches_; }

  Window* find_window(std::uint64_t id);
  Window* find_window(std::string_view label);
  // The page keeping of a window the shell still keeps.
  PageKeeping* page_of(std::uint64_t window_id);
  template <class F>
  void for_each_window(F&& f) {
    for (auto& w : windows_) f(*w);
  }
  // The window's close listeners, in order: true when one prevented the close.
  bool close_requested(std::uint64_t window_id);
  // The last window gone ends the loop, once.
  void window_destroyed(std::uint64_t window_id);

  std::uint64_t next_tray_number() { return next_tray_number_++; }
  void keep_tray(std::unique_ptr<NativeTray> tray);
  // What the trays' tooltips say while a window's bar is up ("": the usual).
  void set_tray_status(const std::string& text);
  // The trays ask for attention, or stop; a tray made later follows.
  TrayAttention& tray_attention() { return tray_attention_; }
  // What the program does when the operator activates a notification.
  void set_notification_activated(std::function<void(const ShellHandle&)> handler) {
    notification_activated_ = std::move(handler);
  }

 private:
  void ready();
  Status create_window(const WindowSettings& ws);
  NativeWindowOptions window_options(const WindowSettings& ws, std::string start_url) const;
  std::string start_url_for(const WindowSettings& ws) const;
  std::vector<std::string> page_scripts() const;
  std::string content_origin() const;
  std::uint64_t jitter_seed();

  ShellSettings settings_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<Service>> services_;
  std::optional<SetupHook> setup_hook_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<NativeTray>> trays_;
  std::string tray_status_;
  std::function<void(const ShellHandle&)> notification_activated_;
  // The trays ask for attention while any window's record says they should.
  struct Trays final : TrayAttention {
    explicit Trays(RunningShell& running) : shell(running) {}
    void set_tray_attention(bool) override { shell.follow_tray_attention(); }
    RunningShell& shell;
  } tray_attention_{*this};
  bool tray_attention_wanted() const;
  void follow_tray_attention();
  std::uint64_t next_window_id_ = 1;
  std::atomic<bool> loop_ended_{false};
  std::uint64_t next_tray_number_ = 1;
  TrustedOrigins trusted_;
  BrowserLaunches browser_launches_;
  PageBridge bridge_;
  WorkerPool workers_;
};

}  // namespace tessmaren::shell
