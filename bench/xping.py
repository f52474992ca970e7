"""How long the program's UI main loop leaves an X event unanswered.

Every interval the probe sends the window a _NET_WM_PING client message, as a
window manager does to see whether a client still responds. GDK answers it
from the UI thread's main loop, as it reads X events, by sending the message
back to the root window; the probe listens there. The time from sending a ping
to seeing its answer is how long the main loop was busy with something else
(plus the X server's round trip, measured idle beforehand). The largest such
delay bounds the longest stall from below, to within one interval.

It runs as a process of its own, so that nothing in the bench's own process
delays it:

    xping.py DISPLAY WINDOW [INTERVAL_MS]   pings until a line arrives on
                                            standard input, then prints JSON:
                                            {"unanswered", "window_gone",
                                            "connection_lost", "samples": [[sent, wait]]}
"""

import json
import select
import sys
import threading
import time

from Xlib import X, display
from Xlib.protocol import event

import xdisplay  # noqa: F401  (the desktop's own X server)

MAGIC = 0x7E55_0000  # marks the probe's own pings among anything else on the root window


class PingProbe:
    def __init__(self, display_name, window, interval=0.010):
        self.window_id = window
        self.interval = interval
        self.sent = {}
        self.latencies = []
        self.unanswered = 0
        self._stop = threading.Event()
        self._thread = None
        self._ended = None
        self.window_gone = False
        self.connection_lost = False
        self._dpy = display.Display(display_name)
        self._root = self._dpy.screen().root
        self._root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._protocols = self._dpy.intern_atom("WM_PROTOCOLS")
        self._ping = self._dpy.intern_atom("_NET_WM_PING")
        self._window = self._dpy.create_resource_object("window", window)
        self._dpy.set_error_handler(self._on_error)
        self._dpy.sync()

    def _on_error(self, error, request):
        # The window went away (its program ended or destroyed it): stop pinging.
        self.window_gone = True

    def __enter__(self):
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        self._ended = time.monotonic()
        self.unanswered = len(self.sent)
        try:
            self._dpy.close()
        except Exception:
            self.connection_lost = True
        return False

    def _send(self, seq):
        message = event.ClientMessage(
            window=self._window, client_type=self._protocols,
            data=(32, [self._ping, MAGIC + seq, self.window_id, 0, 0]))
        self._window.send_event(message, event_mask=X.NoEventMask)
        self._dpy.flush()
        self.sent[seq] = time.monotonic()

    def _drain(self):
        while self._dpy.pending_events():
            ev = self._dpy.next_event()
            if ev.type != X.ClientMessage or ev.client_type != self._protocols:
                continue
            _, data = ev.data
            if data[0] != self._ping or data[2] != self.window_id:
                continue
            sent = self.sent.pop(data[1] - MAGIC, None)
            if sent is not None:
                self.latencies.append((sent, time.monotonic() - sent))

    def _run(self):
        try:
            self._loop()
        except Exception:  # the X connection went away
            self.connection_lost = True

    def _loop(self):
        seq = 0
        next_send = time.monotonic()
        fd = self._dpy.fileno()
        # Answers still on their way when asked to stop get a short grace.
        while not self._stop.is_set() or (self.sent and time.monotonic() < next_send + 1.0):
            now = time.monotonic()
            if now >= next_send and not self._stop.is_set() and not self.window_gone:
                self._send(seq)
                seq += 1
                next_send = now + self.interval
            select.select([fd], [], [], max(0.0, min(next_send - time.monotonic(), 0.005)))
            self._drain()

    def samples(self):
        """[(time sent, seconds waited)] of every ping; one never answered counts
        as waiting until the probe stopped."""
        waiting = [(t, self._ended - t) for t in self.sent.values()]
        return sorted(self.latencies + waiting)


def summarise(samples, start=None, end=None):
    """Largest, median and 99th percentile wait (ms) of the pings sent in
    [start, end) (monotonic seconds), and the three worst as [seconds after
    start, ms]."""
    chosen = [(sent, wait) for sent, wait in samples
              if (start is None or sent >= start) and (end is None or sent < end)]
    ms = sorted(1000.0 * wait for _, wait in chosen)
    if not ms:
        return {"pings": 0, "max_ms": None, "median_ms": None, "p99_ms": None, "worst": []}
    origin = start if start is not None else chosen[0][0]
    worst = sorted(chosen, key=lambda s: -s[1])[:3]
    return {"pings": len(ms), "max_ms": ms[-1], "median_ms": ms[len(ms) // 2],
            "p99_ms": ms[min(len(ms) - 1, int(len(ms) * 0.99))],
            "worst": [[round(sent - origin, 3), round(1000.0 * wait, 1)] for sent, wait in worst]}


def main(argv):
    interval = float(argv[3]) / 1000.0 if len(argv) > 3 else 0.010
    probe = PingProbe(argv[1], int(argv[2], 0), interval)
    with probe:
        sys.stdout.write("ready\n")
        sys.stdout.flush()
        sys.stdin.readline()
    json.dump({"unanswered": probe.unanswered, "window_gone": probe.window_gone,
               "connection_lost": probe.connection_lost, "samples": probe.samples()}, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
