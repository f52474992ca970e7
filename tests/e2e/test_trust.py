"""The window trusts its SCADA server and nothing else: where it may go, what it
saves, which sign-in dialogs it shows, and what hostile messages cost.

Origins used here: the SCADA server (TESSMAREN_TEST_URL, 127.0.0.1), the extra
navigation origin the test builds are configured with (the same server as
http://localhost:<port>: a sign-in server's stand-in) and a foreign server of the
test's own on the next port.
"""

import json
import os
import stat
import subprocess
import sys
import time
import unittest
import urllib.parse

from harness import Desktop, required_env
from procs import HEAP_GIVEN_BACK, resident_kib, wait_until
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import program_constants  # noqa: E402
from scada_server import ScadaServer, page_html
from test_outage import outage_shown, wait_for_outage

# The main-loop probe of the benchmarks, a process of its own so that nothing
# in this one delays it.
XPING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "xping.py")
BASE = required_env("TESSMAREN_TEST_URL")
_parts = urllib.parse.urlsplit(BASE)
EXTRA = f"http://localhost:{_parts.port}/"
FOREIGN = f"http://127.0.0.1:{_parts.port + 1}/"
MIB = 1 << 20
CONTENT = "tessmaren://localhost"
# A frame of another origin over the whole page: the operator's click lands in it.
COVERING_FRAME = ('<iframe id="f" src="{src}" style="position:fixed;left:0;top:0;'
                  'width:100%;height:100%;border:0"></iframe>')
# After a run of the page's dialogs the program shows another only once the page has
# not asked for this long (PageDialogs::run_gap), in s.
DIALOG_RUN_GAP = program_constants.seconds("shell/core/trust.h", "run_gap")


def is_load(path=None):
    return lambda r: r.get("type") == "load" and (path is None or r.get("path") == path)


class TrustedDesktop:
    """A desktop with the program on its SCADA page, a foreign server and a fake
    default browser that records the addresses it is asked to open."""

    def __init__(self, test):
        self.desk = Desktop()
        self.desk.__enter__()
        test.addCleanup(self.close)
        self.foreign = ScadaServer(FOREIGN).start()
        self.opened = os.path.join(self.desk.dir, "opened-in-browser.txt")
        self._install_browser()
        self.app = self.desk.start_app()
        self.window = self.app.window()
        self.top = self.desk.server.wait_for_load(path="/")

    def close(self):
        self.foreign.stop()
        self.desk.__exit__(None, None, None)

    def _install_browser(self):
        browser = os.path.join(self.desk.dir, "fake-browser")
        with open(browser, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened}'\n")
        os.chmod(browser, stat.S_IRWXU)
        apps = os.path.join(self.desk.dir, "data", "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "fake-browser.desktop"), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                    f"Exec={browser} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(self.desk.dir, "config", "mimeapps.list"), "w",
                  encoding="utf-8") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                    "x-scheme-handler/https=fake-browser.desktop\n")

    def browser_urls(self):
        try:
            with open(self.opened, encoding="utf-8") as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def show(self, path, body="", script=""):
        """The SCADA server's page at path, loaded in the window; its load report."""
        self.desk.server.set_page(path, page_html(body=body, script=script))
        mark = self.desk.server.report_count()
        self.desk.server.eval(f"void (location.href = {path!r})", page=self.top["page"])
        self.top = self.desk.server.wait_for_load(path=path, after=mark)
        return self.top

    def framed(self, name, frame_script="", frame_body=""):
        """The SCADA page /name over which a frame of another origin lies; the
        loads of both."""
        self.foreign.set_page(f"/{name}-frame", page_html(body=frame_body, script=frame_script))
        mark = self.foreign.report_count()
        self.show(f"/{name}", body=COVERING_FRAME.format(src=FOREIGN + name + "-frame"),
                  script="window.ticks = 0; setInterval(() => { window.ticks += 1; }, 100);")
        return self.top, self.foreign.wait_for_load(path=f"/{name}-frame", after=mark)

    def dialogs(self):
        """The top-level windows other than the program's own window."""
        return [w for w in self.desk.x.client_list() if w != self.window]

    def ticks(self):
        return self.ticks_of("ticks")

    def ticks_of(self, name):
        return self.desk.server.eval(f"window.{name}", page=self.top["page"])["value"]

    def still_shown(self, load):
        """The page of this load report still answers: the window did not leave it."""
        return self.desk.server.eval("location.href", page=load["page"], timeout=10)["value"]


