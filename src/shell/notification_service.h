// The desktop notification service: notifications from the program's own
// code, and the page's standard Notification interface.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "shell/backend.h"
#include "shell/core/notification_pace.h"
#include "shell/service.h"

namespace tessmaren::shell {

class NotificationService;

// A notification record bound to the running application.
class Notification {
 public:
  Notification& title(std::string text) {
    title_ = std::move(text);
    return *this;
  }
  Notification& body(std::string text) {
    body_ = std::move(text);
    return *this;
  }
  // Hands the notification to a background worker at the pace the shell
  // keeps, and returns at once.
  Status show() &&;

 private:
  friend class NotificationService;
  Notification(ShellHandle app, NotificationService* service)
      : app_(std::move(app)), service_(service) {}
  ShellHandle app_;
  NotificationService* service_;
  std::optional<std::string> title_;
  std::optional<std::string> body_;
};

class NotificationService final : public Service {
 public:
  std::string_view name() const override { return "notification"; }
  Status initialise(const ShellHandle& app) override;
  std::vector<std::string> page_scripts() const override;
  bool handle(std::string_view operation, Invocation& call, const ShellHandle& app) override;

  Notification new_notification(const ShellHandle& app) { return Notification(app, this); }

 private:
  friend class Notification;
  // On the UI thread: shown now, or counted into the summary of a flood.
  void pace(RunningShell& core, PreparedNotification notification);
  void hand_over(RunningShell& core, PreparedNotification notification);
  void summary_timer(RunningShell& core);

  NotificationPace pace_;
  bool summary_timer_set_ = false;
  // Handed to the workers and not yet delivered; the workers count down.
  std::shared_ptr<std::atomic<std::size_t>> waiting_ =
      std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace tessmaren::shell
