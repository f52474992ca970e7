#!/usr/bin/python3
"""Small desktop D-Bus services for the end-to-end tests.

Run as its own process on the test's private session bus (taken from
DBUS_SESSION_BUS_ADDRESS):

    dbus_services.py watcher LOG           org.kde.StatusNotifierWatcher
    dbus_services.py notifications LOG     org.freedesktop.Notifications
                     [--fail-notify]       (Notify answers with a D-Bus error)
                     [--hang-notify]       (Notify is recorded and never answered)
                     [--capabilities=A,B]  (what GetCapabilities lists; "body" when not given)
                     [--hang-capabilities] (GetCapabilities is recorded and never answered)

The notification server also answers the test at /Test (CONTROL_XML): Click(id,
action, token) emits what a server emits when the user clicks a notification:
ActivationToken(id, token) when token is not empty, then ActionInvoked(id, action).

Each service appends one JSON object per line to LOG: {"event": "ready"} once
it owns its name, then one line for every call it receives and every change it
makes. The harness reads the file; nothing else is shared.
"""

import json
import os
import signal
import sys
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg name="id" type="u" direction="in"/>
    </method>
    <method name="GetCapabilities">
      <arg name="capabilities" type="as" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed">
      <arg name="id" type="u"/><arg name="reason" type="u"/>
    </signal>
    <signal name="ActionInvoked">
      <arg name="id" type="u"/><arg name="action_key" type="s"/>
    </signal>
    <signal name="ActivationToken">
      <arg name="id" type="u"/><arg name="activation_token" type="s"/>
    </signal>
  </interface>
</node>
"""

CONTROL_PATH = "/Test"
CONTROL_XML = """
<node>
  <interface name="org.tessmaren.Test.Notifications">
    <method name="Click">
      <arg name="id" type="u" direction="in"/>
      <arg name="action" type="s" direction="in"/>
      <arg name="token" type="s" direction="in"/>
    </method>
  </interface>
</node>
"""


class Log:
    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8")

    def write(self, event, **fields):
        fields["event"] = event
        fields["time"] = time.monotonic()
        self._file.write(json.dumps(fields, default=_json_default) + "\n")
        self._file.flush()


def _json_default(value):
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    if isinstance(value, tuple):
        return list(value)
    return repr(value)


def _plain(value):
    """A GVariant's unpacked value made JSON-friendly (tuples become lists)."""
    if isinstance(value, tuple):
        return [_plain(v) for v in value]
    if isinstance(value, list):
        return [_plain(v) for v in value]
    if isinstance(value, dict):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": len(value)}
    return value


class Watcher:
    """org.kde.StatusNotifierWatcher that records registrations."""

    name = "org.kde.StatusNotifierWatcher"
    path = "/StatusNotifierWatcher"
    xml = WATCHER_XML

    def __init__(self, log, options):
        self.log = log
        self.items = []  # "bus_name/path" keys, in registration order
        self.watches = {}
        self.conn = None

    def call(self, conn, sender, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            if service.startswith("/"):
                bus_name, path = sender, service
            else:
                bus_name, path = service, "/StatusNotifierItem"
            key = bus_name + path
            self.log.write("item_registered", sender=sender, service=service,
                           bus_name=bus_name, path=path, key=key)
            invocation.return_value(None)
            if key not in self.items:
                self.items.append(key)
                self._watch(bus_name)
                self._emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (key,)))
        elif method == "RegisterStatusNotifierHost":
            (service,) = params.unpack()
            self.log.write("host_registered", sender=sender, service=service)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def get_property(self, name):
        # Recorded so a test can tell when a client has asked about the host.
        self.log.write("property_read", name=name)
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def _watch(self, bus_name):
        if bus_name in self.watches:
            return
        self.watches[bus_name] = Gio.bus_watch_name_on_connection(
            self.conn, bus_name, Gio.BusNameWatcherFlags.NONE, None, self._vanished)

    def _vanished(self, conn, bus_name):
        for key in [k for k in self.items if k.startswith(bus_name + "/")]:
            self.items.remove(key)
            self.log.write("item_unregistered", bus_name=bus_name, key=key)
            self._emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (key,)))
        Gio.bus_unwatch_name(self.watches.pop(bus_name))

    def _emit(self, signal, params):
        self.conn.emit_signal(None, self.path, self.name, signal, params)


