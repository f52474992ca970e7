#include "shell/gtk/notifications.h"

#include <algorithm>
#include <vector>

#include "shell/gtk/desktop_activation.h"

namespace tessmaren::shell::gtk {

NotificationSender::~NotificationSender() {
  if (connection_ == nullptr) return;
  for (guint id :
       {owner_subscription_, action_subscription_, token_subscription_, closed_subscription_})
    g_dbus_connection_signal_unsubscribe(connection_, id);
  g_object_unref(connection_);
}

std::string bus_text(const std::string& text) {
  return text.substr(0, text.find('\0'));
}

GVariant* notify_arguments(const std::string& app_name, const PreparedNotification& n) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // A click on the notification brings the program's window back.
  g_variant_builder_add(&actions, "s", default_action);
  g_variant_builder_add(&actions, "s", "Open SCADA");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.identity.c_str()));
  return g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", n.title.c_str(), n.body.c_str(),
                       &actions, &hints, notification_timeout_ms);
}

namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
constexpr const char* server_interface = "org.freedesktop.Notifications";

using Generation = std::shared_ptr<std::atomic<std::uint64_t>>;

void on_server_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant*, gpointer generation) {
  (*static_cast<Generation*>(generation))->fetch_add(1);
}

using Clicks = std::shared_ptr<NotificationClicks>;

void delete_clicks(gpointer p) {
  delete static_cast<Clicks*>(p);
}

NotificationClicks& clicks_of(gpointer p) {
  return **static_cast<Clicks*>(p);
}

bool is_shown(const NotificationClicks& clicks, std::uint32_t id) {
  return std::ranges::find(clicks.shown, id) != clicks.shown.end();
}

// The server's id of a notification sent: its clicks are the program's.
void on_notify_answer(GObject* source, GAsyncResult* result, gpointer p) {
  GDBusMessage* reply =
      g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, nullptr);
  NotificationClicks& clicks = clicks_of(p);
  if (reply != nullptr) {
    GVariant* body = g_dbus_message_get_body(reply);
    if (g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        body != nullptr && g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
      std::uint32_t id = 0;
      g_variant_get(body, "(u)", &id);
      clicks.shown.push_back(id);
      if (clicks.shown.size() > clickable_notifications) clicks.shown.pop_front();
    }
    g_object_unref(reply);
  }
  delete_clicks(p);
}

// The server sends the activation token of a click just before the click
// itself (ActivationToken, then ActionInvoked).
void on_activation_token(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer p) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  NotificationClicks& clicks = clicks_of(p);
  const gchar* token = nullptr;
  g_variant_get(parameters, "(u&s)", &clicks.token_for, &token);
  clicks.token = token;
}

void on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer p) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  NotificationClicks& clicks = clicks_of(p);
  std::uint32_t id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  std::string token = clicks.token_for == id ? clicks.token : std::string();
  clicks.token.clear();
  clicks.token_for = 0;
  if (g_strcmp0(action, default_action) != 0 || !is_shown(clicks, id)) return;
  hand_over_activation_token(token.c_str());
  if (clicks.activated) clicks.activated();
}

void on_notification_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer p) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  NotificationClicks& clicks = clicks_of(p);
  std::uint32_t id = 0, reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  std::erase(clicks.shown, id);
}

guint subscribe_to_server(GDBusConnection* connection, const char* signal,
                          GDBusSignalCallback callback, const Clicks& clicks) {
  return g_dbus_connection_signal_subscribe(connection, server_name, server_interface, signal,
                                            server_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                            callback, new Clicks(clicks), delete_clicks);
}

}  // namespace

// A connection of the notifications' own: the bus closes a connection that
// sends a message over its size limit, and that must cost neither the tray's
// connection nor the process (the shared one ends the process when closed).
GDBusConnection* NotificationSender::connection(std::uint64_t& generation) {
  std::lock_guard lock(mutex_);
  if (connection_ != nullptr && g_dbus_connection_is_closed(connection_)) {
    for (guint id :
         {owner_subscription_, action_subscription_, token_subscription_, closed_subscription_})
      g_dbus_connection_signal_unsubscribe(connection_, id);
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  if (connection_ == nullptr) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (connection_ == nullptr) return nullptr;
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // Subscribed from a worker, which has no main context of its own: the
    // callback runs on the main loop, where it only raises the count. The
    // match rule reaches the bus before any question asked afterwards on this
    // connection, so no change of owner after the first question goes unseen.
    owner_subscription_ = g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", server_name, G_DBUS_SIGNAL_FLAGS_NONE, on_server_owner_changed,
        new Generation(server_generation_), [](gpointer p) { delete static_cast<Generation*>(p); });
    server_generation_->fetch_add(1);
    // The clicks, like the owner changes, are handled on the main loop.
    action_subscription_ =
        subscribe_to_server(connection_, "ActionInvoked", on_action_invoked, clicks_);
    token_subscription_ =
        subscribe_to_server(connection_, "ActivationToken", on_activation_token, clicks_);
    closed_subscription_ =
        subscribe_to_server(connection_, "NotificationClosed", on_notification_closed, clicks_);
  }
  generation = server_generation_->load();
  return G_DBUS_CONNECTION(g_object_ref(connection_));
}

// The server is asked once and its answer kept until its name changes owner.
// The answer lives in one atomic word tagged with the generation it was asked
// in, so the workers need no lock for it: workers that find no answer for the
// current generation each ask (a burst at start asks at most once per worker),
// and an answer about a server that has gone since is never found again. A
// server that does not answer in time, or answers with an error, leaves
// nothing behind: that notification goes out as one without markup, and the
// next one asks again.
bool NotificationSender::server_renders_body_markup(GDBusConnection* bus,
                                                    std::uint64_t generation) {
  if (auto known = markup_answer_.find(generation)) return *known;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, server_name, server_path, server_interface, "GetCapabilities", nullptr,
      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, capabilities_timeout_ms, nullptr, nullptr);
  if (reply == nullptr) return false;
  std::vector<std::string> capabilities;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const gchar* name = nullptr;
  while (g_variant_iter_next(names, "&s", &name)) capabilities.emplace_back(name);
  g_variant_iter_free(names);
  g_variant_unref(reply);
  bool markup = renders_body_markup(capabilities);
  markup_answer_.remember(generation, markup);
  return markup;
}

void NotificationSender::send(const PreparedNotification& notification) {
  std::uint64_t generation = 0;
  GDBusConnection* bus = connection(generation);
  if (bus == nullptr) return;
  PreparedNotification sendable{
      notification.identity, bus_text(notification.title),
      server_body(bus_text(notification.body), server_renders_body_markup(bus, generation))};
  GDBusMessage* message =
      g_dbus_message_new_method_call(server_name, server_path, server_interface, "Notify");
  g_dbus_message_set_body(message, notify_arguments(app_name_, sendable));
  // The answer (the server's id, for its clicks) is taken on the main loop
  // whenever it comes: the worker does not wait for it.
  g_dbus_connection_send_message_with_reply(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                            notify_answer_timeout_ms, nullptr, nullptr,
                                            on_notify_answer, new Clicks(clicks_));
  g_object_unref(message);
  g_object_unref(bus);
}

}  // namespace tessmaren::shell::gtk
