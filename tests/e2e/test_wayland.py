"""The program as a native Wayland client on real compositors run headless, as
operators' Linux desktops run it: sway (wlroots), mutter (GNOME's) and KWin
(KDE Plasma's). Each
group starts one compositor and one run of the program; "another window" is a
second Wayland client (wayland_other_window) that also stands in for the panel's
tray host: it makes an activation token from a real key press and hands it to
the tray item before it passes on the click, as the tray protocol has it.

What each compositor can tell the test:
- sway: its IPC tree names the focused window and marks urgent ones, by pid;
  grim copies a window's pixels; windows float, as on a stacking desktop.
- mutter: it has no interface that lists windows. Its own debug log says which
  window gets the focus and which is marked as needing attention; windows are
  named there in the order they are made (the helpers' are known, the rest are
  the program's). It cannot give a window's pixels (its screen cast needs
  PipeWire), so the outage page is told there by what it does; a window is
  resized with mutter's own keyboard resize.
- KWin: a script of the harness's own prints each activation, attention change
  and closed window with its pid on KWin's log; other scripts focus, close and
  resize a window as its window menu does. No pixels either.
The page's own view (document.hasFocus(), a typed key arriving) is checked on
each.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import WaylandDesktop, page_html  # noqa: E402
from procs import POLL_INTERVAL, wait_until  # noqa: E402

SESSIONS = ("sway", "mutter", "kwin")
# How long "nothing happens" is watched for.
QUIET = 1.5
# Keys the page receives are reported to the test server.
KEY_REPORTER = """
document.addEventListener('keydown', function (e) {
  window.__e2e.report({type: 'key', key: e.key});
}, true);
"""
NOTIFICATION_SERVER = ("org.freedesktop.Notifications", "/Test",
                       "org.tessmaren.Test.Notifications")
# The outage page's colours (see test_outage.py).
OUTAGE_BACKGROUND = (0x0D, 0x2B, 0x33)
OUTAGE_HEADER = (0x12, 0x41, 0x4C)


def holds_for(condition, seconds, message, describe=lambda: ""):
    """Absence check: condition() stays true for the whole period."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not condition():
            raise AssertionError(f"{message} did not hold for {seconds}s {describe()}")
        time.sleep(POLL_INTERVAL)


def environ_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = [entry.split(b"=", 1) for entry in f.read().split(b"\0") if b"=" in entry]
    return {k.decode(): v.decode(errors="replace") for k, v in pairs}


def stderr_lines(app):
    return [line for line in app.stderr().splitlines() if line.strip()]