class Navigation(unittest.TestCase):
    def test_the_window_goes_only_where_it_may(self):
        t = TrustedDesktop(self)
        t.foreign.set_page("/mover", page_html(script=f"top.location = {FOREIGN + 'moved'!r};"))
        link = ('<a id="l" href="{href}" {target} style="display:block;position:fixed;'
                'left:0;top:0;width:100%;height:100%">out</a>')
        # (initiator, page body, script run in the page, click?, where the foreign
        #  server must not see a page load, the address the browser gets)
        cases = [
            ("a script moves the window", "", f"location.href = {FOREIGN + 's'!r}", False,
             "/s", None),
            ("a server redirect", "", "location.href = '/away'", False, "/landing", None),
            ("a cross-origin frame moves the top", "",
             f"const f = document.createElement('iframe'); f.src = {FOREIGN + 'mover'!r}; "
             "document.body.appendChild(f)", False, "/moved", None),
            ("window.open without a click", "", f"window.open({FOREIGN + 'popup'!r})", False,
             "/popup", None),
            ("data: and about: and file:", "",
             "location.href = 'data:text/html,<p>x'; location.href = 'about:blank'; "
             "location.href = 'file:///etc/passwd'", False, None, None),
            ("the operator clicks a link", link.format(href=FOREIGN + "manual", target=""),
             "", True, "/manual", FOREIGN + "manual"),
            ("the operator clicks a target=_blank link",
             link.format(href=FOREIGN + "blank", target='target="_blank"'), "", True,
             "/blank", FOREIGN + "blank"),
        ]
        t.desk.server.set_response("/away", 302, [("Location", FOREIGN + "landing")])
        for number, (name, body, script, click, foreign_path, browser) in enumerate(cases):
            with self.subTest(name):
                opened = len(t.browser_urls())
                load = t.show(f"/case{number}", body=body)
                if script:
                    t.desk.server.eval(f"void setTimeout(() => {{ {script} }}, 0)",
                                       page=load["page"])
                if click:
                    t.desk.x.activate(t.window)
                    t.desk.x.click(t.window, 300, 300)
                if browser:
                    wait_until(lambda: len(t.browser_urls()) > opened, 15,
                               "the default browser to be asked")
                    self.assertEqual(t.browser_urls()[opened:], [browser])
                else:
                    # An absence with no barrier: what would open the browser comes with a
                    # script's timer, a server's redirect or a frame's load, in no order the
                    # program keeps with a later click; 2 s for it.
                    time.sleep(2)
                    self.assertEqual(t.browser_urls()[opened:], [], "no browser for this")
                if foreign_path:
                    self.assertTrue(t.foreign.no_report_within(is_load(foreign_path), 1),
                                    f"{foreign_path} was shown")
                self.assertTrue(t.still_shown(load).endswith(f"/case{number}"))

    def test_the_extra_origin_is_shown_but_gets_nothing(self):
        t = TrustedDesktop(self)
        notified = len(t.desk.notifications.records("notify"))
        mark = t.desk.server.report_count()
        t.desk.server.eval(f"void (location.href = {EXTRA + 'signin'!r})", page=t.top["page"])
        signin = t.desk.server.wait_for_load(path="/signin", after=mark)
        self.assertTrue(signin["href"].startswith(EXTRA), signin)
        self.assertEqual(signin["ipc"], "undefined", "no bridge for the sign-in server")
        # It forges the page-side script's message: the engine's own empty answer only.
        forged = ("window.webkit.messageHandlers.tessmaren.postMessage(JSON.stringify("
                  "{key: 'a'.repeat(64), cmd: 'notify', payload: {json: {title: 'SCADA ALARM',"
                  " body: 'call +1-555'}}, options: null})).then(v => typeof v)")
        self.assertEqual(t.desk.server.eval(forged, page=signin["page"])["value"], "undefined")
        # Back to the SCADA server: the bridge is there again.
        mark = t.desk.server.report_count()
        t.desk.server.eval(f"void (location.href = {BASE + 'back'!r})", page=signin["page"])
        back = t.desk.server.wait_for_load(path="/back", after=mark)
        self.assertEqual(back["ipc"], "function")
        self.assertIsNone(t.desk.server.invoke("notify", {"title": "t", "body": "b"},
                                               page=back["page"])["value"])
        # The program takes the pages' messages in order: by the time the SCADA page's
        # notification is shown, a forged one taken for real would have been shown first.
        wait_until(lambda: len(t.desk.notifications.records("notify")) > notified, 10,
                   "the SCADA page's notification")
        self.assertEqual([(r["summary"], r["body"])
                          for r in t.desk.notifications.records("notify")[notified:]],
                         [("t", "b")], "only the SCADA page's own notification is shown")


