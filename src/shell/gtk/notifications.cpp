#include "shell/gtk/notifications.h"

namespace tessmaren::shell::gtk {

NotificationSender::~NotificationSender() {
  if (connection_ != nullptr) g_object_unref(connection_);
}

std::optional<std::string> bus_text(const std::string& text) {
  std::string cut = text.substr(0, text.find('\0'));
  if (!g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr)) return std::nullopt;
  return cut;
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

// A connection of the notifications' own: the bus closes a connection that
// sends a message over its size limit, and that must cost neither the tray's
// connection nor the process (the shared one ends the process when closed).
GDBusConnection* NotificationSender::connection() {
  if (connection_ != nullptr && g_dbus_connection_is_closed(connection_)) {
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
    if (connection_ != nullptr) g_dbus_connection_set_exit_on_close(connection_, FALSE);
  }
  return connection_;
}

void NotificationSender::send(const PreparedNotification& notification) {
  auto title = bus_text(notification.title);
  auto body = bus_text(notification.body);
  if (!title || !body) return;
  PreparedNotification sendable{notification.identity, std::move(*title), std::move(*body)};
  std::lock_guard lock(mutex_);
  GDBusConnection* bus = connection();
  if (bus == nullptr) return;
  GDBusMessage* message = g_dbus_message_new_method_call("org.freedesktop.Notifications",
                                                         "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
  g_dbus_message_set_body(message, notify_arguments(app_name_, sendable));
  // Nobody reacts to the answer, a click or a dismissal: a hanging server
  // then costs nothing here.
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(message);
}

}  // namespace tessmaren::shell::gtk
