// The desktop notification service: notifications from the program's own
// code, and the page's standard Notification interface.
#pragma once

#include <optional>
#include <string>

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
  // Hands the notification to a background worker and returns at once.
  Status show() &&;

 private:
  friend class NotificationService;
  explicit Notification(ShellHandle app) : app_(std::move(app)) {}
  ShellHandle app_;
  std::optional<std::string> title_;
  std::optional<std::string> body_;
};

class NotificationService final : public Service {
 public:
  std::string_view name() const override { return "notification"; }
  Status initialise(const ShellHandle& app) override;
  std::vector<std::string> page_scripts() const override;
  bool handle(std::string_view operation, Invocation& call, const ShellHandle& app) override;

  Notification new_notification(const ShellHandle& app) const { return Notification(app); }
};

}  // namespace tessmaren::shell