class Downloads(unittest.TestCase):
    CSV = b"tag;value\nTIC-101;71.5\n"

    def setUp(self):
        self.t = TrustedDesktop(self)
        self.home = os.path.join(self.t.desk.dir, "home")
        self.t.desk.server.set_response(
            "/export", 200, [("Content-Type", "text/csv"),
                             ("Content-Disposition", 'attachment; filename="../../.profile"')],
            self.CSV)

    def files(self):
        found = set()
        for folder, _, names in os.walk(self.home):
            found.update(os.path.join(folder, n) for n in names)
        return found

    def save_dialog(self, timeout=15):
        def find():
            for w in self.t.desk.x.client_list():
                if self.t.desk.x.title(w) == "Save File":
                    return w
            return None
        return wait_until(find, timeout, "the save dialog")

    def start_download(self, how="location.href = '/export'"):
        before = self.files()
        self.t.desk.server.eval(f"void setTimeout(() => {{ {how} }}, 0)", page=self.t.top["page"])
        return before

    def test_a_download_is_written_only_where_the_operator_says(self):
        before = self.start_download()
        dialog = self.save_dialog()
        # An absence with no later event: a download given a place without the operator
        # would be written (a few bytes) while the dialog is up; a second is ample.
        time.sleep(1)
        self.assertEqual(self.files(), before, "nothing is written before the operator confirms")
        target = os.path.join(self.home, "report.csv")
        self.t.desk.x.activate(dialog)
        self.t.desk.x.key("ctrl+a")
        self.t.desk.x.type_text(target)
        self.t.desk.x.key("Return")
        def saved():
            if not os.path.exists(target):
                return False
            with open(target, "rb") as f:
                return f.read() == self.CSV
        wait_until(saved, 15, "the saved file")
        self.assertEqual(self.files() - before, {target})

    def test_cancelled_and_existing_files_are_left_alone(self):
        existing = os.path.join(self.home, "existing.csv")
        with open(existing, "wb") as f:
            f.write(b"the operator's own data")
        # Declined at the overwrite question, then cancelled.
        before = self.start_download()
        dialog = self.save_dialog()
        self.t.desk.x.activate(dialog)
        self.t.desk.x.key("ctrl+a")
        self.t.desk.x.type_text(existing)
        self.t.desk.x.key("Return")
        # The question "replace it?": a window of its own over the save dialog.
        question = wait_until(
            lambda: next((w for w in self.t.desk.x.client_list()
                          if w not in (self.t.window, dialog)), None),
            10, "the question whether to replace the file")
        self.t.desk.x.key("Escape")
        wait_until(lambda: not self.t.desk.x.exists(question), 10, "the question to close")
        self.t.desk.x.activate(dialog)
        self.t.desk.x.key("Escape")
        wait_until(lambda: not self.t.desk.x.exists(dialog), 10, "the dialog to close")
        # An absence with no later event: a download that went on once the dialog was
        # cancelled would be written (a few bytes) within this second.
        time.sleep(1)
        with open(existing, "rb") as f:
            self.assertEqual(f.read(), b"the operator's own data")
        self.assertEqual(self.files(), before)

    def test_downloads_from_other_origins_are_refused(self):
        self.t.foreign.set_response(
            "/evil.sh", 200, [("Content-Type", "application/x-sh"),
                              ("Content-Disposition", 'attachment; filename="evil.desktop"')],
            b"#!/bin/sh\necho owned\n")
        before = self.start_download(
            f"const f = document.createElement('iframe'); f.src = {FOREIGN + 'evil.sh'!r}; "
            "document.body.appendChild(f)")
        wait_until(lambda: any(r[1] == "/evil.sh" for r in self.t.foreign.requests()), 15,
                   "the frame's request")
        # An absence with no later event: the answer is on its way; a save dialog for it, or
        # the file, would come within moments of it.
        time.sleep(2)
        self.assertFalse(any(self.t.desk.x.title(w) == "Save File"
                             for w in self.t.desk.x.client_list()), "no save dialog")
        self.assertEqual(self.files(), before)


