"""A window nobody can see draws nothing: wholly covered by another window, or
minimised, its page gets no frames and is told it is hidden, while its timers
run on as in a hidden window; partly covered, or back in view, it draws again."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import SCREEN, Desktop  # noqa: E402
from procs import wait_until  # noqa: E402

# Counts the page's animation frames and the ticks of a 100 ms timer.
START_COUNTERS = """(function () {
  var c = window.__counters = {frames: 0, ticks: 0};
  (function frame() { c.frames += 1; requestAnimationFrame(frame); })();
  setInterval(function () { c.ticks += 1; }, 100);
  return null;
})()"""
# Frames and ticks over 1.5 s, and what the page is told of its visibility.
READ_COUNTERS = """(async function () {
  var c = window.__counters, frames = c.frames, ticks = c.ticks;
  await new Promise(function (done) { setTimeout(done, 1500); });
  return {frames: c.frames - frames, ticks: c.ticks - ticks,
          visibility: document.visibilityState};
})()"""
SETTLE = 0.5  # after the desktop changed, for the engine to hear of it


class PageDrawing(unittest.TestCase):

    def test_an_unseen_window_draws_nothing_and_its_page_runs_on(self):
        with Desktop(notifications=False) as desk:
            x = desk.x
            app = desk.start_app()
            window = app.window()
            desk.server.wait_for_load()
            desk.server.eval(START_COUNTERS)
            width, height = SCREEN.split("x")[:2]

            def seen():
                time.sleep(SETTLE)
                return desk.server.eval(READ_COUNTERS)["value"]

            def drawn(state):
                got = seen()
                self.assertEqual(got["visibility"], "visible", state)
                self.assertGreater(got["frames"], 10, f"{state}: frames in 1.5 s")

            def not_drawn(state):
                got = seen()
                self.assertEqual(got["visibility"], "hidden", state)
                self.assertEqual(got["frames"], 0, f"{state}: frames in 1.5 s")
                # 15 when on time; a timer held back as in a hidden browser tab
                # would tick once or twice.
                self.assertGreaterEqual(got["ticks"], 10, f"{state}: timer ticks in 1.5 s")

            def cover(geometry, title):
                proc = subprocess.Popen(["xmessage", "-geometry", geometry, "-title", title,
                                         title], env=desk.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                self.addCleanup(proc.wait, 10)
                self.addCleanup(proc.terminate)
                other = wait_until(lambda: next((w for w in x.client_list()
                                                 if x.title(w) == title), None),
                                   10, f"the window {title!r}")
                x.activate(other)
                wait_until(lambda: x.active_window() == other, 10, f"{title!r} in front")
                return proc

            drawn("shown")
            with self.subTest("partly covered"):
                partly = cover("300x200+0+0", "over a corner")
                drawn("partly covered")
                partly.terminate()
            with self.subTest("wholly covered, then uncovered"):
                whole = cover(f"{width}x{height}+0+0", "over all")
                not_drawn("wholly covered")
                whole.terminate()
                whole.wait(10)
                drawn("uncovered")
            with self.subTest("minimised, then restored"):
                x.activate(window)
                x.minimise(window)
                wait_until(lambda: x.minimised(window), 10, "the window to minimise")
                not_drawn("minimised")
                x.activate(window)
                wait_until(lambda: not x.minimised(window), 10, "the window to come back")
                drawn("restored")
            self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main()
