"""The local SCADA test server: serves test pages and records what they report.

Every page it serves (unless a test sets raw HTML for a path) carries the page
driver below. The driver reports the page's load event, then asks the server
for commands in a long-poll loop and posts every result back:

    {"type": "load", "page": <id>, "href", "path", "historyLength", "title",
     "ipc": typeof __TESSMAREN_IPC__.invoke, "visibility", "notification"}
    {"type": "pagehide", "page": <id>, "href", "path"}   left (commands wait for its return)
    {"type": "pageshow", "page": <id>, "href", "path"}   shown again from the page cache
    {"type": "result", "page": <id>, "id": <command id>,
     "outcome": "ok", "value": ...}          the command's value (null if undefined)
    {"type": "result", ..., "outcome": "err", "error": <text>, "errorType": typeof}

`/redirect?to=<address>` answers 302 to the address, whatever it is (an open
redirect, as many servers have).

A command is either {"kind": "invoke", "cmd", "args"} (a call of
window.__TESSMAREN_IPC__.invoke) or {"kind": "eval", "code"} (a script
expression whose value, awaited, is the result). A command is addressed to one
page (its id), by default to the page that reported its load last.
"""

import base64
import errno
import itertools
import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PAGE_DRIVER = r"""
(function () {
  var pageId = Math.random().toString(36).slice(2) + Date.now().toString(36);
  function report(obj) {
    obj.page = pageId;
    return fetch('/report', {method: 'POST', keepalive: true,
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify(obj)});
  }
  window.__e2e = {pageId: pageId, report: report};
  async function run(c) {
    try {
      var v;
      if (c.kind === 'invoke') v = await window.__TESSMAREN_IPC__.invoke(c.cmd, c.args);
      else v = await (0, eval)(c.code);
      await report({type: 'result', id: c.id, outcome: 'ok',
                    value: v === undefined ? null : v});
    } catch (e) {
      await report({type: 'result', id: c.id, outcome: 'err', errorType: typeof e,
                    error: typeof e === 'string' ? e : String(e && e.message || e)});
    }
  }
  var generation = 0;
  async function poll() {
    var mine = ++generation;  // a newer loop replaces this one
    for (;;) {
      if (mine !== generation) return;
      var r;
      try {
        r = await fetch('/command?page=' + pageId, {cache: 'no-store'});
      } catch (e) {
        await new Promise(function (res) { setTimeout(res, 200); });
        continue;
      }
      if (r.status !== 200) continue;
      run(await r.json());
    }
  }
  window.addEventListener('pagehide', function () {
    // Frozen in the page cache, the page would not read a command handed to it.
    report({type: 'pagehide', href: location.href, path: location.pathname});
  });
  window.addEventListener('pageshow', function (e) {
    if (!e.persisted) return;
    // Back from the page cache: the poll that was under way may never settle.
    report({type: 'pageshow', href: location.href, path: location.pathname});
    poll();
  });
  window.addEventListener('load', function () {
    var ipc = window.__TESSMAREN_IPC__;
    report({type: 'load', href: location.href, path: location.pathname,
            historyLength: history.length, title: document.title,
            ipc: typeof (ipc && ipc.invoke), visibility: document.visibilityState,
            notification: typeof window.Notification});
    poll();
  });
})();
"""

DEFAULT_BODY = "<p>Tessmaren end-to-end test page</p>"


def page_html(title="SCADA test page", body=DEFAULT_BODY, script=""):
    """A test page with the driver and, optionally, a script of the test's own."""
    return ("<!doctype html><html><head><meta charset=\"utf-8\">"
            f"<title>{title}</title><script>{PAGE_DRIVER}</script>"
            f"<script>{script}</script></head><body>{body}</body></html>")