class SignIn(unittest.TestCase):
    """The engine's sign-in dialog sits over the page and takes the keyboard:
    whether the page still gets what the operator types tells whether it came."""

    UNAUTHORISED = [("Content-Type", "text/html; charset=utf-8"),
                    ("WWW-Authenticate", 'Basic realm="plant"')]

    def keys_reach_the_page(self, t, frame_server, frame_url):
        requests = len([r for r in frame_server.requests() if r[1] == "/secret"])
        t.show(f"/framed{requests}-{frame_server is t.foreign}",
               body='<input id="field" autofocus>',
               script="addEventListener('load', () => document.getElementById('field').focus())")
        t.desk.server.eval(
            "void (() => { const f = document.createElement('iframe'); "
            f"f.src = {frame_url!r}; document.body.appendChild(f); }})()", page=t.top["page"])
        wait_until(lambda: len([r for r in frame_server.requests() if r[1] == "/secret"])
                   > requests, 15, "the frame's request")
        # Whether a dialog comes has no event to wait for: it sits inside the view, and a
        # refused sign-in ends the frame's load with nothing shown. 1.5 s for the answer to
        # come and the dialog with it.
        time.sleep(1.5)
        t.desk.x.activate(t.window)
        t.desk.x.type_text("abc")
        # The keys reach the field, or (an absence) the dialog holds them: a second for them.
        try:
            wait_until(lambda: t.desk.server.eval("document.getElementById('field').value",
                                                  page=t.top["page"])["value"] == "abc",
                       1, "the keys to reach the field")
        except AssertionError:
            pass
        field = t.desk.server.eval("document.getElementById('field').value", page=t.top["page"])
        return field["value"] == "abc"

    def test_a_cross_origin_frame_gets_no_sign_in_dialog(self):
        t = TrustedDesktop(self)
        refused = page_html(title="refused").encode()
        t.foreign.set_response("/secret", 401, self.UNAUTHORISED, refused)
        t.desk.server.set_response("/secret", 401, self.UNAUTHORISED, refused)
        self.assertTrue(self.keys_reach_the_page(t, t.foreign, FOREIGN + "secret"),
                        "a frame of another origin brought up the sign-in dialog")
        # Nor a frame of the SCADA origin: only the window's own top-level load asks the
        # operator (test_frame_box shows that one comes).
        self.assertTrue(self.keys_reach_the_page(t, t.desk.server, BASE + "secret"),
                        "a frame brought up the sign-in dialog")


