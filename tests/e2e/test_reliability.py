"""The program under pressure: a hostile SCADA page, calls that do not carry the
channel key, a desktop whose services fail, a web content process that dies and a
SCADA server whose certificate does not verify.

The hostile-page tests run the sanitizer build (TESSMAREN_ASAN_BIN, or
TESSMAREN_BIN when it is not set): a finish without any AddressSanitizer or
UndefinedBehaviorSanitizer report on the program's standard error, with the
program still answering a control call, is their check beyond the answers
themselves. LeakSanitizer is switched off: the program never ends through exit()
in these tests (Quit ends it with _exit, the harness with a signal), so a leak
check could never run; memory is reported instead (see the burst test)."""

import http.server
import json
import os
import re
import signal
import ssl
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Desktop, page_html, program_path, required_env  # noqa: E402
from procs import Proc, descendants, engine_processes, resident_kib, wait_until  # noqa: E402

MIB = 1 << 20
PROMPT = 5.0  # an answer that does not wait for anything
SANITIZER_REPORT = re.compile(r"ERROR: \w+Sanitizer|runtime error:|SUMMARY: \w+Sanitizer")
SANITIZER_ENV = {"ASAN_OPTIONS": "detect_leaks=0",
                 "UBSAN_OPTIONS": "print_stacktrace=1"}


def sanitizer_program():
    path = os.environ.get("TESSMAREN_ASAN_BIN")
    if not path:
        return program_path()
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"TESSMAREN_ASAN_BIN={path} is not an executable file")
    return os.path.abspath(path)


def not_found(name):
    return f"Command {name} not found"


def arg_error(key, cause):
    return f"invalid args `{key}` for command `notify`: {cause}"


def missing(key):
    return arg_error(key, f"command notify missing required key {key}")


def settled(code):
    """A page expression: the outcome of the promise `code` as {ok} or {err, name}."""
    return (f"Promise.resolve().then(() => {code}).then("
            "v => ({ok: v === undefined ? null : v}),"
            "e => ({err: typeof e === 'string' ? e : String(e && e.message), "
            "name: e && e.name}))")


class SanitizedPage:
    """One start of the sanitizer build on a desktop of its own, its page loaded, and
    checks on how the program is doing."""

    check = unittest.TestCase()  # its assertions, for use outside a test method

    def __init__(self, cleanups, script=""):
        """cleanups: the test (class) whose clean-up closes the desktop."""
        self.desk = Desktop()
        self.desk.__enter__()
        cleanups.addClassCleanup(self.desk.__exit__, None, None, None)
        self.server = self.desk.server
        self.server.set_page("/", page_html(script=script))
        self.app = self.desk.start_app(binary=sanitizer_program(), env=SANITIZER_ENV)
        self.app.window()
        self.server.wait_for_load(timeout=60)

    def invoke(self, cmd, args=None, timeout=PROMPT):
        return self.server.invoke(cmd, args, timeout=timeout)

    def outcome(self, cmd, args=None, timeout=PROMPT):
        """The page's call as {"ok": value} or {"err": text}."""
        report = self.invoke(cmd, args, timeout)
        if report["outcome"] == "ok":
            return {"ok": report["value"]}
        return {"err": report["error"]}

    def notified(self, after=0):
        return self.desk.notifications.records("notify")[after:]

    def shown_since(self, mark):
        """(summary, body) of every notification since mark, once a control notification
        sent now has arrived (so that anything sent before it has arrived too)."""
        control = f"control {time.monotonic()}"
        self.check.assertEqual(self.outcome("notify", {"title": control, "body": ""}),
                               {"ok": None})
        wait_until(lambda: any(r["summary"] == control for r in self.notified(mark)), 30,
                   "the control notification")
        return [(r["summary"], r["body"]) for r in self.notified(mark) if r["summary"] != control]

    def assert_unharmed(self):
        """Still running, still answering, and no sanitizer report."""
        self.check.assertTrue(self.app.running(),
                              f"the program ended with status {self.app.returncode()}; "
                              f"stderr: {self.app.stderr()[-3000:]!r}")
        self.check.assertEqual(self.outcome("request_attention"), {"ok": None})
        report = SANITIZER_REPORT.search(self.app.stderr())
        self.check.assertIsNone(report, f"sanitizer report: {self.app.stderr()[-5000:]}")


