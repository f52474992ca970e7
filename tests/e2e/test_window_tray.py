"""The main window and the tray as a desktop user meets them: closing hides the
window and the page keeps running, the tray menu brings it back or ends the
program, attention requests, and a tray host that is missing, late or restarted."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, Service  # noqa: E402
from procs import POLL_INTERVAL, wait_until  # noqa: E402

WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
           "org.kde.StatusNotifierWatcher")
MENU = ["Open SCADA", "Quit"]
# How long "nothing happens" is watched for.
QUIET = 1.0
# A page timer that reports to the test server; it must keep running while the
# window is hidden.
START_TICKER = """(function () {
  var n = 0;
  setInterval(function () { window.__e2e.report({type: 'tick', n: ++n}); }, 200);
  return null;
})()"""


def registered_items(desk):
    """The keys (bus name + path) of the items the watcher now holds."""
    return list(desk.bus.get_property(*WATCHER, "RegisteredStatusNotifierItems"))


def hidden(x, window):
    """Withdrawn: not drawn and not managed (no taskbar entry), unlike a minimised window."""
    return not x.viewable(window) and window not in x.client_list()


def wait_settled(x, window, quiet=0.5, timeout=10.0):
    """Waits until the window's geometry has stopped changing: a window restored
    from minimised may still be placed by the window manager for a moment."""
    deadline = time.monotonic() + timeout
    last, since = x.info(window), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = x.info(window)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
    raise AssertionError(f"the window kept moving: {last}")


def shown_and_active(x, window):
    return x.viewable(window) and x.active_window() == window


def pixmap(images):
    """The one image of an IconPixmap property: (width, height, ARGB bytes)."""
    assert len(images) == 1, f"{len(images)} images"
    width, height, data = images[0]
    data = bytes(data)
    assert len(data) == width * height * 4, (width, height, len(data))
    return width, height, data


def pixels(image):
    data = image[2]
    return (data[i:i + 4] for i in range(0, len(data), 4))


def red_argb(px):
    alpha, red, green, blue = px
    return alpha > 200 and red > 180 and green < 90 and blue < 90


def iconic(x, window):
    """Minimised: managed (a taskbar entry) but iconic."""
    return window in x.client_list() and x.minimised(window)


def demands_attention(x, window):
    return x.urgent(window) or "DEMANDS_ATTENTION" in x.net_wm_state(window)


def top_of_stack(x):
    stacking = x.window_ids(None, "_NET_CLIENT_LIST_STACKING")
    return stacking[-1] if stacking else None


def holds_for(condition, seconds, message, describe=lambda: ""):
    """Absence check: condition() stays true for the whole period; describe() tells
    what was seen instead."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not condition():
            raise AssertionError(f"{message} did not hold for {seconds}s {describe()}")
        time.sleep(POLL_INTERVAL)


def window_state(x, window):
    return (f"(viewable={x.viewable(window)}, WM_STATE={x.wm_state(window)}, "
            f"_NET_WM_STATE={sorted(x.net_wm_state(window))}, "
            f"active={x.active_window() == window})")


def wait_for_host_check(watcher, item):
    """Wait until the program, after its item registered, has asked the watcher
    whether a tray host is there (so its view of the host is current)."""
    records = watcher.records()
    key = item.bus_name + item.path
    registered = max(i for i, r in enumerate(records)
                     if r["event"] == "item_registered" and r["key"] == key)
    watcher.wait_for(lambda r: r["event"] == "property_read"
                     and r["name"] == "IsStatusNotifierHostRegistered", 10, registered + 1,
                     "the program to ask the watcher whether a tray host is there")


