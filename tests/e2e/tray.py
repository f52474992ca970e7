"""A client of the test bus: tray items (StatusNotifierItem + com.canonical.dbusmenu)."""

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SNI_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
CALL_TIMEOUT_MS = 5000


class Bus:
    """A synchronous connection of the test process to the private session bus."""

    def __init__(self, address):
        self.conn = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def call(self, dest, path, iface, method, params=None, reply_type=None):
        reply = self.conn.call_sync(dest, path, iface, method, params,
                                    GLib.VariantType(reply_type) if reply_type else None,
                                    Gio.DBusCallFlags.NO_AUTO_START, CALL_TIMEOUT_MS, None)
        return reply.unpack() if reply is not None else None

    def send_no_reply(self, dest, path, iface, method, params):
        """Send a method call that asks for no reply (the callee may end before answering)."""
        message = Gio.DBusMessage.new_method_call(dest, path, iface, method)
        message.set_body(params)
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED
                          | Gio.DBusMessageFlags.NO_AUTO_START)
        self.conn.send_message(message, Gio.DBusSendMessageFlags.NONE)
        self.conn.flush_sync(None)

    def get_property(self, dest, path, iface, name):
        (value,) = self.call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", (iface, name)), "(v)")
        return value

    def pid_of(self, bus_name):
        (pid,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                           GLib.Variant("(s)", (bus_name,)), "(u)")
        return pid

    def has_owner(self, bus_name):
        (owned,) = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner",
                             GLib.Variant("(s)", (bus_name,)), "(b)")
        return owned

    def close(self):
        self.conn.close_sync(None)


class TrayItem:
    """One registered StatusNotifierItem and its menu."""

    def __init__(self, bus, bus_name, path):
        self.bus = bus
        self.bus_name = bus_name
        self.path = path

    def __repr__(self):
        return f"TrayItem({self.bus_name}{self.path})"

    def prop(self, name):
        return self.bus.get_property(self.bus_name, self.path, SNI_IFACE, name)

    def menu_path(self):
        return self.prop("Menu")

    def layout(self):
        """The whole menu as nested dicts {id, props, children}."""
        revision, root = self.bus.call(
            self.bus_name, self.menu_path(), MENU_IFACE, "GetLayout",
            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")

        def node(value):
            item_id, props, children = value
            return {"id": item_id, "props": props, "children": [node(c) for c in children]}
        return node(root)

    def entries(self):
        """The menu's top-level entries as (id, props), in order."""
        return [(c["id"], c["props"]) for c in self.layout()["children"]]

    def labels(self):
        return [props.get("label") for _, props in self.entries()]

    def item_id(self, label):
        for item_id, props in self.entries():
            if props.get("label") == label:
                return item_id
        raise AssertionError(f"no tray menu entry {label!r}; entries: {self.labels()}")

    def click(self, label, wait_reply=True):
        """Pick the entry with this label, as a tray host does when the user clicks it.

        With wait_reply=False the call asks for no answer (for an entry that ends
        the program)."""
        params = GLib.Variant("(isvu)", (self.item_id(label), "clicked",
                                          GLib.Variant("i", 0), 0))
        if wait_reply:
            self.bus.call(self.bus_name, self.menu_path(), MENU_IFACE, "Event", params)
        else:
            self.bus.send_no_reply(self.bus_name, self.menu_path(), MENU_IFACE, "Event",
                                   params)

    def provide_activation_token(self, token):
        """Hand the item an xdg-activation token, as a tray host does before it
        passes on the click it was made for."""
        self.bus.call(self.bus_name, self.path, SNI_IFACE, "ProvideXdgActivationToken",
                      GLib.Variant("(s)", (token,)))
