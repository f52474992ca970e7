// Handles the program's own logic uses to reach the running shell.
//
// Threads. The shell's UI thread runs the event loop and every handler (the
// setup hook, tray menu handlers, window listeners, page commands).
// - WindowHandle: any thread. Off the UI thread an operation is queued to the
//   loop and takes effect there, in the order issued; after the loop has ended
//   it fails and does nothing.
// - ShellHandle: get_window is for the UI thread only (debug builds stop at a
//   call from elsewhere); build_tray_icon from another thread is queued to the
//   UI thread; settings(), default_window_icon(), service(), the menu
//   builders, exit_now and fatal_error work from any thread (what they read
//   does not change once the shell is built).
// - Page answers (a Responder) may be given from any thread: they reach the
//   page from the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.h"
#include "shell/core/result.h"
#include "shell/core/settings.h"
#include "shell/core/window_rules.h"

namespace tessmaren::shell {

class RunningShell;
class ShellHandle;

// A window event as listeners see it; a close request can be prevented.
class WindowEvent {
 public:
  explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
  WindowEventKind kind() const { return kind_; }
  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  WindowEventKind kind_;
  bool close_prevented_ = false;
};

using WindowEventListener = std::function<void(WindowEvent&)>;

// Names a window by the shell's identifier. Cheap to copy, safe to use from
// any thread: off the UI thread an operation is queued to the event loop and
// takes effect there in the order issued. A handle does not keep the window
// or the shell alive; operations on either once gone do nothing.
class WindowHandle {
 public:
  WindowHandle(std::weak_ptr<RunningShell> core, std::uint64_t id, std::string label)
      : core_(std::move(core)), id_(id), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  Status show() const;
  Status hide() const;
  Status set_focus() const;
  Status request_user_attention(AttentionKind kind) const;
  // Registers a listener for the window's events; queued to the event loop.
  Status on_window_event(WindowEventListener listener) const;

 private:
  Status run_on_ui(std::function<void(RunningShell&, std::uint64_t)> op) const;
  std::weak_ptr<RunningShell> core_;
  std::uint64_t id_;
  std::string label_;
};

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct Menu {
  std::vector<MenuItem> items;
};

using MenuEventHandler = std::function<void(const ShellHandle& app, std::string_view item_id)>;

struct TrayIconBuilder {
  std::string id;
  std::optional<RgbaIcon> icon;
  std::optional<RgbaIcon> attention_icon;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  MenuEventHandler on_menu_event;
};

class Service;

// The running application: windows by label, services, tray, settings.
class ShellHandle {
 public:
  explicit ShellHandle(std::shared_ptr<RunningShell> core) : core_(std::move(core)) {}

  std::optional<WindowHandle> get_window(std::string_view label) const;
  const ShellSettings& settings() const;
  const RgbaIcon* default_window_icon() const;

  Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                  std::optional<std::string> accelerator) const;
  Result<Menu> make_menu(std::vector<MenuItem> items) const;
  // A tray description with the defaults: id "<pid>-<n>", menu on left click.
  TrayIconBuilder new_tray_icon() const;
  // Creates the icon on the UI thread; the shell keeps it until the process ends.
  Status build_tray_icon(TrayIconBuilder builder) const;
  // What happens when the operator activates one of the program's
  // notifications (on the UI thread); set from elsewhere, it is queued there.
  Status on_notification_activated(std::function<void(const ShellHandle&)> handler) const;

  template <class S>
  S* service() const {
    for (Service* s : services())
      if (auto* typed = dynamic_cast<S*>(s)) return typed;
    return nullptr;
  }

  // Ends the process at once: no exit handlers, no clean-up.
  [[noreturn]] void exit_now(int status) const;
  // Writes the line on the standard error stream and ends with status 101.
  [[noreturn]] void fatal_error(std::string_view line) const;

  RunningShell& running() const { return *core_; }

 private:
  std::vector<Service*> services() const;
  std::shared_ptr<RunningShell> core_;
};

}  // namespace tessmaren::shell
