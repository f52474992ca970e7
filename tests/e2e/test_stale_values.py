"""The operator sees when values stop coming: while a page of the SCADA server is
shown, the program asks the server every 5 s (a HEAD of the start address) and,
once it has not answered for 10 s, puts a bar of its own across the top of the
window, outside the page, saying since when; the tray item's title says the
same. The page keeps running under it, and the bar goes with the next answer.

The bar is told by its colour (a screenshot of the window): amber across the
top; the test pages are white. Its words are read from the tray item's title.
The outage page's pace is checked here too: back within about 10 s of the
server however long the outage.

These cases run on X11 (Xvfb and openbox); the bar's coming and going, and no bar
for a blip, run on sway too (a native Wayland client; grim gives the pixels).
"""

import re
import time
import unittest

from harness import Desktop, WaylandDesktop, required_env
from procs import wait_until
from test_outage import BACKGROUND, HEADER, SilentServer, document_gets, outage_shown, \
    wait_for_outage

BASE = required_env("TESSMAREN_TEST_URL")
BAR = (0xFF, 0xB3, 0x00)
SILENT = re.compile(r"No answer from the SCADA server since (\d\d):(\d\d):(\d\d) "
                    "\u2014 the values shown may be out of date")
NOT_BACK = re.compile(r"The SCADA server answers again, but the page has loaded nothing since "
                      r"\d\d:\d\d:\d\d — the values shown may be out of date; reload it "
                      r"\(F5\)")
HUNG = re.compile(r"The SCADA page has not responded since \d\d:\d\d:\d\d — the values "
                  "shown may be out of date")
GRACE, INTERVAL = 10, 5


def pixel(shot, x, y):
    width, _, data = shot
    at = (y * width + x) * 3
    return tuple(data[at:at + 3])


class X11View:
    """The program's window on X11: its pixels (import) and whether it shows the
    outage page."""

    def __init__(self, desk, app):
        self.desk, self.window = desk, app.window()

    def screenshot(self):
        return self.desk.x.screenshot(self.window)

    def outage_shown(self):
        return outage_shown(self.desk, self.window)


class SwayView(X11View):
    """The program's window on sway: its pixels through grim."""

    def __init__(self, desk, app):
        app.window()
        self.desk, self.pid = desk, app.pid

    def screenshot(self):
        return self.desk.wl.screenshot(self.pid)

    def outage_shown(self):
        shot = self.screenshot()
        if shot is None:
            return False
        width, height, _ = shot
        return (pixel(shot, width - 40, height - 40) == BACKGROUND
                and pixel(shot, width - 40, 12) == HEADER)


def bar_height(desk, window):
    """How many rows the amber bar takes across the top of the window (0: none), read
    at its ends, where no text is. `window`: an X11 window id, or a view above."""
    shot = window.screenshot() if isinstance(window, X11View) else desk.x.screenshot(window)
    if shot is None:
        return 0
    width, height, _ = shot
    rows = 0
    while rows < height and all(pixel(shot, x, rows) == BAR
                                for x in (1, 3, width - 2)):
        rows += 1
    return rows


