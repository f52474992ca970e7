// Desktop notifications on Linux: org.freedesktop.Notifications on the
// session bus.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <optional>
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
  GDBusConnection* connection();

  std::string app_name_;
  std::mutex mutex_;
  GDBusConnection* connection_ = nullptr;
};

// The Notify call's arguments: (susssasa{sv}i).
GVariant* notify_arguments(const std::string& app_name, const PreparedNotification& n);

// A text as D-Bus can carry it: up to its first NUL character; nothing when
// that part is not valid UTF-8.
std::optional<std::string> bus_text(const std::string& text);

inline constexpr int notification_timeout_ms = 5000;

}  // namespace tessmaren::shell::gtk
