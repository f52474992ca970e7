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
import subprocess
import tempfile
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
    # Both values in one import: each start of Wine's reg takes seconds.
    lines = ["Windows Registry Editor Version 5.00", "",
             "[%s]" % CLIENT_KEY.replace("HKCU", "HKEY_CURRENT_USER", 1)]
    lines += ['"%s"="%s"' % (name, value.replace("\\", "\\\\"))
              for name, value in (("pv", version), ("location", LOCATION))]
    with tempfile.TemporaryDirectory(prefix="tessmaren-standin-") as directory:
        reg = os.path.join(directory, "runtime.reg")
        with open(reg, "w", encoding="utf-8", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        desktop.wine("wine", "reg", "import", reg, timeout=120)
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
        self.listeners = []  # called with each record, on the reading thread
        self.sending = threading.Lock()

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
                records = [json.loads(line) for line in lines if line]
                # Kept before they are passed on: what a listener causes comes after them.
                with self.changed:
                    self.records.extend(records)
                    self.changed.notify_all()
                for record in records:
                    for listener in list(self.listeners):
                        listener(record)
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
        request = self.send(cmd, **arguments)
        _, reply = self.wait_for(lambda r: r.get("reply") == request["id"], timeout)
        if "error" in reply:
            raise AssertionError("%s: %s" % (cmd, reply["error"]))
        return reply

    def send(self, cmd, **arguments):
        """Sends one command without waiting for its reply (from any thread)."""
        with self.sending:
            self.next_id += 1
            request = dict(arguments, cmd=cmd, id=self.next_id)
            self.connection.sendall(json.dumps(request).encode() + b"\n")
        return request

    def close(self):
        for s in (self.connection, self.server):
            if s is not None:
                s.close()


class Page:
    """The page side (standin_page.mjs in node): each document the test loads runs the scripts the
    program injected; what it posts reaches the program as web messages (with the document's
    address as their source) and what the program posts reaches its message listeners."""

    def __init__(self, channel):
        self.channel = channel
        self.node = subprocess.Popen(
            ["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "standin_page.mjs")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.posted = []
        self.results = {}
        self.changed = threading.Condition()
        self.next_id = 0
        channel.listeners.append(self._from_program)
        threading.Thread(target=self._from_page, daemon=True).start()

    def _write(self, record):
        self.node.stdin.write(json.dumps(record) + "\n")
        self.node.stdin.flush()

    def _from_program(self, record):
        if record.get("event") != "post_web_message":
            return
        if "json" in record:
            self._write({"type": "message", "json": record["json"]})
        else:
            self._write({"type": "message", "string": record["string"]})

    def _from_page(self):
        for line in self.node.stdout:
            record = json.loads(line)
            if record["type"] == "post":
                with self.changed:
                    self.posted.append(record["message"])
                self.channel.send("web_message", source=record["uri"], string=record["message"])
            else:
                with self.changed:
                    self.results[record["id"]] = record
                    self.changed.notify_all()

    def load(self, uri, after=0):
        """A new document at uri, with every script the program added (from record `after` on:
        to the web view made last)."""
        with self.channel.changed:
            scripts = [r["script"] for r in self.channel.records[after:] if r.get("event") == "add_script"]
        self._write({"type": "load", "uri": uri, "scripts": scripts})

    def eval(self, code, timeout=60):
        """Runs code in the document; its value once settled, or AssertionError with its error."""
        self.next_id += 1
        call = self.next_id
        self._write({"type": "eval", "id": call, "code": code})
        with self.changed:
            if not self.changed.wait_for(lambda: call in self.results, timeout):
                raise AssertionError("%s did not settle within %ss" % (code, timeout))
            result = self.results.pop(call)
        if result["type"] == "error":
            raise AssertionError("%s failed: %s" % (code, result["message"]))
        return result["value"]

    def close(self):
        if self.node.stdin.closed:
            return
        self.channel.listeners.remove(self._from_program)
        self.node.stdin.close()
        try:
            self.node.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.node.kill()
            self.node.wait()
        self.node.stdout.close()
