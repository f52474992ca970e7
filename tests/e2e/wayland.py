"""Wayland compositors for the end-to-end tests, run headless, and what each of
them can tell about the program's window.

    Sway(desk, activation="focus")   sway 1.7: IPC (get_tree) reports the focused
                                     view and the urgent mark; wtype types keys
    Mutter(desk)                     mutter 43: no window IPC; its own debug log
                                     reports focus changes and attention marks;
                                     keys through its RemoteDesktop D-Bus API

Both run as desk.user (an unprivileged account when the tests run as root: sway
refuses root) with the desktop's XDG_RUNTIME_DIR, and are stopped by pid with the
desktop. A window is named by its client's pid on sway; mutter names windows
W0, W1, ... in the order they are made and knows no pids, so the harness tells it
which windows are the helpers' (Mutter.claim) and the others are the program's.
"""

import json
import os
import re
import socket
import struct
import subprocess
import time

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

from procs import wait_until
from x11 import parse_ppm

START_TIMEOUT = 20.0
SCREEN = (1920, 1080)
APP_ID = "tessmaren"


def _socket_appears(path):
    return os.path.exists(path)


class Sway:
    """sway on the headless wlroots backend with the pixman renderer and no input
    devices of its own (wtype brings a virtual keyboard for each key it types)."""

    name = "sway"

    # Every window floats, as on a stacking desktop: a window started later is put
    # in front of the earlier ones and a window has the size it asks for.
    CONFIG = """\
output HEADLESS-1 resolution {width}x{height}
xwayland disable
focus_on_window_activation {activation}
for_window [app_id=".*"] floating enable
"""

    def __init__(self, desk, activation="focus"):
        if activation not in ("focus", "urgent", "smart", "none"):
            raise ValueError(f"unknown focus_on_window_activation {activation!r}")
        self.desk = desk
        self.activation = activation
        self.proc = None
        self.display = None
        self.ipc_path = os.path.join(desk.runtime_dir, "sway-ipc.sock")

    def start(self):
        config = os.path.join(self.desk.dir, "sway.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(self.CONFIG.format(width=SCREEN[0], height=SCREEN[1],
                                       activation=self.activation))
        env = self.desk.env({"WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
                             "WLR_LIBINPUT_NO_DEVICES": "1", "SWAYSOCK": self.ipc_path},
                            unset=("WAYLAND_DISPLAY",))
        # sway picks wayland-N itself; it is found as the socket that appears.
        self.proc = self.desk.spawn("sway", ["sway", "--config", config], env)

        def ready():
            if not self.proc.running():
                raise AssertionError(f"sway ended with status {self.proc.returncode()}: "
                                     f"{self.proc.stderr()[-2000:]}")
            return self._display() and _socket_appears(self.ipc_path)
        wait_until(ready, START_TIMEOUT, "sway's Wayland and IPC sockets")
        self.display = self._display()
        # A keyboard that stays plugged in, as on a desktop: without one, each
        # wtype's own keyboard coming and going would take the keyboard focus from
        # every client in turn. This wtype only sleeps (an hour at a time).
        self.keyboard = self.desk.spawn("keyboard", ["wtype"] + ["-s", "3600000"] * 24,
                                        self.desk.env(self.env()))
        self.desk._procs.append(self.keyboard)

        def plugged_in():
            return any(seat["capabilities"] & 2 for seat in self.ipc(self.GET_SEATS))
        wait_until(plugged_in, START_TIMEOUT, "sway's seat to have a keyboard")
        return self

    def _display(self):
        for entry in sorted(os.listdir(self.desk.runtime_dir)):
            if re.fullmatch(r"wayland-\d+", entry):
                return entry
        return None

    def stop(self):
        if self.proc is not None:
            self.proc.stop()

    def env(self):
        return {"WAYLAND_DISPLAY": self.display, "SWAYSOCK": self.ipc_path,
                "XDG_CURRENT_DESKTOP": "sway"}

    # -- IPC ---------------------------------------------------------------

    RUN_COMMAND, GET_TREE, GET_SEATS = 0, 4, 101

    def ipc(self, kind, payload=""):
        data = payload.encode()
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(10)
            sock.connect(self.ipc_path)
            sock.sendall(b"i3-ipc" + struct.pack("=II", len(data), kind) + data)
            header = self._read(sock, 14)
            length, _ = struct.unpack("=II", header[6:])
            return json.loads(self._read(sock, length))

    @staticmethod
    def _read(sock, count):
        data = b""
        while len(data) < count:
            chunk = sock.recv(count - len(data))
            if not chunk:
                raise AssertionError("sway's IPC connection closed")
            data += chunk
        return data

    def command(self, text):
        """Run sway commands (as a key binding or swaymsg would); AssertionError if
        one fails."""
        replies = self.ipc(self.RUN_COMMAND, text)
        failed = [r for r in replies if not r.get("success")]
        if failed:
            raise AssertionError(f"sway command {text!r} failed: {failed}")
        return replies

    def views(self):
        """Every mapped toplevel (tiled or floating) in sway's tree."""
        found = []

        def walk(node):
            if node.get("pid") and node["type"] in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.ipc(self.GET_TREE))
        return found

    def view_of(self, pid):
        views = [v for v in self.views() if v["pid"] == pid]
        return views[0] if len(views) == 1 else None

    # -- what the tests ask ------------------------------------------------

    can_report_focus = True
    can_report_attention = True

    def shown(self, pid):
        return self.view_of(pid) is not None

    def focused(self, pid):
        view = self.view_of(pid)
        return bool(view and view["focused"])

    def demands_attention(self, pid):
        view = self.view_of(pid)
        return bool(view and view["urgent"])

    def describe(self):
        return [{k: v.get(k) for k in ("pid", "app_id", "name", "focused", "urgent")}
                for v in self.views()]

    def focus(self, pid):
        self.command(f"[pid={pid}] focus")

    def close(self, pid):
        """As the window's close: sway's kill sends xdg_toplevel.close."""
        self.command(f"[pid={pid}] kill")

    def resize(self, pid, width, height):
        self.command(f"[pid={pid}] floating enable, resize set {width} {height}")

    def screenshot(self, pid):
        """The window's contents as (width, height, RGB bytes) through the
        compositor's screen copy (grim), or None when it is not shown."""
        view = self.view_of(pid)
        if view is None:
            return None
        outer, inner = view["rect"], view["window_rect"]
        box = (f"{outer['x'] + inner['x']},{outer['y'] + inner['y']} "
               f"{inner['width']}x{inner['height']}")
        result = subprocess.run(["grim", "-g", box, "-t", "ppm", "-"],
                                env=self.desk.env(self.env()), capture_output=True,
                                timeout=20, **self.desk.user_options())
        if result.returncode != 0:
            return None
        return parse_ppm(result.stdout)

    def type_text(self, text):
        """Type text on a virtual keyboard (wtype), into the focused window."""
        result = subprocess.run(["wtype", text], env=self.desk.env(self.env()),
                                capture_output=True, text=True, timeout=20,
                                **self.desk.user_options())
        if result.returncode != 0:
            raise AssertionError(f"wtype failed ({result.returncode}): {result.stderr}")


