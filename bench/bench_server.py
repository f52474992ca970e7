"""The local bench server: serves the bench page and records what it reports.

Every report is kept with the server's monotonic clock reading at the moment it
arrived, so a load report times a cold start from outside the contender.

In hmi mode it serves the live HMI page instead and feeds it over a WebSocket
(/ws): plant values and new alarms 4 times a second, and the bench's commands
to the page (start and stop recording).
"""

import base64
import hashlib
import json
import math
import os
import random
import socket
import struct
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
GO_TIMEOUT = 60.0
WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"  # RFC 6455, section 1.3
HMI_RATE_HZ = 4.0
HMI_CHANNELS = 128
HMI_ALARM_LIMIT = 500  # alarms the page keeps, as an HMI keeps the recent ones
HMI_TREND_SECONDS = 600


def _read(*parts):
    with open(os.path.join(HERE, "page", *parts), encoding="utf-8") as f:
        return f.read()


def _page_template():
    return _read("index.html"), _read("driver.js")


def _hmi_template():
    return _read("hmi", "index.html"), _read("hmi", "hmi.js")


def ws_accept(key):
    """The Sec-WebSocket-Accept answer to a client's Sec-WebSocket-Key."""
    return base64.b64encode(hashlib.sha1((key + WS_GUID).encode()).digest()).decode()


def ws_frame(payload, opcode=0x1):
    """One unmasked, final server frame (text by default)."""
    n = len(payload)
    if n < 126:
        head = struct.pack("!BB", 0x80 | opcode, n)
    elif n < 65536:
        head = struct.pack("!BBH", 0x80 | opcode, 126, n)
    else:
        head = struct.pack("!BBQ", 0x80 | opcode, 127, n)
    return head + payload


def ws_read_frame(rfile):
    """(opcode, payload) of the client's next frame, or None when it has gone."""
    head = rfile.read(2)
    if len(head) < 2:
        return None
    opcode, n = head[0] & 0x0F, head[1] & 0x7F
    if n == 126:
        n = struct.unpack("!H", rfile.read(2))[0]
    elif n == 127:
        n = struct.unpack("!Q", rfile.read(8))[0]
    mask = rfile.read(4) if head[1] & 0x80 else b"\0\0\0\0"
    data = rfile.read(n)
    if len(data) < n:
        return None
    return opcode, bytes(b ^ mask[i % 4] for i, b in enumerate(data))


ALARM_TEXTS = ["Level high", "Level low", "Pump tripped", "Valve position deviation",
               "Flow low", "Temperature high", "Pressure above limit", "pH out of range",
               "Motor overload", "Communication retry"]


class PlantFeed:
    """The values and alarms one page connection sees: the same deterministic
    sequence for every contender, counted from its connection."""

    def __init__(self, seed=17):
        self.rng = random.Random(seed)
        self.k = 0
        self.next_alarm = 0
        self.active = []
        self.periods = [20 + self.rng.random() * 100 for _ in range(HMI_CHANNELS)]
        self.phases = [self.rng.random() * 2 * math.pi for _ in range(HMI_CHANNELS)]

    def update(self):
        """The next update: {k, v: [channel values 0..100], a: [[id, state, prio, tag, text]]}."""
        t = self.k / HMI_RATE_HZ
        values = [round(50 + 38 * math.sin(2 * math.pi * t / p + ph) + self.rng.uniform(-2, 2), 1)
                  for p, ph in zip(self.periods, self.phases)]
        alarms = []
        # About one alarm a second, now and then a burst of several; some return to normal.
        count = 6 if self.rng.random() < 0.01 else (1 if self.rng.random() < 0.25 else 0)
        for _ in range(count):
            self.next_alarm += 1
            tag = f"{self.rng.choice('TPVF')}-{self.rng.randint(1, 12)}" \
                  f".{self.rng.choice(['LVL', 'RUN', 'POS', 'FLW', 'TMP', 'PRS'])}"
            alarms.append([self.next_alarm, "ACT", self.rng.choice([1, 2, 2, 3, 3, 3]), tag,
                           self.rng.choice(ALARM_TEXTS)])
            self.active.append(self.next_alarm)
        if self.active and self.rng.random() < 0.2:
            alarms.append([self.active.pop(self.rng.randrange(len(self.active))), "RTN", 0, "", ""])
        self.k += 1
        return {"k": self.k, "v": values, "a": alarms}


