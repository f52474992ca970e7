"""Starting the program under a resource limit that leaves no room for its settings
thread, to reach the start-up failure that says so."""

import os
import resource
import time

THREAD_FAILURE = "unable to create thread with 8MiB stack: "
MIB = 1 << 20


class LimitProbe:
    """Starts the program under a resource limit and sorts out how far it got."""

    PROBE_SECONDS = 4.0

    def __init__(self, desk, binary):
        self.desk = desk
        self.binary = binary
        self.log = []

    def preexec(self, limit):
        raise NotImplementedError

    def _limit(self, limit):
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # crashes are expected here
        self.preexec(limit)

    def env(self):
        return {}

    def run(self, limit):
        return self.run_batch([limit])[0]

    def run_batch(self, limits):
        """Start the program once per limit, all at once, and sort out each run:
        (kind, status, stderr), where kind is "unloaded" (exec or the dynamic loader
        failed), "thread" (the settings thread failure), "past" (the program went on:
        another message of its own with 101, or still running), or "crash" (any other
        end, e.g. a library giving up before or after the program's own code ran)."""
        started = []
        for limit in limits:
            try:
                started.append(self.desk.start_app(
                    binary=self.binary, env=self.env(),
                    preexec_fn=lambda limit=limit: self._limit(limit)))
            except OSError as error:  # the kernel could not even map the program
                started.append(error)
        deadline = time.monotonic() + self.PROBE_SECONDS
        outcomes = []
        for limit, app in zip(limits, started):
            if isinstance(app, OSError):
                self.log.append((limit, "unloaded", str(app)))
                outcomes.append(("unloaded", None, ""))
                continue
            try:
                status = app.wait_exit(max(0.0, deadline - time.monotonic()))
            except AssertionError:
                status = None
            finally:
                app.stop()
            stderr = app.stderr()
            if status == 127 and "error while loading shared libraries" in stderr:
                kind = "unloaded"
            elif status == 101 and stderr.startswith(THREAD_FAILURE):
                kind = "thread"
            elif status in (101, None):
                kind = "past"
            else:
                kind = "crash"
            self.log.append((limit, kind, status, stderr[-300:]))
            outcomes.append((kind, status, stderr))
        return outcomes

    def scan(self, limits, batch=1):
        """The first thread failure met while raising the limit (in batches of runs
        side by side); None once the program gets past the thread or the limits run out."""
        limits = list(limits)
        for first in range(0, len(limits), batch):
            for kind, status, stderr in self.run_batch(limits[first:first + batch]):
                if kind == "thread":
                    return status, stderr
                if kind == "past":
                    return None
        return None


class ThreadCountProbe(LimitProbe):
    """RLIMIT_NPROC for a user id that owns no process: the program's threads (and the
    ones its libraries start while loading) are all that count, so one limit lets
    the program load and refuses the next thread."""

    def __init__(self, desk, binary):
        super().__init__(desk, binary)
        self.uid = unused_uid()

    def env(self):
        # The leak checker stops the world with a thread of its own at exit.
        options = os.environ.get("ASAN_OPTIONS", "")
        return {"ASAN_OPTIONS": (options + ":" if options else "") + "detect_leaks=0"}

    def preexec(self, limit):
        os.setgroups([])
        os.setgid(self.uid)
        os.setuid(self.uid)
        resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))

    def find_thread_failure(self):
        return self.scan(range(1, 33))


class AddressSpaceProbe(LimitProbe):
    """RLIMIT_AS: a binary search finds the lowest limit at which the program loads
    (the loader's failure is monotonic in the limit); from there the limit rises in
    steps smaller than the 8 MiB stack, through whatever the libraries' own start-up
    needs, until the settings thread is the one that fails."""

    STEP = 4 * MIB
    SCAN = 768 * MIB

    def preexec(self, limit):
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    def find_thread_failure(self):
        low, high = MIB, 32 * MIB  # nothing loads in 1 MiB
        while True:
            kind, status, stderr = self.run(high)
            if kind == "thread":
                return status, stderr
            if kind != "unloaded":
                break
            low, high = high, high * 2
            if high > 64 << 30:
                return None
        while high - low > MIB:
            middle = (low + high) // 2
            if self.run(middle)[0] == "unloaded":
                low = middle
            else:
                high = middle
        return self.scan(range(high, high + self.SCAN, self.STEP), batch=8)


def unused_uid():
    """A user id that no process runs as."""
    used = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/status", encoding="utf-8") as f:
                    for line in f:
                        if line.startswith("Uid:"):
                            used.update(int(v) for v in line.split()[1:])
            except OSError:
                pass
    return next(uid for uid in range(54321, 60000) if uid not in used)