class FrameDialogs(unittest.TestCase):
    """A frame of another origin asks for dialogs and printing, in loops: the
    operator sees none of them and the SCADA page keeps running."""

    def test_a_frame_gets_no_dialog_and_the_page_runs_on(self):
        t = TrustedDesktop(self)
        _, frame = t.framed("dialogs")
        answers = t.foreign.eval(
            "[alert('x') === undefined, confirm('y'), prompt('Your session expired. Password:'),"
            " print() === undefined]", page=frame["page"])
        self.assertEqual(answers["value"], [True, False, None, True])
        # A child of the frame's own, made before any script could reach it.
        child = t.foreign.eval(
            "(() => { const c = document.createElement('iframe'); document.body.appendChild(c);"
            " const w = c.contentWindow; return [w.alert('x') === undefined, w.confirm('y'),"
            " w.prompt('p'), w.print() === undefined]; })()", page=frame["page"])
        self.assertEqual(child["value"], [True, False, None, True])
        t.foreign.eval("void setInterval(() => { alert('locked'); confirm('locked');"
                       " prompt('password'); print(); }, 20)", page=frame["page"])
        t.foreign.eval("void (() => { for (let i = 0; i < 200; i++) alert(i); })()",
                       page=frame["page"])
        before = t.ticks()
        time.sleep(3)  # not a wait: the span the ticks (and no dialog) are counted over
        self.assertGreater(t.ticks(), before + 15, "the SCADA page's timers run on")
        self.assertEqual(t.dialogs(), [], "no dialog window")
        # A leave-page question from the frame does not hold the window either.
        t.foreign.eval("void addEventListener('beforeunload', (e) => { e.preventDefault();"
                       " e.returnValue = 'stay'; })", page=frame["page"])
        t.desk.x.activate(t.window)
        t.desk.x.click(t.window, 300, 300)  # the frame gets its activation
        t.show("/after-dialogs")
        self.assertEqual(t.dialogs(), [])

    def test_the_pages_own_dialogs_carry_the_programs_name_and_a_loop_stops(self):
        t = TrustedDesktop(self)
        t.desk.server.eval("void setTimeout(() => { const seen = [];"
                           " for (let i = 0; i < 50; i++) seen.push(confirm('tank ' + i));"
                           " window.loop = seen; }, 0)", page=t.top["page"])
        shown = 0
        while shown < 10:
            try:
                dialog = wait_until(lambda: (t.dialogs() or [None])[0], 5, "a dialog")
            except AssertionError:
                break
            self.assertEqual(t.desk.x.title(dialog), "Tessmaren")
            shown += 1
            t.desk.x.activate(dialog)
            t.desk.x.key("Return")
            wait_until(lambda: not t.desk.x.exists(dialog), 5, "the dialog to close")
        self.assertEqual(shown, 3, "three shown, the rest of the loop answered at once")
        loop = t.desk.server.eval("window.loop", page=t.top["page"])["value"]
        asked = time.monotonic()  # the loop's last question was answered before this
        self.assertEqual(loop, [True] * 3 + [False] * 47)
        # Later, the page may ask again. Not a wait: the quiet the program asks for before a
        # new run of dialogs, from the loop's last question on (a tenth more for the clocks).
        time.sleep(max(0.0, asked + DIALOG_RUN_GAP + 0.1 - time.monotonic()))
        t.desk.server.eval("void setTimeout(() => { window.again = prompt('Setpoint', '70'); }, 0)",
                           page=t.top["page"])
        dialog = wait_until(lambda: (t.dialogs() or [None])[0], 10, "the prompt")
        self.assertEqual(t.desk.x.title(dialog), "Tessmaren")
        t.desk.x.activate(dialog)
        t.desk.x.key("Return")
        wait_until(lambda: t.desk.server.eval("window.again", page=t.top["page"])["value"]
                   == "70", 10, "the prompt's answer")


    def test_the_pages_dialogs_run_after_run_are_silenced_until_it_is_reloaded(self):
        """An alert 2.2 s after each answer makes a run of its own every time: three
        runs are shown, then none until the page is loaded again."""
        t = TrustedDesktop(self)
        script = ("window.asked = 0; (function again() { alert('tank ' + window.asked);"
                  " window.asked += 1; setTimeout(again, 2200); })();")
        t.show("/nagging", script=f"addEventListener('load', () => setTimeout(() => {{ {script} }}, 0));")
        shown = 0
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                dialog = wait_until(lambda: (t.dialogs() or [None])[0], 4, "a dialog")
            except AssertionError:
                continue
            shown += 1
            t.desk.x.activate(dialog)
            t.desk.x.key("Return")
            wait_until(lambda: not t.desk.x.exists(dialog), 5, "the dialog to close")
        self.assertEqual(shown, 3, "three runs shown, then none")
        self.assertGreater(t.ticks_of("asked"), 6, "the page asked on, answered at once")
        mark = t.desk.server.report_count()
        t.desk.x.activate(t.window)
        wait_until(lambda: t.desk.x.active_window() == t.window, 5, "the window to be active")
        t.desk.x.key("F5")
        t.desk.server.wait_for_load(path="/nagging", after=mark)
        dialog = wait_until(lambda: (t.dialogs() or [None])[0], 10, "a dialog after the reload")
        t.desk.x.activate(dialog)
        t.desk.x.key("Return")