class WaylandSession:
    """One compositor, one run of the program with a tray watcher and a
    notification server. Each test starts with the program's window shown and
    focused and no other window; each ends with nothing on the program's
    standard error."""

    session = None
    activation = "focus"

    @classmethod
    def setUpClass(cls):
        cls.desk = WaylandDesktop(session=cls.session, activation=cls.activation,
                                  notify_options=("--capabilities=body,actions",))
        cls.desk.__enter__()
        cls.addClassCleanup(cls.desk.__exit__, None, None, None)
        cls.wl = cls.desk.wl
        cls.server = cls.desk.server
        cls.server.set_page("/", page_html(script=KEY_REPORTER))
        cls.app = cls.desk.start_app()
        cls.app.window()
        cls.load = cls.server.wait_for_load()
        cls.first_size = cls.server.eval("[innerWidth, innerHeight]")["value"]
        cls.item = cls.app.tray_item()

    def setUp(self):
        self.restore()

    def tearDown(self):
        self.assertEqual(stderr_lines(self.app), [], "the program's standard error")

    # -- steps -------------------------------------------------------------

    def state(self):
        return f"(compositor: {self.desk.describe()})"

    def focused_and_shown(self):
        return self.desk.shown(self.app) and self.desk.focused(self.app)

    def restore(self):
        """The program's window shown and focused, no other window."""
        self.assertTrue(self.app.running(), f"the program ended: {self.app.returncode()}")
        self.desk.stop_other_windows()
        if not self.desk.shown(self.app):
            self.item.click("Open SCADA")
        wait_until(self.focused_and_shown, 10,
                   f"the window to be shown and focused before the test {self.state()}")

    def give_focus_back(self, other):
        """The operator goes back to the program's window: on sway and KWin by
        focusing it (as a click on it does), on mutter by closing the other window."""
        if self.desk.names_windows_by_pid:
            self.wl.focus(self.app.pid)
        else:
            other.stop()
        wait_until(self.focused_and_shown, 10, f"the window to have the focus {self.state()}")

    def open_scada_from_panel(self, other):
        """A click on the tray icon's Open SCADA, with the token the panel (the
        other window, which has the focus) made from the user's key press."""
        token = other.token_from_key_press()
        self.item.provide_activation_token(token)
        self.item.click("Open SCADA")

    def assert_keys_reach_the_page(self, other):
        mark = self.server.report_count()
        others = len(other.records()) if other is not None else 0
        self.desk.type_text("k")
        key = self.server.wait_for_report(lambda r: r.get("type") == "key", 10, mark)
        self.assertEqual(key["key"], "k")
        self.assertTrue(self.desk.page_has_focus(), "document.hasFocus()")
        if other is not None:
            self.assertEqual([r for r in other.records()[others:] if r["event"] == "key"], [],
                             "the key went to the other window too")

    def close_and_wait_hidden(self):
        self.desk.close(self.app)
        wait_until(lambda: not self.desk.shown(self.app), 10,
                   f"the closed window to hide {self.state()}")
        self.assertTrue(self.app.running())

    # -- the cases ---------------------------------------------------------

    def test_a_wayland_client_whose_first_content_is_1280x800(self):
        env = environ_of(self.app.pid)
        self.assertNotIn("DISPLAY", env, "no X11 display to fall back to")
        self.assertEqual((env.get("GDK_BACKEND"), env.get("WAYLAND_DISPLAY")),
                         ("wayland", self.wl.display))
        if self.session == "sway":
            view = self.wl.view_of(self.app.pid)
            self.assertEqual((view["shell"], view["app_id"]), ("xdg_shell", "tessmaren"))
        else:
            # mutter (--no-x11) and KWin run without Xwayland: every window they
            # show is a Wayland client's.
            self.assertTrue(self.desk.shown(self.app))
        self.assertEqual(self.first_size, [1280, 800], "the first content size")
        self.assertEqual(self.load["visibility"], "visible")

    def test_open_scada_with_the_panels_token_brings_a_buried_window_to_the_front(self):
        other = self.desk.bury(self.app)
        self.assertFalse(self.desk.page_has_focus(), "the page, buried, has no focus")
        self.open_scada_from_panel(other)
        wait_until(lambda: self.focused_and_shown() and not other.has_focus(), 10,
                   f"Open SCADA to give the buried window the focus {self.state()}")
        self.assertFalse(self.desk.demands_attention(self.app),
                         f"a focused window demands nothing {self.state()}")
        self.assert_keys_reach_the_page(other)

    def test_open_scada_without_a_token_marks_the_window_or_focuses_it(self):
        """A tray host that hands over no token: the program activates its window
        with a token of its own. A compositor that refuses it marks the window
        instead and the other window keeps the focus until the operator goes to
        the marked one; one that grants it (sway's focus policy) gives the focus."""
        other = self.desk.bury(self.app)
        self.item.click("Open SCADA")
        wait_until(lambda: self.desk.demands_attention(self.app) or self.focused_and_shown(),
                   10, f"the window to be marked or focused {self.state()}")
        if self.focused_and_shown():
            self.assertTrue(self.grants_the_programs_own_requests, self.state())
            self.assertFalse(self.desk.demands_attention(self.app))
            return
        holds_for(lambda: other.has_focus() and not self.desk.focused(self.app), QUIET,
                  "the other window keeping the focus", self.state)
        self.give_focus_back(other)
        wait_until(lambda: not self.desk.demands_attention(self.app), 10,
                   f"the mark to clear once the window has the focus {self.state()}")

    def test_request_attention(self):
        with self.subTest("focused window"):
            reply = self.server.invoke("request_attention")
            self.assertEqual((reply["outcome"], reply["value"]), ("ok", None))
            holds_for(lambda: self.focused_and_shown()
                      and not self.desk.demands_attention(self.app), QUIET,
                      "no mark on the focused window", self.state)

        with self.subTest("another window focused"):
            if self.grants_the_programs_own_requests:
                self.skipTest("sway 1.7 with focus_on_window_activation focus focuses every "
                              "activation request, also one that names no seat or serial: "
                              "there is no request that only marks a window")
            other = self.desk.bury(self.app)
            reply = self.server.invoke("request_attention")
            self.assertEqual((reply["outcome"], reply["value"]), ("ok", None))
            wait_until(lambda: self.desk.demands_attention(self.app), 10,
                       f"the compositor to mark the window {self.state()}")
            # Never the focus: the operator is typing elsewhere.
            holds_for(lambda: other.has_focus() and not self.desk.focused(self.app), QUIET,
                      "the other window keeping the focus", self.state)
            self.assertEqual(self.item.prop("Status"), "Active",
                             "a shown window needs no tray to ask")
            self.give_focus_back(other)
            wait_until(lambda: not self.desk.demands_attention(self.app), 10,
                       f"the mark to clear once the window has the focus {self.state()}")

        with self.subTest("hidden window"):
            self.close_and_wait_hidden()
            self.assertEqual(self.item.prop("Status"), "Active")
            reply = self.server.invoke("request_attention")
            self.assertEqual((reply["outcome"], reply["value"]), ("ok", None))
            wait_until(lambda: self.item.prop("Status") == "NeedsAttention", 10,
                       "the tray item's Status to read NeedsAttention")
            self.assertFalse(self.desk.shown(self.app), "the window stays hidden")
            other = self.desk.start_other_window("Panel")
            self.open_scada_from_panel(other)
            wait_until(self.focused_and_shown, 10,
                       f"Open SCADA to show the window with the focus {self.state()}")
            wait_until(lambda: self.item.prop("Status") == "Active", 10,
                       "the tray item's Status to read Active again")

    # Whether the compositor focuses an activation the program asks for with a
    # token of its own (not the panel's).
    grants_the_programs_own_requests = False

    def test_closing_hides_and_open_scada_shows_it_again(self):
        page = self.load["page"]
        for round_ in (1, 2):
            with self.subTest(round=round_):
                self.close_and_wait_hidden()
                self.assertEqual(self.server.eval("document.visibilityState",
                                                  page=page)["value"], "hidden")
                self.assertEqual(self.item.prop("Status"), "Active")
                self.item.click("Open SCADA")
                wait_until(self.focused_and_shown, 10,
                           f"Open SCADA to show the window with the focus {self.state()}")
                self.assert_keys_reach_the_page(None)
        self.assertEqual(self.server.latest_page(), page, "the same page all along")

    def test_a_clicked_notification_brings_the_window_back(self):
        # (case, how the window is put out of the way, and the other window)
        cases = (
            ("buried", lambda: self.desk.bury(self.app)),
            ("hidden", lambda: (self.close_and_wait_hidden(),
                                self.desk.start_other_window("Panel"))[1]),
        )
        for case, put_away in cases:
            with self.subTest(case):
                try:
                    reply = self.server.invoke("notify", {"title": "Pump 3", "body": "Tripped"})
                    self.assertEqual(reply["outcome"], "ok", reply)
                    mark = len(self.desk.notifications.records())
                    notified = self.desk.notifications.wait_for(
                        lambda r: r["event"] == "notify" and r["summary"] == "Pump 3")
                    self.assertIn("default", notified["actions"])
                    other = put_away()
                    # The server makes the token from the click on the notification
                    # (here: the other window's, from a key press).
                    token = other.token_from_key_press()
                    self.desk.bus.call(*NOTIFICATION_SERVER, "Click",
                                       _variant("(uss)", (notified["id"], "default", token)))
                    self.desk.notifications.wait_for(lambda r: r["event"] == "clicked",
                                                     after=mark)
                    wait_until(lambda: self.focused_and_shown() and not other.has_focus(), 10,
                               f"the click to bring the window back focused {self.state()}")
                    self.assert_keys_reach_the_page(other)
                finally:
                    self.restore()

    def test_resized_smaller_the_content_stays_at_least_900x600(self):
        """sway and KWin: resized to 400x300 by their own commands; mutter: made as
        small as it lets a user make it with its keyboard resize (Alt+F8 and the
        arrow keys)."""
        def content():
            return self.server.eval("[innerWidth, innerHeight]")["value"]

        def settled():
            # The same size twice, a moment apart, and smaller than at first.
            first = content()
            time.sleep(0.3)
            return first == content() and first != [1280, 800] and first

        try:
            if self.desk.names_windows_by_pid:
                self.wl.resize(self.app.pid, 400, 300)
            else:
                # 10 px a step: from 1280x800 to below 400x300 if nothing held it.
                self.wl.resize_by_keyboard(-90, -55)
            width, height = wait_until(settled, 10, f"the window to resize {self.state()}")
            self.assertGreaterEqual(width, 900, f"content {width}x{height}")
            self.assertGreaterEqual(height, 600, f"content {width}x{height}")
        finally:
            if self.desk.names_windows_by_pid:
                self.wl.resize(self.app.pid, 1280, 800)
            else:
                self.wl.resize_by_keyboard(38, 20)


