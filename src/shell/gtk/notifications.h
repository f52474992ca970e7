// Desktop notifications on Linux: org.freedesktop.Notifications on the
// session bus.
#pragma once

#include <gio/gio.h>

#include <string>

#include "shell/backend.h"

namespace tessmaren::shell::gtk {

class NotificationSender {
 public:
  explicit NotificationSender(std::string app_name) : app_name_(std::move(app_name)) {}
  ~NotificationSender();
  NotificationSender(const NotificationSender&) = delete;
  NotificationSender& operator=(const NotificationSender&) = delete;

  // Sends without waiting for the server's answer; failures are dropped.
  // Safe to call from any thread.
  void send(const PreparedNotification& notification);

 private:
  std::string app_name_;
};

// The Notify call's arguments: (susssasa{sv}i).
GVariant* notify_arguments(const std::string& app_name, const PreparedNotification& n);

inline constexpr int notification_timeout_ms = 5000;

}  // namespace tessmaren::shell::gtk
