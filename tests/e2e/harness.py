"""A private desktop for the end-to-end tests of the program.

    with Desktop() as desk:                  # Xvfb, D-Bus, openbox, services, server
        app = desk.start_app()               # the program, TESSMAREN_BIN
        window = app.window()                # its X window id
        desk.x.title(window)                 # X queries and user actions (x11.X11)
        desk.server.wait_for_load()          # the page driver's load report
        desk.server.invoke("notify", {...})  # a page command, its result report
        desk.notifications.records("notify") # what the notification server got
        app.tray_item().click("Quit")        # the tray menu over D-Bus

    with WaylandDesktop(session="sway") as desk:  # or "mutter"; no X server at all
        app = desk.start_app()               # GDK_BACKEND=wayland, no DISPLAY
        app.window()                         # waits for the compositor to show it
        other = desk.bury(app)               # another client's window takes the focus
        desk.focused(app), desk.demands_attention(app)   # the compositor's view

Everything runs on this machine only: X on a display it picks with -displayfd,
a session bus of its own with no service activation, the test server on the
loopback address of TESSMAREN_TEST_URL, in a network namespace of the test's own
(when run as root) so that fixed port is free whatever else runs. Each process is stopped by its own pid
when the desktop closes, also when a test fails; anything the program leaves
running (web engine helpers) is stopped by pid too.

Environment:
    TESSMAREN_BIN        the program under test (required)
    TESSMAREN_TEST_URL   the SCADA base URL compiled into it (required)
    TESSMAREN_PLAIN_BIN  a build without sanitizers, for tests that limit memory
    TESSMAREN_E2E_KEEP   if set, keep the desktop's directory (logs) and print its path
    TESSMAREN_E2E_HOST_NETWORK  if set, stay in the host's network namespace
"""

import ctypes
import fcntl
import json
import os
import pwd
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

from desktop_session import start_session_bus, start_xvfb
from procs import Proc, descendants, stop_leftovers, wait_until
from scada_server import ScadaServer, page_html  # noqa: F401  (re-exported for tests)
from tray import Bus, TrayItem
from x11 import X11

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
SCREEN = "1920x1080x24"
START_TIMEOUT = 20.0

def required_env(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} must be set for the end-to-end tests (see tests/e2e/README.md)")
    return value


def program_path():
    path = required_env("TESSMAREN_BIN")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"TESSMAREN_BIN={path} is not an executable file")
    return os.path.abspath(path)


def plain_program_path():
    """The sanitizer-free build, or SkipTest when none is given."""
    path = os.environ.get("TESSMAREN_PLAIN_BIN")
    if not path:
        raise unittest.SkipTest("TESSMAREN_PLAIN_BIN is not set: this test needs a build "
                                "without AddressSanitizer (it limits the address space)")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"TESSMAREN_PLAIN_BIN={path} is not an executable file")
    return os.path.abspath(path)


