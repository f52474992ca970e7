// One window bound to the running shell: each event the native window reports
// is one method here, which finds the shell and the window again and does
// nothing (or gives the event's refusal) once either has gone. The window's
// page keeping reaches the native window and the loop through its page host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/running_shell.h"

namespace tessmaren::shell {

class WindowBinding {
 public:
  WindowBinding(std::weak_ptr<RunningShell> shell, std::uint64_t window_id)
      : shell_(std::move(shell)), id_(window_id) {}

  // The native window's events, each bound to one method below.
  NativeWindowEvents events() const;
  // The shell's queue to the UI thread, for the backend's own deferred work.
  std::function<bool(std::function<void()>)> ui_queue() const;
  // The page host of the window: the native window and the loop, as the
  // window's page keeping sees them.
  static std::unique_ptr<PageHost> page_host(RunningShell& shell, RunningShell::Window& window);

 private:
  // The shell, held while an event runs; the window's page keeping, holding the shell.
  std::shared_ptr<RunningShell> shell() const { return shell_.lock(); }
  std::shared_ptr<PageKeeping> page() const;

  void failed(std::string text) const;
  bool close_requested() const;
  void destroyed() const;
  void document_committed(std::string_view url) const;
  void page_message(const PageMessageText& message, std::function<void(std::string)> answer) const;
  NavigationVerdict navigation(const NavigationRequest& request) const;
  bool download(std::string_view url, std::optional<std::string_view> initiator) const;
  PageDialogDecision page_dialog(PageDialogKind kind, std::string_view document_url) const;
  void page_dialog_answered() const;
  bool authenticate(std::string_view url, bool top_level_document) const;
  bool fullscreen_requested() const;
  void sight_changed(WindowSight sight) const;
  void engine_failure(EngineFailure failure) const;
  void load_started(std::string_view url, bool redirect) const;
  void load_finished() const;
  bool load_failed(const LoadFailure& failure) const;
  void reload_requested() const;
  void page_request_answered(std::string_view url, int http_status) const;

  std::weak_ptr<RunningShell> shell_;
  std::uint64_t id_;
};

}  // namespace tessmaren::shell