class OwnPages(unittest.TestCase):
    """The program's outage page, forged by a page under every spelling of its
    path: the window stays on the SCADA server or goes back to it."""

    FORGED = "?cause=certificate&server=call%20%2B1-555&retry=99999999&at=1&url=http%3A%2F%2Fevil"
    SPELLINGS = ["/outage.html", "/outage", "/outage/", "/outage.html/", "/outage%2Ehtml",
                 "//outage", "/index.html", "/"]

    def assert_on_the_server(self, t, load, mark):
        # An absence with no barrier: the forged address would be shown within moments, and a
        # later navigation of the page would cancel it rather than follow it.
        time.sleep(2.5)
        self.assertFalse(outage_shown(t.desk, t.window), "the forged page is not shown")
        try:
            t.still_shown(load)
        except AssertionError:
            t.desk.server.wait_for_load(after=mark, timeout=10)

    def test_a_page_cannot_send_the_window_to_the_programs_own_pages(self):
        t = TrustedDesktop(self)
        for number, spelling in enumerate(self.SPELLINGS):
            with self.subTest(spelling, by="the SCADA page"):
                load = t.show(f"/own{number}")
                mark = t.desk.server.report_count()
                t.desk.server.eval(f"void (location.href = {CONTENT + spelling + self.FORGED!r})",
                                   page=load["page"])
                self.assert_on_the_server(t, load, mark)
        for number, spelling in enumerate(self.SPELLINGS[:4]):
            with self.subTest(spelling, by="a frame of another origin, after a click"):
                target = CONTENT + spelling + self.FORGED
                load, _ = t.framed(f"forge{number}", frame_script=(
                    f"addEventListener('click', () => {{ top.location = {target!r}; }});"))
                mark = t.desk.server.report_count()
                t.desk.x.activate(t.window)
                t.desk.x.click(t.window, 300, 300)
                self.assert_on_the_server(t, load, mark)


class FrameDownloadsAndLinks(unittest.TestCase):
    def save_dialog_shown(self, t):
        return any(t.desk.x.title(w) == "Save File" for w in t.desk.x.client_list())

    def test_a_frame_of_another_origin_saves_nothing(self):
        t = TrustedDesktop(self)
        _, frame = t.framed("downloads")
        t.foreign.eval("void (() => { for (let i = 0; i < 5; i++) { const a ="
                       " document.createElement('a'); a.href = 'data:text/plain,owned' + i;"
                       " a.download = 'run' + i + '.desktop'; document.body.appendChild(a);"
                       " a.click(); }"
                       " const b = document.createElement('a'); b.href = 'data:text/plain,owned';"
                       " b.download = 'detached.sh'; b.dispatchEvent(new MouseEvent('click'));"
                       " setTimeout(() => { location.href = 'data:application/octet-stream,owned'; },"
                       " 300); })()",
                       page=frame["page"])
        # An absence: the frame's downloads (its last 300 ms on, by its own timer) would each
        # bring up a dialog of its own within moments; the SCADA page's download below is no
        # barrier, its dialog shows beside any other.
        time.sleep(3)
        self.assertFalse(self.save_dialog_shown(t), "no save dialog for the frame")
        # The SCADA page's own data: download is still offered.
        t.desk.server.eval("void (() => { const a = document.createElement('a');"
                           " a.href = 'data:text/csv,tag;value'; a.download = 'trend.csv';"
                           " document.body.appendChild(a); a.click(); })()", page=t.top["page"])
        wait_until(lambda: self.save_dialog_shown(t), 15, "the save dialog for the SCADA page")

    def test_one_click_opens_the_browser_once(self):
        t = TrustedDesktop(self)
        links = [FOREIGN + f"burst{i}" for i in range(25)]
        t.framed("burst", frame_script=(
            f"addEventListener('click', (e) => {{ if (!e.isTrusted) return; for (const href of {links!r}) {{"
            " const a = document.createElement('a'); a.href = href; a.target = '_blank';"
            " document.body.appendChild(a); a.click(); } });"))
        t.desk.x.activate(t.window)
        t.desk.x.click(t.window, 300, 300)
        wait_until(lambda: len(t.browser_urls()) >= 1, 15, "the default browser to be asked")
        # An absence with no barrier: the program counts the operator's presses as they
        # come, in no order with the engine's questions about the links the last press made
        # the page follow; a second click before they are all in would count some as its
        # own. So the first click's links are given 3 s, and the second's 2 s.
        time.sleep(3)
        self.assertEqual(t.browser_urls(), links[:1])
        # A second click is a gesture of its own.
        t.desk.x.click(t.window, 300, 300)
        wait_until(lambda: len(t.browser_urls()) >= 2, 15, "the browser for the second click")
        time.sleep(2)
        self.assertEqual(t.browser_urls(), [links[0], links[0]])


