"""Child processes of the end-to-end tests and bounded waiting."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import program_constants  # noqa: E402

POLL_INTERVAL = 0.05

# The program gives the heap its allocations freed back to the system at an
# interval of its own: memory that is only freed heap is back within two of
# those turns (a wait of one could end just before its turn) and a margin.
HEAP_GIVEN_BACK = 2 * program_constants.seconds("shell/gtk/backend.cpp",
                                                "heap_trim_interval") + 10


def wait_until(condition, timeout, message="condition", interval=POLL_INTERVAL):
    """Poll condition() until it returns a true value (returned) or timeout passes.

    On timeout an AssertionError names message and the last value seen."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {message} "
                                 f"(last value: {value!r})")
        time.sleep(interval)


def _parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            stat = f.read()
    except OSError:
        return None
    # The command name is in parentheses and may itself hold spaces or ')'.
    fields = stat[stat.rfind(")") + 2:].split()
    return int(fields[1])


def descendants(pid):
    """Pids of every living descendant of pid (children, grandchildren, ...)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            parent = _parent_of(int(entry))
            if parent is not None:
                parents[int(entry)] = parent
    found, frontier = [], [pid]
    while frontier:
        current = frontier.pop()
        children = [p for p, parent in parents.items() if parent == current]
        found.extend(children)
        frontier.extend(children)
    return found


def stop_leftovers(pids):
    """Stops processes left behind by a program that ended on its own, and reaps
    those that are our own children."""
    if not pids:
        return
    stop_pids(pids)
    for pid in pids:
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone for our purposes (its parent reaps it).
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            stat = f.read()
        return stat[stat.rfind(")") + 2:].split()[0] != "Z"
    except OSError:
        return False


def stop_pids(pids, grace=3.0):
    """SIGTERM each pid, then SIGKILL the ones still alive after grace seconds."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + grace
    while any(_alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(POLL_INTERVAL)
    for pid in pids:
        if _alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class Proc:
    """A started helper or program: its Popen, its name and its output files
    (none with log_dir None: the output is dropped). With user=(uid, gid) it runs
    as that account (the caller is root) without supplementary groups; with
    stdin=subprocess.PIPE, popen.stdin writes to it."""

    def __init__(self, name, argv, env, log_dir, pass_fds=(), stdout=None, preexec_fn=None,
                 user=None, stdin=subprocess.DEVNULL, cwd=None):
        self.name = name
        self.argv = list(argv)
        self.stdout_path = os.path.join(log_dir, f"{name}.out") if log_dir else None
        self.stderr_path = os.path.join(log_dir, f"{name}.err") if log_dir else None
        self._out = open(self.stdout_path, "wb") if stdout is None and log_dir else None
        self._err = open(self.stderr_path, "wb") if log_dir else None
        if stdout is None:
            stdout = self._out or subprocess.DEVNULL
        identity = {} if user is None else {"user": user[0], "group": user[1],
                                            "extra_groups": []}
        try:
            self.popen = subprocess.Popen(
                self.argv, env=env, stdin=stdin,
                stdout=stdout, stderr=self._err or subprocess.DEVNULL,
                pass_fds=pass_fds, preexec_fn=preexec_fn, close_fds=True, cwd=cwd,
                **identity)
        except BaseException:
            for f in (self._out, self._err):
                if f is not None:
                    f.close()
            raise
        self.pid = self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def returncode(self):
        return self.popen.poll()

    def wait(self, timeout):
        """The exit status; AssertionError if the process is still running after timeout."""
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} (pid {self.pid}) still running after "
                                 f"{timeout}s") from None

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self, grace=3.0):
        """Stop this process by its pid, and then any descendant it left behind."""
        if self.running():
            family = descendants(self.pid)
            stop_pids([self.pid], grace)
            self.popen.wait()
            # Whatever it started (web engine helpers, sandboxes) should end with it;
            # give them a moment to notice, then stop the stragglers by pid.
            leftovers = [p for p in family if _alive(p)]
            if leftovers:
                try:
                    wait_until(lambda: not any(_alive(p) for p in leftovers), grace,
                               f"children of {self.name} to end")
                except AssertionError:
                    stop_pids([p for p in leftovers if _alive(p)], grace)
        for f in (self._out, self._err, self.popen.stdin):
            if f is not None:
                f.close()


def resident_kib(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def engine_processes(pid, name):
    """The program's engine helpers whose executable ends with name."""
    found = []
    for child in descendants(pid):
        try:
            with open(f"/proc/{child}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0]
        except OSError:
            continue
        if argv0.endswith(b"/" + name):
            found.append(child)
    return found