class WsClient:
    def __init__(self, sock):
        self.sock = sock
        self.feed = PlantFeed()
        self.lock = threading.Lock()  # the feed thread and the bench's commands both send

    def send(self, obj):
        data = ws_frame(json.dumps(obj, separators=(",", ":")).encode())
        with self.lock:
            self.sock.sendall(data)


class BenchServer:
    """http.server in a thread on the host and port of the base URL."""

    def __init__(self, base_url):
        parts = urllib.parse.urlsplit(base_url)
        if parts.scheme != "http" or not parts.hostname or not parts.port:
            raise ValueError(f"bench base URL must be http://host:port/, got {base_url!r}")
        self.base_url = base_url
        self._address = (parts.hostname, parts.port)
        self._page, self._driver = _page_template()
        self._hmi_page, self._hmi_script = _hmi_template()
        self._ws_clients = []
        self._feed_thread = None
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
        self._feed_thread = threading.Thread(target=self._feed, daemon=True)
        self._feed_thread.start()

    def stop(self):
        self._go.set()
        with self._cond:
            clients, self._ws_clients = self._ws_clients, []
        for client in clients:
            try:
                client.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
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
        if self.config.get("mode") == "hmi":
            config = json.dumps(dict(self.config, channels=HMI_CHANNELS,
                                     alarmLimit=HMI_ALARM_LIMIT, trendSeconds=HMI_TREND_SECONDS))
            script = f"<script>window.__BENCH = {config};\n{self._hmi_script}</script>"
            return self._hmi_page.replace("<!--BENCH_HMI-->", script)
        script = f"<script>window.__BENCH = {config};\n{self._driver}</script>"
        return self._page.replace("<!--BENCH_DRIVER-->", script)

    # -- the live HMI page's WebSocket -----------------------------------------

    def tell_pages(self, command):
        """Sends a command ({cmd, mark}) to every connected page; how many got it."""
        with self._cond:
            clients = list(self._ws_clients)
        told = 0
        for client in clients:
            try:
                client.send(command)
                told += 1
            except OSError:
                pass
        return told

    def _ws_serve(self, client, rfile):
        with self._cond:
            self._ws_clients.append(client)
        try:
            while True:
                frame = ws_read_frame(rfile)
                if frame is None or frame[0] == 0x8:
                    if frame is not None:
                        with client.lock:
                            client.sock.sendall(ws_frame(b"", 0x8))
                    return
                if frame[0] == 0x9:  # ping
                    with client.lock:
                        client.sock.sendall(ws_frame(frame[1], 0xA))
        except OSError:
            return
        finally:
            with self._cond:
                if client in self._ws_clients:
                    self._ws_clients.remove(client)

    def _feed(self):
        """Every connected page gets its next update, HMI_RATE_HZ times a second."""
        period = 1.0 / HMI_RATE_HZ
        due = time.monotonic()
        while self._httpd is not None:
            due += period
            time.sleep(max(0.0, due - time.monotonic()))
            with self._cond:
                clients = list(self._ws_clients)
            for client in clients:
                try:
                    client.send(client.feed.update())
                except OSError:
                    pass

    # -- reports ------------------------------------------------------------

    def mark(self):
        with self._cond:
            return len(self._reports)

    def wait_for(self, kind, after, timeout, mark=None):
        """(arrival time, report) of the first report of that type (and mark, when
        given) at index >= after."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for arrived, report in self._reports[after:]:
                    if mark is not None and report.get("type") == kind and \
                            report.get("mark") != mark:
                        continue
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
        elif path == "/ws":
            self._websocket()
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

    def _websocket(self):
        key = self.headers.get("Sec-WebSocket-Key")
        if "websocket" not in (self.headers.get("Upgrade") or "").lower() or not key:
            self._send(400)
            return
        self.send_response(101, "Switching Protocols")
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", ws_accept(key))
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
        self.bench._ws_serve(WsClient(self.connection), self.rfile)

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
