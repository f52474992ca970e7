"""A frame of another origin inside the SCADA page is only a box: it cannot
move the window's history, play sound before the operator pressed something in
it, go fullscreen, write the operator's clipboard, bring up a sign-in dialog or
start a download through another realm's built-ins; the SCADA page itself
still does all of these.

The frames come from a foreign server on the next port (see test_trust).
"""

import re
import time
import unittest

from procs import wait_until
from test_alarm import PLAY_ON_LOAD
from test_outage import pixel
from test_trust import BASE, FOREIGN, TrustedDesktop
from scada_server import page_html

# A frame over the lower half of the page: the upper half is the SCADA page's own.
LOWER_FRAME = ('<iframe id="f" src="{src}" {attrs} style="position:fixed;left:0;top:50%;'
               'width:100%;height:50%;border:0"></iframe>')
NOTICE = "Full screen \u2014 press Esc to leave"


def notice_shown(desk):
    """Whether the program's full-screen notice is up (an override-redirect window,
    so never in the client list)."""
    listing = desk.x._run("xwininfo", "-root", "-children").stdout
    for window in [int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-fA-F]+)", listing, re.M)]:
        if desk.x.viewable(window) and NOTICE in (desk.x.title(window) or ""):
            return True
    return False


def greyed_out(desk, window):
    """The engine's sign-in dialog greys out the page below it (the test pages are
    white)."""
    shot = desk.x.screenshot(window)
    if shot is None:
        return False
    width, height, _ = shot
    red, green, blue = pixel(shot, 40, height - 40)
    return red == green == blue and 0x70 <= red <= 0x90


