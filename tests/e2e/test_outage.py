"""The operator is never stranded: when the SCADA server cannot be reached the
window shows the program's own outage page and finds its way back by itself;
a page already shown rides out its server's restart; the reload keys; the
sign-in kept across a restart of the program.

The outage page is told from the server's pages by its colours (a screenshot of
the window): its background and header are the demo page's dark teal, the test
pages are white. What it says for each cause is checked in tests/js; which cause
a failure is, in the unit tests.
"""

import os
import socket
import threading
import time
import unittest

from harness import Desktop, required_env
from procs import wait_until
from scada_server import page_html

BASE = required_env("TESSMAREN_TEST_URL")
BACKGROUND = (0x0D, 0x2B, 0x33)
HEADER = (0x12, 0x41, 0x4C)
BUTTON = (0xF2, 0xA9, 0x3B)


def pixel(shot, x, y):
    width, _, data = shot
    at = (y * width + x) * 3
    return tuple(data[at:at + 3])


def outage_shown(desk, window):
    shot = desk.x.screenshot(window)
    if shot is None:
        return False
    width, height, _ = shot
    return (pixel(shot, width - 40, height - 40) == BACKGROUND
            and pixel(shot, width - 40, 12) == HEADER)


def button_centre(desk, window):
    """Where the page's orange button is, or None."""
    shot = desk.x.screenshot(window)
    if shot is None:
        return None
    width, height, data = shot
    colour = bytes(BUTTON)
    xs, ys = [], []
    for y in range(0, height, 2):
        row = data[y * width * 3:(y + 1) * width * 3]
        at = row.find(colour)
        while at != -1:
            if at % 3 == 0:
                xs.append(at // 3)
                ys.append(y)
            at = row.find(colour, at + 1)
    if len(xs) < 50:
        return None
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def wait_for_outage(test, desk, window, timeout=15):
    wait_until(lambda: outage_shown(desk, window), timeout, "the outage page")


def document_gets(server, path="/", after=0):
    """The times of the GET requests for a document path."""
    return [headers["x-time"] for method, p, headers in server.requests()[after:]
            if method == "GET" and p == path]


class SilentServer:
    """Takes connections on the test server's address and never answers."""

    def __init__(self, base_url):
        host, port = base_url.split("//")[1].rstrip("/").split(":")
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, int(port)))
        self.sock.listen(16)
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.sock.accept()[0])
            except OSError:
                return

    def close(self):
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        self.thread.join(5)
        for conn in self.held:
            conn.close()


