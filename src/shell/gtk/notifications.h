// Desktop notifications on Linux: org.freedesktop.Notifications on the
// session bus.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/backend.h"
#include "shell/core/body_markup.h"

namespace tessmaren::shell::gtk {

// What the operator's clicks on the program's notifications reach; used on
// the UI thread only (the bus's answers and signals arrive there).
struct NotificationClicks {
  std::function<void()> activated;
  std::deque<std::uint32_t> shown;  // the server's ids of the latest notifications
  std::string token;                // the activation token that came with the click
  std::uint32_t token_for = 0;
};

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

  // Called on the UI thread for each click on one of the notifications sent
  // (their default action), after the click's activation token was handed over.
  void on_activated(std::function<void()> activated) { clicks_->activated = std::move(activated); }

 private:
  // A reference to the notifications' connection (the caller unrefs it), and
  // the server generation to ask about on it.
  GDBusConnection* connection(std::uint64_t& generation);
  bool server_renders_body_markup(GDBusConnection* bus, std::uint64_t generation);

  std::string app_name_;
  std::mutex mutex_;  // guards connection_ and owner_subscription_ only
  GDBusConnection* connection_ = nullptr;
  guint owner_subscription_ = 0;
  guint action_subscription_ = 0;
  guint token_subscription_ = 0;
  guint closed_subscription_ = 0;
  std::shared_ptr<NotificationClicks> clicks_ = std::make_shared<NotificationClicks>();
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
// How many of the latest notifications a click is taken from.
inline constexpr std::size_t clickable_notifications = 64;
// The default action's key; its label is for servers that show it.
inline constexpr const char* default_action = "default";
// How long a worker waits for the server's capabilities before sending the
// body as it is.
inline constexpr int capabilities_timeout_ms = 1000;
// How long the server's id of a notification is waited for.
inline constexpr int notify_answer_timeout_ms = 10000;

}  // namespace tessmaren::shell::gtk