class WindowAndTrayMenu(unittest.TestCase):
    """One run of the program with a tray watcher; each test starts with the window
    shown and active."""

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(notifications=False)
        cls.desk.__enter__()
        cls.addClassCleanup(cls.desk.__exit__, None, None, None)
        cls.x = cls.desk.x
        cls.server = cls.desk.server
        cls.app = cls.desk.start_app()
        cls.window = cls.app.window()
        cls.load = cls.server.wait_for_load()
        cls.item = cls.app.tray_item()

    def setUp(self):
        self.restore_window()

    def restore_window(self):
        self.assertTrue(self.app.running(), f"the program ended: {self.app.returncode()}")
        if iconic(self.x, self.window):
            self.x.activate(self.window)
        elif not self.x.viewable(self.window):
            self.item.click("Open SCADA")
        if not shown_and_active(self.x, self.window):
            self.x.activate(self.window)
        wait_until(lambda: shown_and_active(self.x, self.window), 10,
                   "the window to be shown and active before the test")
        wait_settled(self.x, self.window)

    def close_and_wait_hidden(self):
        self.x.close(self.window)
        wait_until(lambda: hidden(self.x, self.window), 10, "the closed window to hide")

    def open_scada(self):
        self.item.click("Open SCADA")

    def put_other_window_in_front(self, title):
        other = self.desk.start_other_window(title)
        self.x.activate(other)
        wait_until(lambda: self.x.active_window() == other and top_of_stack(self.x) == other,
                   10, f"{title!r} to be active and on top")
        return other

    def test_item_is_registered_and_its_menu_is_open_scada_then_quit(self):
        key = self.item.bus_name + self.item.path
        self.assertIn(key, registered_items(self.desk))
        entries = self.item.entries()
        self.assertEqual([props.get("label") for _, props in entries], MENU)
        for node in self.item.layout()["children"]:
            props = node["props"]
            with self.subTest(props.get("label")):
                self.assertTrue(props.get("enabled", True), "enabled")
                self.assertTrue(props.get("visible", True), "visible")
                self.assertEqual(props.get("type", "standard"), "standard", "no separator")
                self.assertEqual(node["children"], [], "no sub-menu")
                self.assertNotIn("children-display", props, "no sub-menu")
                for unwanted in ("toggle-type", "icon-name", "icon-data", "shortcut"):
                    self.assertNotIn(unwanted, props)

    def test_closing_hides_each_time_and_the_page_keeps_running(self):
        page = self.load["page"]
        self.server.eval(START_TICKER, page=page)
        key = self.item.bus_name + self.item.path
        for round_ in range(1, 4):
            with self.subTest(round=round_):
                self.close_and_wait_hidden()
                mark = self.server.report_count()
                tick = self.server.wait_for_report(lambda r: r.get("type") == "tick", 10, mark)
                self.assertEqual(tick["page"], page, "the same page keeps reporting")
                # Its 200 ms timer keeps its pace: held back as the engine holds a
                # hidden page's timers, it would tick about once a second.
                mark = self.server.report_count()
                time.sleep(3.0)  # not a wait: the span the ticks are counted over
                paced = len([r for r in self.server.reports()[mark:] if r.get("type") == "tick"])
                self.assertGreaterEqual(paced, 10, "ticks in 3 s while hidden (15 when on time)")
                self.assertTrue(hidden(self.x, self.window), "still hidden while it ticks")
                self.assertTrue(self.app.running())
                self.assertIn(key, registered_items(self.desk), "the tray item stays")

                self.open_scada()
                wait_until(lambda: shown_and_active(self.x, self.window), 10,
                           "Open SCADA to show the hidden window and make it active")

        left = self.server.reports(lambda r: r.get("type") in ("pagehide", "pageshow", "load")
                                   and r is not self.load)
        self.assertEqual(left, [], "the page was left or loaded again")
        ticks = self.server.reports(lambda r: r.get("type") == "tick")
        self.assertEqual({t["page"] for t in ticks}, {page})
        self.assertEqual(self.server.eval("window.__e2e.pageId", page=page)["value"], page)
        self.assertEqual([r for r in self.desk.watcher.records("item_unregistered")
                          if r["key"] == key], [])

    def test_open_scada_raises_a_buried_window_and_leaves_a_front_one_alone(self):
        before = self.x.info(self.window)
        self.open_scada()
        holds_for(lambda: shown_and_active(self.x, self.window)
                  and self.x.info(self.window) == before,
                  QUIET, "the window in front staying as it was",
                  lambda: f"{self.x.info(self.window)} {window_state(self.x, self.window)}")
        self.assertEqual(self.x.net_wm_state(self.window) & {"HIDDEN", "DEMANDS_ATTENTION"},
                         set())

        other = self.put_other_window_in_front("Buried under this")
        self.assertNotEqual(other, self.window)
        self.open_scada()
        wait_until(lambda: shown_and_active(self.x, self.window)
                   and top_of_stack(self.x) == self.window, 10,
                   "Open SCADA to raise the buried window and make it active")

    def test_open_scada_leaves_a_minimised_window_minimised(self):
        # (case, close the minimised window before choosing Open SCADA)
        for case, close_it in (("minimised", False), ("minimised then closed", True)):
            with self.subTest(case):
                try:
                    self.x.minimise(self.window)
                    wait_until(lambda: iconic(self.x, self.window), 10, "the window to minimise")
                    if close_it:
                        self.close_and_wait_hidden()
                    self.open_scada()
                    wait_until(lambda: self.window in self.x.client_list(), 10,
                               "Open SCADA to give the window back to the window manager")
                    holds_for(lambda: iconic(self.x, self.window), QUIET,
                              "the window staying minimised after Open SCADA",
                              lambda: window_state(self.x, self.window))
                finally:
                    self.restore_window()

    def test_request_attention(self):
        with self.subTest("active window"):
            reply = self.server.invoke("request_attention")
            self.assertEqual((reply["outcome"], reply["value"]), ("ok", None))
            holds_for(lambda: not demands_attention(self.x, self.window), QUIET,
                      "no urgency on the active window",
                      lambda: f"urgent={self.x.urgent(self.window)} "
                              f"{window_state(self.x, self.window)}")

        # (case, how the window is put out of the user's way)
        cases = (
            ("another window active",
             lambda: self.put_other_window_in_front("In front of the program")),
            ("minimised", lambda: (self.x.minimise(self.window), wait_until(
                lambda: iconic(self.x, self.window), 10, "the window to minimise"))),
        )
        for case, put_away in cases:
            with self.subTest(case):
                put_away()
                self.assertFalse(demands_attention(self.x, self.window))
                reply = self.server.invoke("request_attention")
                self.assertEqual((reply["outcome"], reply["value"]), ("ok", None))
                wait_until(lambda: demands_attention(self.x, self.window), 10,
                           "the urgency hint or _NET_WM_STATE_DEMANDS_ATTENTION")
                self.assertEqual(self.item.prop("Status"), "Active",
                                 "a window the taskbar shows needs no tray to ask")
                self.x.activate(self.window)
                wait_until(lambda: shown_and_active(self.x, self.window)
                           and not demands_attention(self.x, self.window), 10,
                           "the urgency to clear once the window is active")

        with self.subTest("hidden window"):
            self.close_and_wait_hidden()
            self.assertEqual(self.item.prop("Status"), "Active")
            reply = self.server.invoke("request_attention")
            self.assertEqual((reply["outcome"], reply["value"]), ("ok", None))
            self.assertTrue(self.app.running())
            # The window has no taskbar entry to mark: the tray item asks, with
            # an image of its own, and the window stays hidden.
            wait_until(lambda: self.item.prop("Status") == "NeedsAttention", 10,
                       "the tray item's Status to read NeedsAttention")
            # The images come as pixels (ARGB, network order), none as a file.
            normal, attention = (pixmap(self.item.prop(name))
                                 for name in ("IconPixmap", "AttentionIconPixmap"))
            self.assertEqual(normal[:2], attention[:2], "both images of one size")
            self.assertNotEqual(normal[2], attention[2])
            self.assertTrue(any(red_argb(px) for px in pixels(attention)),
                            "the attention image's red disc")
            self.assertFalse(any(red_argb(px) for px in pixels(normal)))
            self.assertEqual(self.item.prop("AttentionIconName"), "")
            self.assertTrue(hidden(self.x, self.window))
            self.open_scada()
            wait_until(lambda: shown_and_active(self.x, self.window)
                       and not demands_attention(self.x, self.window), 10,
                       "the window, back in front, to carry no urgency")
            wait_until(lambda: self.item.prop("Status") == "Active", 10,
                       "the tray item's Status to read Active again")