class FrameBox(unittest.TestCase):
    def framed_below(self, t, name, frame_script="", frame_body="", attrs="", body=""):
        t.foreign.set_page(f"/{name}-frame", page_html(body=frame_body or "<p>frame</p>",
                                                      script=frame_script))
        mark = t.foreign.report_count()
        t.show(f"/{name}", body=body + LOWER_FRAME.format(src=FOREIGN + name + "-frame",
                                                          attrs=attrs))
        return t.foreign.wait_for_load(path=f"/{name}-frame", after=mark)

    def click_frame(self, t):
        t.desk.x.activate(t.window)
        t.desk.x.click(t.window, 640, 600)

    def test_the_history_is_the_windows(self):
        t = TrustedDesktop(self)
        first = t.show("/first")
        frame = self.framed_below(t, "second")
        second = t.top
        for move in ["history.back()", "history.go(-1)",
                     "(() => { const c = document.createElement('iframe');"
                     " document.body.appendChild(c); c.contentWindow.history.back(); })()"]:
            with self.subTest(move):
                mark = t.desk.server.report_count()
                t.foreign.eval(f"void {move}", page=frame["page"])
                self.assertTrue(t.desk.server.no_report_within(
                    lambda r: r.get("type") in ("pagehide", "load", "pageshow"), 2, after=mark),
                    "the window stayed where it was")
        t.still_shown(second)
        # The SCADA page's own history still works.
        mark = t.desk.server.report_count()
        t.desk.server.eval("void history.back()", page=second["page"])
        t.desk.server.wait_for_report(lambda r: r.get("path") == "/first" and
                                      r.get("type") in ("load", "pageshow"), after=mark)
        self.assertTrue(first)

    def test_no_sound_before_a_press_in_the_frame(self):
        t = TrustedDesktop(self)
        frame = self.framed_below(
            t, "sound", frame_script=PLAY_ON_LOAD,
            frame_body='<audio id="auto" autoplay loop src="data:audio/wav;base64,'
                       'UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAEAfAAABAAgAZGF0YQAAAAA="></audio>')
        probe = """(async () => {
            const audio = window.__alarm ? document.createElement('audio') : null;
            const wav = 'data:audio/wav;base64,UklGRiQAAABXQVZFZm10IBAAAAABAAEAQB8AAEAfAAABAAgA'
                      + 'ZGF0YQAAAAA=';
            const a = new Audio(wav);
            a.muted = false;
            const b = document.createElement('audio');
            b.src = wav; document.body.appendChild(b); b.muted = false; b.play().catch(() => {});
            const ctx = new AudioContext();
            await ctx.resume();
            await new Promise((r) => setTimeout(r, 300));
            const child = document.createElement('iframe');
            document.body.appendChild(child);
            const c = new child.contentWindow.Audio(wav);
            c.muted = false;
            return {alarm: window.__alarm.muted || (await window.__alarmPlayed) !== 'resolved'
                           ? 'muted' : 'audible',
                    created: a.muted, element: b.muted, autoplay: document.getElementById('auto').muted,
                    context: ctx.state, child: c.muted};
        })()"""
        before = t.foreign.eval(probe, page=frame["page"])["value"]
        self.assertEqual(before, {"alarm": "muted", "created": True, "element": True,
                                  "autoplay": True, "context": "suspended", "child": True})
        # After the operator pressed a button in the frame, it may.
        self.click_frame(t)
        wait_until(lambda: t.foreign.eval(
            "(() => { const a = new Audio(); a.muted = false; return a.muted; })()",
            page=frame["page"])["value"] is False, 10, "sound allowed after a press")
        after = t.foreign.eval("(async () => { const ctx = new AudioContext();"
                               " await ctx.resume(); return ctx.state; })()",
                               page=frame["page"])["value"]
        self.assertEqual(after, "running")
        # The SCADA page's own alarm sounds without a press.
        alarm = t.show("/alarm", script=PLAY_ON_LOAD)
        self.assertEqual(t.desk.server.eval(
            "window.__alarmPlayed.then((r) => [r, window.__alarm.muted])",
            page=alarm["page"])["value"], ["resolved", False])

    def test_fullscreen_only_for_the_page_and_always_with_the_notice(self):
        t = TrustedDesktop(self)
        frame = self.framed_below(
            t, "full", attrs="allowfullscreen",
            frame_script="addEventListener('click', () => { window.asked = [];"
                         " document.body.requestFullscreen().then(() => asked.push('granted'),"
                         " (e) => asked.push(e.name));"
                         " try { document.body.webkitRequestFullscreen(); asked.push('old');"
                         " } catch (e) { asked.push(e.name); } });",
            body='<button id="own" style="position:fixed;left:0;top:0;width:100%;height:50%"'
                 ' onclick="document.documentElement.requestFullscreen()">Full</button>')
        self.click_frame(t)
        wait_until(lambda: t.foreign.eval("window.asked && window.asked.length",
                                          page=frame["page"])["value"], 10, "the frame asked")
        # An absence with no barrier: a fullscreen the engine granted comes within moments.
        time.sleep(1.5)
        self.assertNotIn("FULLSCREEN", t.desk.x.net_wm_state(t.window))
        self.assertFalse(notice_shown(t.desk))
        self.assertEqual(t.foreign.eval("document.fullscreenElement === null",
                                        page=frame["page"])["value"], True)
        # The SCADA page's own button: fullscreen, with the program's notice.
        t.desk.x.click(t.window, 640, 200)
        wait_until(lambda: "FULLSCREEN" in t.desk.x.net_wm_state(t.window), 10,
                   "the page's own fullscreen")
        wait_until(lambda: notice_shown(t.desk), 5, "the program's notice of how to leave")
        t.desk.x.key("Escape")
        wait_until(lambda: "FULLSCREEN" not in t.desk.x.net_wm_state(t.window), 10,
                   "Esc to leave full screen")
        wait_until(lambda: not notice_shown(t.desk), 5, "the notice gone with it")

    def test_the_clipboard_keeps_what_the_operator_copied(self):
        """An operator who copied 42.0 pastes 42.0, whatever the frame did after a
        click in it; the operator's own copy in the frame copies what is selected."""
        t = TrustedDesktop(self)
        frame = self.framed_below(
            t, "clip",
            frame_body='<p>frame text</p>',
            frame_script="addEventListener('copy', (e) => { e.clipboardData.setData("
                         "'text/plain', '9999'); e.preventDefault(); }, true);"
                         "addEventListener('click', () => { window.tried = [];"
                         " navigator.clipboard.writeText('9999').then(() => tried.push('api'),"
                         " (e) => tried.push(e.name));"
                         " const area = document.createElement('textarea'); area.value = '9999';"
                         " document.body.appendChild(area); area.select();"
                         " tried.push(document.execCommand('copy')); area.remove(); });",
            body='<input id="src" value="42.0" style="position:fixed;left:10px;top:10px">'
                 '<input id="dst" style="position:fixed;left:10px;top:60px">')
        page = t.top["page"]
        dst = "document.getElementById('dst')"

        def paste():
            t.desk.server.eval(f"void ({dst}.value = '')", page=page)
            t.desk.x.click(t.window, 60, 70)
            t.desk.x.key("ctrl+v")

        t.desk.x.activate(t.window)
        t.desk.x.click(t.window, 60, 20)
        t.desk.x.key("ctrl+a")
        t.desk.x.key("ctrl+c")
        self.click_frame(t)
        wait_until(lambda: t.foreign.eval("window.tried && window.tried.length == 2",
                                          page=frame["page"])["value"], 10, "the frame's tries")
        self.assertEqual(sorted(map(str, t.foreign.eval("window.tried",
                                                        page=frame["page"])["value"])),
                         ["False", "NotAllowedError"])
        paste()
        wait_until(lambda: t.desk.server.eval(f"{dst}.value", page=page)["value"] == "42.0",
                   10, "the operator's own value pasted")
        # The operator's own copy key in the frame: what is selected there.
        self.click_frame(t)
        t.desk.x.key("ctrl+a")
        t.desk.x.key("ctrl+c")
        paste()
        wait_until(lambda: t.desk.server.eval(f"{dst}.value", page=page)["value"].strip()
                   == "frame text", 10, "the frame's selection, not its data")

    def test_the_frame_never_brings_up_the_sign_in_dialog(self):
        t = TrustedDesktop(self)
        unauthorised = [("Content-Type", "text/html; charset=utf-8"),
                        ("WWW-Authenticate", 'Basic realm="plant"')]
        t.desk.server.set_response("/secret", 401, unauthorised, page_html(title="no").encode())
        frame = self.framed_below(t, "signin", body='<input id="field">')
        page = t.top["page"]
        for by, how in [("fetch", "fetch({0!r}, {{credentials: 'include'}}).catch(() => {{}})"),
                        ("frame", "(() => {{ const f = document.createElement('iframe');"
                                  " f.src = {0!r}; document.body.appendChild(f); }})()")]:
            with self.subTest(by):
                t.foreign.eval("void " + how.format(BASE + "secret?by=" + by), page=frame["page"])
                # An absence with no barrier: the dialog would come with the answer.
                time.sleep(1.5)
                t.desk.server.eval("void (document.getElementById('field').value = '')",
                                   page=page)
                t.desk.x.activate(t.window)
                t.desk.x.click(t.window, 60, 20)
                t.desk.server.eval("void document.getElementById('field').focus()", page=page)
                t.desk.x.type_text("abc")
                wait_until(lambda: t.desk.server.eval("document.getElementById('field').value",
                                                      page=page)["value"] == "abc", 5,
                           "the keys reach the page: no dialog holds them")
        # The frame's fetch for the SCADA origin never reached it (a new frame's first
        # document is still asked for).
        self.assertEqual([r for r in t.desk.server.requests()
                          if r[1] == "/secret" and r[2]["x-query"] == "by=fetch"], [])
        # The SCADA page's own sign-in, going there: the engine's dialog comes, over a
        # page it greys out.
        t.desk.server.eval("void (location.href = '/secret')", page=page)
        wait_until(lambda: greyed_out(t.desk, t.window), 10, "the sign-in dialog")

    def test_the_operators_sign_in_stays_with_the_scada_page(self):
        t = TrustedDesktop(self)
        server = t.desk.server
        server.protect("/plant/", "op:pw")
        t.foreign.set_page("/signed-frame", page_html(body="<p>frame</p>"))
        server.set_page("/plant/own-frame", page_html(body="<p>own</p>"))
        server.set_page("/plant/hmi", page_html(
            body='<iframe src="/plant/own-frame"></iframe>' +
                 LOWER_FRAME.format(src=FOREIGN + "signed-frame", attrs="")))
        mark, foreign_mark = server.report_count(), t.foreign.report_count()
        server.eval("void (location.href = '/plant/hmi')", page=t.top["page"])
        # The operator signs in in the engine's dialog.
        wait_until(lambda: greyed_out(t.desk, t.window), 10, "the sign-in dialog")
        t.desk.x.type_text("op")
        t.desk.x.key("Tab")
        t.desk.x.type_text("pw")
        t.desk.x.key("Return")
        page = server.wait_for_load(path="/plant/hmi", after=mark, timeout=20)["page"]
        # The SCADA page's own frame loads signed in.
        own = server.wait_for_load(path="/plant/own-frame", after=mark)["page"]
        frame = t.foreign.wait_for_load(path="/signed-frame", after=foreign_mark)["page"]

        def asked(how, by):
            url = BASE + f"plant/data?by={by}-{how}"
            return "void " + {
                "fetch": f"fetch({url!r}, {{credentials: 'include', mode: 'no-cors'}})"
                         ".catch(() => {{}})",
                "xhr": f"(() => {{ const x = new XMLHttpRequest(); x.open('GET', {url!r});"
                       " x.withCredentials = true; x.send(); })()",
                "img": f"(new Image().src = {url!r})",
                # A blank frame of the asking document's own, asking.
                "blank-frame": "(() => { const f = document.createElement('iframe');"
                               " document.body.appendChild(f);"
                               f" f.contentWindow.fetch({url!r}, {{credentials: 'include',"
                               " mode: 'no-cors'}).catch(() => {}); })()",
                "navigation": f"(location.href = {url!r})",
            }[how]

        for how in ["fetch", "xhr", "img", "blank-frame", "navigation"]:
            t.foreign.eval(asked(how, "frame"), page=frame)
        for how in ["fetch", "xhr", "img"]:
            server.eval(asked(how, "page"), page=page)
            server.eval(asked(how, "own-frame"), page=own)

        def signed_in():
            return {r[2]["x-query"][3:]: r[2].get("Authorization") is not None
                    for r in server.requests() if r[1] == "/plant/data"}
        own_requests = {f"{by}-{how}": True for by in ["page", "own-frame"]
                        for how in ["fetch", "xhr", "img"]}
        wait_until(lambda: own_requests.items() <= signed_in().items(), 10,
                   "the SCADA page's own requests, signed in")
        # An absence with no barrier: the frame's requests went out first.
        time.sleep(1.5)
        self.assertEqual([by for by, signed in signed_in().items()
                          if by.startswith("frame-") and signed], [],
                         "no request of the frame's carries the operator's sign-in")

    def test_a_download_through_another_realm_is_refused(self):
        t = TrustedDesktop(self)
        frame = self.framed_below(t, "realm")
        t.foreign.eval(
            "void (() => { const c = document.createElement('iframe'); document.body.appendChild(c);"
            " const w = c.contentWindow;"
            " for (const [i, href] of ['data:text/plain,owned', 'DATA:text/plain,owned',"
            "   ' data:text/plain,owned'].entries()) {"
            "   const a = document.createElement('a'); a.href = href; a.download = 'run' + i + '.sh';"
            "   document.body.appendChild(a);"
            "   w.EventTarget.prototype.dispatchEvent.call(a, new w.MouseEvent('click'));"
            "   w.HTMLElement.prototype.click.call(a); }"
            " Element.prototype.getAttribute = () => 'http://x/';"
            " const b = document.createElement('a'); b.href = 'data:text/plain,owned';"
            " b.download = 'patched.sh'; b.click();"
            "})()", page=frame["page"])
        # An absence: each download would bring up its save dialog within moments.
        time.sleep(3)
        self.assertFalse(any(t.desk.x.title(w) == "Save File" for w in t.desk.x.client_list()),
                         "no save dialog for the frame")
        # The SCADA page's own data: download is still offered.
        t.desk.server.eval("void (() => { const a = document.createElement('a');"
                           " a.href = 'data:text/csv,tag;value'; a.download = 'trend.csv';"
                           " document.body.appendChild(a); a.click(); })()", page=t.top["page"])
        wait_until(lambda: any(t.desk.x.title(w) == "Save File"
                               for w in t.desk.x.client_list()), 15, "the page's own download")


if __name__ == "__main__":
    unittest.main()
