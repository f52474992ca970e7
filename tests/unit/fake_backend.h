// A recording backend: runs the shell's logic without a desktop.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/core/server_watch.h"
#include "shell/invocation.h"

namespace tessmaren::testing {

// Thrown by exit_now so a test can see the status and the shell stops there.
struct ProcessExit {
  int status;
};

// Records every native call in one shared log, in order.
struct CallLog {
  std::vector<std::string> calls;
};

class FakeWindow final : public shell::NativeWindow {
 public:
  FakeWindow(std::shared_ptr<CallLog> call_log, shell::NativeWindowOptions window_options)
      : log(std::move(call_log)), options(std::move(window_options)) {}

  void show_window() override { log->calls.push_back("show"); }
  void hide_window() override { log->calls.push_back("hide"); }
  bool is_minimized() override { return minimized; }
  bool is_foreground() override { return foreground; }
  void bring_to_foreground() override { log->calls.push_back("set_foreground"); }
  bool is_active() override { return active; }
  void demand_attention_until_foreground() override { log->calls.push_back("flash"); }
  shell::NativeWindowState state() override {
    shell::NativeWindowState st;
    st.title = options.settings->title;
    st.inner_width = int(options.settings->width);
    st.inner_height = int(options.settings->height);
    st.focused = active;
    return st;
  }
  void toggle_maximize() override { log->calls.push_back("toggle_maximize"); }
  void reload(const std::string&) override { log->calls.push_back("reload"); }
  void navigate(const std::string& url, bool replace) override {
    log->calls.push_back((replace ? "replace " : "navigate ") + url);
  }
  void stop_loading() override { log->calls.push_back("stop_loading"); }
  // Probes wait here until the test answers them (or never does: a hung page).
  void probe_content(std::function<void()> answered) override {
    log->calls.push_back("probe");
    probes.push_back(std::move(answered));
  }
  void restart_content(const std::string& url) override {
    log->calls.push_back("restart_content " + url);
  }
  void recreate_engine(const std::string& url) override {
    log->calls.push_back("recreate_engine " + url);
  }
  bool hide_would_strand_user() override { return no_tray_host; }
  void minimize() override { log->calls.push_back("minimize"); }
  void set_page_drawn(bool drawn) override {
    log->calls.push_back(drawn ? "draw page" : "stop drawing page");
  }

  // A top-level document of this URL commits (when it is not the one shown
  // already), then sends the message, as the backend hands it to the shell.
  std::vector<std::string> send_page_message(const std::string& message, const std::string& url);
  void commit_document(const std::string& url);

  std::string document_url;
  std::vector<std::function<void()>> probes;  // unanswered, oldest first

  std::shared_ptr<CallLog> log;
  shell::NativeWindowOptions options;
  bool minimized = false;
  bool foreground = false;
  bool active = false;
  bool no_tray_host = false;
};

class FakeTray final : public shell::NativeTray {
 public:
  FakeTray(std::shared_ptr<CallLog> call_log, shell::NativeTrayOptions tray_options)
      : log(std::move(call_log)), options(std::move(tray_options)) {}
  void set_attention(bool on) override {
    log->calls.push_back(on ? "tray attention" : "tray normal");
  }
  std::shared_ptr<CallLog> log;
  shell::NativeTrayOptions options;
};

struct FakeDesktop {
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  // Live only while the loop runs; the specs stay for checks afterwards.
  std::vector<FakeWindow*> windows;
  std::vector<FakeTray*> trays;
  std::vector<shell::NativeWindowOptions> window_options;
  std::vector<shell::NativeTrayOptions> tray_options;
  std::mutex notifications_mutex;  // delivered from the shell's worker threads
  std::vector<shell::PreparedNotification> notifications;
  std::vector<std::string> error_lines;
  std::vector<std::string> opened_in_browser;
  // What the desktop calls when the operator activates a notification.
  std::function<void()> activate_notification;
  std::deque<std::function<void()>> queued;  // work posted to the UI thread
  // Work the shell asked to run later, with its delay, in the order asked.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> later;
  // The page keeping's probe ticks (told by their delay), kept apart so a
  // test of other steps sees only those; none runs unless a test runs it.
  std::vector<std::function<void()>> probe_ticks;
  // The server requests' ticks of the page keeping, likewise.
  std::vector<std::function<void()>> server_ticks;
  // The desktop's clock runs this far ahead of the machine's; a test steps it.
  shell::Clock::duration time_ahead{};
  int quit_requests = 0;
  bool fail_initialise = false;
  bool fail_window = false;
  bool fail_tray = false;
  bool loop_ended = false;
  bool off_ui_thread = false;  // pretend calls come from another thread
  std::optional<std::string> executable = "/opt/tessmaren/bin/tessmaren";
  std::function<void()> inside_loop;  // what happens while the loop runs

  // Runs queued work until none is left.
  void drain();
};

class FakeBackend final : public shell::Backend {
 public:
  explicit FakeBackend(FakeDesktop& desktop) : d_(desktop) {}

  shell::Status initialise(const shell::ShellSettings&) override;
  std::string content_scheme() const override { return "tessmaren"; }
  std::string content_host() const override { return "localhost"; }
  void run_loop(std::function<void()> on_ready) override;
  void quit_loop() override {
    ++d_.quit_requests;
    d_.loop_ended = true;
  }
  bool on_ui_thread() const override { return !d_.off_ui_thread; }
  bool post_to_ui(std::function<void()> work) override;
  void run_later(std::chrono::milliseconds delay, std::function<void()> work) override {
    if (delay == shell::probe_interval)
      d_.probe_ticks.push_back(std::move(work));
    else if (delay == shell::server_probe_interval)
      d_.server_ticks.push_back(std::move(work));
    else
      d_.later.emplace_back(delay, std::move(work));
  }
  shell::Result<std::unique_ptr<shell::NativeWindow>> create_window(
      shell::NativeWindowOptions options) override;
  shell::Result<std::unique_ptr<shell::NativeTray>> create_tray(
      shell::NativeTrayOptions options) override;
  void deliver_notification(const shell::PreparedNotification& n) override {
    std::lock_guard lock(d_.notifications_mutex);
    d_.notifications.push_back(n);
  }
  void open_in_browser(const std::string& url) override { d_.opened_in_browser.push_back(url); }
  void on_notification_activated(std::function<void()> activated) override {
    d_.activate_notification = std::move(activated);
  }
  std::optional<std::string> executable_path() const override { return d_.executable; }
  std::vector<std::uint8_t> random_bytes(std::size_t count) override {
    return std::vector<std::uint8_t>(count, 0xab);
  }
  void write_error_line(std::string_view line) override { d_.error_lines.emplace_back(line); }
  shell::Clock::time_point now() const override { return shell::Clock::now() + d_.time_ahead; }
  shell::WallClock::time_point wall_now() const override {
    return shell::WallClock::now() +
           std::chrono::duration_cast<shell::WallClock::duration>(d_.time_ahead);
  }
  [[noreturn]] void exit_now(int status) override { throw ProcessExit{status}; }

 private:
  FakeDesktop& d_;
};

// The channel key the fake's random source gives: 32 bytes of 0xab, in hex.
std::string fake_channel_key();

// A page message as the page-side script sends it, with the given key.
std::string page_message(const std::string& command, const shell::Json& args,
                         const std::string& key = fake_channel_key());

}  // namespace tessmaren::testing
