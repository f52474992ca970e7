// Desktop notifications on Linux: org.freedesktop.Notifications on the
// session bus.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/backend.h"
#include "shell/gtk/body_markup.h"

namespace tessmaren::shell::gtk {

class NotificationSender {
 public:
  explicit NotificationSender(std::string app_name) : app_name_(std::move(app_name)) {}
  ~NotificationSender();
  NotificationSender(const NotificationSender&) = delete;
  NotificationSender& operator=(const NotificationSender&) = delete;

  // Sends without waiting for the server's answer; failures are dropped.
  // Safe to call from any thread; called on the notification workers, as it
  // may wait for the server's capabilities.
  void send(const PreparedNotification& notification);

 private:
  // A reference to the notifications' connection (the caller unrefs it), and
  // the server generation to ask about on it.
  GDBusConnection* connection(std::uint64_t& generation);
  bool server_renders_body_markup(GDBusConnection* bus, std::uint64_t generation);

  std::string app_name_;
  std::mutex mutex_;  // guards connection_ and owner_subscription_ only
  GDBusConnection* connection_ = nullptr;
  guint owner_subscription_ = 0;
  // Which server the notification name has: raised whenever its owner changes
  // (and for each new connection, which may have missed changes). Shared with
  // the signal subscription, whose callback may still be queued on the main
  // loop when this sender goes.
  std::shared_ptr<std::atomic<std::uint64_t>> server_generation_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  BodyMarkupAnswer markup_answer_;
};

// The Notify call's arguments: (susssasa{sv}i).
GVariant* notify_arguments(const std::string& app_name, const PreparedNotification& n);

// A text as D-Bus can carry it: up to its first NUL character (the texts
// come as valid UTF-8, see notification_text).
std::string bus_text(const std::string& text);

inline constexpr int notification_timeout_ms = 5000;
// How long a worker waits for the server's capabilities before sending the
// body as it is.
inline constexpr int capabilities_timeout_ms = 1000;

}  // namespace tessmaren::shell::gtk