def _variant(signature, value):
    from gi.repository import GLib
    return GLib.Variant(signature, value)


class Sway(WaylandSession, unittest.TestCase):
    """sway with focus_on_window_activation focus: a user's policy that gives the
    focus to a window activated with a token sway takes. sway 1.7 takes any token
    that names no seat, and the program's own (GTK's present) carries a serial
    the program saw: both are granted, so it never marks a window."""

    session = "sway"
    activation = "focus"
    grants_the_programs_own_requests = True


class SwayDefaultPolicy(unittest.TestCase):
    """sway as installed (focus_on_window_activation urgent): a valid token only
    marks the window urgent, as any activation request does; the focus stays."""

    @classmethod
    def setUpClass(cls):
        cls.desk = WaylandDesktop(session="sway", activation="urgent", notifications=False)
        cls.desk.__enter__()
        cls.addClassCleanup(cls.desk.__exit__, None, None, None)
        cls.app = cls.desk.start_app()
        cls.app.window()
        cls.desk.server.wait_for_load()
        cls.item = cls.app.tray_item()

    def test_open_scada_and_request_attention_mark_the_window_and_leave_the_focus(self):
        desk, wl, pid = self.desk, self.desk.wl, self.app.pid
        other = desk.bury(self.app)
        # (case, what the program is asked)
        cases = (
            ("Open SCADA with the panel's token",
             lambda: (self.item.provide_activation_token(other.token_from_key_press()),
                      self.item.click("Open SCADA"))),
            ("request_attention", lambda: desk.server.invoke("request_attention")),
        )
        for case, ask in cases:
            with self.subTest(case):
                ask()
                wait_until(lambda: wl.demands_attention(pid), 10,
                           f"sway to mark the window urgent {wl.describe()}")
                holds_for(lambda: wl.focused(other.pid) and not wl.focused(pid), QUIET,
                          "the other window keeping the focus", wl.describe)
                wl.focus(pid)
                wait_until(lambda: wl.focused(pid) and not wl.demands_attention(pid), 10,
                           f"the mark to clear once the window has the focus {wl.describe()}")
                wl.focus(other.pid)
                wait_until(lambda: wl.focused(other.pid), 10, "the other window focused again")
        self.assertEqual(stderr_lines(self.app), [])


