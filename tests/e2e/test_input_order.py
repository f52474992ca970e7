"""Keys and clicks reach the page in the order the operator gave them, also
while the page is too busy to take them as they come: the engine sends keys
and pointer events to the page in two queues of their own, so a click right
after two typed letters could otherwise be handled before them (the last
letters of a user name typed into the password field). The window holds such
a click until the page has received the keys; it never holds one longer than
a second past the page's last sign of life, and holds none when no key is on
its way.

The input is the X server's own (XTest, as the bench's injector sends it),
timed on the wall clock the page's handlers read too.
"""

import os
import sys
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))

from Xlib import X, XK, display  # noqa: E402
from Xlib.ext import xtest  # noqa: E402

import xdisplay  # noqa: E402,F401  (the desktop's own X server)
from harness import Desktop, required_env  # noqa: E402
from procs import wait_until  # noqa: E402
from scada_server import ScadaServer, page_html  # noqa: E402

_parts = urllib.parse.urlsplit(required_env("TESSMAREN_TEST_URL"))
FOREIGN = f"http://127.0.0.1:{_parts.port + 1}/"
# How long the window holds a click at most past the page's last sign of
# life (InputOrder::longest_wait).
LONGEST_WAIT_S = 1.0
KEY_GAP_S = 0.040  # a quick operator's typing
HOLD_S = 0.015  # how long a key or the button stays down
CLICK_AFTER_S = 0.040  # after the second key went down

# A user-name field and an Apply button; the page records each key and click
# it handled, in the order its handlers ran, with the wall clock. `busy` ms of
# work in its keydown handler keep the page behind the operator.
BODY = ('<input id="field" style="position:fixed;left:0;top:0;width:300px;height:40px">'
        '<button id="apply" style="position:fixed;left:0;top:100px;width:200px;height:60px">'
        'Apply</button>{extra}')
SCRIPT = """
window.handled = [];
window.busy = 0;
const at = () => performance.timeOrigin + performance.now();
// Wherever the key goes: a click handled first moves the focus to the button.
document.addEventListener('keydown', (e) => {
  window.handled.push(['key', e.key, at()]);
  const end = performance.now() + window.busy;
  while (performance.now() < end) {}
});
document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('apply').addEventListener('click', () => {
    window.handled.push(['click', '', at()]);
  });
});
"""
APPLY = (100, 130)  # the button's middle, in the window
FIELD = (150, 20)
# A frame whose scripts do not run (a sandbox without scripts): nothing in
# it, the program's own world neither, tells the window a key arrived.
SANDBOXED = ('<iframe sandbox srcdoc="<input id=\'x\' style=\'width:250px\'>" '
             'style="position:fixed;left:0;top:200px;width:300px;height:60px"></iframe>')
SANDBOXED_FIELD = (100, 230)
# A frame of another origin that makes up key events (and receipts, if it
# could reach them) as fast as it can.
FORGER = """
setInterval(() => {
  for (let i = 0; i < 20; i++) {
    for (const type of ['keydown', 'keyup'])
      window.dispatchEvent(new KeyboardEvent(type, {key: 'x', bubbles: true}));
    const h = window.webkit && window.webkit.messageHandlers;
    if (h && h.keyReceived) h.keyReceived.postMessage('keydown');
  }
}, 5);
"""
FOREIGN_FRAME = ('<iframe src="{src}" style="position:fixed;left:320px;top:0;width:300px;'
                 'height:200px;border:0"></iframe>')


def wall_ms():
    return time.time() * 1000.0


class Injector:
    """XTest input at positions in the program's window."""

    def __init__(self, desk, window):
        self.dpy = display.Display(desk.display)
        info = desk.x.info(window)
        self.origin = (info["x"], info["y"])

    def _send(self, kind, detail, **where):
        before = wall_ms()
        xtest.fake_input(self.dpy, kind, detail, **where)
        self.dpy.sync()
        return before

    def move(self, x, y):
        self._send(X.MotionNotify, 0, x=self.origin[0] + x, y=self.origin[1] + y)

    def key_down(self, letter):
        return self._send(X.KeyPress, self._code(letter))

    def key_up(self, letter):
        self._send(X.KeyRelease, self._code(letter))

    def type(self, letter):
        sent = self.key_down(letter)
        time.sleep(HOLD_S)
        self.key_up(letter)
        return sent

    def click(self):
        """A left click where the pointer is; when the button came up (the click)."""
        self._send(X.ButtonPress, 1)
        time.sleep(HOLD_S)
        return self._send(X.ButtonRelease, 1)

    def _code(self, letter):
        return self.dpy.keysym_to_keycode(XK.string_to_keysym(letter))


