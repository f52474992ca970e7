"""Reading processes from /proc: trees, proportional set size, thread counts,
and a sampler that keeps the peaks while a measurement runs."""

import array
import os
import threading
import time

from procs import descendants  # tests/e2e, on the path bench.py sets

PAGE = os.sysconf("SC_PAGE_SIZE")
PFN_MASK = (1 << 55) - 1
PRESENT = 1 << 63


def tree(pid):
    """pid and every living descendant of it."""
    return [pid] + descendants(pid)


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return "?"


def rollup(pid):
    """{field: kB} of /proc/<pid>/smaps_rollup, or {} when the process has gone."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    fields[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        return {}
    return fields


def status_field(pid, name):
    """An integer field of /proc/<pid>/status (Threads, VmHWM in kB, ...), or None."""
    try:
        with open(f"/proc/{pid}/status", encoding="utf-8") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def cpu_seconds(pid):
    """User plus system CPU time pid has used, in seconds (None when gone)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_by_pid(pids):
    """{pid: CPU seconds used so far} of the processes still there."""
    out = {}
    for pid in pids:
        seconds = cpu_seconds(pid)
        if seconds is not None:
            out[pid] = seconds
    return out


def cpu_used(before, after):
    """CPU seconds used between two cpu_by_pid readings (a process that started in
    between counts from zero; one that ended in between is lost)."""
    return sum(seconds - before.get(pid, 0.0) for pid, seconds in after.items())


def tree_memory(pids):
    """PSS, RSS and private memory (kB) of the processes, summed, and per process."""
    total = {"pss_kb": 0, "rss_kb": 0, "private_kb": 0}
    per_process = []
    for pid in pids:
        r = rollup(pid)
        if not r:
            continue
        private = r.get("Private_Clean", 0) + r.get("Private_Dirty", 0)
        total["pss_kb"] += r.get("Pss", 0)
        total["rss_kb"] += r.get("Rss", 0)
        total["private_kb"] += private
        per_process.append({"pid": pid, "comm": comm(pid), "pss_kb": r.get("Pss", 0),
                            "private_kb": private})
    total["processes"] = per_process
    return total


def _swap_in_use():
    try:
        with open("/proc/swaps", encoding="utf-8") as f:
            return any(int(line.split()[3]) > 0 for line in list(f)[1:])
    except (OSError, ValueError, IndexError):
        return True


def _mappings(pid):
    """[(start, end, backed by a file, Rss kB, Pss kB)] of pid's mappings."""
    maps = []
    with open(f"/proc/{pid}/smaps", encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if "-" in parts[0] and not parts[0].endswith(":"):
                low, high = parts[0].split("-")
                path = parts[5] if len(parts) > 5 else ""
                maps.append([int(low, 16), int(high, 16), path.startswith("/"), 0, 0])
            elif parts[0] == "Rss:" and maps:
                maps[-1][3] = int(parts[1])
            elif parts[0] == "Pss:" and maps:
                maps[-1][4] = int(parts[1])
    return maps


def _file_frames(pid, maps, frames, swap_in_use):
    """Adds the physical frames of pid's resident file-backed pages to frames;
    False when the kernel hides frame numbers (not root)."""
    pfn = PFN_MASK.__and__
    before = len(frames)
    wanted = [(low, high) for low, high, is_file, rss, _ in maps if is_file and rss > 0]
    fd = os.open(f"/proc/{pid}/pagemap", os.O_RDONLY)
    try:
        for low, high in wanted:
            entries = array.array("Q")
            entries.frombytes(os.pread(fd, (high - low) // PAGE * 8, low // PAGE * 8))
            if swap_in_use:
                frames.update(e & PFN_MASK for e in entries if e & PRESENT)
            else:
                # Without swap an entry that is not present is zero below the
                # flag bits: frame 0, dropped by the caller.
                frames.update(map(pfn, entries))
    finally:
        os.close(fd)
    frames.discard(0)
    return not wanted or len(frames) > before


def tree_footprint_kb(pids):
    """Resident memory of the processes as if nothing else ran: anonymous memory
    by its PSS (shared only among these processes), file-backed pages (libraries,
    shared memory files) counted once per physical page across them. That is
    what their PSS adds up to when no other program on the machine maps the
    same libraries; other WebKit or Chromium users do not lower it. None when
    frame numbers are hidden (not root)."""
    frames = set()
    anon_kb = 0
    swap = _swap_in_use()
    for pid in pids:
        try:
            maps = _mappings(pid)
            if not _file_frames(pid, maps, frames, swap):
                return None
        except OSError:
            continue  # it has gone
        anon_kb += sum(m[4] for m in maps if not m[2])
    return anon_kb + len(frames) * PAGE // 1024


class PeakSampler:
    """Samples the thread count of one process every interval (and the PSS of
    its tree every pss_interval) in a thread, keeping the peaks."""

    def __init__(self, pid, interval=0.002, pss_interval=0.25):
        self.pid = pid
        self.interval = interval
        self.pss_interval = pss_interval
        self.peak_threads = 0
        self.peak_tree_pss_kb = 0
        self.samples = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        return False

    def _run(self):
        next_pss = 0.0
        while not self._stop.is_set():
            threads = status_field(self.pid, "Threads")
            if threads is not None:
                self.peak_threads = max(self.peak_threads, threads)
                self.samples += 1
            now = time.monotonic()
            if now >= next_pss:
                pss = tree_memory(tree(self.pid))["pss_kb"]
                self.peak_tree_pss_kb = max(self.peak_tree_pss_kb, pss)
                next_pss = now + self.pss_interval
            self._stop.wait(self.interval)
