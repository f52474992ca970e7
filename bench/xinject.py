"""Key presses and clicks injected as the X server's own input (XTest), each
timed on the wall clock the page's handlers read too.

It runs as a process of its own, so that nothing in the bench's own process
(its HTTP server, the WebSocket feed) delays an injection between its two
clock readings:

    xinject.py DISPLAY WINDOW move X Y         the pointer to (X, Y) on the root window
    xinject.py DISPLAY WINDOW run ROUNDS SEED  ROUNDS rounds of keys then a click
                                               where the pointer is; prints JSON
                                               {"events": [[kind, key, before_ms, after_ms]]}

WINDOW, the contender's window, must exist on DISPLAY: injected input goes to a
whole X server, so the injector makes sure it reached the bench's own.

A round is KEYS_PER_ROUND letters typed KEY_GAP_S apart, then, 30 to 50 ms
after the last key went down, a left click, then a pause of 0.3 to 0.7 s, so
that the events fall on every phase of the page's frames, updates and trend
redraws. The plan depends on SEED only: every contender gets the same one.
Each injection is read before the request is sent and after XSync has seen the
server handle it: "key" is the key going down (the page's keydown), "click" the
button coming up (the page's click); "press" is the button going down.
"""

import json
import random
import sys
import time

from Xlib import X, XK, display
from Xlib.error import XError
from Xlib.ext import xtest

import xdisplay  # noqa: F401  (the desktop's own X server)

KEYS_PER_ROUND = 2
KEY_GAP_S = 0.040  # a quick operator's typing
HOLD_S = 0.015  # how long a key or the button stays down
LETTERS = "abcdefghijklmnopqrstuvwxyz"


def wall_ms():
    return time.time() * 1000.0


class Injector:
    def __init__(self, display_name, window):
        self.dpy = display.Display(display_name)
        try:
            self.dpy.create_resource_object("window", window).get_geometry()
        except XError:
            sys.exit(f"window {window} is not on {display_name}: not the bench's X server")
        if not self.dpy.has_extension("XTEST"):
            sys.exit("the X server has no XTEST extension")
        self.keycodes = {c: self.dpy.keysym_to_keycode(XK.string_to_keysym(c)) for c in LETTERS}

    def send(self, kind, detail, **where):
        before = wall_ms()
        xtest.fake_input(self.dpy, kind, detail, **where)
        self.dpy.sync()
        return before, wall_ms()

    def move(self, x, y):
        self.send(X.MotionNotify, 0, x=x, y=y)

    def run(self, rounds, seed):
        rng = random.Random(seed)
        events = []
        due = time.monotonic() + 0.2
        letter = 0

        def at(deadline):
            time.sleep(max(0.0, deadline - time.monotonic()))

        for _ in range(rounds):
            for k in range(KEYS_PER_ROUND):
                key = LETTERS[letter % len(LETTERS)]
                letter += 1
                at(due + k * KEY_GAP_S)
                events.append(["key", key, *self.send(X.KeyPress, self.keycodes[key])])
                at(due + k * KEY_GAP_S + HOLD_S)
                self.send(X.KeyRelease, self.keycodes[key])
            click = due + (KEYS_PER_ROUND - 1) * KEY_GAP_S + rng.uniform(0.030, 0.050)
            at(click)
            events.append(["press", "", *self.send(X.ButtonPress, 1)])
            at(click + HOLD_S)
            events.append(["click", "", *self.send(X.ButtonRelease, 1)])
            due = click + HOLD_S + rng.uniform(0.3, 0.7)
        return events


def main(argv):
    injector = Injector(argv[1], int(argv[2]))
    if argv[3] == "move":
        injector.move(int(argv[4]), int(argv[5]))
        return 0
    events = injector.run(int(argv[4]), int(argv[5]))
    json.dump({"events": events}, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