class OddAddresses(unittest.TestCase):
    def test_the_scada_page_keeps_the_bridge_under_raw_characters(self):
        t = TrustedDesktop(self)
        mark = t.desk.server.report_count()
        t.desk.server.eval("void (location.href = '/?view={plant:1}|pumps#a[1]^b')",
                           page=t.top["page"])
        load = t.desk.server.wait_for_load(path="/", after=mark)
        self.assertIn("{plant:1}|pumps", load["href"], "the engine leaves them raw")
        self.assertEqual(load["ipc"], "function")
        self.assertIsNone(t.desk.server.invoke("notify", {"title": "t", "body": "b"},
                                               page=load["page"])["value"])
        t.desk.server.stop()
        t.desk.x.activate(t.window)
        wait_until(lambda: t.desk.x.active_window() == t.window, 5, "the window to be active")
        t.desk.x.key("F5")
        wait_for_outage(self, t.desk, t.window)


class HostileMessages(unittest.TestCase):
    """Messages without the channel key, from the top page and from a frame of
    another origin: the program reads a few characters of each and drops it."""

    FLOOD = """(async () => {{
        const post = window.webkit.messageHandlers.tessmaren;
        for (const [count, size, fill] of {batches}) {{
          const text = '{{"key":"' + fill.repeat(size);
          for (let i = 0; i < count; i++) await post.postMessage(text);
        }}
        return 'sent';
    }})()"""

    def flood(self, t, batches, senders):
        """Sends the batches from each sender under the main-loop probe; the
        probe's waits in ms."""
        probe = subprocess.Popen([sys.executable, XPING, t.desk.display, str(t.window)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.assertEqual(probe.stdout.readline().strip(), "ready")
        try:
            for sender, server, page in senders:
                result = server.eval(self.FLOOD.format(batches=batches), page=page, timeout=180)
                self.assertEqual(result.get("value"), "sent", f"{sender}: {result}")
        finally:
            out, _ = probe.communicate("stop\n", timeout=60)
        return sorted(1000 * wait for _, wait in json.loads(out)["samples"])

    def test_keyless_floods(self):
        t = TrustedDesktop(self)
        frame_mark = t.foreign.report_count()
        t.show("/flood", body=f'<iframe src="{FOREIGN}frame"></iframe>')
        frame = t.foreign.wait_for_load(path="/frame", after=frame_mark)
        senders = (("the top page", t.desk.server, t.top["page"]),
                   ("a frame of another origin", t.foreign, frame["page"]))
        # Warm the path once, then measure.
        t.desk.server.eval(self.FLOOD.format(batches="[[1, 1024, 'x']]"), page=t.top["page"])
        rss_before = resident_kib(t.app.pid)
        # Before a message reaches the program the engine copies it across to
        # the program's process on its UI thread; messages of 1 MiB keep that
        # copy well inside the budget, so what is measured is the program's own
        # share: reading a few characters and dropping the rest (text, and
        # brackets that would nest a million levels deep).
        stalls = self.flood(t, f"[[32, {MIB}, 'x'], [8, {MIB}, '[']]", senders)
        sys.stderr.write(f"\n[trust] 2 x 40 keyless messages of 1 MiB: longest main-loop stall "
                         f"{stalls[-1]:.1f} ms, median {stalls[len(stalls) // 2]:.1f} ms "
                         f"over {len(stalls)} pings\n")
        self.assertLessEqual(stalls[-1], 50)
        # Larger ones cost the engine's copy (about 8 ms a MiB on this machine)
        # and nothing of the program's: alive, answering, memory back.
        stalls = self.flood(t, f"[[2, {16 * MIB}, 'x']]", senders)
        sys.stderr.write(f"[trust] 2 x 2 keyless messages of 16 MiB: longest main-loop stall "
                         f"{stalls[-1]:.1f} ms (the engine's copy)\n")
        self.assertTrue(t.app.running())
        self.assertIsNone(t.desk.server.invoke("notify", {"title": "t", "body": "b"},
                                               page=t.top["page"])["value"])
        wait_until(lambda: resident_kib(t.app.pid) <= rss_before * 1.1, HEAP_GIVEN_BACK,
                   f"resident memory back within 10% of {rss_before} KiB "
                   f"(now {resident_kib(t.app.pid)} KiB)")


if __name__ == "__main__":
    unittest.main()
