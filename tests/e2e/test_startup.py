"""Start-up of the program as a desktop user meets it: the main window, the first
page, arguments that change nothing, and the fatal start-up failures."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, plain_program_path, program_path, required_env  # noqa: E402
from limit_probes import THREAD_FAILURE, AddressSpaceProbe, ThreadCountProbe  # noqa: E402
from procs import wait_until  # noqa: E402
from scada_server import page_html  # noqa: E402

TITLE = "Tessmaren"
SIZE = (1280, 800)
MIN_SIZE = (900, 600)


def nonempty_lines(text):
    return [line for line in text.splitlines() if line.strip()]


class MainWindowAtStart(unittest.TestCase):
    """One start of the program, looked at from the desktop and from the test server."""

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(notifications=False)
        cls.desk.__enter__()
        cls.addClassCleanup(cls.desk.__exit__, None, None, None)
        cls.x = cls.desk.x
        cls.app = cls.desk.start_app()
        cls.window = cls.app.window()
        cls.load = cls.desk.server.wait_for_load()
        # Read before any test acts on the window.
        cls.initial_size = cls.x.size(cls.window)
        try:
            cls.initial_active = wait_until(
                lambda: cls.x.active_window() == cls.window and cls.window, 5,
                "the window manager to give the new window the focus")
        except AssertionError:
            cls.initial_active = cls.x.active_window()

    def test_window_title_size_and_limits(self):
        self.assertEqual(self.x.title(self.window), TITLE)
        self.assertEqual(self.initial_size, SIZE, "client size when created")
        self.assertEqual(self.x.min_size(self.window), MIN_SIZE, "WM_NORMAL_HINTS minimum")
        self.assertIsNone(self.x.max_size(self.window), "the window has no maximum size")

    def test_window_is_visible_focused_and_an_ordinary_framed_window(self):
        self.assertTrue(self.x.viewable(self.window))
        self.assertEqual(self.initial_active, self.window, "the new window has the focus")
        state = self.x.net_wm_state(self.window)
        for unwanted in ("HIDDEN", "ABOVE", "BELOW", "FULLSCREEN", "SKIP_TASKBAR",
                         "MAXIMIZED_HORZ", "MAXIMIZED_VERT", "DEMANDS_ATTENTION"):
            self.assertNotIn(unwanted, state)
        actions = self.x.allowed_actions(self.window)
        for wanted in ("RESIZE", "MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "CLOSE"):
            self.assertIn(wanted, actions)
        extents = self.x.frame_extents(self.window)
        self.assertEqual(len(extents), 4, "the window manager frames the window")
        self.assertGreater(extents[2], 0, "the frame has a title bar above the window")
        self.assertFalse(self.x.urgent(self.window))

    def test_user_cannot_shrink_the_window_below_its_minimum(self):
        try:
            for asked, expected in (((500, 300), MIN_SIZE),
                                    ((850, 700), (MIN_SIZE[0], 700)),
                                    ((1600, 1000), (1600, 1000))):
                with self.subTest(asked=asked):
                    before = self.x.size(self.window)
                    self.x.resize(self.window, *asked)
                    size = wait_until(lambda: (s := self.x.size(self.window)) != before and s,
                                      10, f"the window to take a new size after {asked}")
                    self.assertEqual(size, expected)
        finally:
            self.x.resize(self.window, *SIZE)

    def test_redirect_page_leads_to_the_server_start_page(self):
        base_url = required_env("TESSMAREN_TEST_URL")
        self.assertEqual(self.load["href"], base_url)
        self.assertEqual(self.load["title"], "SCADA test page")
        self.assertEqual(self.load["historyLength"], 1,
                         "the redirect replaces itself: it leaves no history entry")
        documents = [path for method, path, _ in self.desk.server.requests()
                     if method == "GET" and path not in ("/command", "/favicon.ico")]
        self.assertEqual(documents, ["/"], "the server page was requested once, at the base URL")

    def test_server_page_gets_the_command_bridge(self):
        self.assertEqual(self.load["ipc"], "function")

    def test_keys_typed_into_the_new_window_reach_the_page(self):
        server = self.desk.server
        self.assertEqual(self.load["visibility"], "visible")
        server.eval("window.typed = ''; "
                    "addEventListener('keydown', (e) => { window.typed += e.key; }); null",
                    page=self.load["page"])
        self.x.activate(self.window)
        wait_until(lambda: self.x.active_window() == self.window, 5, "the window to be active")
        self.x.type_text("ok")
        typed = wait_until(
            lambda: (v := server.eval("window.typed", page=self.load["page"])["value"]) == "ok"
            and v, 5, "the typed keys to reach the page")
        self.assertEqual(typed, "ok", "without a click, the page has the keyboard")


class RedirectPageWhileTheServerAnswers(unittest.TestCase):
    """A server slow to answer: the redirect page's text is on screen, from soon after the
    window opens, until the server's page replaces it. Screenshots every 0.25 s."""

    SERVER_PAGE = (0xCC, 0x00, 0x00)  # the server's page, one colour over the whole window

    def test_the_redirect_text_shows_until_the_server_page_comes(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            server.hold("/", 4)
            server.set_page("/", page_html(
                body="<div style='background:#c00;position:fixed;inset:0'></div>"))
            window = desk.start_app().window()
            shots = []  # (seconds since the window, text pixels, server page pixels)
            start = time.monotonic()
            while time.monotonic() - start < 8:
                shot = desk.x.screenshot(window)
                if shot is not None:
                    _, _, data = shot
                    pixels = [data[i:i + 3] for i in range(0, len(data), 3)]
                    text = sum(1 for p in pixels if max(p) < 100)
                    page = sum(1 for p in pixels if tuple(p) == self.SERVER_PAGE)
                    shots.append((time.monotonic() - start, text, page))
                    if page > len(pixels) // 2:
                        break
                time.sleep(0.25)
            server_at = next((t for t, _, page in shots if page), None)
            self.assertIsNotNone(server_at, f"the server's page never came: {shots}")
            self.assertGreater(server_at, 3.5, "the server held its page for 4 s")
            texts = [t for t, text, page in shots if text > 50 and not page]
            self.assertTrue(texts, f"the redirect page's text was never shown: {shots}")
            self.assertLess(texts[0], 1.5, f"the text came late: {shots}")
            # From then on until the server's page: the text, in every screenshot.
            between = [(t, text) for t, text, page in shots if texts[0] <= t < server_at]
            self.assertTrue(all(text > 50 for _, text in between), shots)
            load = server.wait_for_load(path="/")
            self.assertEqual(load["historyLength"], 1)


class HistoryAfterRedirect(unittest.TestCase):
    def test_going_back_never_returns_to_the_redirect_page(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            desk.start_app().window()
            first = server.wait_for_load(path="/")
            self.assertEqual(first["historyLength"], 1)

            # Going back works in this window: from a second server page back to "/".
            mark = server.report_count()
            server.eval("location.href = '/second'; null", page=first["page"])
            second = server.wait_for_load(path="/second", after=mark)
            self.assertEqual(second["historyLength"], 2)
            mark = server.report_count()
            server.eval("history.back(); null", page=second["page"])
            back = server.wait_for_report(
                lambda r: r.get("path") == "/" and r.get("type") in ("load", "pageshow"),
                after=mark)

            # One more step back: there is nothing before "/", so the page stays.
            gets = len(server.requests())
            mark = server.report_count()
            server.eval("history.back(); null", page=back["page"])
            self.assertTrue(
                server.no_report_within(
                    lambda r: r.get("type") in ("pagehide", "load", "pageshow"), 2.0,
                    after=mark),
                "the first server page was left when going back from it: "
                f"{server.reports()[mark:]}")
            still = server.eval("location.href", page=back["page"], timeout=5)
            self.assertEqual(still["value"], first["href"])
            new_documents = [p for m, p, _ in server.requests()[gets:]
                             if m == "GET" and p != "/command"]
            self.assertEqual(new_documents, [])


class ArgumentsAreIgnored(unittest.TestCase):
    # Options that GTK, GLib or GApplication would act on if they ever saw the
    # arguments, and things that look like addresses or files.
    JUNK = ["--help", "--version", "--display=:99", "--class=junk-class", "--name=junk-name",
            "--g-fatal-warnings", "--gtk-module=junk", "https://example.invalid/",
            "index.html", "-", "--", "é ü"]

    def test_arguments_change_nothing(self):
        with Desktop(notifications=False) as desk:
            app = desk.start_app(args=self.JUNK)
            window = app.window()
            load = desk.server.wait_for_load()
            self.assertEqual(desk.x.title(window), TITLE)
            self.assertEqual(desk.x.size(window), SIZE)
            self.assertEqual(desk.x.min_size(window), MIN_SIZE)
            self.assertNotIn("junk-class", desk.x.wm_class(window))
            self.assertNotIn("junk-name", desk.x.wm_class(window))
            self.assertEqual(load["href"], required_env("TESSMAREN_TEST_URL"))
            self.assertEqual(load["historyLength"], 1)
            self.assertTrue(app.running())


class FatalStartupFailures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop(watcher=False, notifications=False, server=False)
        cls.desk.__enter__()
        cls.addClassCleanup(cls.desk.__exit__, None, None, None)

    def test_no_display_ends_with_status_101_and_one_line(self):
        cases = [
            ("DISPLAY unset", {}, ("DISPLAY", "GDK_BACKEND")),
            ("dead display", {"DISPLAY": unused_display()}, ()),
        ]
        for name, env, unset in cases:
            with self.subTest(name):
                app = self.desk.start_app(env=env, unset=unset)
                status = app.wait_exit(20)
                lines = nonempty_lines(app.stderr())
                self.assertEqual(status, 101, f"stderr: {app.stderr()!r}")
                self.assertEqual(len(lines), 1, f"stderr: {app.stderr()!r}")

    def test_settings_thread_that_cannot_be_started(self):
        """Limits under which the program has loaded but its settings thread cannot be
        created: it ends with 101 and one line that says why, before any window."""
        cases = [
            ("too many threads", lambda: ThreadCountProbe(self.desk, program_path())),
            # An address-space limit cannot work with AddressSanitizer's shadow memory.
            ("too little address space",
             lambda: AddressSpaceProbe(self.desk, plain_program_path())),
        ]
        for name, make_probe in cases:
            with self.subTest(name):
                probe = make_probe()
                outcome = probe.find_thread_failure()
                self.assertIsNotNone(
                    outcome, "no limit made the program report that the settings thread "
                    f"failed; last probes (limit, outcome, status, end of stderr) of "
                    f"{len(probe.log)}: {probe.log[-10:]}")
                status, stderr = outcome
                lines = nonempty_lines(stderr)
                self.assertEqual(status, 101)
                self.assertEqual(len(lines), 1, f"stderr: {stderr!r}")
                self.assertTrue(lines[0].startswith(THREAD_FAILURE), f"stderr: {stderr!r}")
                self.assertTrue(lines[0][len(THREAD_FAILURE):].strip(),
                                "the system's error description follows the colon")


def unused_display():
    """A display name with no X server behind it."""
    for number in range(150, 400):
        if not (os.path.exists(f"/tmp/.X11-unix/X{number}")
                or os.path.exists(f"/tmp/.X{number}-lock")):
            return f":{number}"
    raise RuntimeError("no unused display number")


if __name__ == "__main__":
    unittest.main()