class Mutter(WaylandSession, unittest.TestCase):
    """mutter 43 (GNOME's compositor, without the shell): it grants a token made
    from a key press in the window that still has the focus, and marks a window
    whose activation it refuses as needing attention."""

    session = "mutter"


class KWin(WaylandSession, unittest.TestCase):
    """KWin 5.27 (KDE Plasma's compositor, without the shell)."""

    session = "kwin"


class OutagePage(unittest.TestCase):
    """Server down at start: the program's own outage page, then the server's page
    by itself once the server is back."""

    def test_on_each_compositor(self):
        for session in SESSIONS:
            with self.subTest(session), WaylandDesktop(session=session, notifications=False,
                                                       watcher=False) as desk:
                desk.server.stop()
                app = desk.start_app()
                app.window()
                if session == "sway":
                    def outage_shown():
                        shot = desk.wl.screenshot(app.pid)
                        if shot is None:
                            return False
                        width, height, _ = shot
                        return (_pixel(shot, width - 40, height - 40) == OUTAGE_BACKGROUND
                                and _pixel(shot, width - 40, 12) == OUTAGE_HEADER)
                    wait_until(outage_shown, 15, "the outage page")
                # mutter and KWin give no pixels here: the program's own page is
                # seen by what it does, coming back to the server's page with no input.
                self.assertIsNone(desk.server.latest_page())
                desk.server.start()
                load = desk.server.wait_for_load(timeout=20, path="/")
                self.assertEqual(load["historyLength"], 1)
                if session == "sway":
                    wait_until(lambda: not outage_shown(), 5, "the server's page shown")
                self.assertEqual(stderr_lines(app), [])


def _pixel(shot, x, y):
    width, _, data = shot
    at = (y * width + x) * 3
    return tuple(data[at:at + 3])


class Tokens(unittest.TestCase):
    """The harness's own check, without the program: a second helper window
    activated with the other window's token gets the focus, on each compositor
    (so a failure above is the program's, not the token's)."""

    def test_the_other_windows_token_is_granted(self):
        for session in SESSIONS:
            with self.subTest(session), WaylandDesktop(session=session, server=False,
                                                       watcher=False,
                                                       notifications=False) as desk:
                first = desk.start_other_window("First")
                second = desk.start_other_window("Second")
                wait_until(lambda: desk.other_focused(second), 10,
                           f"the newer window focused {desk.describe()}")
                first.activate(second.token_from_key_press())
                wait_until(lambda: desk.other_focused(first), 10,
                           f"the token to give the first window the focus {desk.describe()}")
                second.activate("not-a-token")
                holds_for(lambda: desk.other_focused(first), QUIET,
                          "a made-up token changing nothing", desk.describe)


if __name__ == "__main__":
    unittest.main()
