"""Weeks of uptime: the engine under the window fails or hangs, or the whole program
is frozen for a while, and the SCADA page comes back (or carries on) by itself.

A page that is unresponsive for 30 s of any 35 s of awake time is restarted (the
core probes it every 1.5 s), also when a frame of another origin freezes it with
short pauses in between; a content process over the engine's memory limit (2 GiB)
is ended by the engine and the page reloaded, at the backoff's pace when it keeps
happening, and past a few rounds on the program's own page. The crash reload
itself is tested in test_reliability.py."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, page_html  # noqa: E402
from procs import descendants, engine_processes, resident_kib, wait_until  # noqa: E402
from scada_server import ScadaServer  # noqa: E402
from test_outage import outage_shown  # noqa: E402
from test_stale_values import bar_height  # noqa: E402

GRACE = 30.0  # the grace period for an unresponsive page
PROBE_INTERVAL = 1.5
SERVER_PROBE_INTERVAL = 5.0  # how often the window asks the server
PROMPT = 5.0

# A timer of the page: a request every 250 ms, numbered.
HEARTBEAT = """
window.__beats = 0;
setInterval(() => fetch('/beat?n=' + (++window.__beats), {cache: 'no-store'}).catch(() => {}),
            250);
"""


class EngineRecovery(unittest.TestCase):
    def setUp(self):
        self.desk = Desktop(notifications=False)
        self.desk.__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.server = self.desk.server
        self.server.set_page("/plant/overview", page_html(title="Overview", script=HEARTBEAT))
        # A session and process group of its own, to be stopped as a whole.
        self.app = self.desk.start_app(preexec_fn=os.setsid)
        self.window = self.app.window()
        self.server.wait_for_load(timeout=60)
        mark = self.server.report_count()
        self.server.eval("location.href = '/plant/overview'")
        self.load = self.server.wait_for_load(after=mark, path="/plant/overview", timeout=30)

    def beats_after(self, moment):
        return [headers["x-time"] for method, path, headers in self.server.requests()
                if path == "/beat" and headers["x-time"] > moment]

    def loads_after(self, mark):
        return self.server.reports(lambda r: r.get("type") == "load")[mark:]

    def assert_alive(self):
        self.assertTrue(self.app.running(), self.app.stderr()[-3000:])
        self.assertEqual(self.desk.x.windows_of_pid(self.app.pid), [self.window])
        reply = self.server.invoke("request_attention", timeout=PROMPT)
        self.assertEqual((reply["outcome"], reply["value"]), ("ok", None))

    def test_a_hung_page_is_restarted_after_the_grace_period(self):
        """An endless loop in the page: after the grace period the content process is
        ended and the page the window was on is loaded in a fresh one."""
        old = engine_processes(self.app.pid, b"WebKitWebProcess")
        loads = len(self.server.reports(lambda r: r.get("type") == "load"))
        self.server.eval("setTimeout(() => { for (;;) {} }, 50), 1")
        hung = time.monotonic()
        load = self.server.wait_for_report(
            lambda r: r.get("type") == "load" and r["page"] != self.load["page"],
            timeout=GRACE + PROBE_INTERVAL + 20,
            after=self.server.report_count())
        back = time.monotonic() - hung
        sys.stderr.write(f"\n[engine] hung page back after {back:.1f} s\n")
        # Not before the grace period; within it, a probe interval and the reload.
        self.assertGreater(back, GRACE - 1)
        self.assertLess(back, GRACE + PROBE_INTERVAL + 10)
        self.assertEqual(load["path"], "/plant/overview")
        self.assertEqual(len(self.loads_after(loads)), 1, "one restart")
        self.assertFalse(set(old) & set(engine_processes(self.app.pid, b"WebKitWebProcess")),
                         "the hung process was ended")
        self.assert_alive()

    def test_the_network_process_killed_the_page_requests_go_on(self):
        """The engine starts its network process again by itself."""
        network = engine_processes(self.app.pid, b"WebKitNetworkProcess")
        self.assertTrue(network, "the engine's network process")
        for pid in network:
            os.kill(pid, signal.SIGKILL)
        killed = time.monotonic()
        wait_until(lambda: len(self.beats_after(killed + 0.5)) >= 4, 15,
                   "the page's requests after the network process was killed")
        self.assert_alive()

    def test_the_program_frozen_45_s_carries_on_without_a_restart(self):
        """The program's process group and every engine process it started are stopped
        for 45 s, as a paused machine would be, and continued: the page's timers and
        requests resume at once and nothing is taken for a hung page."""
        family = [self.app.pid, *descendants(self.app.pid)]
        web = engine_processes(self.app.pid, b"WebKitWebProcess")
        loads = len(self.server.reports(lambda r: r.get("type") == "load"))
        os.killpg(self.app.pid, signal.SIGSTOP)
        for pid in family:
            try:
                os.kill(pid, signal.SIGSTOP)
            except ProcessLookupError:
                pass
        time.sleep(45)  # not a wait: the span the program is kept frozen over
        thawed = time.monotonic()
        os.killpg(self.app.pid, signal.SIGCONT)
        for pid in family:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        wait_until(lambda: len(self.beats_after(thawed)) >= 4, 5,
                   "the page's timer requests after the thaw")
        resumed = min(self.beats_after(thawed)) - thawed
        sys.stderr.write(f"\n[engine] timers resumed {resumed:.2f} s after the thaw\n")
        # Past several probe ticks and requests to the server: still the same page in
        # the same process, and no bar saying the server went silent: the time frozen
        # says nothing of it.
        deadline = time.monotonic() + 3 * SERVER_PROBE_INTERVAL
        while time.monotonic() < deadline:
            self.assertEqual(bar_height(self.desk, self.window), 0, "a bar after the thaw")
            time.sleep(0.5)
        self.assertEqual(self.loads_after(loads), [], "no reload, no restart")
        self.assertEqual(engine_processes(self.app.pid, b"WebKitWebProcess"), web)
        self.assertGreater(len(self.beats_after(thawed)), 3 * PROBE_INTERVAL * 2)
        self.assert_alive()

    def test_a_page_that_allocates_without_bound_is_reloaded(self):
        """The content process over the engine's memory limit is ended and the page
        loaded again; the program's own memory stays where it was."""
        old = engine_processes(self.app.pid, b"WebKitWebProcess")
        own_before = resident_kib(self.app.pid)
        self.server.eval("window.__hog = []; setInterval(() => {"
                         " const a = new Uint8Array(32 << 20); a.fill(1); __hog.push(a);"
                         " }, 100), 1")
        leaking = time.monotonic()
        load = self.server.wait_for_report(
            lambda r: r.get("type") == "load" and r["page"] != self.load["page"],
            timeout=90, after=self.server.report_count())
        sys.stderr.write(f"\n[engine] leaking page reloaded after "
                         f"{time.monotonic() - leaking:.1f} s\n")
        self.assertEqual(load["path"], "/plant/overview")
        self.assertFalse(set(old) & set(engine_processes(self.app.pid, b"WebKitWebProcess")))
        own_after = resident_kib(self.app.pid)
        self.assertLess(own_after - own_before, 64 * 1024,
                        f"the program's own memory: {own_before} KiB, then {own_after} KiB")
        self.assert_alive()


