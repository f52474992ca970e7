"""The stand-in web view runtime (standin_runtime/) from the test's side.

install() puts EmbeddedBrowserWebView.dll into a Wine prefix the way the
installed runtime is found: a per-user EdgeUpdate client key with the values
pv and location, and the library at <location>\\<pv>\\EBWebView\\x64\\.
Channel listens on a loopback port; the stand-in, loaded by the program, connects
to it (TESSMAREN_STANDIN_PORT) and reports what the program does, one JSON
object per line, and takes commands the same way.
"""

import json
import os
import shutil
import socket
import threading
import time

CLIENT_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
LOCATION = r"C:\tessmaren-standin\EdgeWebView\Application"
VERSION = "131.0.2903.70"


def install(desktop, library, version=VERSION):
    """Installs the stand-in into desktop's Wine prefix; returns its path there."""
    relative = LOCATION[3:].replace("\\", "/")
    folder = os.path.join(desktop.prefix, "drive_c", relative, version, "EBWebView", "x64")
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(library, os.path.join(folder, "EmbeddedBrowserWebView.dll"))
    for name, value in (("pv", version), ("location", LOCATION)):
        desktop.wine("wine", "reg", "add", CLIENT_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f",
                     timeout=120)
    return LOCATION + "\\" + version + r"\EBWebView\x64\EmbeddedBrowserWebView.dll"


class Channel:
    """The test's end: every record kept in arrival order, commands answered by id."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.connection = None
        self.records = []
        self.changed = threading.Condition()
        self.next_id = 0
        self.closed = False

    def accept(self, timeout):
        """Waits for the stand-in to connect; False when it never does."""
        self.server.settimeout(timeout)
        try:
            self.connection, _ = self.server.accept()
        except socket.timeout:
            return False
        self.connection.settimeout(None)
        threading.Thread(target=self._read, daemon=True).start()
        return True

    def _read(self):
        pending = b""
        try:
            while True:
                data = self.connection.recv(65536)
                if not data:
                    break
                pending += data
                *lines, pending = pending.split(b"\n")
                with self.changed:
                    self.records.extend(json.loads(line) for line in lines if line)
                    self.changed.notify_all()
        except OSError:
            pass
        with self.changed:
            self.closed = True
            self.changed.notify_all()

    def wait_for(self, test, timeout=60, after=0):
        """The first record from index `after` on that passes test, as (index, record)."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for index in range(after, len(self.records)):
                    if test(self.records[index]):
                        return index, self.records[index]
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError("no such record within %ss; records: %s" % (
                        timeout, json.dumps(self.records[after:])[-4000:]))
                self.changed.wait(left)

    def event(self, name, timeout=60, after=0, **fields):
        """The first record of event `name` whose fields have the values given."""
        return self.wait_for(lambda r: r.get("event") == name and all(
            r.get(k) == v for k, v in fields.items()), timeout, after)

    def events(self, name):
        with self.changed:
            return [r for r in self.records if r.get("event") == name]

    def command(self, cmd, timeout=60, **arguments):
        """Sends one command and returns the stand-in's reply."""
        self.next_id += 1
        request = dict(arguments, cmd=cmd, id=self.next_id)
        self.connection.sendall(json.dumps(request).encode() + b"\n")
        _, reply = self.wait_for(lambda r: r.get("reply") == request["id"], timeout)
        if "error" in reply:
            raise AssertionError("%s: %s" % (cmd, reply["error"]))
        return reply

    def close(self):
        for s in (self.connection, self.server):
            if s is not None:
                s.close()
