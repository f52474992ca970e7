"""The page command bridge as the SCADA server's page (remote content) meets it:
the program's two commands, the exact rejection texts, the grant check on the
shell's own operations, attention requests, and the channel key that guards the
transport.

The redirect page is the only local content, and it leaves for the server page
before a test could run anything in it, so what local content may call is
covered by the unit tests of the grant table and the dispatcher, not here."""

import json
import os
import re
import secrets
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from bridge_cases import (DENIED, NEVER_SHOWN, NOTIFY_SHOWN, PAGE_HELPERS, REJECTED,  # noqa: E402
                          invoke_code, js_call, not_allowed, not_found, resolved_null)
from harness import Desktop, page_html  # noqa: E402
from procs import wait_until  # noqa: E402

KEY_PATTERN = re.compile(r"^[0-9a-f]{64}$")
ABSENCE_SECONDS = 1.5  # how long "nothing happens" is watched for

# request_attention reads no arguments: every form must request attention.
ATTENTION_ARGUMENTS = [
    ("no arguments", None),
    ("an object", '{title: "x", app: "other", label: "nope"}'),
    ("a string", '"attention"'),
    ("a number", "7"),
    ("null", "null"),
    ("Uint8Array", "new Uint8Array([1, 2, 3])"),
    ("ArrayBuffer", "new ArrayBuffer(3)"),
    ("plain array", "[1, 2]"),
]


def post_code(key, cmd, payload):
    """Script text that hands the transport a message of the form the page-side
    script sends, with the given key (None: no key) and JSON arguments."""
    message = {"cmd": cmd, "payload": {"json": payload}, "options": None}
    if key is not None:
        message["key"] = key
    return js_call("post", json.dumps(json.dumps(message)))


def channel_key_of(pid):
    """The channel key of a running program, read from its memory: the page-side
    script it injects holds it as `KEY = "<64 hex digits>"`. Reading another
    process's memory needs root or being its ancestor (the harness is)."""
    pattern = re.compile(rb'KEY\s*=\s*"([0-9a-f]{64})"')
    with open(f"/proc/{pid}/maps", encoding="ascii") as maps, \
            open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for line in maps:
            fields = line.split()
            low, high = (int(v, 16) for v in fields[0].split("-"))
            if not fields[1].startswith("rw") or high - low > 1 << 30:
                continue
            try:
                mem.seek(low)
                data = mem.read(high - low)
            except OSError:
                continue
            found = pattern.search(data)
            if found:
                return found.group(1).decode()
    raise AssertionError(f"no channel key found in the memory of pid {pid}")


def never_within(condition, seconds):
    """True if condition() stays false for seconds (an absence check)."""
    try:
        wait_until(condition, seconds, "an effect that must not happen")
    except AssertionError:
        return True
    return False