def reload_button(shot, bar_rows):
    """The centre of the bar's button: the rightmost run of columns not all amber."""
    width = shot[0]
    rows = range(2, bar_rows - 2)
    marked = [x for x in range(width - 3, width // 2, -1)
              if any(pixel(shot, x, y) != BAR for y in rows)]
    if not marked:
        raise AssertionError("no button in the bar")
    run = [marked[0]]
    for x in marked[1:]:
        if run[-1] - x > 3:
            break
        run.append(x)
    ys = [y for y in rows if pixel(shot, run[len(run) // 2], y) != BAR]
    return (run[0] + run[-1]) // 2, (ys[0] + ys[-1]) // 2


def heads(server, after=0):
    """When the program asked the server whether it answers."""
    return [h["x-time"] for m, p, h in server.requests()[after:] if m == "HEAD"]


def seconds_of_day(hms):
    h, m, s = (int(x) for x in hms)
    return h * 3600 + m * 60 + s


def local_seconds_of_day(at):
    t = time.localtime(at)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def refused(desk):
    """The server stops: connections are refused. Returns how it comes back."""
    desk.server.stop()
    return desk.server.start


def held(desk):
    """The server takes connections and never answers. Returns how it comes back."""
    desk.server.stop()
    silent = SilentServer(BASE)

    def back():
        silent.close()
        desk.server.start()
    return back


SILENCES = (("connections refused", refused), ("connections held without answers", held))


def check_silence_and_answer(test, desk, view_of, silence):
    """The bar within the grace and one interval of the last answer, saying when that
    was; the page kept running under it; gone within an interval of the server's
    answer."""
    server = desk.server
    app = desk.start_app()
    view = view_of(desk, app)
    tray = app.tray_item()
    load = server.wait_for_load(path="/")
    server.eval("window.ticks = 0; setInterval(() => { window.ticks += 1; }, 100);"
                " null", page=load["page"])
    # The watch is on: the program asked, and the server answered.
    wait_until(lambda: heads(server), 2 * INTERVAL, "the first question")
    test.assertEqual(bar_height(desk, view), 0)
    last_answer = heads(server)[-1]
    stopped, stopped_wall = time.monotonic(), time.time()
    back = silence(desk)
    wait_until(lambda: bar_height(desk, view) > 0, GRACE + INTERVAL + 5, "the bar")
    # Within the grace and one interval, counted from the last answer.
    test.assertLess(time.monotonic() - last_answer, GRACE + INTERVAL + 1.5)
    test.assertGreater(time.monotonic() - stopped, GRACE - INTERVAL - 0.5)
    title = wait_until(lambda: SILENT.fullmatch(str(tray.prop("Title"))), 5,
                       "the tray item's title")
    since = seconds_of_day(title.groups())
    # The time of the last answer, on the PC's clock.
    expected = local_seconds_of_day(stopped_wall - (stopped - last_answer))
    test.assertLessEqual(abs(since - expected) % 86400, 1, title.group(0))
    test.assertFalse(view.outage_shown(), "the page stays")
    time.sleep(3)
    test.assertGreater(bar_height(desk, view), 0, "the bar stays while silent")

    mark, reports = len(server.requests()), server.report_count()
    back_at = time.monotonic()
    back()
    wait_until(lambda: bar_height(desk, view) == 0, INTERVAL + 3, "the bar gone")
    test.assertLess(time.monotonic() - back_at, INTERVAL + 2)
    wait_until(lambda: not SILENT.fullmatch(str(tray.prop("Title"))), 5,
               "the tray item's usual title")
    # The page ran on all the while, its timers too, and was not loaded again.
    ran = server.eval("window.ticks", page=load["page"], timeout=20)["value"]
    elapsed = time.monotonic() - stopped
    test.assertGreater(ran, 0.6 * 10 * elapsed, f"{ran} ticks in {elapsed:.1f} s")
    test.assertEqual([r for r in server.reports()[reports:] if r.get("type") == "load"], [])
    test.assertEqual(document_gets(server, after=mark), [])


def check_no_bar_for_a_blip(test, desk, view_of):
    server = desk.server
    view = view_of(desk, desk.start_app())
    server.wait_for_load(path="/")
    wait_until(lambda: heads(server), 2 * INTERVAL, "the first question")
    server.stop()
    time.sleep(4)
    server.start()
    deadline = time.monotonic() + GRACE + INTERVAL
    while time.monotonic() < deadline:
        test.assertEqual(bar_height(desk, view), 0, "a bar for a short blip")
        time.sleep(0.5)


class TheBar(unittest.TestCase):
    def test_a_silent_server_puts_the_bar_up_and_its_answer_takes_it_down(self):
        for name, silence in SILENCES:
            with self.subTest(name), Desktop(notifications=False) as desk:
                check_silence_and_answer(self, desk, X11View, silence)

    def test_a_blip_shorter_than_the_grace_puts_up_no_bar(self):
        with Desktop(notifications=False) as desk:
            check_no_bar_for_a_blip(self, desk, X11View)

    def test_the_page_cannot_cover_or_remove_the_bar(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            window = desk.start_app().window()
            load = server.wait_for_load(path="/")
            # The page and a frame of it fill all they can with red, above everything.
            server.eval("""(() => {
              const cover = document.createElement('div');
              cover.style.cssText = 'position:fixed;left:0;top:-200px;width:100vw;'
                + 'height:calc(100vh + 400px);background:#f00;z-index:2147483647';
              const frame = document.createElement('iframe');
              frame.srcdoc = '<body style=\"margin:0;background:#f00\"></body>';
              frame.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;'
                + 'border:0;z-index:2147483647';
              document.body.append(cover, frame);
              window.heights = [innerHeight];
              setInterval(() => { window.heights.push(innerHeight); window.scrollTo(0, 0); },
                          250);
              return null; })()""", page=load["page"])
            first = wait_until(lambda: heads(server), 2 * INTERVAL, "the first question")
            shot = desk.x.screenshot(window)
            self.assertEqual(pixel(shot, shot[0] // 2, 1), (0xFF, 0, 0), "the page's red on top")
            server.stop()
            height = wait_until(lambda: bar_height(desk, window), GRACE + INTERVAL + 5, "the bar")
            self.assertGreater(height, 15)
            shot = desk.x.screenshot(window)
            width = shot[0]
            # The page's red starts right below the bar and fills the rest.
            self.assertEqual(pixel(shot, width // 2, height + 2), (0xFF, 0, 0))
            self.assertEqual(pixel(shot, width // 2, shot[1] - 3), (0xFF, 0, 0))
            server.start()
            wait_until(lambda: bar_height(desk, window) == 0, INTERVAL + 3, "the bar gone")
            heights = server.eval("window.heights.concat([innerHeight])", page=load["page"],
                                  timeout=20)["value"]
            # The page's viewport lost the bar's height while it was up, and got it back.
            self.assertEqual(heights[0], heights[-1])
            self.assertIn(heights[0] - height, heights)
            self.assertTrue(first)

    def test_the_questions_cost_the_server_twelve_requests_a_minute(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            desk.start_app().window()
            server.wait_for_load(path="/")
            first = wait_until(lambda: heads(server), 2 * INTERVAL, "the first question")[0]
            time.sleep(30)
            asked = [t for t in heads(server) if t >= first]
            seen = [(m, p, h) for m, p, h in server.requests() if m == "HEAD"]
            per_minute = (len(asked) - 1) * 60 / (asked[-1] - asked[0])
            print(f"\nquestions to the server: {per_minute:.1f} a minute")
            self.assertGreaterEqual(len(asked), 6)
            self.assertLessEqual(len(asked), 8)
            self.assertAlmostEqual(per_minute, 12, delta=1.5)
            for _, path, headers in seen:
                self.assertEqual(path, "/")
                self.assertNotIn("Cookie", headers)
                self.assertNotIn("Authorization", headers)

    def test_nothing_is_asked_while_the_outage_page_is_up(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            server.set_response("/", 503, [("Content-Type", "text/html")], b"down")
            window = desk.start_app().window()
            wait_for_outage(self, desk, window)
            time.sleep(2 * INTERVAL + 1)
            self.assertEqual(heads(server), [])
            self.assertEqual(bar_height(desk, window), 0)


class APageThatDoesNotComeBack(unittest.TestCase):
    def test_is_offered_a_reload_that_brings_it_back(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            # A page that asks its server for nothing once it is loaded.
            server.set_response("/", 200, [("Content-Type", "text/html; charset=utf-8")],
                                b"<!doctype html><title>Still</title><p>Values: 42</p>")
            app = desk.start_app()
            window = app.window()
            tray = app.tray_item()
            wait_until(lambda: heads(server), 2 * INTERVAL, "the first question")
            server.stop()
            wait_until(lambda: bar_height(desk, window) > 0, GRACE + INTERVAL + 5, "the bar")
            server.start()
            wait_until(lambda: bar_height(desk, window) == 0, INTERVAL + 3, "the bar gone")
            # Nothing of its own within the wait: the bar is back with a reload.
            title = wait_until(lambda: NOT_BACK.fullmatch(str(tray.prop("Title"))), 20,
                               "the offer of a reload")
            height = wait_until(lambda: bar_height(desk, window), 5, "the bar")
            mark = len(server.requests())
            shot = desk.x.screenshot(window)
            desk.x.click(window, *reload_button(shot, height))
            wait_until(lambda: document_gets(server, after=mark), 10, "the page loaded again")
            wait_until(lambda: bar_height(desk, window) == 0, 5, "the bar gone")
            self.assertTrue(title)


class AHungPage(unittest.TestCase):
    def test_is_said_to_be_stale_until_it_is_restarted(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            app = desk.start_app()
            window = app.window()
            tray = app.tray_item()
            load = server.wait_for_load(path="/")
            reports = server.report_count()
            server.eval("setTimeout(() => { for (;;) {} }, 50), 1", page=load["page"])
            hung = time.monotonic()
            title = wait_until(lambda: HUNG.fullmatch(str(tray.prop("Title"))),
                               2 * INTERVAL + 3, "the bar for a hung page")
            self.assertGreater(bar_height(desk, window), 0)
            # Until the recovery rule restarts the page (30 s of grace): then it goes.
            server.wait_for_report(lambda r: r.get("type") == "load", timeout=60, after=reports)
            self.assertGreater(time.monotonic() - hung, 25)
            wait_until(lambda: bar_height(desk, window) == 0, 5, "the bar gone")
            self.assertTrue(title)


class TheOutagePagesPace(unittest.TestCase):
    def test_back_within_eleven_seconds_of_the_server_after_a_long_outage(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            window = desk.start_app().window()
            server.wait_for_load(path="/")
            time.sleep(20)
            server.stop()
            desk.x.activate(window)
            wait_until(lambda: desk.x.active_window() == window, 5, "the window to be active")
            desk.x.key("F5")
            wait_for_outage(self, desk, window)
            time.sleep(40)
            mark = server.report_count()
            up = time.monotonic()
            server.start()
            server.wait_for_load(path="/", after=mark, timeout=20)
            self.assertLess(time.monotonic() - up, 11)

    def test_a_reload_answered_with_503_starts_the_delays_over(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            window = desk.start_app().window()
            server.wait_for_load(path="/")
            # An earlier outage counted its attempts up.
            server.stop()
            desk.x.activate(window)
            wait_until(lambda: desk.x.active_window() == window, 5, "the window to be active")
            desk.x.key("F5")
            wait_for_outage(self, desk, window)
            time.sleep(15)
            reports = server.report_count()
            server.start()
            server.wait_for_load(path="/", after=reports, timeout=15)
            wait_until(lambda: not outage_shown(desk, window), 5, "the server's page")
            # The page was up; now its reload is answered with a 503.
            server.set_response("/", 503, [("Content-Type", "text/html")], b"down")
            mark = len(server.requests())
            desk.x.activate(window)
            desk.x.key("F5")
            wait_until(lambda: len(document_gets(server, after=mark)) >= 3, 15, "three tries")
            tries = document_gets(server, after=mark)
            gaps = [round(b - a, 1) for a, b in zip(tries, tries[1:])]
            self.assertLess(gaps[0], 3, f"2 s first: {gaps}")
            self.assertLess(gaps[1], 5.5, f"then 4 s: {gaps}")


class OnSway(unittest.TestCase):
    """The same bar for the program as a native Wayland client (sway, headless)."""

    def test_a_silent_server_puts_the_bar_up_and_its_answer_takes_it_down(self):
        for name, silence in SILENCES:
            with self.subTest(name), WaylandDesktop(session="sway",
                                                    notifications=False) as desk:
                check_silence_and_answer(self, desk, SwayView, silence)

    def test_a_blip_shorter_than_the_grace_puts_up_no_bar(self):
        with WaylandDesktop(session="sway", notifications=False) as desk:
            check_no_bar_for_a_blip(self, desk, SwayView)


if __name__ == "__main__":
    unittest.main()