class TwoRunsAndQuit(unittest.TestCase):
    def test_each_run_has_its_own_item_and_quit_ends_it_with_status_0(self):
        with Desktop(notifications=False, server=False) as desk:
            first, second = desk.start_app(), desk.start_app()
            windows = [first.window(), second.window()]
            items = [first.tray_item(), second.tray_item()]
            self.assertNotEqual(windows[0], windows[1])
            keys = [item.bus_name + item.path for item in items]
            self.assertNotEqual(keys[0], keys[1])
            self.assertEqual(sorted(registered_items(desk)), sorted(keys))
            for item in items:
                self.assertEqual(item.labels(), MENU)

            # Quit with the window shown: only that run ends.
            self.assertTrue(desk.x.viewable(windows[0]))
            items[0].click("Quit", wait_reply=False)
            self.assertEqual(first.wait_exit(10), 0)
            wait_until(lambda: registered_items(desk) == [keys[1]], 10,
                       "the watcher to hold only the second run's item")
            self.assertTrue(second.running())
            self.assertTrue(desk.x.viewable(windows[1]))

            # Quit with the window hidden.
            desk.x.close(windows[1])
            wait_until(lambda: hidden(desk.x, windows[1]), 10, "the closed window to hide")
            items[1].click("Quit", wait_reply=False)
            self.assertEqual(second.wait_exit(10), 0)


