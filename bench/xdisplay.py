"""The bench's X connections reach the desktop's own server.

python-xlib connects to /tmp/.X11-unix/X<n> when that file exists, and to the
abstract socket of the same name only when it does not. The bench's Xvfb, in
a network namespace of its own, listens on the abstract socket, while the file
may belong to another desktop's server outside the namespace (another test
run's Xvfb with the same number): input injected there, or pings sent there,
would go to the wrong desktop. Importing this module makes python-xlib try
the abstract socket first, as libxcb (xdotool, GTK) does.
"""

from Xlib.support import unix_connect

_path_first = unix_connect.get_socket


def _abstract_first(dname, protocol, host, dno):
    if not host and protocol in (None, "unix"):
        try:
            sock = unix_connect._get_unix_socket(f"\0/tmp/.X11-unix/X{dno}")
            unix_connect._ensure_not_inheritable(sock)
            return sock
        except OSError:
            pass
    return _path_first(dname, protocol, host, dno)


unix_connect.get_socket = _abstract_first