# -- hostile page input -------------------------------------------------------------


# check(cmd, args, want): makes the call and compares its outcome with want ({ok} or
# {err}) in the page, so that answers of any size need not travel back.
CHECK_IN_PAGE = """
window.__check = (cmd, args, want) =>
  window.__TESSMAREN_IPC__.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e})).then(got => {
    const same = 'ok' in want ? 'ok' in got && got.ok === want.ok
                              : 'err' in got && got.err === want.err;
    const text = String('ok' in got ? JSON.stringify(got.ok) : got.err);
    return {same, got: ('ok' in got ? 'ok ' : 'err ') + text.slice(0, 300), length: text.length};
  });
"""


class HostilePageInput(unittest.TestCase):
    """One start of the sanitizer build; every test ends with the program unharmed and
    with exactly the expected notifications shown."""

    @classmethod
    def setUpClass(cls):
        cls.page = SanitizedPage(cls, script=CHECK_IN_PAGE)

    def tearDown(self):
        self.page.assert_unharmed()

    def check_calls(self, cases, timeout=PROMPT):
        """cases: (name, command, args, expected {"ok": ...} or {"err": ...}); each call
        is made from the page and its outcome compared exactly."""
        for name, cmd, args, expected in cases:
            with self.subTest(name):
                code = "__check(%s, %s, %s)" % (
                    json.dumps(cmd), "undefined" if args is None else json.dumps(args),
                    json.dumps(expected))
                report = self.page.server.eval(code, timeout=timeout)
                self.assertEqual(report["outcome"], "ok", report)
                self.assertTrue(report["value"]["same"],
                                f"expected {str(expected)[:300]}, got {report['value']}")

    def test_texts_of_one_mebibyte(self):
        pattern = "Überdruck ⚠ Kessel 2 <b>&amp;</b> \"12,5 bar\"\n"
        title = (pattern * (MIB // len(pattern) + 1))[:MIB]
        body = title[::-1]
        mark = len(self.page.notified())
        self.check_calls([
            ("title and body of 1 MiB", "notify", {"title": title, "body": body}, {"ok": None}),
            ("1 MiB title, body not a string", "notify", {"title": title, "body": 5},
             {"err": arg_error("body", "invalid type: integer `5`, expected a string")}),
            ("1 MiB body, no title", "notify", {"body": body}, {"err": missing("title")}),
        ], timeout=60)
        shown = self.page.shown_since(mark)
        self.assertEqual(len(shown), 1)
        # Cut to 1 KiB and 16 KiB of UTF-8 between characters; a title has no
        # line breaks.
        whole_title = title.replace("\n", "")
        self.assertLessEqual(len(shown[0][0].encode()), 1024)
        self.assertGreater(len(shown[0][0].encode()), 1024 - 4)
        self.assertTrue(whole_title.startswith(shown[0][0]))
        self.assertLessEqual(len(shown[0][1].encode()), 16 * 1024)
        self.assertGreater(len(shown[0][1].encode()), 16 * 1024 - 4)
        self.assertTrue(body.startswith(shown[0][1]))

    def test_nesting_deeper_than_the_engine_serialises(self):
        """The page's engine refuses to serialise arguments nested 100,000 levels deep:
        the call rejects at once with its RangeError and nothing is sent. Arguments
        nested as deep as it does serialise reach the program and are answered."""
        report = self.page.server.eval("""(async () => {
            const ipc = window.__TESSMAREN_IPC__;
            const nest = depth => {
              let v = {};
              for (let i = 0; i < depth; i++) v = [v];
              return v;
            };
            const outcome = p => p.then(v => ({ok: v}), e => ({err: String(e && e.message || e),
                                                               name: e && e.name}));
            const refused = await outcome(ipc.invoke('notify', {title: nest(100000), body: 'b'}));
            let depth = 100000, taken;
            do {
              depth = Math.floor(depth / 2);
              taken = await outcome(ipc.invoke('notify', {title: nest(depth), body: 'b'}));
            } while (taken.name === 'RangeError' && depth > 100);
            const ignored = await outcome(ipc.invoke('notify',
                {title: 'deep', body: 'extra key', extra: nest(depth)}));
            return {refused, depth, taken, ignored};
        })()""", timeout=120)
        self.assertEqual(report["outcome"], "ok", report)
        value = report["value"]
        self.assertEqual(value["refused"]["name"], "RangeError",
                         f"100,000 levels: the engine's own refusal, {value['refused']}")
        sys.stderr.write(f"\n[reliability] deepest arguments the engine serialised: "
                         f"{value['depth']} levels\n")
        self.assertGreaterEqual(value["depth"], 1000)
        self.assertEqual(value["taken"],
                         {"err": arg_error("title", "invalid type: sequence, expected a string")})
        self.assertEqual(value["ignored"], {"ok": None})

    def test_lone_surrogates_nul_and_control_characters(self):
        controls = "".join(map(chr, range(1, 32))) + "\x7f" + "".join(map(chr, range(0x80, 0xa0)))
        cases = [
            # (name, title, body, the notification's summary and body)
            ("lone surrogates become U+FFFD", "a\ud800b\udc00c\ud83d", "\udfff😀",
             ("a\ufffdb\ufffdc\ufffd", "\ufffd😀")),
            # Control characters are dropped (NUL too, which D-Bus would cut the
            # text at); a body keeps its line breaks and tabs.
            ("NUL", "vor\0nach", "\0alles weg", ("vornach", "alles weg")),
            ("every other control character", controls, controls[::-1], ("", "\n\t")),
        ]
        mark = len(self.page.notified())
        self.check_calls([(name, "notify", {"title": title, "body": body}, {"ok": None})
                          for name, title, body, _ in cases])
        self.assertEqual(self.page.shown_since(mark), [shown for *_, shown in cases],
                         "each shown once, as D-Bus can carry it")
        self.check_calls([
            ("NUL in a name", "notify\0", None, {"err": not_found("notify\0")}),
            ("lone surrogate in a name", "notify\ud800", None, {"err": not_found("notify\ufffd")}),
            ("control characters in a name", "\x1b[2J" + controls, None,
             {"err": not_found("\x1b[2J" + controls)}),
            ("lone surrogate in a key", "notify", {"title\udbff": "t", "body": "b"},
             {"err": missing("title")}),
        ])

    def test_names_and_keys_that_only_look_right(self):
        lookalike_names = ["Notify", "NOTIFY", "notify ", " notify", "notify\u200b",
                           "\ufeffnotify", "noti\u00adfy", "not\u0131fy", "ｎｏｔｉｆｙ",
                           "request_Attention", "request_attention\u200d", "request-attention"]
        title_keys = ["Title", "TITLE", "title ", "title\u200b", "\ufefftitle", "ti\u00adtle",
                      "title\u00a0", "tit\u200dle", "title\0"]
        body_keys = ["Body", "body\u200c", "\u2060body"]
        mark = len(self.page.notified())
        self.check_calls(
            [(f"name {n!r}", n, {"title": "t", "body": "b"}, {"err": not_found(n)})
             for n in lookalike_names]
            + [(f"key {k!r}", "notify", {k: "t", "body": "b"}, {"err": missing("title")})
               for k in title_keys]
            + [(f"key {k!r}", "notify", {"title": "t", k: "b"}, {"err": missing("body")})
               for k in body_keys])
        self.assertEqual(self.page.shown_since(mark), [])

    def test_command_names_of_one_mebibyte(self):
        cases = [
            ("letters", "x" * MIB, not_found("x" * MIB)),
            ("a command name and blanks", "notify" + " " * (MIB - 6),
             not_found("notify" + " " * (MIB - 6))),
            ("non-ASCII, 2 MiB in UTF-8", "é" * MIB, not_found("é" * MIB)),
            ("separators only", "|" * MIB, not_found("|" * MIB)),
            ("a service of the shell", "notification|" + "a" * MIB,
             f"Command notification|{'a' * MIB} not allowed by ACL"),
        ]
        mark = len(self.page.notified())
        self.check_calls([(name, cmd, {"title": "t", "body": "b"}, {"err": err})
                          for name, cmd, err in cases], timeout=60)
        self.assertEqual(self.page.shown_since(mark), [])

    def test_burst_of_100000_calls_mixing_good_and_bad(self):
        """Every call answered with its own exact answer; the good notifies shown at the
        program's pace: the first ten as themselves, the rest counted by summaries, each one
        once. The program's resident memory is reported before and after."""
        rss_before = resident_kib(self.page.app.pid)
        mark = len(self.page.notified())
        report = self.page.server.eval("""(async () => {
            const ipc = window.__TESSMAREN_IPC__;
            const kinds = {
              attention: [i => ['request_attention'], i => ({ok: null})],
              notify: [i => ['notify', {title: 'burst ' + i, body: String(i)}], i => ({ok: null})],
              unknown: [i => ['alarm_' + i, {title: 't', body: 'b'}],
                        i => ({err: 'Command alarm_' + i + ' not found'})],
              title_type: [i => ['notify', {title: i, body: 'b'}],
                           i => ({err: 'invalid args `title` for command `notify`: ' +
                                       'invalid type: integer `' + i + '`, expected a string'})],
              no_body: [i => ['notify', {title: 't'}],
                        i => ({err: 'invalid args `body` for command `notify`: ' +
                                    'command notify missing required key body'})],
            };
            const order = ['attention', 'unknown', 'title_type', 'no_body'];
            const counts = {}, wrong = [];
            const calls = [];
            for (let i = 0; i < 100000; i++) {
              const kind = i % 100 === 0 ? 'notify' : order[i % 4];
              const [call, expected] = kinds[kind];
              calls.push(ipc.invoke(...call(i)).then(v => ({ok: v}), e => ({err: e})).then(got => {
                const want = expected(i);
                const right = got.ok === want.ok && got.err === want.err;
                const key = kind + (right ? '' : ' WRONG');
                counts[key] = (counts[key] || 0) + 1;
                if (!right && wrong.length < 5) wrong.push({i, got, want});
              }));
            }
            await Promise.all(calls);
            return {counts, wrong};
        })()""", timeout=300)
        self.assertEqual(report["outcome"], "ok", report)
        self.assertEqual(report["value"], {
            "counts": {"notify": 1000, "attention": 24000, "unknown": 25000,
                       "title_type": 25000, "no_body": 25000},
            "wrong": []})
        expected = {(f"burst {i}", str(i)) for i in range(0, 100000, 100)}

        def split():
            shown = [(r["summary"], r["body"]) for r in self.page.notified(mark)]
            singles = [s for s in shown if s in expected]
            counts = [int(body.split()[0].replace(",", "")) for title, body in shown
                      if title == "Tessmaren" and body.endswith(" more notifications")]
            return shown, singles, counts
        wait_until(lambda: len(split()[1]) + sum(split()[2]) >= 1000, 30,
                   "every good notify shown or counted in a summary")
        shown, singles, counts = split()
        self.assertEqual(len(shown), len(singles) + len(counts), f"nothing else: {shown[:20]}")
        self.assertEqual(len(set(singles)), len(singles), "each shown once")
        self.assertEqual(len(singles) + sum(counts), 1000)
        self.assertEqual(sorted(singles[:10]), sorted((f"burst {i}", str(i))
                                                      for i in range(0, 1000, 100)))
        self.assertGreaterEqual(len(counts), 1)
        self.assertEqual(self.page.shown_since(len(self.page.notified())), [],
                         "nothing more once the last summary is out")
        rss_after = resident_kib(self.page.app.pid)
        sys.stderr.write(f"\n[reliability] 100,000 calls: resident memory of the program "
                         f"(sanitizer build) {rss_before} KiB before, {rss_after} KiB after\n")


class HugeTexts(unittest.TestCase):
    """Texts of 64 MiB each: a desktop notification of that size cannot travel on
    D-Bus (a message holds at most 128 MiB), which must cost the program nothing."""

    def test_title_and_body_of_64_mebibytes(self):
        page = SanitizedPage(self)
        started = time.monotonic()
        report = page.server.eval(settled(
            "window.__TESSMAREN_IPC__.invoke('notify', "
            "{title: 'T'.repeat(64 * 1048576), body: 'B'.repeat(64 * 1048576)})"),
            timeout=300)
        sys.stderr.write(f"\n[reliability] notify with 2 x 64 MiB answered after "
                         f"{time.monotonic() - started:.1f} s\n")
        self.assertEqual(report["value"], {"ok": None})
        # The notification is sent after the answer: the program must outlive that.
        try:
            status = page.app.wait_exit(10)
        except AssertionError:
            status = None  # still running, as it should be
        self.assertIsNone(status, "the program ended after the call was answered "
                          f"(stderr: {page.app.stderr()[-2000:]!r})")
        page.assert_unharmed()


# -- the channel key ----------------------------------------------------------------


KEY_IN_SCRIPT = re.compile(rb'const KEY = "([0-9a-f]{64})"')


def channel_keys_in_memory(pid):
    """Channel keys found in the process's heap as the page-side script holds them (the
    test process is the program's ancestor, so it may read its memory)."""
    keys = set()
    with open(f"/proc/{pid}/maps", encoding="utf-8") as maps, \
            open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for line in maps:
            fields = line.split()
            start, end = (int(a, 16) for a in fields[0].split("-"))
            anonymous = len(fields) < 6 or fields[5] == "[heap]"
            if not fields[1].startswith("rw") or not anonymous or end - start > 1 << 30:
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except OSError:
                continue
            keys.update(m.group(1).decode() for m in KEY_IN_SCRIPT.finditer(data))
    return keys


# Posts a message straight to the program's message handler, bypassing the page-side
# script; envelope(key, title) builds the message that script would send.
POST_DIRECTLY = """(async () => {
    const envelope = (key, title) => JSON.stringify(Object.assign(
        key === undefined ? {} : {key},
        {cmd: 'notify', payload: {json: {title, body: 'direct'}}, options: null}));
    const answer = await Promise.race([
        window.webkit.messageHandlers.tessmaren.postMessage(%s),
        new Promise(done => setTimeout(() => done('no answer within 5 s'), 5000))]);
    return answer === undefined ? 'undefined' : answer;
})()"""


class ChannelKey(unittest.TestCase):
    def test_only_the_current_key_is_run_and_answered(self):
        """The key differs at each start; a call with the previous start's key, or with
        any other key, is neither run nor answered by the program (the engine answers
        undefined in its place); the same call with the current key is."""
        with Desktop() as desk:
            first = desk.start_app()
            first.window()
            desk.server.wait_for_load()
            old_keys = channel_keys_in_memory(first.pid)
            first.stop()
            mark = desk.server.report_count()
            app = desk.start_app()
            app.window()
            desk.server.wait_for_load(after=mark)
            keys = channel_keys_in_memory(app.pid)
            self.assertEqual(len(old_keys), 1, "the first start's key, read from its memory")
            self.assertEqual(len(keys), 1, "the second start's key, read from its memory")
            (old,), (key,) = old_keys, keys
            self.assertNotEqual(old, key, "each start makes a key of its own")

            other_name = json.dumps(json.dumps({
                "Key": key, "cmd": "notify", "options": None,
                "payload": {"json": {"title": "direct: another name", "body": "b"}}}))
            cases = [
                # (name, the message as a page expression, the answer postMessage gives)
                ("no key", "envelope(undefined, 'direct: no key')", "undefined"),
                ("empty key", "envelope('', 'direct: empty')", "undefined"),
                ("the previous start's key", f"envelope({json.dumps(old)}, 'direct: old')",
                 "undefined"),
                ("the key in capitals", f"envelope({json.dumps(key.upper())}, 'direct: caps')",
                 "undefined"),
                ("the key and one more digit", f"envelope({json.dumps(key + '0')}, 'direct: +0')",
                 "undefined"),
                ("a number for the key", "envelope(12345, 'direct: number')", "undefined"),
                ("the key under another name", other_name, "undefined"),
                ("not JSON", "'notify'", "undefined"),
                ("not a string", "{key: %s, cmd: 'notify'}" % json.dumps(key), "undefined"),
                ("the current key", f"envelope({json.dumps(key)}, 'direct: current')",
                 '{"ok":null}'),
            ]
            notified = len(desk.notifications.records("notify"))
            for name, message, answer in cases:
                with self.subTest(name):
                    report = desk.server.eval(POST_DIRECTLY % message, timeout=10)
                    self.assertEqual(report.get("value"), answer, report)
            control = desk.server.invoke("notify", {"title": "control", "body": ""})
            self.assertIsNone(control["value"])
            desk.notifications.wait_for(lambda r: r.get("summary") == "control", 10)
            shown = [r["summary"] for r in desk.notifications.records("notify")[notified:]]
            self.assertEqual(shown, ["direct: current", "control"],
                             "only the call with the current key was run")

    def test_frames_that_did_not_get_the_page_script_have_no_channel(self):
        server_url = required_env("TESSMAREN_TEST_URL")
        other_origin = server_url.replace("127.0.0.1", "localhost")
        self.assertNotEqual(other_origin, server_url)
        frames = (
            f'<iframe src="{other_origin}frame"></iframe>'
            '<iframe src="/same"></iframe>'
            '<iframe sandbox="allow-scripts" srcdoc="<script>parent.postMessage('
            "{ipc: typeof window.__TESSMAREN_IPC__}, '*')</script>\"></iframe>")
        script = ("window.__sandboxed = new Promise(done => addEventListener('message', "
                  "e => done(e.data.ipc)));")
        with Desktop(notifications=False) as desk:
            desk.server.set_page("/", page_html(body=frames, script=script))
            desk.start_app().window()
            top = desk.server.wait_for_load(path="/")
            cross = desk.server.wait_for_load(path="/frame")
            same = desk.server.wait_for_load(path="/same")
            self.assertEqual(top["ipc"], "function", "the top frame has the channel")
            self.assertTrue(cross["href"].startswith(other_origin), cross)
            self.assertEqual(cross["ipc"], "undefined", "a frame of another origin")
            self.assertEqual(same["ipc"], "undefined", "a frame of the same origin")
            sandboxed = desk.server.eval("window.__sandboxed", page=top["page"], timeout=10)
            self.assertEqual(sandboxed["value"], "undefined", "a sandboxed frame")


# -- faults of the desktop ----------------------------------------------------------


UI_THREAD_ROUND_TRIPS = """(async () => {
    const ipc = window.__TESSMAREN_IPC__;
    const notes = [];
    let attention = 0;
    for (let i = 0; i < 200; i++) {
      notes.push(ipc.invoke('notify', {title: 'fault ' + i, body: 'b'}));
      if (await ipc.invoke('request_attention') === null) attention += 1;
    }
    const answers = await Promise.all(notes);
    return {attention, notify: answers.filter(v => v === null).length};
})()"""


class DesktopFaults(unittest.TestCase):
    def test_notification_server_absent_hanging_or_stopped(self):
        """notify answers null at once and the UI thread never waits: 200 page round
        trips interleaved with 200 notifications all complete (in a generous bound)."""
        cases = [
            ("no notification server", {"notifications": False}, None),
            ("a server that never answers", {"notify_options": ("--hang-notify",)}, None),
            ("a server that is stopped", {}, signal.SIGSTOP),
        ]
        for name, desktop, stop_signal in cases:
            with self.subTest(name), Desktop(**desktop) as desk:
                app = desk.start_app()
                app.window()
                desk.server.wait_for_load()
                service = desk.notifications
                if stop_signal is not None:
                    os.kill(service.proc.pid, stop_signal)
                try:
                    first = desk.server.invoke("notify", {"title": "first", "body": "b"},
                                               timeout=PROMPT)
                    self.assertEqual((first["outcome"], first["value"]), ("ok", None), first)
                    report = desk.server.eval(UI_THREAD_ROUND_TRIPS, timeout=60)
                    self.assertEqual(report["value"], {"attention": 200, "notify": 200}, report)
                finally:
                    if stop_signal is not None:
                        os.kill(service.proc.pid, signal.SIGCONT)
                self.assertTrue(app.running())
                if service is None:
                    self.assertFalse(desk.bus.has_owner("org.freedesktop.Notifications"))
                elif stop_signal is None:
                    # Paced: the first ones shown, the rest counted in summaries; all 201
                    # reach the server one way or the other.
                    def accounted():
                        notes = service.records("notify")
                        counts = [int(r["body"].split()[0].replace(",", "")) for r in notes
                                  if r.get("summary") == "Tessmaren"
                                  and r.get("body", "").endswith(" more notifications")]
                        return len(notes) - len(counts) + sum(counts)
                    wait_until(lambda: accounted() == 201, 30,
                               "every notification shown or counted in a summary")
                    self.assertTrue(all(r["id"] is None for r in service.records("notify")),
                                    "the hanging server answered nothing")

    def test_window_manager_and_tray_watcher_killed_and_restarted(self):
        """The desktop's window manager and tray watcher crash and come back: the
        window is managed again, the tray item registers again, and closing the
        window and "Open SCADA" work as before."""
        with Desktop(notifications=False, server=False) as desk:
            x = desk.x
            app = desk.start_app()
            window = app.window()
            app.tray_item()
            wm = [p for p in descendants(os.getpid()) if _command(p) == "openbox"]
            self.assertEqual(len(wm), 1, "the desktop's one window manager")
            mark = len(desk.watcher.records())
            os.kill(wm[0], signal.SIGKILL)
            os.kill(desk.watcher.proc.pid, signal.SIGKILL)
            desk.watcher.stop()  # reaps it
            wait_until(lambda: not wm_alive(x), 10, "the window manager to be gone")
            wait_until(lambda: not desk.bus.has_owner("org.kde.StatusNotifierWatcher"), 10,
                       "the tray watcher to be gone")
            self.assertTrue(app.running())

            new_wm = Proc("openbox-again", ["openbox", "--sm-disable"], desk.env(), desk.dir)
            try:
                wait_until(lambda: wm_alive(x), 20, "the new window manager")
                desk.watcher.start()
                item = app.tray_item(after=mark)
                wait_until(lambda: window in x.client_list(), 10,
                           "the new window manager to manage the window")
                self.assertEqual(len(x.frame_extents(window)), 4, "framed again")
                self.assertTrue(x.viewable(window))
                x.close(window)
                wait_until(lambda: not x.viewable(window), 10, "the closed window to hide")
                item.click("Open SCADA")
                wait_until(lambda: x.viewable(window) and x.active_window() == window, 10,
                           "Open SCADA to bring the window back")
                self.assertTrue(app.running())
            finally:
                new_wm.stop()


def wm_alive(x):
    """A window manager runs: the check window it names on the root window exists."""
    check = x.window_ids(None, "_NET_SUPPORTING_WM_CHECK")
    return bool(check) and x.exists(check[0])


def _command(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return None


# -- the web content process dying --------------------------------------------------


class WebProcessKilled(unittest.TestCase):
    def test_page_loads_again_and_repeated_crashes_slow_the_reloads(self):
        """Killed from outside, the web content process is replaced and the page loaded
        again: the new process is started 250 ms after the first crash, then 500 ms,
        then 1 s while it keeps dying."""
        with Desktop(notifications=False) as desk:
            server = desk.server
            app = desk.start_app()
            window = app.window()
            server.wait_for_load()
            delays = []
            for _ in range(3):
                victims = engine_processes(app.pid, b"WebKitWebProcess")
                self.assertTrue(victims, "the program's web content process")
                mark = server.report_count()
                killed = time.monotonic()
                for pid in victims:
                    os.kill(pid, signal.SIGKILL)
                wait_until(lambda: set(engine_processes(app.pid, b"WebKitWebProcess"))
                           - set(victims), 30,
                           "a new web content process", interval=0.005)
                delays.append(time.monotonic() - killed)
                load = server.wait_for_load(after=mark, timeout=30)
                self.assertEqual(load["path"], "/")
                self.assertNotIn(load["page"], [r["page"] for r in server.reports()[:mark]],
                                 "a new document")
            sys.stderr.write("\n[reliability] web process killed: replaced after "
                             + ", ".join(f"{d * 1000:.0f} ms" for d in delays) + "\n")
            for delay, planned in zip(delays, (0.25, 0.5, 1.0)):
                self.assertGreaterEqual(delay, planned, delays)
            self.assertGreaterEqual(delays[1] - delays[0], 0.125, delays)
            self.assertGreaterEqual(delays[2] - delays[1], 0.25, delays)
            self.assertTrue(app.running())
            self.assertEqual(desk.x.windows_of_pid(app.pid), [window])
            reply = server.invoke("request_attention", timeout=PROMPT)
            self.assertEqual((reply["outcome"], reply["value"]), ("ok", None))


# -- TLS ------------------------------------------------------------------------------


class _Recorder(http.server.BaseHTTPRequestHandler):
    """Records requests; answers "/" with a redirect to `location`, all else with 404."""

    location = None
    requests = None

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):  # noqa: N802
        self.requests.append(self.path)
        if self.path == "/" and self.location:
            self.send_response(302)
            self.send_header("Location", self.location)
        else:
            self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_POST = do_GET


class _TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    refusals = None

    def get_request(self):
        sock, address = super().get_request()
        tls = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        tls.settimeout(10)
        try:
            tls.do_handshake()
        except (ssl.SSLError, OSError) as error:
            self.refusals.append(getattr(error, "reason", None) or str(error))
            tls.close()
            raise OSError("handshake refused") from error
        return tls, address


def _serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return thread


class UnverifiableCertificate(unittest.TestCase):
    def test_page_behind_a_self_signed_certificate_is_never_shown(self):
        with Desktop(notifications=False, server=False) as desk:
            cert, key = os.path.join(desk.dir, "cert.pem"), os.path.join(desk.dir, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                            "-keyout", key, "-out", cert, "-days", "2",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                           check=True, capture_output=True)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)

            secure_requests, refusals = [], []
            secure = _TlsServer(("127.0.0.1", 0),
                                type("Secure", (_Recorder,), {"requests": secure_requests}))
            secure.context, secure.refusals = context, refusals
            secure_url = f"https://127.0.0.1:{secure.server_address[1]}/"

            base = urllib.parse.urlsplit(required_env("TESSMAREN_TEST_URL"))
            plain_requests = []
            plain = http.server.ThreadingHTTPServer(
                (base.hostname, base.port),
                type("Plain", (_Recorder,), {"requests": plain_requests, "location": secure_url}))
            plain.daemon_threads = True
            servers = [secure, plain]
            try:
                for server in servers:
                    _serve(server)
                app = desk.start_app()
                window = app.window()
                wait_until(lambda: refusals, 20, "the program to try the HTTPS server")
                time.sleep(3.0)  # an absence: nothing may follow the refused handshake
                self.assertEqual(plain_requests[:1], ["/"], "the redirect was followed")
                self.assertEqual(secure_requests, [], "no request went over the refused "
                                 f"connection (handshake refusals: {refusals})")
                self.assertTrue(app.running())
                self.assertTrue(desk.x.viewable(window))
                sys.stderr.write(f"\n[reliability] TLS handshakes refused by the program: "
                                 f"{refusals}\n")
            finally:
                for server in servers:
                    server.shutdown()
                    server.server_close()


if __name__ == "__main__":
    unittest.main()