class TrayHostComesAndGoes(unittest.TestCase):
    def test_without_a_watcher_closing_minimises_until_one_appears(self):
        with Desktop(watcher=False, notifications=False, server=False) as desk:
            x = desk.x
            app = desk.start_app()
            window = app.window()
            wait_until(lambda: shown_and_active(x, window), 10, "the new window to be active")
            for round_ in (1, 2):
                with self.subTest(round=round_):
                    x.close(window)
                    wait_until(lambda: iconic(x, window), 10,
                               "the closed window to be minimised (no tray to come back by)")
                    self.assertTrue(app.running())
                    x.activate(window)
                    wait_until(lambda: shown_and_active(x, window), 10,
                               "the minimised window to come back when activated")

            desk.watcher = Service(desk, "watcher").start()
            item = app.tray_item()
            wait_for_host_check(desk.watcher, item)
            x.close(window)
            wait_until(lambda: hidden(x, window), 10,
                       "the closed window to hide now that there is a tray")
            item.click("Open SCADA")
            wait_until(lambda: shown_and_active(x, window), 10, "Open SCADA to bring it back")

    def test_item_registers_again_with_a_restarted_watcher(self):
        with Desktop(notifications=False, server=False) as desk:
            x = desk.x
            app = desk.start_app()
            window = app.window()
            first = app.tray_item()
            mark = len(desk.watcher.records())
            desk.watcher.stop()
            desk.watcher.start()
            item = app.tray_item(after=mark)
            self.assertIn(item.bus_name + item.path, registered_items(desk))
            self.assertEqual(item.bus_name, first.bus_name)
            self.assertEqual(item.labels(), MENU)

            wait_for_host_check(desk.watcher, item)
            x.close(window)
            wait_until(lambda: hidden(x, window), 10, "the closed window to hide")
            item.click("Open SCADA")
            wait_until(lambda: shown_and_active(x, window), 10, "Open SCADA to bring it back")
            self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