class Notifications:
    """org.freedesktop.Notifications that records every call."""

    name = "org.freedesktop.Notifications"
    path = "/org/freedesktop/Notifications"
    xml = NOTIFICATIONS_XML

    def __init__(self, log, options):
        self.log = log
        self.fail_notify = "--fail-notify" in options
        self.hang_notify = "--hang-notify" in options
        self.hang_capabilities = "--hang-capabilities" in options
        self.capabilities = ["body"]
        for option in options:
            if option.startswith("--capabilities="):
                self.capabilities = [c for c in option.split("=", 1)[1].split(",") if c]
        self.unanswered = []  # held, so that nothing answers them on our behalf
        self.last_id = 0
        self.conn = None

    def call(self, conn, sender, method, params, invocation):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, timeout = params.unpack()
            hint_types = {k: params.get_child_value(6).lookup_value(k, None).get_type_string()
                          for k in hints}
            if self.fail_notify:
                self.log.write("notify", sender=sender, app_name=app_name,
                               replaces_id=replaces_id, app_icon=app_icon, summary=summary,
                               body=body, actions=actions, hints=_plain(hints),
                               hint_types=hint_types, expire_timeout=timeout, id=None)
                invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed",
                                             "notifications refused by the test")
                return
            if self.hang_notify:
                self.log.write("notify", sender=sender, app_name=app_name,
                               replaces_id=replaces_id, app_icon=app_icon, summary=summary,
                               body=body, actions=actions, hints=_plain(hints),
                               hint_types=hint_types, expire_timeout=timeout, id=None)
                self.unanswered.append(invocation)
                return
            self.last_id += 1
            new_id = replaces_id if replaces_id else self.last_id
            self.log.write("notify", sender=sender, app_name=app_name,
                           replaces_id=replaces_id, app_icon=app_icon, summary=summary,
                           body=body, actions=actions, hints=_plain(hints),
                           hint_types=hint_types, expire_timeout=timeout, id=new_id)
            invocation.return_value(GLib.Variant("(u)", (new_id,)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            self.log.write("close", sender=sender, id=nid)
            invocation.return_value(None)
            conn.emit_signal(None, self.path, self.name, "NotificationClosed",
                             GLib.Variant("(uu)", (nid, 3)))
        elif method == "GetCapabilities":
            self.log.write("get_capabilities", sender=sender)
            if self.hang_capabilities:
                self.unanswered.append(invocation)
                return
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            self.log.write("get_server_information", sender=sender)
            invocation.return_value(GLib.Variant(
                "(ssss)", ("tessmaren-e2e", "tessmaren-tests", "1.0", "1.2")))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def get_property(self, name):
        return None

    def control(self, conn, sender, method, params, invocation):
        """The test's stand-in for the user's click on notification id."""
        nid, action, token = params.unpack()
        self.log.write("clicked", sender=sender, id=nid, action=action, token=token)
        if token:
            conn.emit_signal(None, self.path, self.name, "ActivationToken",
                             GLib.Variant("(us)", (nid, token)))
        conn.emit_signal(None, self.path, self.name, "ActionInvoked",
                         GLib.Variant("(us)", (nid, action)))
        invocation.return_value(None)


ROLES = {"watcher": Watcher, "notifications": Notifications}


def main(argv):
    if len(argv) < 3 or argv[1] not in ROLES:
        sys.stderr.write(__doc__)
        return 2
    log = Log(argv[2])
    service = ROLES[argv[1]](log, argv[3:])
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    conn = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    service.conn = conn
    node = Gio.DBusNodeInfo.new_for_xml(service.xml)
    conn.register_object(
        service.path, node.interfaces[0],
        lambda c, sender, path, iface, method, params, inv:
            service.call(c, sender, method, params, inv),
        lambda c, sender, path, iface, prop: service.get_property(prop),
        None)
    if hasattr(service, "control"):
        control = Gio.DBusNodeInfo.new_for_xml(CONTROL_XML)
        conn.register_object(
            CONTROL_PATH, control.interfaces[0],
            lambda c, sender, path, iface, method, params, inv:
                service.control(c, sender, method, params, inv),
            None, None)
    loop = GLib.MainLoop()
    status = {"code": 0}

    def lost(*_):
        log.write("name_lost")
        status["code"] = 3
        loop.quit()

    Gio.bus_own_name_on_connection(
        conn, service.name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
        lambda *_: log.write("ready", unique_name=conn.get_unique_name()), lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: (loop.quit(), False)[1])
    conn.connect("closed", lambda *_: loop.quit())
    loop.run()
    return status["code"]


if __name__ == "__main__":
    sys.exit(main(sys.argv))
