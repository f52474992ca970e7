#include "shell/gtk/notifications.h"

namespace tessmaren::shell::gtk {

NotificationSender::~NotificationSender() = default;

GVariant* notify_arguments(const std::string& app_name, const PreparedNotification& n) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.identity.c_str()));
  return g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", n.title.c_str(),
                       n.body.c_str(), &actions, &hints, notification_timeout_ms);
}

void NotificationSender::send(const PreparedNotification& notification) {
  // Texts that are not valid UTF-8 cannot travel on D-Bus.
  if (!g_utf8_validate(notification.title.data(), static_cast<gssize>(notification.title.size()), nullptr) ||
      !g_utf8_validate(notification.body.data(), static_cast<gssize>(notification.body.size()), nullptr))
    return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  GDBusMessage* message = g_dbus_message_new_method_call(
      "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify");
  g_dbus_message_set_body(message, notify_arguments(app_name_, notification));
  // Nobody reacts to the answer, a click or a dismissal: a hanging server
  // then costs nothing here.
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(message);
  g_object_unref(bus);
}

}  // namespace tessmaren::shell::gtk
