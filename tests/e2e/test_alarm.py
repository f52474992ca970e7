"""An alarm reaches the operator: a page's sound starts without a click or key,
and a flood of notifications is shown as its first few and one summary of how
many more came, at a bounded pace and in bounded memory."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, page_html  # noqa: E402
from procs import HEAP_GIVEN_BACK, resident_kib, wait_until  # noqa: E402

# The notifications shown at once before the rest are summed up, and how long
# the arrivals must pause before the summary (the program's pacing rule).
BURST = 10
PAUSE = 2.0
FLOOD = 20000

# A short tone as a WAV file made in the page (8 kHz, 8-bit mono, 0.2 s), so the
# sound needs nothing from the network; played as soon as the page has loaded.
PLAY_ON_LOAD = """
(function () {
  var rate = 8000, count = 1600, bytes = new Uint8Array(44 + count), view = new DataView(bytes.buffer);
  function text(at, s) { for (var i = 0; i < s.length; i++) bytes[at + i] = s.charCodeAt(i); }
  text(0, 'RIFF'); view.setUint32(4, 36 + count, true); text(8, 'WAVE'); text(12, 'fmt ');
  view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, rate, true); view.setUint32(28, rate, true); view.setUint16(32, 1, true);
  view.setUint16(34, 8, true); text(36, 'data'); view.setUint32(40, count, true);
  for (var i = 0; i < count; i++) bytes[44 + i] = 128 + Math.round(60 * Math.sin(i / 4));
  var binary = '';
  for (var i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i]);
  var audio = new Audio('data:audio/wav;base64,' + btoa(binary));
  window.__alarm = {muted: audio.muted, volume: audio.volume,
                    activated: navigator.userActivation ? navigator.userActivation.hasBeenActive : null};
  window.__alarmPlayed = audio.play().then(function () { return 'resolved'; },
                                          function (e) { return e.name + ': ' + e.message; });
})();
"""


def settled_resident_kib(pid, seconds):
    """The least resident memory seen over a few seconds: the engine's own work inside the
    program (its garbage collection, its message buffers) comes and goes by several MiB
    whatever the page calls."""
    samples = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        samples.append(resident_kib(pid))
        time.sleep(0.1)
    return min(samples)


class AlarmSoundWithoutAGesture(unittest.TestCase):
    def test_a_sound_started_on_load_plays(self):
        with Desktop(notifications=False) as desk:
            desk.server.set_page("/", page_html(script=PLAY_ON_LOAD))
            app = desk.start_app()
            app.window()
            desk.server.wait_for_load()
            started = desk.server.eval("window.__alarm")
            self.assertEqual(started["outcome"], "ok", started)
            # Audible, and nobody has clicked or typed in the page.
            value = started["value"]
            self.assertEqual((value["muted"], value["volume"]), (False, 1))
            self.assertIn(value["activated"], (False, None), "no user activation (None: not told)")
            played = desk.server.eval("window.__alarmPlayed", timeout=20)
            self.assertEqual((played["outcome"], played["value"]), ("ok", "resolved"))


class NotifyFlood(unittest.TestCase):
    """The page calls notify 20,000 times at once."""

    def test_first_ten_then_one_summary_and_memory_stays_put(self):
        with Desktop() as desk:
            app = desk.start_app()
            app.window()
            desk.server.wait_for_load()
            notified = lambda: desk.notifications.records("notify")  # noqa: E731
            # A first call, so the program's notification machinery is up
            # before its memory is taken.
            report = desk.server.invoke("notify", {"title": "Warm-up", "body": ""})
            self.assertEqual((report["outcome"], report["value"]), ("ok", None))
            wait_until(lambda: len(notified()) == 1, 10, "the warm-up notification")
            rss_before = settled_resident_kib(app.pid, PAUSE + 0.5)  # and out of its burst

            report = desk.server.eval("""(async () => {
                const ipc = window.__TESSMAREN_IPC__;
                const started = performance.now();
                const calls = [];
                for (let i = 0; i < %d; i++)
                  calls.push(ipc.invoke('notify', {title: 'Alarm ' + i, body: 'Kessel ' + i}));
                const answers = await Promise.all(calls.map(c => c.then(v => v, e => 'err ' + e)));
                return {nulls: answers.filter(v => v === null).length,
                        others: answers.filter(v => v !== null).slice(0, 5),
                        ms: performance.now() - started};
            })()""" % FLOOD, timeout=300)
            self.assertEqual(report["outcome"], "ok", report)
            self.assertEqual((report["value"]["nulls"], report["value"]["others"]), (FLOOD, []))

            wait_until(lambda: len(notified()) >= 1 + BURST + 1, PAUSE + 20,
                       "the flood's first ten and its summary")
            summary_at = notified()[-1]["time"]
            # The rule holds nothing once the summary is out: nothing more can come,
            # and a pause's worth of waiting (and a margin) shows it.
            rss_after = settled_resident_kib(app.pid, PAUSE + 1.0)
            flood = notified()[1:]
            self.assertEqual(len(flood), BURST + 1, [r["summary"] for r in flood])
            self.assertEqual(sorted(r["summary"] for r in flood[:BURST]),
                             sorted(f"Alarm {i}" for i in range(BURST)))
            self.assertEqual((flood[-1]["summary"], flood[-1]["body"]),
                             ("Tessmaren", f"{FLOOD - BURST:,} more notifications"))
            self.assertEqual(flood[-1]["hints"], flood[0]["hints"])
            self.assertLess(summary_at - flood[BURST - 1]["time"], report["value"]["ms"] / 1000
                            + PAUSE + 5, "the summary soon after the flood")
            sys.stderr.write(f"\n[alarm] {FLOOD:,} notify calls in {report['value']['ms']:.0f} ms; "
                             f"resident memory {rss_before} KiB before, {rss_after} KiB after\n")
            # Within a few MiB of the start. On a loaded machine the flood's messages pile up
            # in the program before it answers them, and what they took may stay with the
            # allocator as freed heap until the program gives it back: memory held stays.
            limit = 4 * 1024
            wait_until(lambda: resident_kib(app.pid) - rss_before < limit, HEAP_GIVEN_BACK,
                       f"resident memory within {limit} KiB of {rss_before} KiB "
                       f"({rss_after} KiB after the flood)")

            # Over, not still holding: the next notification is shown as itself.
            report = desk.server.invoke("notify", {"title": "After the flood", "body": ""})
            self.assertEqual((report["outcome"], report["value"]), ("ok", None))
            wait_until(lambda: notified()[-1]["summary"] == "After the flood", 10,
                       "the next notification, shown as itself")
            self.assertEqual(len(notified()), 1 + BURST + 1 + 1)


if __name__ == "__main__":
    unittest.main()