class FindsItsWayBack(unittest.TestCase):
    """(server at start, what changes, what the window shows and when)."""

    def test_server_down_or_failing_at_start_then_back(self):
        def refuse(server):
            server.stop()

        def answer_503(server):
            server.set_response("/", 503, [("Content-Type", "text/html")],
                               b"<p>The server's own 503 page</p>")

        cases = [
            # name, setup, change, attempts checked by the server
            ("down at start, up 10 s later", refuse, lambda s: s.start(), False),
            ("503 at start, 200 10 s later", answer_503, lambda s: s.clear_response("/"), True),
        ]
        for name, setup, change, counted in cases:
            with self.subTest(name), Desktop(notifications=False) as desk:
                server = desk.server
                setup(server)
                window = desk.start_app().window()
                wait_for_outage(self, desk, window)
                # From the first attempt where the server saw it, else from the page shown.
                first = document_gets(server)[:1] or [time.monotonic()]
                # The outage page stays while the server stays away.
                time.sleep(max(0.0, first[0] + 10 - time.monotonic()))
                self.assertTrue(outage_shown(desk, window), "the outage page is still up")
                if counted:
                    attempts = document_gets(server)
                    gaps = [round(b - a, 1) for a, b in zip(attempts, attempts[1:])]
                    # The first load and attempts 2 s and 4 s later (the next is 8 s on).
                    self.assertEqual(len(attempts), 3, f"attempt gaps {gaps}")
                    for gap, delay in zip(gaps, (2, 4)):
                        self.assertGreaterEqual(gap, delay - 0.2, gaps)
                        self.assertLess(gap, delay + 1.5, gaps)
                up = time.monotonic()
                change(server)
                load = server.wait_for_load(timeout=20, path="/")
                # Within the wait in force when it came back (8 s), with no input.
                self.assertLess(time.monotonic() - up, 8 + 2.5)
                self.assertEqual(load["href"], BASE)
                self.assertEqual(load["ipc"], "function")
                self.assertEqual(load["historyLength"], 1,
                                 "neither the redirect nor the outage page is in the history")
                wait_until(lambda: not outage_shown(desk, window), 5, "the server's page shown")
                # Going back: nothing before the server's page.
                mark = server.report_count()
                server.eval("history.back(); null", page=load["page"])
                self.assertTrue(server.no_report_within(
                    lambda r: r.get("type") in ("pagehide", "load"), 2, after=mark))
                self.assertFalse(outage_shown(desk, window))

    def test_a_server_that_never_answers(self):
        with Desktop(notifications=False) as desk:
            desk.server.stop()
            silent = SilentServer(BASE)
            try:
                start = time.monotonic()
                window = desk.start_app().window()
                wait_for_outage(self, desk, window, timeout=45)
                waited = time.monotonic() - start
                self.assertGreater(waited, 25, "the load was given its time")
            finally:
                silent.close()
            desk.server.start()
            load = desk.server.wait_for_load(timeout=10, path="/")
            self.assertEqual(load["historyLength"], 1)

    def test_try_again_now_by_a_click(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            server.set_response("/", 503, [("Content-Type", "text/html")], b"down")
            window = desk.start_app().window()
            # Four attempts (0, 2, 6, 14 s): the next one would come 16 s later.
            wait_until(lambda: len(document_gets(server)) >= 4, 30, "four attempts")
            fourth = document_gets(server)[3]
            wait_for_outage(self, desk, window)
            server.clear_response("/")
            centre = wait_until(lambda: button_centre(desk, window), 10, "the button")
            desk.x.click(window, *centre)
            load = server.wait_for_load(timeout=10, path="/")
            self.assertLess(time.monotonic() - fourth, 10,
                            "the click tried again long before the next attempt was due")
            self.assertEqual(load["historyLength"], 1)


class AShownPage(unittest.TestCase):
    def test_keeps_running_when_its_server_restarts(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            window = desk.start_app().window()
            load = server.wait_for_load(path="/")
            mark = server.report_count()
            server.stop()
            # The page's own requests fail (its poll loop retries); the window stays.
            deadline = time.monotonic() + 6
            while time.monotonic() < deadline:
                self.assertFalse(outage_shown(desk, window), "the page was taken away")
                time.sleep(0.5)
            server.start()
            # The same page, reconnected by its own means.
            reply = server.eval("location.pathname", page=load["page"], timeout=20)
            self.assertEqual(reply["value"], "/")
            self.assertEqual(server.reports(lambda r: r.get("type") == "load")[-1]["page"],
                             load["page"])
            self.assertEqual([r for r in server.reports()[mark:] if r.get("type") == "load"], [])

    def test_a_link_that_fails_comes_back_without_the_outage_page_in_the_history(self):
        """The attempt goes to the page the window showed, not to the address that
        failed (a frame or a redirect may have chosen it)."""
        with Desktop(notifications=False) as desk:
            server = desk.server
            window = desk.start_app().window()
            first = server.wait_for_load(path="/")
            server.eval("setTimeout(() => { location.href = '/second'; }, 1500); null",
                        page=first["page"])
            server.stop()
            wait_for_outage(self, desk, window)
            mark = server.report_count()
            server.start()
            again = server.wait_for_load(path="/", timeout=20, after=mark)
            self.assertEqual(again["historyLength"], 2, "the first page and this one")
            self.assertNotIn("/second", [r[1] for r in server.requests()], "never tried")
            # Back to the first page, then nothing further back.
            mark = server.report_count()
            server.eval("history.back(); null", page=again["page"])
            back = server.wait_for_report(
                lambda r: r.get("path") == "/" and r.get("type") in ("load", "pageshow"),
                after=mark)
            self.assertFalse(outage_shown(desk, window))
            mark = server.report_count()
            server.eval("history.back(); null", page=back["page"])
            self.assertTrue(server.no_report_within(
                lambda r: r.get("type") in ("pagehide", "load"), 2, after=mark))
            # And forward again: the server's page, not the outage page.
            mark = server.report_count()
            server.eval("history.forward(); null", page=back["page"])
            server.wait_for_report(
                lambda r: r.get("path") == "/" and r.get("type") in ("load", "pageshow"),
                after=mark)
            self.assertFalse(outage_shown(desk, window))


class ReloadKeys(unittest.TestCase):
    def test_f5_and_ctrl_r_reload_unless_the_page_takes_the_key(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            window = desk.start_app().window()
            load = server.wait_for_load(path="/")
            desk.x.activate(window)
            wait_until(lambda: desk.x.active_window() == window, 5, "the window to be active")
            for keys in ("F5", "ctrl+r"):
                with self.subTest(keys):
                    gets = len(document_gets(server))
                    mark = server.report_count()
                    desk.x.key(keys)
                    load = server.wait_for_load(path="/", after=mark, timeout=10)
                    self.assertEqual(len(document_gets(server)), gets + 1,
                                     "the server saw the page loaded again")
                    self.assertEqual(load["historyLength"], 1)
            server.eval("window.kept = 0; addEventListener('keydown', (e) => {"
                        " if (e.key === 'F5') { e.preventDefault(); window.kept += 1; } }); null",
                        page=load["page"])
            mark = server.report_count()
            desk.x.key("F5")
            wait_until(lambda: server.eval("window.kept", page=load["page"])["value"] == 1, 5,
                       "the page's own F5 handler")
            self.assertTrue(server.no_report_within(
                lambda r: r.get("type") in ("pagehide", "load"), 2, after=mark))

    def test_a_held_key_reloads_once(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            window = desk.start_app().window()
            server.wait_for_load(path="/")
            desk.x.activate(window)
            wait_until(lambda: desk.x.active_window() == window, 5, "the window to be active")
            for key, modifier in (("F5", None), ("r", "ctrl")):
                with self.subTest(key=key, modifier=modifier):
                    gets = len(document_gets(server))
                    mark = server.report_count()
                    desk.x.hold_key(key, 8, modifier)
                    server.wait_for_load(path="/", after=mark, timeout=10)
                    # Eight repeats at the keyboard's pace would have reloaded eight times more.
                    self.assertTrue(server.no_report_within(
                        lambda r: r.get("type") == "load", 2,
                        after=server.report_count()))
                    self.assertEqual(len(document_gets(server)), gets + 1, "one reload")
            # The next press, after the release, reloads again.
            gets = len(document_gets(server))
            mark = server.report_count()
            desk.x.key("F5")
            server.wait_for_load(path="/", after=mark, timeout=10)
            self.assertEqual(len(document_gets(server)), gets + 1)

    def test_on_the_outage_page_f5_and_ctrl_r_try_the_server_again_at_once(self):
        for keys in ("F5", "ctrl+r"):
            with self.subTest(keys), Desktop(notifications=False) as desk:
                server = desk.server
                server.set_response("/", 503, [("Content-Type", "text/html")], b"down")
                window = desk.start_app().window()
                # Three attempts (0, 2, 6 s): the next would come 8 s after the third.
                wait_until(lambda: len(document_gets(server)) >= 3, 20, "three attempts")
                third = document_gets(server)[2]
                wait_for_outage(self, desk, window)
                desk.x.activate(window)
                wait_until(lambda: desk.x.active_window() == window, 5, "the window to be active")
                server.clear_response("/")
                desk.x.key(keys)
                load = server.wait_for_load(path="/", timeout=10)
                self.assertLess(time.monotonic() - third, 6,
                                "the key tried again before the next attempt was due")
                self.assertEqual(load["historyLength"], 1)


INDEXED_DB = """new Promise((done, fail) => {{
  const open = indexedDB.open('plant', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('kv');
  open.onerror = () => fail(String(open.error));
  open.onsuccess = () => {{
    const tx = open.result.transaction('kv', '{mode}');
    const request = {action};
    tx.oncomplete = () => {{ open.result.close(); done(request.result === undefined ? null : request.result); }};
    tx.onerror = () => fail(String(tx.error));
  }};
}})"""


class SignInSurvivesARestart(unittest.TestCase):
    def test_cookies_local_storage_and_indexed_db_are_kept(self):
        with Desktop(notifications=False) as desk:
            server = desk.server
            server.set_response("/", 200, [("Content-Type", "text/html; charset=utf-8"),
                                           ("Set-Cookie", "plant_session=s3cr3t; Max-Age=86400; "
                                                          "Path=/; HttpOnly")],
                                page_html().encode())
            first = desk.start_app()
            first.window()
            load = server.wait_for_load(path="/")
            server.eval("localStorage.setItem('unit', 'T-12'); null", page=load["page"])
            written = server.eval(INDEXED_DB.format(
                mode="readwrite", action="tx.objectStore('kv').put('P-301 running', 'pump')"),
                page=load["page"])
            self.assertEqual(written["outcome"], "ok", written)
            first.tray_item().click("Quit", wait_reply=False)
            self.assertEqual(first.wait_exit(10), 0)

            server.clear_response("/")  # the cookie is not set again
            mark, reports = len(server.requests()), server.report_count()
            second = desk.start_app()
            second.window()
            load = server.wait_for_load(path="/", after=reports)
            documents = [h for m, p, h in server.requests()[mark:] if m == "GET" and p == "/"]
            self.assertIn("plant_session=s3cr3t", documents[0].get("Cookie", ""))
            self.assertEqual(server.eval("localStorage.getItem('unit')",
                                         page=load["page"])["value"], "T-12")
            read = server.eval(INDEXED_DB.format(
                mode="readonly", action="tx.objectStore('kv').get('pump')"), page=load["page"])
            self.assertEqual(read["value"], "P-301 running")
            store = os.path.join(desk.dir, "data", "com.tessmaren.runtime", "cookies.sqlite")
            self.assertTrue(os.path.exists(store), "the cookie store is in the data folder")


if __name__ == "__main__":
    unittest.main()