class ScadaServer:
    """http.server in a thread on the host and port of the program's base URL."""

    LONG_POLL_SECONDS = 10
    BIND_SECONDS = 10  # how long to wait for the port held by a test that is ending

    def __init__(self, base_url):
        parts = urllib.parse.urlsplit(base_url)
        if parts.scheme != "http" or not parts.hostname or not parts.port:
            raise ValueError(f"test base URL must be http://host:port/, got {base_url!r}")
        self.base_url = base_url
        self._address = (parts.hostname, parts.port)
        self._cond = threading.Condition()
        self._reports = []
        self._requests = []
        self._pages = {}
        self._responses = {}
        self._holds = {}
        self._protected = {}
        self._commands = []
        self._polls = {}
        self._ids = itertools.count(1)
        self._closing = False
        self._httpd = None
        self._thread = None

    # -- lifetime ----------------------------------------------------------

    def start(self):
        """Listen (again, after stop) on the base URL's address."""
        server = self
        with self._cond:
            self._closing = False

        class Handler(_Handler):
            scada = server

        class Server(ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def handle_error(self, request, client_address):
                # A page that went away mid-request is no failure of the server.
                if not isinstance(sys.exc_info()[1], ConnectionError):
                    super().handle_error(request, client_address)

        deadline = time.monotonic() + self.BIND_SECONDS
        while self._httpd is None:
            try:
                self._httpd = Server(self._address, Handler)
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise RuntimeError(
                        f"cannot listen on {self.base_url} (the address compiled into the "
                        f"program under test): {error}; is another test or server using "
                        "it? The end-to-end tests must run one at a time.") from error
                time.sleep(0.2)
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        name="scada-test-server", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        with self._cond:
            self._closing = True
            self._cond.notify_all()
        if self._httpd is not None:
            self._httpd.shutdown()
            self._httpd.server_close()
            self._thread.join(timeout=5)
            self._httpd = None

    # -- pages -------------------------------------------------------------

    def set_page(self, path, html):
        """Serve html for path (e.g. "/"); other paths get the default test page."""
        with self._cond:
            self._pages[path] = html

    def set_response(self, path, status, headers=(), body=b""):
        """Answer GET path with this status, headers ((name, value) pairs) and body."""
        with self._cond:
            self._responses[path] = (status, list(headers), body)

    def protect(self, prefix, credentials, realm="plant"):
        """Answer GET paths under prefix only with these Basic credentials
        ("user:password"); without them 401, asking for them."""
        with self._cond:
            self._protected[prefix] = (credentials, realm)

    def hold(self, path, seconds):
        """Answer GET path only after seconds (a server slow to send the page)."""
        with self._cond:
            self._holds[path] = seconds

    def clear_response(self, path):
        """Serve path's page again instead of the response set for it."""
        with self._cond:
            self._responses.pop(path, None)

    def _refused_sign_in(self, path, authorization):
        """The realm to ask for when path is protected and authorization is
        not its credentials; else None."""
        with self._cond:
            for prefix, (credentials, realm) in self._protected.items():
                if path.startswith(prefix):
                    wanted = "Basic " + base64.b64encode(credentials.encode()).decode()
                    return realm if authorization != wanted else None
        return None

    def _page_for(self, path):
        with self._cond:
            return self._pages.get(path)

    def _response_for(self, path):
        with self._cond:
            return self._responses.get(path)

    # -- reports and requests ----------------------------------------------

    def reports(self, predicate=None):
        with self._cond:
            return [r for r in self._reports if predicate is None or predicate(r)]

    def requests(self):
        """(method, path, headers) of every request, in order; a GET's headers hold its
        query as "x-query" and when it came (time.monotonic()) as "x-time"."""
        with self._cond:
            return list(self._requests)

    def wait_for_report(self, predicate, timeout=15.0, after=0):
        """The first report (at index >= after) matching predicate; AssertionError on timeout."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for report in self._reports[after:]:
                    if predicate(report):
                        return report
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(
                        f"no matching report within {timeout}s; reports: {self._reports}")
                self._cond.wait(left)

    def report_count(self):
        with self._cond:
            return len(self._reports)

    def wait_for_load(self, timeout=20.0, after=0, path=None):
        return self.wait_for_report(
            lambda r: r.get("type") == "load" and (path is None or r.get("path") == path),
            timeout, after)

    def no_report_within(self, predicate, seconds, after=0):
        """True if no report matching predicate arrives within seconds (an absence check)."""
        try:
            self.wait_for_report(predicate, seconds, after)
        except AssertionError:
            return True
        return False

    # -- page commands -----------------------------------------------------

    def latest_page(self):
        """The id of the page that reported its load last, or None."""
        loads = self.reports(lambda r: r.get("type") == "load")
        return loads[-1]["page"] if loads else None

    def send(self, command, page=None):
        """Queue a command for one page (its id; by default the page loaded last).

        Commands always name their page: a long poll left over from a page that
        has gone must not take them."""
        page = page or self.latest_page()
        if page is None:
            raise AssertionError("no page has loaded to run the command in")
        with self._cond:
            command = dict(command, id=next(self._ids), target=page)
            self._commands.append(command)
            self._cond.notify_all()
            return command["id"]

    def result(self, command_id, timeout=15.0):
        return self.wait_for_report(
            lambda r: r.get("type") == "result" and r.get("id") == command_id, timeout)

    def invoke(self, cmd, args=None, page=None, timeout=15.0):
        """Run __TESSMAREN_IPC__.invoke(cmd, args) in the page; the result report."""
        command = {"kind": "invoke", "cmd": cmd}
        if args is not None:
            command["args"] = args
        return self.result(self.send(command, page), timeout)

    def eval(self, code, page=None, timeout=15.0):
        """Evaluate a script expression in the page; the result report."""
        return self.result(self.send({"kind": "eval", "code": code}, page), timeout)

    def _next_command(self, page):
        """The next command for page, waiting up to LONG_POLL_SECONDS; None if none came,
        if a newer poll of the same page took over or if the page was hidden (a page
        frozen in the page cache may never read the answer; it polls again when it is
        shown)."""
        deadline = time.monotonic() + self.LONG_POLL_SECONDS
        with self._cond:
            serial = self._polls[page] = self._polls.get(page, 0) + 1
            self._cond.notify_all()
            while not self._closing and self._polls[page] == serial:
                for command in self._commands:
                    if command["target"] == page:
                        self._commands.remove(command)
                        return command
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)
        return None

    def _record(self, method, path, headers, report=None):
        with self._cond:
            self._requests.append((method, path, headers))
            if report is not None:
                self._reports.append(report)
                if report.get("type") == "pagehide":
                    # Its pending polls end now; it polls anew if it is shown again.
                    page = report.get("page")
                    self._polls[page] = self._polls.get(page, 0) + 1
            self._cond.notify_all()


class _Handler(BaseHTTPRequestHandler):
    scada = None  # set by ScadaServer.start

    def log_message(self, fmt, *args):
        pass

    def _send(self, status, body=b"", content_type="text/html; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        self.scada._record("GET", url.path, dict(self.headers, **{"x-query": url.query,
                                                                  "x-time": time.monotonic()}))
        if url.path == "/command":
            page = urllib.parse.parse_qs(url.query).get("page", [None])[0]
            command = self.scada._next_command(page)
            if command is None:
                self._send(204)
            else:
                self._send(200, json.dumps(command).encode(), "application/json")
            return
        if url.path == "/favicon.ico":
            self._send(404)
            return
        with self.scada._cond:
            held = self.scada._holds.get(url.path, 0)
        if held:
            time.sleep(held)
        realm = self.scada._refused_sign_in(url.path, self.headers.get("Authorization"))
        if realm is not None:
            self.send_response(401)
            self.send_header("WWW-Authenticate", f'Basic realm="{realm}"')
            self.send_header("Content-Length", "0")
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            return
        if url.path == "/redirect":
            # An open redirect, as many servers have one: wherever ?to= says.
            target = urllib.parse.parse_qs(url.query).get("to", ["/"])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            return
        response = self.scada._response_for(url.path)
        if response is not None:
            status, headers, body = response
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
            return
        html = self.scada._page_for(url.path) or page_html()
        self._send(200, html.encode())

    def do_HEAD(self):
        """The program's own question whether the server answers: recorded, answered 200."""
        url = urllib.parse.urlsplit(self.path)
        self.scada._record("HEAD", url.path, dict(self.headers, **{"x-time": time.monotonic()}))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        if url.path != "/report":
            self.scada._record("POST", url.path, dict(self.headers))
            self._send(404)
            return
        try:
            report = json.loads(raw.decode("utf-8"))
        except ValueError:
            report = {"type": "malformed", "raw": raw.decode("utf-8", "replace")}
        self.scada._record("POST", url.path, dict(self.headers), report)
        self._send(204)
