"""Xvfb on a display it picks itself and a session bus of the test's own, each
stopped by its own pid (procs.Proc): the desktop of the end-to-end tests
(harness.Desktop) and of the checks under Wine (tests/windows/wine_checks.py).
"""

import os
import select
import time

from procs import Proc

START_TIMEOUT = 20.0

# No service activation: only the services a test starts itself are on the bus.
DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">{users}
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def read_line_from_fd(fd, timeout, what):
    """One line written by a child to the pipe fd (e.g. -displayfd, --print-address)."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"timed out waiting for {what}")
        chunk = os.read(fd, 256)
        if not chunk:
            raise AssertionError(f"{what}: the pipe closed early (got {data!r})")
        data += chunk
    return data.decode().strip()


def _start_telling(name, argv, log_dir, what, timeout, user=None):
    """Starts a server that writes one line (its display, its address) to the pipe
    whose fd argv(fd) passes it: (its Proc, the line). Stopped again if no line comes."""
    read_fd, write_fd = os.pipe()
    try:
        proc = Proc(name, argv(write_fd), os.environ.copy(), log_dir, pass_fds=(write_fd,),
                    user=user, cwd=None if user is None else log_dir)
        os.close(write_fd)
        write_fd = None
        try:
            return proc, read_line_from_fd(read_fd, timeout, what)
        except BaseException:
            proc.stop()
            raise
    finally:
        os.close(read_fd)
        if write_fd is not None:
            os.close(write_fd)


def start_xvfb(screen, log_dir=None, reset=True, timeout=START_TIMEOUT):
    """Xvfb with one screen (e.g. "1920x1080x24") on a free display, no TCP:
    (its Proc, the display, e.g. ":3"). Its output goes to log_dir (None: nowhere);
    with reset=False it keeps its state when the last client goes."""
    proc, display = _start_telling(
        "xvfb", lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", screen,
                            "-nolisten", "tcp", *([] if reset else ["-noreset"])],
        log_dir, "Xvfb's display", timeout)
    return proc, ":" + display


def start_session_bus(directory, timeout=START_TIMEOUT, user=None):
    """A session bus listening in directory (its configuration and output there
    too): (its Proc, its address). With user=(uid, gid) the bus runs as that
    account and lets root (the test) connect as well."""
    config = os.path.join(directory, "session-bus.conf")
    users = "" if user is None else '\n    <allow user="*"/>'
    with open(config, "w", encoding="utf-8") as f:
        f.write(DBUS_CONFIG.format(dir=directory, users=users))
    return _start_telling(
        "dbus-daemon", lambda fd: ["dbus-daemon", "--nofork", "--config-file", config,
                                   f"--print-address={fd}"],
        directory, "the bus address", timeout, user)
