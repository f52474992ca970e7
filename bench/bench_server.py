"""The local bench server: serves the bench page and records what it reports.

Every report is kept with the server's monotonic clock reading at the moment it
arrived, so a load report times a cold start from outside the contender.
"""

import json
import os
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
GO_TIMEOUT = 60.0


def _page_template():
    with open(os.path.join(HERE, "page", "index.html"), encoding="utf-8") as f:
        page = f.read()
    with open(os.path.join(HERE, "page", "driver.js"), encoding="utf-8") as f:
        driver = f.read()
    return page, driver


class BenchServer:
    """http.server in a thread on the host and port of the base URL."""

    def __init__(self, base_url):
        parts = urllib.parse.urlsplit(base_url)
        if parts.scheme != "http" or not parts.hostname or not parts.port:
            raise ValueError(f"bench base URL must be http://host:port/, got {base_url!r}")
        self.base_url = base_url
        self._address = (parts.hostname, parts.port)
        self._page, self._driver = _page_template()
        self._cond = threading.Condition()
        self._reports = []
        self._page_requests = []  # arrival times of requests for the page
        self._go = threading.Event()
        self.config = {"mode": "start", "n": 10000, "warmup": 500, "pingMs": 10}
        self._httpd = None
        self._thread = None

    def start(self):
        server = self

        class Handler(_Handler):
            bench = server

        class Server(ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a page that went away mid-request

        self._httpd = Server(self._address, Handler)
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def stop(self):
        self._go.set()
        if self._httpd is not None:
            self._httpd.shutdown()
            self._httpd.server_close()
            self._thread.join()
            self._httpd = None

    # -- what the page is told ---------------------------------------------

    def set_mode(self, mode, **options):
        """The mode the next page load runs (start, rtt or burst)."""
        with self._cond:
            self.config = dict(self.config, mode=mode, **options)
            self._go.clear()

    def go(self):
        """Lets a page waiting in burst mode begin."""
        self._go.set()

    def page_html(self):
        with self._cond:
            config = json.dumps(self.config)
        script = f"<script>window.__BENCH = {config};\n{self._driver}</script>"
        return self._page.replace("<!--BENCH_DRIVER-->", script)

    # -- reports ------------------------------------------------------------

    def mark(self):
        with self._cond:
            return len(self._reports)

    def wait_for(self, kind, after, timeout):
        """(arrival time, report) of the first report of that type at index >= after."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for arrived, report in self._reports[after:]:
                    if report.get("type") in (kind, "error"):
                        if report.get("type") == "error":
                            raise RuntimeError(f"the bench page failed: {report}")
                        return arrived, report
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no {kind} report within {timeout}s")
                self._cond.wait(left)

    def page_requests_since(self, since):
        """Arrival times (monotonic) of page requests at or after since."""
        with self._cond:
            return [t for t in self._page_requests if t >= since]

    def _record_page_request(self):
        arrived = time.monotonic()
        with self._cond:
            self._page_requests.append(arrived)

    def _record(self, report):
        arrived = time.monotonic()
        with self._cond:
            self._reports.append((arrived, report))
            self._cond.notify_all()


class _Handler(BaseHTTPRequestHandler):
    bench = None
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _send(self, status, body=b"", content_type="text/html; charset=utf-8", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/go":
            self.bench._go.wait(GO_TIMEOUT)
            self._send(204)
        elif path == "/favicon.ico":
            self._send(404)
        else:
            self.bench._record_page_request()
            extra = ()
            if self.bench.config.get("mode") == "rtt":
                # Cross-origin isolated, the page's clock has a fine step.
                extra = (("Cross-Origin-Opener-Policy", "same-origin"),
                         ("Cross-Origin-Embedder-Policy", "require-corp"))
            self._send(200, self.bench.page_html().encode(), extra=extra)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length)
        if urllib.parse.urlsplit(self.path).path != "/report":
            self._send(404)
            return
        try:
            report = json.loads(raw.decode("utf-8"))
        except ValueError:
            report = {"type": "malformed"}
        self.bench._record(report)
        self._send(204)