# evdev key codes for the characters the tests type.
_KEYCODES = {c: code for code, row in ((16, "qwertyuiop"), (30, "asdfghjkl"),
                                       (44, "zxcvbnm"))
             for c, code in zip(row, range(code, code + len(row)))}
KEY_LEFTALT, KEY_F4, KEY_F8, KEY_ENTER = 56, 62, 66, 28
KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_DOWN = 103, 105, 106, 108

REMOTE_DESKTOP = ("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                  "org.gnome.Mutter.RemoteDesktop")
SESSION_IFACE = "org.gnome.Mutter.RemoteDesktop.Session"


class Mutter:
    """mutter as a headless Wayland display server with one virtual monitor and
    no X11. It has no interface that lists windows; its debug log (MUTTER_DEBUG
    focus, window-state, window-ops) says which window gets the focus, which is
    marked as needing attention and which is gone. Keys come from a RemoteDesktop
    session (a virtual keyboard of the compositor's own) that stays open while the
    desktop runs."""

    name = "mutter"
    WAYLAND_DISPLAY = "wayland-tessmaren"

    def __init__(self, desk):
        self.desk = desk
        self.proc = None
        self.session = None
        self.display = self.WAYLAND_DISPLAY
        self._claimed = {}  # window name (W3) -> helper name

    def start(self):
        env = self.desk.env({"MUTTER_DEBUG": "focus,window-state,window-ops"},
                            unset=("WAYLAND_DISPLAY",))
        self.proc = self.desk.spawn(
            "mutter", ["mutter", "--headless", "--wayland", "--no-x11",
                       "--virtual-monitor", f"{SCREEN[0]}x{SCREEN[1]}",
                       "--wayland-display", self.display], env)

        def ready():
            if not self.proc.running():
                raise AssertionError(f"mutter ended with status {self.proc.returncode()}: "
                                     f"{self.proc.stderr()[-2000:]}")
            return (_socket_appears(os.path.join(self.desk.runtime_dir, self.display))
                    and self.desk.bus.has_owner(REMOTE_DESKTOP[0]))
        wait_until(ready, START_TIMEOUT, "mutter's Wayland socket and RemoteDesktop service")
        (self.session,) = self.desk.bus.call(*REMOTE_DESKTOP, "CreateSession", None, "(o)")
        self._session_call("Start")
        # The virtual keyboard is made on its first key: a key pressed as a client
        # learns of the keyboard arrives as already held down, not as a press.
        # Shift, pressed and released, makes it before the tests type anything.
        self._key(42, True)
        self._key(42, False)
        return self

    def stop(self):
        if self.session is not None and self.proc is not None and self.proc.running():
            try:
                self._session_call("Stop")
            except Exception:
                pass  # mutter is stopped by pid next in any case
        if self.proc is not None:
            self.proc.stop()

    def env(self):
        return {"WAYLAND_DISPLAY": self.display, "XDG_CURRENT_DESKTOP": "GNOME"}

    def _session_call(self, method, params=None):
        return self.desk.bus.call(REMOTE_DESKTOP[0], self.session, SESSION_IFACE, method,
                                  params)

    def _key(self, code, pressed):
        self._session_call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, pressed)))

    def press(self, *codes):
        """Press the evdev keys in order and release them in reverse (a chord)."""
        for code in codes:
            self._key(code, True)
            time.sleep(0.01)
        for code in reversed(codes):
            self._key(code, False)
            time.sleep(0.01)

    def type_text(self, text):
        for c in text:
            if c not in _KEYCODES:
                raise ValueError(f"cannot type {c!r} on mutter's virtual keyboard")
            self.press(_KEYCODES[c])

    # -- its log -----------------------------------------------------------

    def log(self):
        with open(self.proc.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def windows(self):
        """Window names in the order mutter made them."""
        names = []
        for name in re.findall(r"\bW\d+\b", self.log()):
            if name not in names:
                names.append(name)
        return names

    def claim(self, helper, timeout=START_TIMEOUT, before=()):
        """The window that appeared for a helper client started just now (one not
        in before): remembered as not the program's."""
        def new():
            fresh = [w for w in self.windows() if w not in before and w not in self._claimed]
            return fresh[0] if fresh else None
        name = wait_until(new, timeout, f"mutter to map the window of {helper}")
        self._claimed[name] = helper
        return name

    def program_windows(self):
        """The windows no helper claimed that mutter still manages."""
        gone = set(re.findall(r"[Uu]nmanaging (?:window )?(W\d+)", self.log()))
        return [w for w in self.windows() if w not in self._claimed and w not in gone]

    def focus_window(self):
        """The window the last focus change went to (None: no window)."""
        changes = re.findall(r"FOCUS: \* Focus --> (\S+)", self.log())
        if not changes or not re.fullmatch(r"W\d+", changes[-1]):
            return None
        return changes[-1]

    # -- what the tests ask ------------------------------------------------

    # mutter tells no pids: the program's windows are those no helper claimed.
    can_report_focus = True
    can_report_attention = True

    def focused(self, pid):
        return self.focus_window() in self.program_windows()

    def demands_attention(self, pid):
        state = dict(self._marks())  # the last mark of each window counts
        return any(state.get(w) for w in self.program_windows())

    def _marks(self):
        return [(m.group(1), m.group(2) is None) for m in
                re.finditer(r"Marking (W\d+) as (not )?needing attention", self.log())]

    def describe(self):
        return {"windows": self.windows(), "claimed": self._claimed,
                "focus": self.focus_window(), "attention": self._marks()}

    def resize_by_keyboard(self, width_steps, height_steps):
        """Resize the focused window as a user does without a pointer: Alt+F8, then
        Left picks the left edge and Up the top edge, and each further arrow moves
        that edge by mutter's step (negative: smaller), Enter ends it."""
        self.press(KEY_LEFTALT, KEY_F8)
        for select, grow, shrink, steps in ((KEY_LEFT, KEY_LEFT, KEY_RIGHT, width_steps),
                                            (KEY_UP, KEY_UP, KEY_DOWN, height_steps)):
            self.press(select)
            for _ in range(abs(steps)):
                self.press(grow if steps > 0 else shrink)
        self.press(KEY_ENTER)

    def close_focused(self):
        """Alt+F4, mutter's close key: it sends the focused window xdg_toplevel.close."""
        self.press(KEY_LEFTALT, KEY_F4)


WATCH_SCRIPT = """
// Tells the harness what KWin does with windows, one line each on KWin's log.
function tell(what) { print("TESSMAREN " + what); }
function watch(c) {
  if (!c || !c.normalWindow) return;
  tell("window " + c.pid);
  c.demandsAttentionChanged.connect(function () {
    tell("attention " + c.pid + " " + c.demandsAttention);
  });
  c.windowClosed.connect(function () { tell("closed " + c.pid); });
}
workspace.clientList().forEach(watch);
workspace.clientAdded.connect(watch);
workspace.clientActivated.connect(function (c) { tell("active " + (c ? c.pid : 0)); });
"""

KWIN_SCRIPTING = ("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting")


class KWin:
    """KWin 5.27 on its virtual framebuffer (kwin_wayland --virtual), run from a
    plain copy of its binary: the packaged one carries a file capability these
    machines' sandbox refuses. A KWin script of the harness's own prints every
    activation, attention change and closed window with the client's pid on
    KWin's log; other scripts close, focus and resize windows as the user's
    window menu does. Keys come from kwin_fake_keys (KWin's fake-input protocol,
    offered to it with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1), which stays as the
    session's keyboard."""

    name = "kwin"
    WAYLAND_DISPLAY = "wayland-tessmaren"

    def __init__(self, desk, keys_binary):
        self.desk = desk
        self.keys_binary = keys_binary
        self.proc = None
        self.keys = None
        self.display = self.WAYLAND_DISPLAY
        self._scripts = 0
        self._sent = 0

    def start(self):
        # The copy must keep its name: KWin's platform plugin looks for it.
        folder = os.path.join(self.desk.dir, "kwin")
        os.makedirs(folder)
        binary = os.path.join(folder, "kwin_wayland")
        with open("/usr/bin/kwin_wayland", "rb") as src, open(binary, "wb") as dst:
            dst.write(src.read())
        os.chmod(binary, 0o755)
        if self.desk.user is not None:
            os.chown(folder, *self.desk.user)
        env = self.desk.env({"KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1",
                             "QT_LOGGING_RULES": "kwin_scripting.debug=true"},
                            unset=("WAYLAND_DISPLAY", "QT_QPA_PLATFORM"))
        self.proc = self.desk.spawn(
            "kwin", [binary, "--virtual", "--socket", self.display,
                     "--width", str(SCREEN[0]), "--height", str(SCREEN[1]),
                     "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"], env)

        def ready():
            if not self.proc.running():
                raise AssertionError(f"KWin ended with status {self.proc.returncode()}: "
                                     f"{self.proc.stderr()[-2000:]}")
            return (_socket_appears(os.path.join(self.desk.runtime_dir, self.display))
                    and self.desk.bus.has_owner(KWIN_SCRIPTING[0])
                    and self._scripting_exported())
        wait_until(ready, START_TIMEOUT, "KWin's Wayland socket, D-Bus name and scripting")
        self.run_script(WATCH_SCRIPT)
        self.keys = self.desk.spawn("kwin-keys", [self.keys_binary], self.desk.env(self.env()),
                                    stdin=subprocess.PIPE)
        self.desk._procs.append(self.keys)
        wait_until(lambda: "ready" in self._keys_output() or not self.keys.running(),
                   START_TIMEOUT, "KWin's fake keyboard")
        if not self.keys.running():
            raise AssertionError(f"kwin_fake_keys ended: {self.keys.stderr()}")
        return self

    def stop(self):
        if self.proc is not None:
            self.proc.stop()

    def _scripting_exported(self):
        """KWin takes its bus name before it exports its objects: on a loaded
        machine /Scripting comes a little later."""
        try:
            (xml,) = self.desk.bus.call(KWIN_SCRIPTING[0], KWIN_SCRIPTING[1],
                                        "org.freedesktop.DBus.Introspectable", "Introspect",
                                        None, "(s)")
        except GLib.Error:
            return False
        return KWIN_SCRIPTING[2] in xml

    def env(self):
        return {"WAYLAND_DISPLAY": self.display, "XDG_CURRENT_DESKTOP": "KDE"}

    def run_script(self, code):
        """Load and start a KWin script (a file the session's user can read)."""
        self._scripts += 1
        name = f"tessmaren-e2e-{self._scripts}"
        path = os.path.join(self.desk.dir, f"{name}.js")
        with open(path, "w", encoding="utf-8") as f:
            f.write(code)
        os.chmod(path, 0o644)
        self.desk.bus.call(*KWIN_SCRIPTING, "loadScript", GLib.Variant("(ss)", (path, name)),
                           "(i)")
        self.desk.bus.call(*KWIN_SCRIPTING, "start", None)

    def _on_window(self, pid, statement):
        self.run_script("workspace.clientList().forEach(function (c) {\n"
                        f"  if (c.normalWindow && c.pid === {int(pid)}) {{ {statement} }}\n"
                        "});\n")

    # -- keys --------------------------------------------------------------

    def _keys_output(self):
        with open(self.keys.stdout_path, encoding="utf-8") as f:
            return f.read()

    def _key(self, code, pressed):
        self._sent += 1
        self.keys.popen.stdin.write(f"{code} {1 if pressed else 0}\n".encode())
        self.keys.popen.stdin.flush()
        wait_until(lambda: f"done {self._sent}\n" in self._keys_output(), 10,
                   "KWin to take the key")

    def press(self, *codes):
        for code in codes:
            self._key(code, True)
        for code in reversed(codes):
            self._key(code, False)

    def type_text(self, text):
        for c in text:
            if c not in _KEYCODES:
                raise ValueError(f"cannot type {c!r} on KWin's fake keyboard")
            self.press(_KEYCODES[c])

    # -- its log -----------------------------------------------------------

    def _events(self):
        with open(self.proc.stderr_path, encoding="utf-8", errors="replace") as f:
            return re.findall(r"TESSMAREN (\w+) (\d+)(?: (\w+))?", f.read())

    def _windows(self):
        """pid -> number of its normal windows KWin shows."""
        count = {}
        for kind, pid, _ in self._events():
            if kind == "window":
                count[int(pid)] = count.get(int(pid), 0) + 1
            elif kind == "closed":
                count[int(pid)] = count.get(int(pid), 0) - 1
        return count

    # -- what the tests ask ------------------------------------------------

    def shown(self, pid):
        return self._windows().get(pid, 0) > 0

    def focused(self, pid):
        active = [int(pid_) for kind, pid_, _ in self._events() if kind == "active"]
        return bool(active) and active[-1] == pid and self.shown(pid)

    def demands_attention(self, pid):
        state = False
        for kind, pid_, value in self._events():
            if int(pid_) != pid:
                continue
            if kind == "attention":
                state = value == "true"
            elif kind in ("window", "closed"):
                state = False  # a window of its own, new or gone
        return state

    def describe(self):
        return {"windows": self._windows(), "events": self._events()[-8:]}

    def focus(self, pid):
        """As a click on the window: KWin makes it the active window."""
        self._on_window(pid, "workspace.activeClient = c;")

    def close(self, pid):
        """As the window's close: KWin sends xdg_toplevel.close."""
        self._on_window(pid, "c.closeWindow();")

    def resize(self, pid, width, height):
        self._on_window(pid, "c.frameGeometry = {x: c.x, y: c.y, "
                             f"width: {int(width)}, height: {int(height)}}};")
