#include "shell/gtk/notifications.h"

#include <vector>

namespace tessmaren::shell::gtk {

NotificationSender::~NotificationSender() {
  if (connection_ == nullptr) return;
  g_dbus_connection_signal_unsubscribe(connection_, owner_subscription_);
  g_object_unref(connection_);
}

std::string bus_text(const std::string& text) {
  return text.substr(0, text.find('\0'));
}

GVariant* notify_arguments(const std::string& app_name, const PreparedNotification& n) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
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

}  // namespace

// A connection of the notifications' own: the bus closes a connection that
// sends a message over its size limit, and that must cost neither the tray's
// connection nor the process (the shared one ends the process when closed).
GDBusConnection* NotificationSender::connection(std::uint64_t& generation) {
  std::lock_guard lock(mutex_);
  if (connection_ != nullptr && g_dbus_connection_is_closed(connection_)) {
    g_dbus_connection_signal_unsubscribe(connection_, owner_subscription_);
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
  // Nobody reacts to the answer, a click or a dismissal: a hanging server
  // then costs nothing here.
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(message);
  g_object_unref(bus);
}

}  // namespace tessmaren::shell::gtk