class FramesThatKeepThePageDown(unittest.TestCase):
    """A frame of another origin over the SCADA page that freezes or fills the
    content process it shares with the page."""

    def setUp(self):
        self.desk = Desktop(notifications=False)
        self.desk.__enter__()
        self.addCleanup(self.desk.__exit__, None, None, None)
        self.server = self.desk.server
        base = os.environ["TESSMAREN_TEST_URL"]
        port = int(base.rstrip("/").rsplit(":", 1)[1])
        self.foreign_url = f"http://127.0.0.1:{port + 1}/"
        self.foreign = ScadaServer(self.foreign_url).start()
        self.addCleanup(self.foreign.stop)

    def framed(self, frame_script):
        self.foreign.set_page("/frame", page_html(script=frame_script))
        self.server.set_page("/plant/overview", page_html(
            title="Overview", script=HEARTBEAT,
            body=f'<iframe src="{self.foreign_url}frame"></iframe>'))
        self.window = self.desk.start_app().window()
        self.server.wait_for_load(timeout=60)
        mark = self.server.report_count()
        self.server.eval("location.href = '/plant/overview'")
        return self.server.wait_for_load(after=mark, path="/plant/overview", timeout=30)

    def test_a_frame_frozen_with_short_pauses_is_restarted_within_a_minute(self):
        """Frozen for 20 s, free for 0.3 s, frozen again: unresponsive most of the time
        is hung."""
        load = self.framed("setTimeout(function freeze() { const end = Date.now() + 20000;"
                           " while (Date.now() < end) {} setTimeout(freeze, 300); }, 500);")
        frozen = time.monotonic()
        self.server.wait_for_report(
            lambda r: r.get("type") == "load" and r["page"] != load["page"], timeout=75,
            after=self.server.report_count())
        back = time.monotonic() - frozen
        sys.stderr.write(f"\n[engine] page under a freezing frame restarted after {back:.1f} s\n")
        self.assertLess(back, 60 + 5)

    def test_a_frame_that_fills_the_memory_keeps_to_the_backoff(self):
        """Each load of the frame takes its content process past the engine's limit:
        the page comes back later each time, and after a few rounds the program's
        own page says so."""
        self.framed("window.__hog = []; setInterval(() => { const a = new Uint8Array(256 << 20);"
                    " a.fill(1); __hog.push(a); }, 100);")
        started = time.monotonic()
        wait_until(lambda: outage_shown(self.desk, self.window), 90,
                   "the program's page for a page that keeps failing")
        loads = [r for r in self.server.reports(lambda r: r.get("type") == "load")
                 if r.get("path") == "/plant/overview"]
        took = time.monotonic() - started
        sys.stderr.write(f"\n[engine] memory-filling frame: {len(loads)} loads, then the "
                         f"program's page after {took:.1f} s\n")
        # The first load and one reload for each of the rounds before the page.
        self.assertLessEqual(len(loads), 1 + 4)
        # The program's page waits longer than the last round before it tries again.
        asked = len([r for r in self.server.requests() if r[1] == "/plant/overview"])
        time.sleep(4)  # not a wait: the span no attempt may come in
        self.assertEqual(len([r for r in self.server.requests() if r[1] == "/plant/overview"]),
                         asked, "no attempt before the countdown ends")
        self.assertTrue(outage_shown(self.desk, self.window))


if __name__ == "__main__":
    unittest.main()