class OrderDesktop:
    """The program on a page with the field and the button, the window active;
    with foreign_page, a server of another origin serving it at /frame, in a
    frame of the page."""

    def __init__(self, test, extra="", foreign_page=None):
        self.desk = Desktop(notifications=False)
        self.desk.__enter__()
        test.addCleanup(self.desk.__exit__, None, None, None)
        self.server = self.desk.server
        self.foreign = None
        if foreign_page is not None:
            self.foreign = ScadaServer(FOREIGN).start()  # on the desktop's own network
            test.addCleanup(self.foreign.stop)
            self.foreign.set_page("/frame", foreign_page)
            extra += FOREIGN_FRAME.format(src=FOREIGN + "frame")
        self.server.set_page("/", page_html(body=BODY.format(extra=extra), script=SCRIPT))
        self.app = self.desk.start_app()
        self.window = self.app.window()
        self.page = self.server.wait_for_load(path="/")["page"]
        self.desk.x.activate(self.window)
        wait_until(lambda: self.desk.x.active_window() == self.window, 5,
                   "the window to be active")
        self.input = Injector(self.desk, self.window)
        test.addCleanup(self.input.dpy.close)
        if self.foreign is not None:
            self.frame = self.foreign.wait_for_load(path="/frame")["page"]

    def eval(self, code):
        return self.server.eval(code, page=self.page, timeout=20)["value"]

    def start_round(self, busy_ms):
        """The field focused and empty, nothing recorded."""
        focused = self.eval(f"(() => {{ window.busy = {busy_ms}; window.handled = [];"
                            " const f = document.getElementById('field'); f.value = '';"
                            " f.focus(); return document.activeElement === f; })()")
        if not focused:
            raise AssertionError("the field did not take the focus")

    def handled(self, count, timeout=10):
        return wait_until(lambda: (lambda h: h if len(h) >= count else None)(
            self.eval("window.handled")), timeout, f"{count} events handled")


def type_two_then_click(t, letters):
    """Two letters KEY_GAP_S apart, then a click on Apply CLICK_AFTER_S after the
    second went down."""
    first = time.monotonic()
    t.input.type(letters[0])
    time.sleep(max(0.0, first + KEY_GAP_S - time.monotonic()))
    t.input.type(letters[1])
    time.sleep(max(0.0, first + KEY_GAP_S + CLICK_AFTER_S - time.monotonic()))
    return t.input.click()


class KeysBeforeClicks(unittest.TestCase):
    def test_a_click_after_typing_waits_for_the_letters_on_a_busy_page(self):
        """Each keydown takes the page 150 ms; the click comes 40 ms after the
        second key. A frame of another origin makes up key events all along: it
        cannot count as the page having received one."""
        t = OrderDesktop(self, foreign_page=page_html(script=FORGER))
        t.input.move(*APPLY)
        rounds = 8
        broken = []
        for n in range(rounds):
            letters = "ab" if n % 2 == 0 else "kl"
            t.start_round(busy_ms=150)
            time.sleep(0.3)
            type_two_then_click(t, letters)
            handled = [e[:2] for e in t.handled(3)]
            if handled != [["key", letters[0]], ["key", letters[1]], ["click", ""]]:
                broken.append((n, handled))
        self.assertEqual(broken, [], f"in {len(broken)} of {rounds} rounds a click was handled "
                                     "before a key typed ahead of it")
        self.assertEqual(t.eval("document.getElementById('field').value"), "kl")

    def test_a_click_with_no_key_awaited_is_not_held(self):
        """Keys the page took in (a letter in the field, and one on the page that
        the page leaves alone, which the engine hands back to the window), then a
        click: it goes at once, not after the longest wait."""
        t = OrderDesktop(self)
        t.input.move(*APPLY)
        for where in ("field", "page"):
            t.start_round(busy_ms=0)
            if where == "page":
                t.eval("void document.activeElement.blur()")
            t.input.type("q")
            t.handled(1)
            time.sleep(0.2)  # the engine's own answer to the key, after the page's
            sent = t.input.click()
            handled = t.handled(2)
            self.assertEqual([e[:2] for e in handled], [["key", "q"], ["click", ""]], where)
            self.assertLess(handled[1][2] - sent, LONGEST_WAIT_S * 1000 / 2,
                            f"a click after a key on the {where} was held")

    def test_a_key_the_page_never_receives_holds_a_click_only_up_to_the_longest_wait(self):
        """A key typed into a frame whose scripts never run reaches no script to tell
        the window: the click after it still comes, once the longest wait is over,
        and the click after that is not held at all."""
        t = OrderDesktop(self, SANDBOXED)
        t.start_round(busy_ms=0)
        t.input.move(*SANDBOXED_FIELD)
        t.input.click()
        time.sleep(0.3)
        typed = t.input.type("z")
        t.input.move(*APPLY)
        time.sleep(0.1)
        t.input.click()
        click = t.handled(1, timeout=LONGEST_WAIT_S * 5)[0]
        self.assertEqual(click[0], "click")
        waited = (click[2] - typed) / 1000
        self.assertGreater(waited, LONGEST_WAIT_S * 0.9, "the click was not held for the key")
        self.assertLess(waited, LONGEST_WAIT_S * 2.5, "the click was held past the longest wait")
        sent = t.input.click()
        second = t.handled(2)[1]
        self.assertLess(second[2] - sent, LONGEST_WAIT_S * 1000 / 2, "the next click was held")

    def test_no_page_script_sees_the_receipts(self):
        """The window's receipt handler lives in a world of its own: neither the
        SCADA page nor a frame of another origin finds it among the handlers."""
        t = OrderDesktop(self, foreign_page=page_html())
        probe = ("(() => { const h = window.webkit && window.webkit.messageHandlers;"
                 " return [typeof h, typeof (h && h.keyReceived), 'keyReceived' in (h || {})];"
                 " })()")
        self.assertEqual(t.eval(probe), ["object", "undefined", False])
        self.assertEqual(t.foreign.eval(probe, page=t.frame)["value"],
                         ["object", "undefined", False])


if __name__ == "__main__":
    unittest.main()
