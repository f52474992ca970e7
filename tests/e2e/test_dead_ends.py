"""No dead ends: whatever a frame of another origin or the SCADA server's odd
answers do, the window ends on a page of the SCADA server or on the program's
own page, and F5 brings the SCADA page back.

The SCADA test server's open redirect (/redirect?to=...) stands in for one a
real server may have; the frames come from a foreign server on the next port.
"""

import time
import unittest
import urllib.parse

from harness import Desktop
from procs import wait_until
from test_outage import outage_shown, wait_for_outage
from test_trust import BASE, CONTENT, FOREIGN, TrustedDesktop


def redirect_to(target):
    return BASE + "redirect?to=" + urllib.parse.quote(target, safe="")


def is_load(path):
    return lambda r: r.get("type") == "load" and r.get("path") == path


def clicked_link_script(href):
    """A frame's script: the operator's click in it follows a link in the top window."""
    return ("addEventListener('click', (e) => { if (!e.isTrusted) return;"
            " const a = document.createElement('a'); a.target = '_top';"
            f" a.href = {href!r}; document.body.appendChild(a); a.click(); }});")


class DeadEnds(unittest.TestCase):
    def press_f5(self, t):
        t.desk.x.activate(t.window)
        wait_until(lambda: t.desk.x.active_window() == t.window, 5, "the window to be active")
        t.desk.x.key("F5")

    def redirects(self, t):
        return len([r for r in t.desk.server.requests() if r[1] == "/redirect"])

    def answers(self, t, load, path, mark):
        """The page of load answers a script, or the window showed path anew (a load
        after mark). The refused load may end the page's own requests under way with
        it, the test driver's poll among them: a script handed to that poll is lost,
        so one not answered within a few seconds is asked again."""
        for _ in range(6):
            asked = t.desk.server.send({"kind": "eval", "code": "1"}, page=load["page"])
            try:
                return t.desk.server.wait_for_report(
                    lambda r: (r.get("type") == "result" and r.get("id") == asked)
                    or is_load(path)(r), timeout=5, after=mark)
            except AssertionError:
                continue
        self.fail(f"neither the page answers nor {path} is shown again")

    def back_on(self, t, path, mark, what):
        """The window shows the SCADA page at path again (a load of it after mark)."""
        load = t.desk.server.wait_for_report(is_load(path), timeout=15, after=mark)
        self.assertFalse(outage_shown(t.desk, t.window), what)
        return load

    def test_a_frames_link_through_the_open_redirect(self):
        """One click on a frame's link that the SCADA server redirects to about:blank,
        data: or the program's start page: the window goes back to the SCADA page it
        showed, and F5 brings that page, not the redirect."""
        t = TrustedDesktop(self)
        for number, target in enumerate(["about:blank", "data:text/html,<p>owned",
                                         CONTENT + "/index.html"]):
            with self.subTest(target):
                path = f"/clicked{number}"
                t.framed(path[1:], frame_script=clicked_link_script(redirect_to(target)))
                mark, before = t.desk.server.report_count(), self.redirects(t)
                t.desk.x.activate(t.window)
                t.desk.x.click(t.window, 300, 300)
                wait_until(lambda: self.redirects(t) > before, 15, "the redirect")
                # The page was left for a stand-in and comes back, or the engine kept it
                # and it still answers.
                self.answers(t, t.top, path, mark)
                self.assertFalse(outage_shown(t.desk, t.window), "no outage page for a redirect")
                redirects = self.redirects(t)
                mark = t.desk.server.report_count()
                self.press_f5(t)
                t.top = self.back_on(t, path, mark, "F5 brings the SCADA page")
                self.assertEqual(self.redirects(t), redirects,
                                 "F5 does not follow the redirect again")

    def test_the_servers_own_redirects_to_where_the_window_may_not_go(self):
        t = TrustedDesktop(self)
        for number, target in enumerate(["data:text/html,<p>owned", "about:blank",
                                         CONTENT + "/index.html", FOREIGN + "landing"]):
            with self.subTest(target):
                load = t.show(f"/page{number}")
                mark, before = t.desk.server.report_count(), self.redirects(t)
                t.desk.server.eval(f"void setTimeout(() => {{ location.href = "
                                   f"{redirect_to(target)!r}; }}, 0)", page=load["page"])
                wait_until(lambda: self.redirects(t) > before, 15, "the redirect")
                # Either the page stayed (the engine refused the redirect before anything
                # came) and answers, or the window went back to it: never a blank page or
                # the engine's error text, which would do neither.
                self.answers(t, load, f"/page{number}", mark)
                self.assertFalse(outage_shown(t.desk, t.window))
                mark = t.desk.server.report_count()
                self.press_f5(t)
                t.top = self.back_on(t, f"/page{number}", mark, "F5 brings the SCADA page")

    def test_a_server_error_for_a_frames_address_is_the_servers_answer(self):
        """A frame's link to an address that answers 500 while the base URL answers:
        the server's own answer, no outage page; F5 goes back to the SCADA page."""
        t = TrustedDesktop(self)
        t.desk.server.set_response("/broken", 500, [("Content-Type", "text/html")],
                                   b"<p>The server's own 500 page</p>")
        t.framed("with-link", frame_script=clicked_link_script(BASE + "broken"))
        t.desk.x.activate(t.window)
        t.desk.x.click(t.window, 300, 300)
        wait_until(lambda: any(r[1] == "/broken" for r in t.desk.server.requests()), 15,
                   "the frame's address")
        # An absence with no barrier: the outage page would be put up at once.
        time.sleep(2)
        self.assertFalse(outage_shown(t.desk, t.window), "no outage while the server answers")
        broken = len([r for r in t.desk.server.requests() if r[1] == "/broken"])
        mark = t.desk.server.report_count()
        self.press_f5(t)
        self.back_on(t, "/with-link", mark, "F5 brings the SCADA page")
        self.assertEqual(len([r for r in t.desk.server.requests() if r[1] == "/broken"]), broken,
                         "F5 does not ask for the frame's address again")


class BaseUrlSentAway(unittest.TestCase):
    def test_the_program_says_where_it_was_sent_and_keeps_trying(self):
        """The base URL redirects where the window may not go: the program's own
        page, trying again; once the base URL answers, the SCADA page."""
        with Desktop(notifications=False) as desk:
            desk.server.set_response("/", 302, [("Location", "http://127.0.0.1:1/elsewhere")])
            window = desk.start_app().window()
            wait_for_outage(self, desk, window)
            # It keeps trying (2 s, then 4 s).
            wait_until(lambda: len([r for r in desk.server.requests() if r[1] == "/"]) >= 3,
                       15, "attempts of the base URL")
            self.assertTrue(outage_shown(desk, window))
            desk.server.clear_response("/")
            desk.server.wait_for_load(path="/", timeout=20)
            wait_until(lambda: not outage_shown(desk, window), 10, "the SCADA page")

    def test_f5_on_that_page_tries_at_once(self):
        with Desktop(notifications=False) as desk:
            desk.server.set_response("/", 302, [("Location", "about:blank")])
            window = desk.start_app().window()
            wait_for_outage(self, desk, window)
            desk.x.activate(window)
            wait_until(lambda: desk.x.active_window() == window, 5, "the window to be active")
            # Right after the first attempt (2 s on) the next is 4 s away.
            wait_until(lambda: len([r for r in desk.server.requests() if r[1] == "/"]) >= 2,
                       10, "the first attempt")
            desk.server.clear_response("/")
            desk.x.key("F5")
            desk.server.wait_for_load(path="/", timeout=2.5)


if __name__ == "__main__":
    unittest.main()