class PageCommandBridge(unittest.TestCase):
    """One desktop; the program is started twice so that the second run can be
    sent the channel key of the first."""

    @classmethod
    def setUpClass(cls):
        cls.desk = Desktop()
        cls.desk.__enter__()
        cls.addClassCleanup(cls.desk.__exit__, None, None, None)
        desk, server = cls.desk, cls.desk.server
        x = cls.x = desk.x
        server.set_page("/", page_html(script=PAGE_HELPERS))
        cls.other = desk.start_other_window("Another program")

        first = desk.start_app()
        first.window()
        server.wait_for_load()
        cls.previous_key = channel_key_of(first.pid)
        first.stop()

        mark = server.report_count()
        cls.app = desk.start_app()
        cls.window = cls.app.window()
        cls.page = server.wait_for_load(after=mark)["page"]
        cls.key = channel_key_of(cls.app.pid)
        wait_until(lambda: x.active_window() == cls.window, 10, "the program's window in front")

    # -- helpers -----------------------------------------------------------

    def run_script(self, code):
        report = self.desk.server.eval(code, page=self.page)
        self.assertEqual(report["outcome"], "ok", f"the page failed to run {code}: {report}")
        return report["value"]

    def to_background(self):
        self.x.activate(self.other)
        wait_until(lambda: self.x.active_window() == self.other, 10,
                   "the other window in front")

    def to_front(self):
        self.x.activate(self.window)
        wait_until(lambda: self.x.active_window() == self.window, 10,
                   "the program's window in front")
        wait_until(lambda: not self.x.urgent(self.window), 5,
                   "the urgency hint to clear when the window became active")

    def wait_shown(self, title, body, after=0):
        notifications = self.desk.notifications
        return notifications.wait_for(
            lambda r: r["event"] == "notify" and r["summary"] == title and r["body"] == body,
            after=after, message=f"the notification {title!r} / {body!r}")

    def assert_never_shown(self, titles, after=0):
        shown = {r["summary"] for r in self.desk.notifications.records("notify")[after:]}
        self.assertFalse(shown & set(titles), "rejected calls showed notifications")

    # -- tests -------------------------------------------------------------

    def test_notify_answers_null_and_shows_the_notification(self):
        mark = len(self.desk.notifications.records())
        for case, args, title, body in NOTIFY_SHOWN:
            with self.subTest(case):
                self.assertEqual(self.run_script(invoke_code("notify", args)), resolved_null())
                self.wait_shown(title, body, after=mark)

    def test_wrong_names_and_arguments_are_rejected_with_exact_texts(self):
        mark = len(self.desk.notifications.records())
        for case, cmd, args, expected in REJECTED:
            with self.subTest(case):
                self.assertEqual(self.run_script(invoke_code(cmd, args)), expected)
        # A call that succeeds after them: its notification is shown, theirs never.
        self.assertEqual(self.run_script(invoke_code("notify", '{title: "after", body: "b"}')),
                         resolved_null())
        self.wait_shown("after", "b", after=mark)
        self.assert_never_shown(NEVER_SHOWN, after=mark)

    def test_remote_page_may_call_no_shell_operation(self):
        mark = len(self.desk.notifications.records())
        title_before = self.x.title(self.window)
        for cmd, args in DENIED:
            with self.subTest(cmd):
                self.assertEqual(self.run_script(invoke_code(cmd, args)), not_allowed(cmd))
        self.assertEqual(self.x.title(self.window), title_before)
        self.assertEqual(self.run_script(invoke_code("notify", '{title: "after acl", body: "b"}')),
                         resolved_null())
        self.wait_shown("after acl", "b", after=mark)
        self.assert_never_shown({"acl show"}, after=mark)

    def test_request_attention_in_the_background_sets_the_urgency_hint(self):
        try:
            for case, args in ATTENTION_ARGUMENTS:
                with self.subTest(case):
                    self.to_background()
                    self.assertFalse(self.x.urgent(self.window))
                    self.assertEqual(self.run_script(invoke_code("request_attention", args)),
                                     resolved_null())
                    wait_until(lambda: self.x.urgent(self.window), 5, "the urgency hint")
                    self.to_front()
        finally:
            self.to_front()

    def test_request_attention_while_active_sets_nothing(self):
        self.to_front()
        self.assertEqual(self.run_script(invoke_code("request_attention")), resolved_null())
        self.assertTrue(never_within(lambda: self.x.urgent(self.window), ABSENCE_SECONDS),
                        "the active window was marked urgent")
        self.assertEqual(self.x.active_window(), self.window)

    def test_each_start_has_a_key_of_its_own(self):
        for key in (self.previous_key, self.key):
            self.assertRegex(key, KEY_PATTERN)
        self.assertNotEqual(self.previous_key, self.key)

    def test_messages_without_the_channel_key_are_neither_run_nor_answered(self):
        forged_keys = [
            ("zeros", "0" * 64),
            ("random", secrets.token_hex(32)),
            ("the previous start's key", self.previous_key),
            ("upper case", self.key.upper()),
            ("trailing blank", self.key + " "),
            ("one digit short", self.key[:-1]),
            ("empty", ""),
            ("no key", None),
        ]
        mark = len(self.desk.notifications.records())
        try:
            self.to_background()
            for case, key in forged_keys:
                with self.subTest(case):
                    for cmd, payload in (("request_attention", {}),
                                         ("notify", {"title": f"forged: {case}", "body": "b"})):
                        answer = self.run_script(post_code(key, cmd, payload))
                        # The engine's own answer when the shell gives none.
                        self.assertEqual(answer, {"state": "resolved", "type": "undefined",
                                                  "value": None}, cmd)
            self.assertTrue(never_within(lambda: self.x.urgent(self.window), ABSENCE_SECONDS),
                            "a message with a wrong key requested attention")

            # The same messages with this start's key are run and answered.
            genuine = [("request_attention", {}, {"ok": None}),
                       ("notify", {"title": "genuine", "body": "b"}, {"ok": None}),
                       ("foo", {}, {"err": "Command foo not found"})]
            for cmd, payload, reply in genuine:
                with self.subTest("genuine", cmd=cmd):
                    answer = self.run_script(post_code(self.key, cmd, payload))
                    self.assertEqual((answer["state"], answer["type"]), ("resolved", "string"))
                    self.assertEqual(json.loads(answer["value"]), reply)
            wait_until(lambda: self.x.urgent(self.window), 5, "the urgency hint")
            self.wait_shown("genuine", "b", after=mark)
            self.assert_never_shown({f"forged: {case}" for case, _ in forged_keys}, after=mark)
        finally:
            self.to_front()

    def test_the_channel_key_is_out_of_the_pages_reach(self):
        found = self.run_script(f"""(function () {{
          'use strict';
          const key = {json.dumps(self.key)};
          const ipc = window.__TESSMAREN_IPC__;
          const places = {{
            'invoke source': String(ipc.invoke),
            'document': document.documentElement.outerHTML,
            'cookies': document.cookie,
          }};
          for (const name of Object.getOwnPropertyNames(window)) {{
            let value;
            try {{ value = window[name]; }} catch (e) {{ continue; }}
            if (typeof value === 'string') places['window.' + name] = value;
          }}
          return {{
            names: Object.getOwnPropertyNames(ipc),
            hexInSource: /[0-9a-fA-F]{{64}}/.test(places['invoke source']),
            holdingKey: Object.keys(places).filter((p) => places[p].includes(key)),
          }};
        }})()""")
        self.assertEqual(found, {"names": ["invoke"], "hexInSource": False, "holdingKey": []})

    def test_replaced_builtins_never_see_the_key(self):
        """The page replaces the built-ins and the transport's postMessage that a
        page-side script could use, and then calls the bridge: none of its
        replacements may see the key."""
        result = self.run_script(f"""(async function () {{
          'use strict';
          const key = {json.dumps(self.key)};
          const seen = [];
          const apply = Reflect.apply, define = Object.defineProperty;
          const describe = Object.getOwnPropertyDescriptor;
          const holdsKey = (v) => typeof v === 'string' && v.includes(key);
          const handler = window.webkit.messageHandlers.tessmaren;
          const targets = [[JSON, 'stringify'], [JSON, 'parse'], [Reflect, 'apply'],
            [Function.prototype, 'apply'], [Function.prototype, 'call'],
            [Promise.prototype, 'then'], [Promise, 'resolve'], [window, 'setTimeout'],
            [Object, 'defineProperty'], [String.prototype, 'concat'], [Array.prototype, 'join'],
            [Object.getPrototypeOf(handler), 'postMessage'], [handler, 'postMessage']];
          const saved = [];
          for (const [object, name] of targets) {{
            const original = object[name];
            saved.push([object, name, describe(object, name)]);
            define(object, name, {{configurable: true, writable: true, value: function (...args) {{
              if ([this, ...args].some(holdsKey)) seen.push(name);
              const result = apply(original, this, args);
              if (holdsKey(result)) seen.push(name + ' result');
              return result;
            }}}});
          }}
          let selfCheck, calls;
          try {{
            // The spies do see a key handed to them (a text the shell ignores).
            JSON.stringify({{probe: key}});
            window.webkit.messageHandlers.tessmaren.postMessage('probe ' + key);
            selfCheck = seen.splice(0).sort();
            calls = [
              await __bridgeTest.invoke('notify', {{title: 'spied', body: 'b'}}),
              await __bridgeTest.invoke('foo'),
            ];
          }} finally {{
            for (const [object, name, descriptor] of saved.reverse()) {{
              if (descriptor) define(object, name, descriptor); else delete object[name];
            }}
          }}
          return {{selfCheck: selfCheck, calls: calls, seen: seen}};
        }})()""")
        self.assertEqual(result["selfCheck"], ["postMessage", "postMessage", "stringify result"],
                         "the replacements on the transport's prototype and object both record")
        self.assertEqual(result["calls"], [resolved_null(), not_found("foo")])
        self.assertEqual(result["seen"], [])

    def test_an_opaque_origin_frame_has_no_bridge(self):
        frame = self.run_script(r"""new Promise(function (resolve) {
          const frame = document.createElement('iframe');
          frame.setAttribute('sandbox', 'allow-scripts');
          window.addEventListener('message', function on(event) {
            if (event.source !== frame.contentWindow) return;
            window.removeEventListener('message', on);
            frame.remove();
            resolve(event.data);
          });
          frame.srcdoc = '<script>var r = {origin: String(self.origin), ' +
            'ipc: typeof window.__TESSMAREN_IPC__};' +
            'try { r.parentIpc = typeof parent.__TESSMAREN_IPC__; } ' +
            'catch (e) { r.parentIpc = "blocked"; }' +
            'parent.postMessage(r, "*");<\/script>';
          document.body.appendChild(frame);
        })""")
        self.assertEqual(frame, {"origin": "null", "ipc": "undefined", "parentIpc": "blocked"})


if __name__ == "__main__":
    unittest.main()