def _private_network():
    """Move this process into a new network namespace with only a loopback interface,
    so the test server's fixed port (the one compiled into the program) collides
    with nothing else on the machine, other test runs included. The threads and
    processes the desktop starts afterwards inherit it. Returns False where that is
    not allowed (not root); the host's loopback is used then."""
    if os.environ.get("TESSMAREN_E2E_HOST_NETWORK"):
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    CLONE_NEWNET = 0x40000000
    if libc.unshare(CLONE_NEWNET) != 0:
        return False
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        request = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack("16sH22x", fcntl.ioctl(sock, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(sock, SIOCSIFFLAGS, struct.pack("16sH22x", b"lo", flags | IFF_UP))
    return True


def _become_subreaper():
    """Orphans of our children (e.g. helpers of a program that ended) become ours,
    so they can still be found and stopped by pid."""
    PR_SET_CHILD_SUBREAPER = 36
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


class Service:
    """One of the small D-Bus services of dbus_services.py, with its JSON-lines log."""

    def __init__(self, desk, role, options=()):
        self.desk = desk
        self.role = role
        self.options = list(options)
        self.log_path = os.path.join(desk.dir, f"{role}.jsonl")
        self.proc = None
        self._runs = 0

    def start(self):
        if self.proc is not None and self.proc.running():
            raise RuntimeError(f"{self.role} service already running")
        self._runs += 1
        mark = len(self.records())
        script = self.desk.reachable(os.path.join(HERE, "dbus_services.py"))
        self.proc = self.desk.spawn(f"{self.role}-{self._runs}",
                                    [PYTHON, script, self.role, self.log_path, *self.options])
        self.wait_for(lambda r: r["event"] == "ready", START_TIMEOUT, after=mark,
                      message=f"the {self.role} service to own its name")
        return self

    def stop(self):
        if self.proc is not None:
            self.proc.stop()

    def records(self, event=None):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                # A line without its newline is still being written.
                lines = [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []
        return [r for r in lines if event is None or r["event"] == event]

    def wait_for(self, predicate, timeout=15.0, after=0, message=None):
        def match():
            return next((r for r in self.records()[after:] if predicate(r)), None)
        return wait_until(match, timeout, message or f"a matching {self.role} record")


class App:
    """One run of the program under test."""

    def __init__(self, desk, proc):
        self.desk = desk
        self.proc = proc
        self.pid = proc.pid
        self._window = None

    def running(self):
        return self.proc.running()

    def wait_exit(self, timeout=START_TIMEOUT):
        return self.proc.wait(timeout)

    def returncode(self):
        return self.proc.returncode()

    def stderr(self):
        return self.proc.stderr()

    def stop(self):
        self.proc.stop()

    def window(self, timeout=START_TIMEOUT):
        """The program's top-level window (waits for the window manager to manage it)."""
        if self._window is None:
            def find():
                if not self.running():
                    raise AssertionError(f"the program ended with status {self.returncode()} "
                                         f"before showing a window; stderr: {self.stderr()!r}")
                windows = self.desk.x.windows_of_pid(self.pid)
                return windows[0] if len(windows) == 1 else None
            self._window = wait_until(find, timeout, f"the window of pid {self.pid}")
        return self._window

    def tray_item(self, timeout=START_TIMEOUT, after=0):
        """The program's StatusNotifierItem as registered with the test watcher."""
        if self.desk.watcher is None:
            raise RuntimeError("this desktop runs no StatusNotifierWatcher")

        def mine(record):
            if record["event"] != "item_registered":
                return False
            try:
                return self.desk.bus.pid_of(record["bus_name"]) == self.pid
            except Exception:
                return False  # that connection has gone
        try:
            record = self.desk.watcher.wait_for(mine, timeout, after,
                                                f"a tray item registered by pid {self.pid}")
        except AssertionError as error:
            # What the watcher saw and what the program said, for a run that cannot be
            # repeated at will.
            raise AssertionError(f"{error}\nwatcher records: {self.desk.watcher.records()}"
                                 f"\nstderr of pid {self.pid}: {self.stderr()[-2000:]}") from None
        return TrayItem(self.desk.bus, record["bus_name"], record["path"])


class Desktop:
    """Context manager: a private X display with a window manager, a session bus with
    a tray watcher and a notification server, and the SCADA test server."""

    def __init__(self, watcher=True, notifications=True, server=True, notify_options=()):
        self._want_watcher = watcher
        self._want_notifications = notifications
        self._want_server = server
        self._notify_options = notify_options
        self.user = None  # (uid, gid) the desktop's programs run as; None: this process's
        self._procs = []
        self._apps = []
        self.dir = None
        self.display = None
        self.bus_address = None
        self.bus = None
        self.x = None
        self.watcher = None
        self.notifications = None
        self.server = None

    # -- lifetime ----------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop(failed=True)
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        self._stop(failed=exc_type is not None)
        return False

    def _start(self):
        _private_network()
        _become_subreaper()
        self._before = set(descendants(os.getpid()))
        self.dir = tempfile.mkdtemp(prefix="tessmaren-e2e-")
        for sub in ("home", "config", "data", "cache", "run"):
            os.makedirs(os.path.join(self.dir, sub), mode=0o700)
        self._start_x()
        self._start_bus()
        self._start_wm()
        if self._want_watcher:
            self.watcher = Service(self, "watcher").start()
        if self._want_notifications:
            self.notifications = Service(self, "notifications",
                                         self._notify_options).start()
        if self._want_server:
            self.server = ScadaServer(required_env("TESSMAREN_TEST_URL"))
            self.server.set_page("/", page_html())
            self.server.start()

    def _start_x(self):
        xvfb, self.display = start_xvfb(SCREEN, self.dir, reset=False, timeout=START_TIMEOUT)
        self._procs.append(xvfb)
        self.x = X11(self.display, self.env())

    def _start_bus(self):
        bus, self.bus_address = start_session_bus(self.dir, timeout=START_TIMEOUT)
        self._procs.append(bus)
        self.bus = Bus(self.bus_address)

    def _start_wm(self):
        self._procs.append(Proc("openbox", ["openbox", "--sm-disable"], self.env(), self.dir))
        wait_until(self.x.wm_running, START_TIMEOUT, "openbox to manage the screen")

    def _stop(self, failed):
        for app in self._apps:
            app.stop()
        if self.server is not None:
            self.server.stop()
        for service in (self.notifications, self.watcher):
            if service is not None:
                service.stop()
        if self.bus is not None:
            self.bus.close()
        for proc in reversed(self._procs):
            proc.stop()
        # Anything still alive that appeared under us since the start was left
        # behind by a program that ended on its own: stop it by its pid.
        stop_leftovers([p for p in descendants(os.getpid()) if p not in self._before])
        if self.dir is not None:
            if os.environ.get("TESSMAREN_E2E_KEEP"):
                sys.stderr.write(f"\n[e2e] desktop files kept in {self.dir}\n")
            else:
                shutil.rmtree(self.dir, ignore_errors=True)

    # -- environment and programs ------------------------------------------

    def env(self, extra=None, unset=()):
        """The environment of a program on this desktop (and nothing of the caller's
        own desktop: no Wayland, no other bus, a home of its own)."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                            "XAUTHORITY", "DESKTOP_SESSION", "XDG_SESSION_TYPE",
                            "XDG_CURRENT_DESKTOP")}
        env.update({
            "HOME": os.path.join(self.dir, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "run"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        })
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.update(extra or {})
        for name in unset:
            env.pop(name, None)
        return env

    def spawn(self, name, argv, env=None, **options):
        """A process on this desktop (as its user), its output in the desktop's directory."""
        if self.user is not None:
            # In a folder of its own: the test's may be closed to that account.
            options.setdefault("cwd", self.dir)
        return Proc(name, argv, self.env() if env is None else env, self.dir,
                    user=self.user, **options)

    def user_options(self):
        """subprocess options that run a command as the desktop's user."""
        if self.user is None:
            return {}
        return {"user": self.user[0], "group": self.user[1], "extra_groups": [],
                "cwd": self.dir}

    def reachable(self, path, executable=False):
        """path itself when the desktop's user can read (and run) it, else a copy in
        the desktop's directory (a checkout under root's home is closed to others)."""
        if self.user is None:
            return path
        test = ["test", "-r", path] + (["-a", "-x", path] if executable else [])
        if subprocess.run(test, **self.user_options()).returncode == 0:
            return path
        copies = os.path.join(self.dir, "bin")
        os.makedirs(copies, exist_ok=True)
        os.chown(copies, *self.user)
        copy = os.path.join(copies, os.path.basename(path))
        if not os.path.exists(copy):
            shutil.copy2(path, copy)
            os.chmod(copy, 0o755)
        return copy

    def _app(self, proc):
        return App(self, proc)

    def start_app(self, args=(), binary=None, env=None, unset=(), preexec_fn=None):
        """Start the program (TESSMAREN_BIN unless binary is given) on this desktop."""
        binary = self.reachable(binary or program_path(), executable=True)
        proc = self.spawn(f"tessmaren-{len(self._apps) + 1}", [binary, *args],
                          self.env(env, unset), preexec_fn=preexec_fn)
        app = self._app(proc)
        self._apps.append(app)
        return app

    def start_other_window(self, title="Other window"):
        """Another program's window (xmessage), e.g. to put in front of the program's."""
        proc = Proc(f"other-{len(self._procs)}", ["xmessage", "-title", title, title],
                    self.env(), self.dir)
        self._procs.append(proc)

        def find():
            return next((w for w in self.x.client_list() if self.x.title(w) == title), None)
        return wait_until(find, START_TIMEOUT, f"the window {title!r}")


# -- Wayland desktops -------------------------------------------------------

SESSION_USER = "tessmaren-e2e"


def session_user():
    """(uid, gid) of the account the Wayland sessions run as when the tests run as
    root (sway refuses root); None when they run as a normal user (as that user)."""
    if os.geteuid() != 0:
        return None
    try:
        entry = pwd.getpwnam(SESSION_USER)
    except KeyError:
        raise RuntimeError(f"the account {SESSION_USER!r} is missing: "
                           "scripts/install-deps.sh test creates it") from None
    return entry.pw_uid, entry.pw_gid


def kwin_keys_path():
    """The test build's kwin_fake_keys, or SkipTest without it."""
    path = os.environ.get("TESSMAREN_KWIN_KEYS")
    if not path:
        raise unittest.SkipTest("TESSMAREN_KWIN_KEYS is not set (the test build sets it)")
    return os.path.abspath(path)


def wayland_client_path():
    """The test build's wayland_other_window, or SkipTest without it."""
    path = os.environ.get("TESSMAREN_WAYLAND_CLIENT")
    if not path:
        raise unittest.SkipTest("TESSMAREN_WAYLAND_CLIENT is not set (the test build sets it)")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"TESSMAREN_WAYLAND_CLIENT={path} is not an executable file")
    return os.path.abspath(path)


class WaylandApp(App):
    """The program as a native Wayland client."""

    def window(self, timeout=START_TIMEOUT):
        """Waits until the compositor shows the program's window; its pid names it."""
        def shown():
            if not self.running():
                raise AssertionError(f"the program ended with status {self.returncode()} "
                                     f"before showing a window; stderr: {self.stderr()!r}")
            return self.desk.shown(self)
        wait_until(shown, timeout, f"the compositor to show the window of pid {self.pid}")
        return self.pid


class OtherWindow:
    """Another program's window (wayland_other_window): it takes the focus, reports
    its keyboard focus, and makes an activation token from each key it gets."""

    def __init__(self, desk, proc, name=None):
        self.desk = desk
        self.proc = proc
        self.pid = proc.pid
        self.name = name  # the compositor's name for it where it has no pids (mutter)

    def records(self):
        try:
            with open(self.proc.stdout_path, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def has_focus(self):
        focus = [r["in"] for r in self.records() if r["event"] == "focus"]
        return bool(focus) and focus[-1]

    def token_from_key_press(self, key="t", timeout=10.0):
        """A key typed (this window must have the focus) and the activation token
        this window made from it, as a panel does for a click on its tray icon."""
        mark = len(self.records())

        def token():
            return next((r["token"] for r in self.records()[mark:] if r["event"] == "token"),
                        None)
        try:
            self.desk.type_text(key)
            return wait_until(token, timeout, "the other window's activation token")
        except AssertionError as error:
            raise AssertionError(f"{error}; its records: {self.records()[mark:]}; "
                                 f"stderr: {self.proc.stderr()[-1000:]}") from None

    def activate(self, token):
        """Ask the compositor to activate this window with a token."""
        self.proc.popen.stdin.write(f"activate {token}\n".encode())
        self.proc.popen.stdin.flush()

    def stop(self):
        self.proc.stop()


class WaylandDesktop(Desktop):
    """A headless Wayland compositor (sway, mutter or KWin) in place of Xvfb
    and openbox, with the same session bus, tray watcher, notification server and
    SCADA test server. The program runs with GDK_BACKEND=wayland and no DISPLAY,
    so it cannot fall back to X11. When the tests run as root, the compositor, the
    bus, the services and the program run as SESSION_USER (the desktop's
    directory and its private XDG_RUNTIME_DIR are that account's).

    session="sway": activation is sway's focus_on_window_activation ("focus", a
    user's policy that grants a valid token the focus, or "urgent", sway's default,
    that only marks the window). session="kwin": KWin 5.27, when its package is
    installed and the test build's kwin_fake_keys is given."""

    def __init__(self, session="sway", activation="focus", **options):
        super().__init__(**options)
        if session not in ("sway", "mutter", "kwin"):
            raise ValueError(f"unknown Wayland session {session!r}")
        self.session = session
        self.activation = activation
        self.user = session_user()
        self.wl = None
        self._others = []

    @property
    def runtime_dir(self):
        return os.path.join(self.dir, "run")

    def _start_x(self):
        # No X server: the directory becomes the session user's (its runtime
        # directory stays 0700).
        if self.user is not None:
            for sub in ("", "home", "config", "data", "cache", "run"):
                os.chown(os.path.join(self.dir, sub), *self.user)

    def _start_bus(self):
        bus, self.bus_address = start_session_bus(self.dir, timeout=START_TIMEOUT,
                                                  user=self.user)
        self._procs.append(bus)
        self.bus = Bus(self.bus_address)

    def _start_wm(self):
        from wayland import KWin, Mutter, Sway
        if self.session == "sway":
            self.wl = Sway(self, self.activation)
        elif self.session == "mutter":
            self.wl = Mutter(self)
        else:
            self.wl = KWin(self, self.reachable(kwin_keys_path(), executable=True))
        self.wl.start()
        self._procs.append(self.wl.proc)

    def env(self, extra=None, unset=()):
        env = super().env()
        env.pop("DISPLAY", None)
        env.update({"GDK_BACKEND": "wayland", "XDG_SESSION_TYPE": "wayland",
                    "XDG_RUNTIME_DIR": self.runtime_dir})
        if self.user is not None:
            env["USER"] = env["LOGNAME"] = SESSION_USER
        if self.wl is not None and self.wl.display:
            env.update(self.wl.env())
        env.update(extra or {})
        for name in unset:
            env.pop(name, None)
        return env

    def _app(self, proc):
        return WaylandApp(self, proc)

    # -- the compositor's view, the same questions on each -------------------

    @property
    def names_windows_by_pid(self):
        """sway and KWin tell windows by their client's pid; mutter does not."""
        return self.session != "mutter"

    def shown(self, app):
        if self.names_windows_by_pid:
            return self.wl.shown(app.pid)
        # mutter knows no pids: a window that is not a helper's, and the page (once
        # it has loaded) visible.
        if not self.wl.program_windows():
            return False
        return self.server is None or self.server.latest_page() is None or self.page_visible()

    def page_visible(self):
        """The page's own view: document.visibilityState is "visible"."""
        reply = self.server.eval("document.visibilityState", timeout=10)
        return reply.get("value") == "visible"

    def page_has_focus(self):
        """The page's own view of the keyboard focus: document.hasFocus()."""
        return self.server.eval("document.hasFocus()", timeout=10).get("value") is True

    def focused(self, app):
        return self.wl.focused(app.pid)

    def demands_attention(self, app):
        return self.wl.demands_attention(app.pid)

    def describe(self):
        """What the compositor sees, for failure messages."""
        return self.wl.describe()

    def type_text(self, text):
        self.wl.type_text(text)

    def close(self, app):
        """Close the program's window as the compositor's close does (the program's
        window must have the focus on mutter, whose close is the Alt+F4 key)."""
        if self.names_windows_by_pid:
            self.wl.close(app.pid)
        else:
            self.wl.close_focused()

    def start_other_window(self, title="Other window"):
        """Another client's window, mapped and given the focus (a new window gets it)."""
        binary = self.reachable(wayland_client_path(), executable=True)
        before = self.wl.windows() if self.session == "mutter" else ()
        proc = self.spawn(f"other-{len(self._others) + 1}", [binary, title, "tessmaren-e2e-other"],
                          stdin=subprocess.PIPE)
        self._procs.append(proc)
        other = OtherWindow(self, proc)
        self._others.append(other)
        wait_until(lambda: any(r["event"] == "mapped" for r in other.records())
                   or not proc.running(), START_TIMEOUT, f"the window {title!r} to map")
        if not proc.running():
            raise AssertionError(f"{title!r} ended: {proc.stderr()}")
        if self.session == "mutter":
            other.name = self.wl.claim(title, before=before)
        return other

    def bury(self, app, title="Other window"):
        """Put another client's window in front of the program's, with the focus
        (waits until the compositor and that client say so). The other window."""
        other = None
        if self.names_windows_by_pid and self._others and self._others[-1].proc.running():
            other = self._others[-1]
            self.wl.focus(other.pid)
        else:
            # mutter has no way to focus a window from outside but its own keys; a
            # new window takes the focus there.
            for old in self._others:
                old.stop()
            other = self.start_other_window(title)
        wait_until(lambda: not self.focused(app) and self.other_focused(other), 10,
                   f"{title!r} to have the focus: {self.describe()}")
        return other

    def stop_other_windows(self):
        for other in self._others:
            other.stop()

    def other_focused(self, other):
        """Whether the compositor has given that other window the focus."""
        if self.names_windows_by_pid:
            return self.wl.focused(other.pid)
        return self.wl.focus_window() == other.name
