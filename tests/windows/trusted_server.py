"""The Windows build's SCADA server address (https://localhost:474/) answering under Wine.

A certificate authority made for the run signs a certificate for localhost; the
authority goes into the Wine prefix's trusted roots (the machine's Root store in
the registry, as an administrator would add a plant's own authority) for as long
as the server runs, and comes out again after. The server answers every request
with 204 and counts them. Port 474 needs root, and so does the private network
namespace the case runs in (private_network), so that the address collides with
nothing else on the machine.
"""

import contextlib
import ctypes
import fcntl
import hashlib
import http.server
import os
import socket
import ssl
import struct
import subprocess
import tempfile
import threading

ROOT_CERTIFICATES = "HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\"
CERT_CERT_PROP_ID = 32
CLONE_NEWNET = 0x40000000


@contextlib.contextmanager
def private_network():
    """This thread (and whatever it starts from now on) in a network namespace with only
    a loopback interface; back in the one it was in afterwards."""
    libc = ctypes.CDLL(None, use_errno=True)
    with open("/proc/self/ns/net", "rb") as before:
        if libc.unshare(CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "unshare(CLONE_NEWNET)")
        try:
            SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
                request = struct.pack("16sH22x", b"lo", 0)
                flags = struct.unpack("16sH22x", fcntl.ioctl(sock, SIOCGIFFLAGS, request))[1]
                fcntl.ioctl(sock, SIOCSIFFLAGS, struct.pack("16sH22x", b"lo", flags | IFF_UP))
            yield
        finally:
            if libc.setns(before.fileno(), CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns back to the first network namespace")


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_certificates(directory):
    """(the authority's certificate as DER, the server's certificate and key files)."""
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
             "ca.pem", "-days", "2", "-subj", "/CN=Tessmaren test authority",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
             "server.csr", "-subj", "/CN=localhost", cwd=directory)
    with open(os.path.join(directory, "server.ext"), "w", encoding="ascii") as f:
        f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n"
                "basicConstraints=CA:FALSE\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext",
             cwd=directory)
    _openssl("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der", cwd=directory)
    with open(os.path.join(directory, "ca.der"), "rb") as f:
        authority = f.read()
    return authority, os.path.join(directory, "server.pem"), os.path.join(directory, "server.key")


def root_store_entry(certificate):
    """The registry key and Blob value the system store keeps a certificate under: the key
    named by its SHA-1 thumbprint, the value its serialized properties (here the
    certificate's own encoding, property 32)."""
    thumbprint = hashlib.sha1(certificate).hexdigest().upper()
    blob = struct.pack("<III", CERT_CERT_PROP_ID, 1, len(certificate)) + certificate
    return ROOT_CERTIFICATES + thumbprint, blob.hex()


class _Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        self.server.requests.append((self.command, self.path))
        self.send_response(204)
        self.end_headers()

    do_HEAD = do_GET = answer

    def log_message(self, *args):
        pass


class _DualStackServer(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6
    daemon_threads = True

    def server_bind(self):
        # localhost may be ::1 or 127.0.0.1 to the program: both are taken.
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()


class TrustedServer:
    """Started with its authority trusted by desktop's prefix (a WineDesktop); close()
    stops it and takes the authority out again."""

    def __init__(self, desktop, port=474):
        self.desktop = desktop
        self.directory = tempfile.TemporaryDirectory(prefix="tessmaren-tls-")
        authority, certificate, key = make_certificates(self.directory.name)
        self.key, blob = root_store_entry(authority)
        desktop.wine("wine", "reg", "add", self.key, "/v", "Blob", "/t", "REG_BINARY", "/d", blob,
                     "/f", timeout=120)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.httpd = None
        self.context = context
        self.port = port
        self.requests = []
        self.thread = None

    def start(self):
        self.httpd = _DualStackServer(("::", self.port), _Handler)
        self.httpd.requests = self.requests
        self.httpd.socket = self.context.wrap_socket(self.httpd.socket, server_side=True)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        if self.httpd is not None:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.thread.join(10)
            self.httpd = None

    def close(self):
        try:
            self.stop()
            self.desktop.wine("wine", "reg", "delete", self.key, "/f", timeout=120, check=False)
        finally:
            self.directory.cleanup()
