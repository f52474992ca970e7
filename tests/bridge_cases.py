"""What the page command bridge answers a page, shared by the Linux end-to-end tests and the
Windows ones: the rejection texts of wrong names and arguments, the shell operations remote
content may not call, and the page helper that reports how a call settled."""

import json

# Test helpers of the server page. outcome() tells how a promise settled, and
# keeps what the report loses: null from undefined, a string from an Error.
PAGE_HELPERS = r"""
window.__bridgeTest = (function () {
  'use strict';
  function kind(v) { return v === null ? 'null' : typeof v; }
  function text(v) {
    if (v === undefined) return null;
    return v instanceof Error ? String(v.message) : v;
  }
  function outcome(promise, ms) {
    return new Promise(function (resolve) {
      var timer = setTimeout(function () { resolve({state: 'pending'}); }, ms || 5000);
      promise.then(function (v) {
        clearTimeout(timer);
        resolve({state: 'resolved', type: kind(v), value: text(v)});
      }, function (e) {
        clearTimeout(timer);
        resolve({state: 'rejected', type: kind(e), value: text(e)});
      });
    });
  }
  return {
    outcome: outcome,
    invoke: function () {
      var ipc = window.__TESSMAREN_IPC__;
      return outcome(ipc.invoke.apply(ipc, arguments));
    },
    // Straight to the transport, past the page-side script.
    post: function (message) {
      var handler = window.webkit.messageHandlers.tessmaren;
      return outcome(Promise.resolve(handler.postMessage(message)));
    },
  };
})();
"""


def resolved_null():
    return {"state": "resolved", "type": "null", "value": None}


def rejected(text):
    return {"state": "rejected", "type": "string", "value": text}


def not_found(name):
    return rejected(f"Command {name} not found")


def not_allowed(name):
    return rejected(f"Command {name} not allowed by ACL")


def notify_error(key, cause):
    return rejected(f"invalid args `{key}` for command `notify`: {cause}")


def type_error(key, found):
    return notify_error(key, f"invalid type: {found}, expected a string")


MISSING_TITLE = notify_error("title", "command notify missing required key title")
MISSING_BODY = notify_error("body", "command notify missing required key body")
BYTES_PAYLOAD = notify_error(
    "title", "command notify expected a value for key title but the IPC call used a bytes payload")

# notify calls that succeed: (case, arguments as script, title and body shown).
NOTIFY_SHOWN = [
    ("title and body", '{title: "Pump 3", body: "pressure low"}', "Pump 3", "pressure low"),
    ("empty strings", '{title: "", body: ""}', "", ""),
    ("nothing trimmed", '{title: "  padded  ", body: "line 1\\nline 2\\t"}',
     "  padded  ", "line 1\nline 2\t"),
    ("a Map travels as an object",
     'new Map([["title", "from a map"], ["body", "map body"]])', "from a map", "map body"),
    ("extra keys are ignored",
     '{title: "extra keys", body: "ignored", icon: "x.png", app: "someone", label: "other",'
     ' data: new Uint8Array([1, 2])}', "extra keys", "ignored"),
]

# Calls that are rejected: (case, command, arguments as script or None, outcome).
# No title given here may ever reach the notification server.
REJECTED = [
    ("unknown name", "foo", None, not_found("foo")),
    ("letter case", "Notify", '{title: "case", body: "b"}', not_found("Notify")),
    ("trailing blank", "notify ", '{title: "blank", body: "b"}', not_found("notify ")),
    ("upper-case request_attention", "REQUEST_ATTENTION", None, not_found("REQUEST_ATTENTION")),
    ("empty name", "", None, not_found("")),
    ("unknown family", "foo|bar", None, not_found("foo|bar")),
    ("no arguments", "notify", None, MISSING_TITLE),
    ("empty object: only title reported", "notify", "{}", MISSING_TITLE),
    ("only a title", "notify", '{title: "only a title"}', MISSING_BODY),
    ("only a body", "notify", '{body: "only a body"}', MISSING_TITLE),
    ("keys are case-sensitive", "notify", '{Title: "capital", Body: "capital"}', MISSING_TITLE),
    ("title 5", "notify", '{title: 5, body: "b"}', type_error("title", "integer `5`")),
    ("title -3", "notify", '{title: -3, body: "b"}', type_error("title", "integer `-3`")),
    ("title null", "notify", '{title: null, body: "b"}', type_error("title", "null")),
    ("title true", "notify", '{title: true, body: "b"}', type_error("title", "boolean `true`")),
    ("title false", "notify", '{title: false, body: "b"}', type_error("title", "boolean `false`")),
    ("title 1.5", "notify", '{title: 1.5, body: "b"}', type_error("title", "floating point `1.5`")),
    # The page writes 1e-7 and 1e21 with an exponent and 1e20 in full.
    ("title 1e-7", "notify", '{title: 1e-7, body: "b"}', type_error("title", "floating point `1e-7`")),
    ("title 1e20", "notify", '{title: 1e20, body: "b"}', type_error("title", "floating point `1e20`")),
    ("title -1e21", "notify", '{title: -1e21, body: "b"}',
     type_error("title", "floating point `-1e21`")),
    ("title []", "notify", '{title: [], body: "b"}', type_error("title", "sequence")),
    ("title {}", "notify", '{title: {}, body: "b"}', type_error("title", "map")),
    ("body 5", "notify", '{title: "body is 5", body: 5}', type_error("body", "integer `5`")),
    ("body null", "notify", '{title: "body is null", body: null}', type_error("body", "null")),
    ("Uint8Array", "notify", "new Uint8Array([1, 2, 3])", BYTES_PAYLOAD),
    ("ArrayBuffer", "notify", "new ArrayBuffer(4)", BYTES_PAYLOAD),
    ("Int16Array", "notify", "new Int16Array([1, 2])", BYTES_PAYLOAD),
    ("plain array", "notify", '["title", "body"]', BYTES_PAYLOAD),
    ("empty array", "notify", "[]", BYTES_PAYLOAD),
    ("string", "notify", '"title"', MISSING_TITLE),
    ("number", "notify", "42", MISSING_TITLE),
    ("null", "notify", "null", MISSING_TITLE),
    ("a Map with only a title", "notify", 'new Map([["title", "map only title"]])',
     MISSING_BODY),
]
NEVER_SHOWN = {"case", "blank", "only a title", "only a body", "capital", "body is 5",
               "body is null", "map only title"}

# The shell's own operations: remote content is granted none of them.
DENIED = [
    ("window|title", None),
    ("window|set_title", '{title: "renamed"}'),
    ("app|name", None),
    ("notification|show", '{title: "acl show", body: "b"}'),
    ("notification|request_permission", None),
    ("notification|is_permission_granted", None),
]

def js_call(function, *args):
    """Script text of a call of __bridgeTest.function; args are script texts."""
    return f"__bridgeTest.{function}({', '.join(args)})"


def invoke_code(cmd, args=None):
    return js_call("invoke", json.dumps(cmd), *([] if args is None else [args]))
