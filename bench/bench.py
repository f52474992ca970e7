#!/usr/bin/python3
"""The benchmarks: the program against the floor (a bare WebKitGTK window) and
Chromium's app mode, side by side on one private desktop.

    bench.py --tessmaren BIN --floor BIN --url URL --out DIR [options]

URL is the base URL compiled into the program; the bench server listens there
(in a network namespace of the bench's own when run as root, so loopback only).
Writes DIR/latest.json and DIR/latest.md and prints the table.
"""

import argparse
import contextlib
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import SCREEN, Desktop  # noqa: E402
from procs import stop_leftovers  # noqa: E402

import procstat  # noqa: E402
import report  # noqa: E402
import xping  # noqa: E402
from bench_server import BenchServer  # noqa: E402
from procs import wait_until  # noqa: E402
from stats import percentile, stepped_percentile, summary  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMIUM_FLAGS = ["--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-quic"]
WINDOW_SIZE = (1280, 800)  # the program's own window size, given to every contender
# Notifications the program shows of a burst before it sums the rest up in one.
PACED_BURST = 10
LOAD_TIMEOUT = 30.0
SETTLE_SECONDS = 5.0  # an idle page's memory has settled by then (seen: 4 s)
HMI_SETTLE_SECONDS = 2.0  # after a memory reading or the close, before a CPU window
HMI_ANSWER_TIMEOUT = 10.0  # for the live page's answers to start and stop
INPUT_DRAIN_SECONDS = 3.0  # after the last injection, for late events to reach the page


def sleep_until(deadline):
    time.sleep(max(0.0, deadline - time.monotonic()))


def page_figures(report):
    """What the live page recorded in one window: frame intervals, its timers, updates."""
    if report is None:
        return None
    start, end = report["startMs"], report["endMs"]
    seconds = (end - start) / 1000.0
    raf, scan = report["rafIntervalsMs"], report["scanMs"]
    edges = [start, *scan, end]
    whole = int(seconds)
    ticked = {int((t - start) // 1000) for t in scan}
    return {"seconds": seconds, "raf_median_ms": percentile(raf, 0.5),
            "raf_p99_ms": percentile(raf, 0.99), "raf_max_ms": max(raf) if raf else None,
            "frames_per_s": len(raf) / seconds if seconds else None,
            "scan_per_s": len(scan) / seconds if seconds else None,
            "scan_max_gap_ms": max(b - a for a, b in zip(edges, edges[1:])),
            "seconds_without_scan": sum(1 for k in range(whole) if k not in ticked),
            "whole_seconds": whole, "trend_ticks": len(report["trendMs"]),
            "ws_per_s": report["wsMessages"] / seconds if seconds else None,
            "alarm_rows": report["alarmRows"], "dom_nodes": report["domNodes"],
            "svg_elements": report["svgElements"], "document_hidden": report["hidden"]}


def input_figures(injected, page):
    """Each injected key and click matched with the page's handler of it (by
    letter and occurrence, clicks by occurrence): latencies from just before the
    injection to the handler's clock reading, and whether the handlers ran in
    the order the events were injected."""
    def occurrences(events, kinds):
        seen, out = {}, {}
        for kind, key, *times in events:
            if kind in kinds:
                n = seen.get((kind, key), 0)
                seen[(kind, key)] = n + 1
                out[(kind, key, n)] = times
        return out

    sent = occurrences(injected, ("key", "click"))
    got = occurrences(page["events"], ("key", "click"))
    key_ms, click_ms = [], []
    for ident, (before, _after) in sent.items():
        if ident in got:
            (key_ms if ident[0] == "key" else click_ms).append(got[ident][0] - before)
    expected = [(kind, key) for kind, key, *_ in injected if kind in ("key", "click")]
    handled = [(kind, key) for kind, key, _ in page["events"]]
    # A click that ran before a key injected ahead of it: the order the operator meant, lost.
    overtook = 0
    position = {ident: i for i, ident in enumerate(got)}  # in the order the handlers ran
    for ident in sent:
        if ident[0] != "click" or ident not in position:
            continue
        ahead = [k for k in sent if k[0] == "key" and sent[k][0] < sent[ident][0]]
        if any(k in position and position[k] > position[ident] for k in ahead):
            overtook += 1
    typed = "".join(key for kind, key, *_ in injected if kind == "key")
    spans = [after - before for _, _, before, after in injected]
    return {"keys_injected": sum(1 for k in sent if k[0] == "key"), "keys_seen": len(key_ms),
            "clicks_injected": sum(1 for k in sent if k[0] == "click"),
            "clicks_seen": len(click_ms),
            "key_median_ms": percentile(key_ms, 0.5), "key_p95_ms": percentile(key_ms, 0.95),
            "key_max_ms": max(key_ms) if key_ms else None,
            "click_median_ms": percentile(click_ms, 0.5),
            "click_p95_ms": percentile(click_ms, 0.95),
            "click_max_ms": max(click_ms) if click_ms else None,
            "order_kept": handled == expected, "clicks_overtaking_keys": overtook,
            "value_ok": page.get("value") == typed, "value": page.get("value"),
            "inject_span_max_ms": max(spans) if spans else None,
            "key_ms": [round(v, 2) for v in key_ms], "click_ms": [round(v, 2) for v in click_ms],
            # Both sequences whole, to see which event waited where when the order broke.
            "injected": [[kind, key, round(before, 2)] for kind, key, before, _ in injected],
            "handled": [[kind, key, round(t, 2)] for kind, key, t in page["events"]]}


def log(text):
    sys.stderr.write(f"[bench {time.strftime('%H:%M:%S')}] {text}\n")
    sys.stderr.flush()


# -- engine settings ---------------------------------------------------------

def program_build_settings(program):
    """The engine settings and pool size the program was built with, as its build
    wrote them beside it (bench_settings.json; cache and hw None: the engine's default)."""
    path = os.path.join(os.path.dirname(os.path.abspath(program)), "bench_settings.json")
    try:
        with open(path, encoding="utf-8") as f:
            built = json.load(f)
    except FileNotFoundError:
        sys.exit(f"{path} is missing: --tessmaren must be a program in its CMake build directory")
    return ({"cache": built.get("cache") or None, "hw": built.get("hw") or None,
             "features": built.get("features") or []}, built["pool_threads"])


def floor_argv(floor, url, cache=None, hw=None, features=()):
    argv = [floor, url]
    if cache:
        argv.append(f"--cache-model={cache}")
    if hw:
        argv.append(f"--hw-accel={hw}")
    argv += [f"--feature={feature}" for feature in features]
    return argv


def settings_label(cache, hw, features=()):
    label = f"cache {cache or 'default'}, compositing {hw or 'default'}"
    return label + "".join(f", {feature}" for feature in features)


# -- one desktop, many runs ---------------------------------------------------

class Bench:
    def __init__(self, desk, server, args):
        self.desk = desk
        self.server = server
        self.args = args
        self.infra = set(procstat.tree(os.getpid()))
        self.run_serial = 0

    def fresh_env(self):
        """Environment of one run: a new home, data, cache and runtime directory."""
        self.run_serial += 1
        base = os.path.join(self.desk.dir, "runs", str(self.run_serial))
        dirs = {}
        for name, var in (("home", "HOME"), ("config", "XDG_CONFIG_HOME"),
                          ("data", "XDG_DATA_HOME"), ("cache", "XDG_CACHE_HOME"),
                          ("run", "XDG_RUNTIME_DIR")):
            path = os.path.join(base, name)
            os.makedirs(path, mode=0o700)
            dirs[var] = path
        return base, dirs

    def contender_pids(self):
        """Everything started since the desktop was up: the contender's process tree,
        helpers that were reparented to the bench included."""
        return [p for p in procstat.tree(os.getpid())
                if p not in self.infra and p != os.getpid()]

    def start(self, argv):
        base, env = self.fresh_env()
        argv = [a.replace("{profile}", os.path.join(base, "profile")) for a in argv]
        app = self.desk.start_app(args=argv[1:], binary=argv[0], env=env)
        return app, base

    def finish(self, app, base):
        app.stop()
        stop_leftovers(self.contender_pids())
        shutil.rmtree(base, ignore_errors=True)

    def wait_load(self, app, mark, expect_kind=None):
        """(arrival time, load report); with expect_kind, the page must have seen
        that contender (a program that found no bridge would skew its figures)."""
        try:
            arrived, load = self.server.wait_for("load", mark, LOAD_TIMEOUT)
        except TimeoutError:
            raise RuntimeError(f"{app.proc.argv[0]} did not load the page; stderr: "
                               f"{app.stderr()[-2000:]}") from None
        if expect_kind is not None and load.get("kind") != expect_kind:
            raise RuntimeError(f"{app.proc.argv[0]}: the page saw {load.get('kind')!r}, "
                               f"expected {expect_kind!r}")
        return arrived, load

    # -- cold start and memory ------------------------------------------------

    def start_and_memory(self, name, argv, expect_kind, screenshot=None):
        self.server.set_mode("start")
        mark = self.server.mark()
        t0 = time.monotonic()
        app, base = self.start(argv)
        try:
            arrived, load = self.wait_load(app, mark, expect_kind)
            time.sleep(SETTLE_SECONDS)
            pids = self.contender_pids()
            memory = procstat.tree_memory(pids)
            footprint = procstat.tree_footprint_kb(pids)
            if screenshot:
                self.screenshot(app, screenshot)
            banner = re.search(r"floor: .*", app.stderr()) if expect_kind == "floor" else None
            requests = self.server.page_requests_since(t0)
            return {"start_ms": 1000.0 * (arrived - t0), "pss_kb": memory["pss_kb"],
                    "request_ms": 1000.0 * (requests[0] - t0) if requests else None,
                    "engine": banner.group(0) if banner else None,
                    "footprint_kb": footprint,
                    "rss_kb": memory["rss_kb"], "private_kb": memory["private_kb"],
                    "processes": memory["processes"], "href": load.get("href")}
        finally:
            self.finish(app, base)

    def screenshot(self, app, path):
        try:
            window = app.window(5)
            subprocess.run(["import", "-window", str(window), path], env=self.desk.env(),
                           check=True, capture_output=True, timeout=20)
        except Exception as error:  # a missing picture is no reason to lose the figures
            log(f"screenshot {path} failed: {error}")

    def rotation(self, contenders, runs, measure):
        """runs rounds over the contenders, each round in a shifted order."""
        results = {name: [] for name, _ in contenders}
        for i in range(runs):
            order = contenders[i % len(contenders):] + contenders[:i % len(contenders)]
            for name, contender in order:
                results[name].append(measure(name, contender, i))
        return results

    # -- page command round trip ----------------------------------------------

    def round_trip(self, name, argv, expect_kind, cpu=None):
        """With cpu, the contender and every process it starts run on that CPU alone."""
        self.server.set_mode("rtt", n=self.args.calls, warmup=500)
        mark = self.server.mark()
        if cpu is not None:
            argv = ["taskset", "--cpu-list", str(cpu), *argv]
        app, base = self.start(argv)
        try:
            self.wait_load(app, mark)
            web = [p for p in procstat.tree(app.pid) if procstat.comm(p).startswith("WebKitWeb")]
            cpu_before = (procstat.cpu_seconds(app.pid) or 0.0,
                          sum(procstat.cpu_seconds(p) or 0.0 for p in web))
            _, result = self.server.wait_for("rtt", mark, 300)
            cpu_after = (procstat.cpu_seconds(app.pid) or 0.0,
                         sum(procstat.cpu_seconds(p) or 0.0 for p in web))
            calls = 500 + 2 * self.args.calls
            times_us = [1000.0 * t for t in result["times"]]
            step_us = 1000.0 * result["timerStepMs"]
            return {"median_us": stepped_percentile(times_us, 0.5, step_us),
                    "p99_us": stepped_percentile(times_us, 0.99, step_us),
                    "median_reading_us": percentile(times_us, 0.5),
                    "p99_reading_us": percentile(times_us, 0.99),
                    "mean_us": 1000.0 * result["seqTotalMs"] / len(times_us),
                    "concurrent_per_s": self.args.calls / (result["concTotalMs"] / 1000.0),
                    "concurrent_ms": result["concTotalMs"],
                    "timer_step_us": 1000.0 * result["timerStepMs"],
                    "ui_cpu_us": 1e6 * (cpu_after[0] - cpu_before[0]) / calls,
                    "web_cpu_us": 1e6 * (cpu_after[1] - cpu_before[1]) / calls,
                    "isolated": result["isolated"]}
        finally:
            self.finish(app, base)

    # -- notification burst ---------------------------------------------------

    def notify_count(self):
        try:
            with open(self.desk.notifications.log_path, encoding="utf-8") as f:
                return sum(1 for line in f if '"event": "notify"' in line)
        except FileNotFoundError:
            return 0

    def notified_titles(self, after):
        titles = []
        with open(self.desk.notifications.log_path, encoding="utf-8") as f:
            records = [json.loads(line) for line in f if '"event": "notify"' in line]
        for record in records[after:]:
            titles.append(record["summary"])
        return titles

    def probe(self, window):
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "xping.py"),
                                 self.desk.display, str(window), "10"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                env=self.desk.env())
        if proc.stdout.readline().strip() != "ready":
            proc.kill()
            raise RuntimeError("the X ping probe did not start")
        return proc

    @staticmethod
    def probe_result(proc):
        out, _ = proc.communicate("stop\n", timeout=30)
        return json.loads(out)

    def wait_burst_report(self, app, mark):
        """The page's burst report; an empty one if the program ended first."""
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline and app.running():
            try:
                return self.server.wait_for("burst", mark, 1.0)[1]
            except TimeoutError:
                continue
        return {"issuedMs": None, "repliedMs": None, "rejected": None, "pingMaxGapMs": None,
                "pings": None}

    @staticmethod
    def shown_of(n):
        """What n notify calls at once show: all of up to ten; beyond, the first ten
        and one summary of the rest (the program's pacing)."""
        return n if n <= PACED_BURST else PACED_BURST + 1

    def burst(self, argv, expect_kind):
        """One burst of n calls at once: notify for the program (then waits until
        the notification server has them all), bare messages for the floor."""
        n = self.args.calls
        delivers = expect_kind == "tessmaren"
        self.server.set_mode("burst", n=n)
        mark = self.server.mark()
        app, base = self.start(argv)
        try:
            self.wait_load(app, mark)
            window = app.window()
            time.sleep(1.0)
            before = {"threads": procstat.status_field(app.pid, "Threads"),
                      "rss_kb": procstat.status_field(app.pid, "VmRSS"),
                      "tree_pss_kb": procstat.tree_memory(self.contender_pids())["pss_kb"]}
            delivered_mark = self.notify_count()
            probe = self.probe(window)
            time.sleep(1.0)  # the probe's idle figure: what the machine itself adds
            with procstat.PeakSampler(app.pid) as sampler:
                t_go = time.monotonic()
                self.server.go()
                page = self.wait_burst_report(app, mark)
                t_replied = time.monotonic()
                delivered = None
                if delivers:
                    deadline = t_replied + self.args.delivery_timeout
                    while time.monotonic() < deadline:
                        delivered = self.notify_count() - delivered_mark
                        if delivered >= self.shown_of(n) or not app.running():
                            break
                        time.sleep(0.2)
                else:
                    time.sleep(0.5)
                t_end = time.monotonic()
                probed = self.probe_result(probe)
                pings = probed["samples"]
            result = {"kind": expect_kind, "replied_s": t_replied - t_go,
                      "page_issue_ms": page["issuedMs"], "page_replied_ms": page["repliedMs"],
                      "rejected": page["rejected"],
                      "page_ping_max_gap_ms": page["pingMaxGapMs"], "page_pings": page["pings"],
                      "threads_before": before["threads"], "threads_peak": sampler.peak_threads,
                      "thread_samples": sampler.samples,
                      "rss_before_kb": before["rss_kb"],
                      "hwm_kb": procstat.status_field(app.pid, "VmHWM"),
                      "tree_pss_before_kb": before["tree_pss_kb"],
                      "tree_pss_peak_kb": sampler.peak_tree_pss_kb,
                      "xping_idle": xping.summarise(pings, end=t_go),
                      "xping_burst": xping.summarise(pings, start=t_go),
                      "xping_answering": xping.summarise(pings, start=t_go, end=t_replied),
                      "xping_after": xping.summarise(pings, start=t_replied, end=t_end),
                      "window_gone": probed["window_gone"] or probed["connection_lost"],
                      "exit_status": app.returncode(),
                      "stderr_tail": app.stderr()[-1500:] if not app.running() else ""}
            if not app.running():
                log(f"{expect_kind} ended during the burst with status {app.returncode()}: "
                    f"{result['stderr_tail']!r}")
            if delivers:
                titles = self.notified_titles(delivered_mark)
                expected = {f"Alarm {i}" for i in range(min(n, PACED_BURST))}
                result.update(delivered=delivered, distinct_ok=len(set(titles) & expected),
                              delivery_s=t_end - t_go)
            return result
        finally:
            self.finish(app, base)


    # -- live HMI page -----------------------------------------------------------

    def memory_now(self):
        pids = self.contender_pids()
        memory = procstat.tree_memory(pids)
        return {"pss_kb": memory["pss_kb"], "footprint_kb": procstat.tree_footprint_kb(pids)}

    def page_window(self, mark, seconds):
        """CPU of the contender's tree over seconds while the page records; the
        page's figures, or None when it did not answer (a suspended page)."""
        before = procstat.cpu_by_pid(self.contender_pids())
        t0 = time.monotonic()
        at = self.server.mark()
        if not self.server.tell_pages({"cmd": "start", "mark": mark}):
            raise RuntimeError("no page is connected to the bench WebSocket")
        acked = True
        try:
            self.server.wait_for("hmi-ack", at, min(HMI_ANSWER_TIMEOUT, seconds), mark=mark)
        except TimeoutError:
            acked = False
        sleep_until(t0 + seconds)
        after = procstat.cpu_by_pid(self.contender_pids())
        wall = time.monotonic() - t0
        at = self.server.mark()
        self.server.tell_pages({"cmd": "stop", "mark": mark})
        try:
            report = self.server.wait_for("hmi", at, HMI_ANSWER_TIMEOUT, mark=mark)[1]
        except TimeoutError:
            report = None
        cpu = procstat.cpu_used(before, after)
        return {"cpu_s": cpu, "wall_s": wall, "cpu_pct": 100.0 * cpu / wall,
                "page_acked": acked, "page": page_figures(report)}

    def live_hmi(self, name, argv, expect_kind, hide, screenshot=None):
        """The live page: memory after the early and late times, CPU and frame
        pacing over the shown window, and with hide the window closed (the
        program's own close hides it) for the hidden window."""
        a = self.args
        self.server.set_mode("hmi")
        mark = self.server.mark()
        t0 = time.monotonic()
        app, base = self.start(argv)
        try:
            arrived, load = self.wait_load(app, mark, expect_kind)
            result = {"start_ms": 1000.0 * (arrived - t0), "svg_elements": load.get("svgElements"),
                      "channels": load.get("channels")}
            sleep_until(arrived + a.hmi_memory_early)
            result["memory_early"] = self.memory_now()
            time.sleep(HMI_SETTLE_SECONDS)
            result["shown"] = self.page_window("shown", a.hmi_shown)
            if screenshot:
                self.screenshot(app, screenshot)
            if time.monotonic() > arrived + a.hmi_memory_late:
                log(f"{name}: the late memory reading comes after the shown window, "
                    f"{time.monotonic() - arrived:.0f} s after load")
            sleep_until(arrived + a.hmi_memory_late)
            result["memory_late"] = self.memory_now()
            result["memory_late_s"] = time.monotonic() - arrived
            if hide:
                window = app.window(5)
                x = self.desk.x
                # Minimised, then wholly covered by another window: each should
                # cost what hidden costs, with the page's timers running.
                x.minimise(window)
                wait_until(lambda: x.minimised(window), 10, "the window to minimise")
                time.sleep(HMI_SETTLE_SECONDS)
                result["minimised"] = self.page_window("minimised", a.hmi_hidden)
                x.activate(window)
                wait_until(lambda: not x.minimised(window), 10, "the window to come back")
                with self.covering_window():
                    time.sleep(HMI_SETTLE_SECONDS)
                    result["covered"] = self.page_window("covered", a.hmi_hidden)
                x.activate(window)
                time.sleep(HMI_SETTLE_SECONDS)
                x.close(window)
                wait_until(lambda: not x.viewable(window) and window not in x.client_list(),
                           10, "the closed window to hide")
                time.sleep(HMI_SETTLE_SECONDS)
                result["hidden"] = self.page_window("hidden", a.hmi_hidden)
            result["still_running"] = app.running()
            if not app.running():
                log(f"{name} ended during the live page run: {app.stderr()[-1500:]!r}")
            return result
        finally:
            self.finish(app, base)


    @contextlib.contextmanager
    def covering_window(self):
        """Another program's window over the whole screen, in front."""
        title = "bench cover"
        width, height = SCREEN.split("x")[:2]
        proc = subprocess.Popen(["xmessage", "-geometry", f"{width}x{height}+0+0", "-title",
                                 title, title], env=self.desk.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            x = self.desk.x
            cover = wait_until(lambda: next((w for w in x.client_list()
                                             if x.title(w) == title), None),
                               10, "the covering window")
            x.activate(cover)
            yield cover
        finally:
            proc.terminate()
            proc.wait(10)

    # -- input latency on the live page -----------------------------------------

    def inject(self, window, *args, timeout=60):
        result = subprocess.run([sys.executable, os.path.join(HERE, "xinject.py"),
                                 self.desk.display, str(window), *map(str, args)],
                                env=self.desk.env(), capture_output=True, text=True,
                                timeout=timeout)
        if result.returncode != 0:
            raise RuntimeError(f"xinject.py {' '.join(map(str, args))} failed: "
                               f"{result.stderr.strip()[-500:]}")
        return json.loads(result.stdout) if result.stdout.strip() else None

    def live_input(self, name, argv, expect_kind):
        """Keys typed into the live page's setpoint field and clicks on its Apply
        button while it animates: latency from the X injection to the page's
        handler, and the order the handlers ran in."""
        a = self.args
        self.server.set_mode("hmi")
        mark = self.server.mark()
        app, base = self.start(argv)
        try:
            arrived, _ = self.wait_load(app, mark, expect_kind)
            x = self.desk.x
            window = app.window(10)
            sleep_until(arrived + a.input_settle)
            x.activate(window)
            try:
                wait_until(lambda: x.active_window() == window, 5, "the window to take the focus")
            except Exception:  # typed into another window, the keys show up as missing
                log(f"{name}: its window did not become the active one")
            tag = f"input-{self.run_serial}"
            at = self.server.mark()
            self.server.tell_pages({"cmd": "input-start", "mark": tag})
            _, ack = self.server.wait_for("input-ack", at, HMI_ANSWER_TIMEOUT, mark=tag)
            # The page turns the first pointer move into the button's screen position.
            info = x.info(window)
            target = None
            for k in range(8):
                point = (info["x"] + info["width"] // 3 + 40 * k, info["y"] + info["height"] // 2)
                self.inject(window, "move", *point)
                try:
                    target = self.server.wait_for("input-target", at, 1.5, mark=tag)[1]
                    break
                except TimeoutError:
                    log(f"{name}: no pointer move seen at {point}; the pointer: "
                        f"{x._run('xdotool', 'getmouselocation').stdout.strip()}")
            if target is None:
                raise RuntimeError(f"{name}: the page saw no pointer move over {info}")
            for k in range(3):
                self.inject(window, "move", target["x"], target["y"])
                where = x._run("xdotool", "getmouselocation").stdout
                if f"x:{target['x']} y:{target['y']} " in where:
                    break
                log(f"{name}: the pointer is not on the button ({target}): {where.strip()}")
                time.sleep(0.5)
            time.sleep(0.5)
            before = procstat.cpu_by_pid(self.contender_pids())
            t0 = time.monotonic()
            injected = self.inject(window, "run", a.input_rounds, a.input_seed)["events"]
            time.sleep(INPUT_DRAIN_SECONDS)
            cpu = procstat.cpu_used(before, procstat.cpu_by_pid(self.contender_pids()))
            wall = time.monotonic() - t0
            at = self.server.mark()
            self.server.tell_pages({"cmd": "input-stop", "mark": tag})
            _, page = self.server.wait_for("input", at, HMI_ANSWER_TIMEOUT, mark=tag)
            result = input_figures(injected, page)
            result.update(cpu_pct=100.0 * cpu / wall, focused=ack.get("focused"),
                          has_focus=ack.get("hasFocus"),
                          clock_minus_date_ms=ack.get("clockMinusDateMs"),
                          still_running=app.running())
            log(f"{name}: keys {result['keys_seen']}/{result['keys_injected']}, median "
                f"{result['key_median_ms']} ms, p95 {result['key_p95_ms']} ms; clicks "
                f"{result['clicks_seen']}/{result['clicks_injected']}, p95 "
                f"{result['click_p95_ms']} ms; order kept {result['order_kept']}")
            return result
        finally:
            self.finish(app, base)


# -- size ---------------------------------------------------------------------

SYSTEM_PREFIXES = ("/lib/", "/lib64/", "/usr/lib/", "/usr/lib64/")


def size_of(binary, scratch):
    stripped = os.path.join(scratch, os.path.basename(binary) + ".stripped")
    subprocess.run(["strip", "-o", stripped, binary], check=True)
    ldd = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    libraries = []
    for line in ldd.splitlines():
        match = re.search(r"(/\S+) \(0x", line)
        if match:
            libraries.append(os.path.realpath(match.group(1)))
    own = [lib for lib in libraries if not lib.startswith(SYSTEM_PREFIXES)]
    own_bytes = sum(os.path.getsize(lib) for lib in own)
    return {"binary_bytes": os.path.getsize(binary), "stripped_bytes": os.path.getsize(stripped),
            "libraries": len(libraries), "own_libraries": own,
            "with_own_libraries_bytes": os.path.getsize(stripped) + own_bytes}


# -- the whole run ------------------------------------------------------------

def phase_start(bench, args, tess, floor, chromium):
    shots = {"tessmaren": os.path.join(args.out, "tessmaren.png"),
             "floor": os.path.join(args.out, "floor.png")}
    contenders = [("tessmaren", (tess, "tessmaren")), ("floor", (floor, "floor")),
                  ("chromium", (chromium, "none"))]
    if args.redirect_page:
        # The floor taking the program's way in: its redirect page first.
        contenders.append(("floor-redirect",
                           (floor + [f"--redirect-page={args.redirect_page}"], "floor")))

    def measure(name, contender, i, shoot=True):
        argv, kind = contender
        return bench.start_and_memory(name, argv, kind, shots.get(name) if shoot and i == 0 else None)

    log("warm-up: one untimed start of each contender (disk cache)")
    bench.rotation(contenders, 1, lambda n, s, i: measure(n, s, i, shoot=False))
    log(f"cold start and memory: {args.runs} runs each")
    return bench.rotation(contenders, args.runs, measure)


def phase_settings(bench, args):
    variants = []
    for cache, hw in ((None, None), ("document-viewer", None), (None, "never"),
                      ("document-viewer", "never")):
        variants.append((f"floor: {settings_label(cache, hw)}",
                         (floor_argv(args.floor, args.url, cache, hw), "floor")))
    for text in args.variant:
        name, _, contender = text.partition("=")
        binary, *engine = contender.split(",")
        variants.append((f"tessmaren {name}", ([binary], "tessmaren")))
        if engine:
            cache, hw = ((engine + ["", ""])[:2])
            label = f"floor: {settings_label(cache or None, hw or None)}"
            if label not in dict(variants):
                variants.append((label, (floor_argv(args.floor, args.url, cache or None,
                                                    hw or None), "floor")))
    log(f"engine settings: {len(variants)} variants, {args.settings_runs} runs each")

    def measure(name, contender, i):
        shot = None
        if i == 0 and name.startswith("tessmaren "):
            slug = re.sub(r"[^A-Za-z0-9.+-]+", "-", name[len("tessmaren "):]).strip("-")
            shot = os.path.join(args.out, f"tessmaren-{slug}.png")
        return bench.start_and_memory(name, contender[0], contender[1], shot)

    return bench.rotation(variants, args.settings_runs, measure)


def rtt_cpu(args):
    """The CPU the round trip runs on: the last one unless --rtt-cpu says otherwise."""
    if args.rtt_cpu == "none":
        return None
    return max(os.sched_getaffinity(0)) if args.rtt_cpu == "last" else int(args.rtt_cpu)


def phase_rtt(bench, args, tess, floor):
    cpu = rtt_cpu(args)
    log(f"round trip: {args.rtt_runs} runs each of {args.calls} calls, on CPU {cpu}")
    # Also the floor whose page decodes its reply in one promise reaction: the
    # least a channel that tells results from errors costs over a bare message.
    contenders = [("tessmaren", (tess, "tessmaren")), ("floor", (floor, "floor")),
                  ("floor-decode", (floor + ["--decode-reply"], "floor"))]
    contenders += [(name, ([binary], "tessmaren")) for name, binary in other_programs(args)]
    return bench.rotation(contenders, args.rtt_runs,
                          lambda n, s, i: bench.round_trip(n, s[0], s[1], cpu))


def phase_rtt_free(bench, args, tess, floor):
    log(f"round trip on any CPU: {args.rtt_free_runs} runs each")
    contenders = [("tessmaren", (tess, "tessmaren")), ("floor", (floor, "floor"))]
    return bench.rotation(contenders, args.rtt_free_runs,
                          lambda n, s, i: bench.round_trip(n, s[0], s[1]))


def phase_burst(bench, args, tess, floor):
    log(f"burst: {args.burst_runs} runs of {args.calls} notify calls (the floor: bare messages)")
    return bench.rotation([("tessmaren", (tess, "tessmaren")), ("floor", (floor, "floor"))],
                          args.burst_runs, lambda n, s, i: bench.burst(s[0], s[1]))


def other_programs(args):
    """(contender name, binary) of each --program: another build of the program."""
    return [(f"tessmaren-{name}", binary)
            for name, _, binary in (text.partition("=") for text in args.program)]


def hmi_contenders(args, tess, floor, chromium):
    """(name, (argv, page kind, hides on close)) of the live page's contenders."""
    contenders = [("tessmaren", (tess, "tessmaren", True)), ("floor", (floor, "floor", False)),
                  ("chromium", (chromium, "none", False))]
    contenders += [(name, ([binary], "tessmaren", True)) for name, binary in other_programs(args)]
    for text in args.hmi_variant:
        # NAME=[VAR=VALUE ...] [--floor-option ...]: the engine's environment and options
        name, _, words = text.partition("=")
        env = [w for w in words.split() if not w.startswith("--")]
        flags = [w for w in words.split() if w.startswith("--")]
        argv = (["env", *env] if env else []) + [args.floor, args.url, *flags]
        contenders.append((f"floor-{name}", (argv, "floor", False)))
        args.hmi_variant_argv[f"floor-{name}"] = words.split()
    return contenders


def phase_input(bench, args, tess, floor, chromium):
    contenders = hmi_contenders(args, tess, floor, chromium)
    log(f"input latency on the live page: {args.input_runs} rounds of "
        f"{args.input_rounds} key-key-click groups per contender")
    return bench.rotation(contenders, args.input_runs,
                          lambda n, s, i: bench.live_input(n, s[0], s[1]))


def phase_hmi(bench, args, tess, floor, chromium):
    contenders = hmi_contenders(args, tess, floor, chromium)
    minutes = (args.hmi_memory_late + args.hmi_hidden + 20) * len(contenders) * args.hmi_runs / 60
    log(f"live HMI page: {args.hmi_runs} rounds, about {minutes:.0f} minutes")

    def measure(name, contender, i):
        argv, kind, hide = contender
        shot = os.path.join(args.out, f"hmi-{name}.png") if i == 0 else None
        return bench.live_hmi(name, argv, kind, hide, shot)

    return bench.rotation(contenders, args.hmi_runs, measure)


def package_version(name):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True,
                            text=True)
    return result.stdout.strip() or "?"


def machine_info():
    cpu = "?"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    chromium = subprocess.run([CHROMIUM, "--version"], capture_output=True, text=True).stdout.strip()
    # The CPUs the bench and everything it starts may use (taskset narrows them,
    # e.g. to stand for a smaller machine).
    cpus = sorted(os.sched_getaffinity(0))
    return {"cpu": cpu, "cores": os.cpu_count(), "cpus": cpus, "kernel": platform.release(),
            "webkitgtk": package_version("libwebkit2gtk-4.1-0"), "chromium": chromium,
            "date": time.strftime("%Y-%m-%d %H:%M:%S %Z")}


# GTK's frame clock, and the engine, take a monitor that reports no rate for 60 Hz.
ASSUMED_REFRESH_HZ = 60.0


def refresh_rate(desk):
    """The screen's refresh rate as GDK reports it (0: none reported, as on Xvfb)."""
    script = ("import gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
              "Gdk.init([]); print(Gdk.Display.get_default().get_monitor(0).get_refresh_rate())")
    out = subprocess.run(["/usr/bin/python3", "-c", script], env=desk.env(), capture_output=True,
                         text=True, timeout=30).stdout.strip()
    reported = int(out) / 1000.0 if out.isdigit() else 0.0
    return {"reported_hz": reported, "hz": reported or ASSUMED_REFRESH_HZ}


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--tessmaren", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--url", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--runs", type=int, default=7, help="cold start and memory runs per contender")
    p.add_argument("--settings-runs", type=int, default=3, help="runs per engine-settings variant")
    p.add_argument("--rtt-runs", type=int, default=7)
    p.add_argument("--rtt-cpu", default="last",
                   help="the CPU the round trip runs on (a number, last, or none: any CPU)")
    p.add_argument("--rtt-free-runs", type=int, default=3,
                   help="round trip runs on any CPU, shown beside the pinned ones")
    p.add_argument("--burst-runs", type=int, default=3)
    p.add_argument("--calls", type=int, default=10000)
    p.add_argument("--redirect-page", help="the program's redirect page (generated HTML); the "
                   "floor's cold start is also measured through it")
    p.add_argument("--delivery-timeout", type=float, default=180.0)
    p.add_argument("--variant", action="append", default=[], metavar="NAME=BIN[,CACHE,HW]",
                   help="another build of the program to measure with the settings variants;\n"
                        "CACHE and HW name its engine settings for the matching floor run")
    p.add_argument("--program", action="append", default=[], metavar="NAME=BIN",
                   help="another build of the program (built for the bench's address), measured\n"
                        "beside it on the round trip and the live page as tessmaren-NAME")
    p.add_argument("--hmi-runs", type=int, default=2, help="rounds of the live HMI page")
    p.add_argument("--hmi-shown", type=float, default=60.0,
                   help="seconds of the live page's shown window (CPU, frame pacing)")
    p.add_argument("--hmi-hidden", type=float, default=60.0,
                   help="seconds of the program's hidden window (CPU, the page's timers)")
    p.add_argument("--hmi-memory-early", type=float, default=60.0,
                   help="seconds after load of the first memory reading")
    p.add_argument("--hmi-memory-late", type=float, default=600.0,
                   help="seconds after load of the second memory reading")
    p.add_argument("--hmi-variant", action="append", default=[], metavar="NAME=[VAR=VALUE ...] FLOOR_OPTIONS",
                   help="the floor with another engine environment and options on the live\n"
                        "page, e.g. always='--cache-model=document-viewer --hw-accel=always'")
    p.add_argument("--input-runs", type=int, default=2,
                   help="rounds of the input latency run on the live page")
    p.add_argument("--input-rounds", type=int, default=30,
                   help="groups of two keys and a click per contender and run")
    p.add_argument("--input-seed", type=int, default=29,
                   help="the seed of the pauses between groups (the same for every contender)")
    p.add_argument("--input-settle", type=float, default=8.0,
                   help="seconds after load before the first key")
    p.add_argument("--only", default="size,start,settings,rtt,rtt-free,burst,input,hmi")
    p.add_argument("--cpus", type=int,
                   help="after the run on every CPU, the whole bench again on this many CPUs\n"
                        "(taskset: the bench, its desktop and every contender), in the same "
                        "report")
    p.add_argument("--render", action="store_true",
                   help="only write latest.md again from OUT/latest.json")
    return p.parse_args(argv)


def small_machine_run(argv, args):
    """The whole bench again in a process of its own held to the first args.cpus
    CPUs (everything it starts inherits that); its results, or None."""
    cpus = sorted(os.sched_getaffinity(0))[:args.cpus]
    out = os.path.join(args.out, f"cpus-{args.cpus}")
    child = []
    skip = False
    for word in argv:
        if skip:
            skip = False
            continue
        if word in ("--cpus", "--out"):
            skip = True
            continue
        if word.startswith(("--cpus=", "--out=")):
            continue
        child.append(word)
    log(f"the whole bench again on CPUs {','.join(map(str, cpus))} (--cpus {args.cpus})")
    subprocess.run(["taskset", "--cpu-list", ",".join(map(str, cpus)), sys.executable,
                    os.path.abspath(__file__), *child, "--out", out])
    try:
        with open(os.path.join(out, "latest.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def load_average():
    with open("/proc/loadavg", encoding="utf-8") as f:
        return " ".join(f.read().split()[:3])


def main(argv):
    args = parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    if args.render:
        with open(os.path.join(args.out, "latest.json"), encoding="utf-8") as f:
            results = json.load(f)
        with open(os.path.join(args.out, "latest.md"), "w", encoding="utf-8") as f:
            f.write(report.markdown(results))
        print(report.table(results))
        return 0
    only = set(args.only.split(","))
    program_settings, pool_threads = program_build_settings(args.tessmaren)
    log(f"the program's engine settings: {settings_label(**program_settings)}")
    results = {"program_settings": program_settings, "calls": args.calls, "runs": {},
               "rtt_cpu": rtt_cpu(args),
               "load_before": load_average(),
               "hmi_runs": args.hmi_runs, "hmi_shown": args.hmi_shown,
               "hmi_hidden": args.hmi_hidden, "hmi_memory_early": args.hmi_memory_early,
               "hmi_memory_late": args.hmi_memory_late, "input_runs": args.input_runs,
               "input_rounds": args.input_rounds, "input_settle": args.input_settle}
    scratch = os.path.join(args.out, ".scratch.tmp")
    os.makedirs(scratch, exist_ok=True)
    try:
        if "size" in only:
            results["size"] = {"tessmaren": size_of(args.tessmaren, scratch),
                               "floor": size_of(args.floor, scratch)}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    tess = [args.tessmaren]
    floor = floor_argv(args.floor, args.url, **program_settings)
    chromium = [CHROMIUM, f"--app={args.url}", "--user-data-dir={profile}", *CHROMIUM_FLAGS,
                f"--window-size={WINDOW_SIZE[0]},{WINDOW_SIZE[1]}"]
    if os.geteuid() == 0:
        chromium.append("--no-sandbox")
    args.hmi_variant_argv = {}
    results["argv"] = {"tessmaren": tess, "floor": floor, "chromium": chromium,
                       "hmi_variants": args.hmi_variant_argv}

    with Desktop(watcher=True, notifications=True, server=False) as desk:
        results["refresh"] = refresh_rate(desk)
        server = BenchServer(args.url)
        server.start()
        try:
            bench = Bench(desk, server, args)
            phases = {"start": lambda: phase_start(bench, args, tess, floor, chromium),
                      "settings": lambda: phase_settings(bench, args),
                      "rtt": lambda: phase_rtt(bench, args, tess, floor),
                      "rtt-free": lambda: phase_rtt_free(bench, args, tess, floor),
                      "burst": lambda: phase_burst(bench, args, tess, floor),
                      "input": lambda: phase_input(bench, args, tess, floor, chromium),
                      "hmi": lambda: phase_hmi(bench, args, tess, floor, chromium)}
            for name, phase in phases.items():
                if name not in only:
                    continue
                try:
                    results["runs"][name] = phase()
                except Exception as error:  # keep the other phases' figures
                    log(f"{name} failed: {error}")
                    results.setdefault("errors", {})[name] = str(error)
        finally:
            server.stop()
    results["machine"] = machine_info()
    results["load_after"] = load_average()
    results["pool_threads"] = pool_threads
    results["summary"] = summarise(results)
    if args.cpus:
        small = small_machine_run(argv, args)
        if small is None:
            results.setdefault("errors", {})["cpus"] = f"the run on {args.cpus} CPUs failed"
        else:
            results["small"] = small
    with open(os.path.join(args.out, "latest.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, indent=1)
    text = report.markdown(results)
    with open(os.path.join(args.out, "latest.md"), "w", encoding="utf-8") as f:
        f.write(text)
    print(report.table(results))
    print(report.hmi_table(results))
    print(report.input_table(results))
    for name, error in results.get("errors", {}).items():
        print(f"{name}: FAILED: {error}")
    return 1 if results.get("errors") else 0


def memory_summary(values):
    """The tree's memory counted alone; its plain PSS where frames are hidden."""
    return summary([(v["footprint_kb"] if v["footprint_kb"] is not None else v["pss_kb"]) / 1024.0
                    for v in values])


def summarise(results):
    runs = results["runs"]
    out = {}
    for name, values in runs.get("start", {}).items():
        out.setdefault(name, {})["start_ms"] = summary([v["start_ms"] for v in values])
        out[name]["request_ms"] = summary([v.get("request_ms") for v in values])
        out[name]["pss_mib"] = summary([v["pss_kb"] / 1024.0 for v in values])
        out[name]["mem_mib"] = memory_summary(values)
    for name, values in runs.get("settings", {}).items():
        out.setdefault("settings", {})[name] = {
            "start_ms": summary([v["start_ms"] for v in values]),
            "pss_mib": summary([v["pss_kb"] / 1024.0 for v in values]),
            "mem_mib": memory_summary(values)}
    for name, values in runs.get("rtt", {}).items():
        entry = out.setdefault(name, {})
        for key in ("median_us", "p99_us", "median_reading_us", "p99_reading_us",
                    "concurrent_per_s", "timer_step_us", "ui_cpu_us", "web_cpu_us"):
            entry[key] = summary([v[key] for v in values])
        entry["isolated"] = all(v["isolated"] for v in values)
    for name, values in runs.get("rtt-free", {}).items():
        out.setdefault("rtt_free", {})[name] = {
            key: summary([v[key] for v in values])
            for key in ("median_us", "p99_us", "concurrent_per_s", "ui_cpu_us", "web_cpu_us")}
    for name, b in runs.get("burst", {}).items():
        entry = {
            "threads_before": summary([v["threads_before"] for v in b]),
            "threads_peak": summary([v["threads_peak"] for v in b]),
            "hwm_mib": summary([v["hwm_kb"] / 1024.0 for v in b]),
            "rss_before_mib": summary([v["rss_before_kb"] / 1024.0 for v in b]),
            "tree_pss_peak_mib": summary([v["tree_pss_peak_kb"] / 1024.0 for v in b]),
            "tree_pss_before_mib": summary([v["tree_pss_before_kb"] / 1024.0 for v in b]),
            "stall_ms": summary([v["xping_burst"]["max_ms"] for v in b]),
            "stall_answering_ms": summary([v["xping_answering"]["max_ms"] for v in b]),
            "stall_after_ms": summary([v["xping_after"]["max_ms"] for v in b]),
            "stall_p99_ms": summary([v["xping_burst"]["p99_ms"] for v in b]),
            "idle_ping_max_ms": summary([v["xping_idle"]["max_ms"] for v in b]),
            "page_ping_gap_ms": summary([v["page_ping_max_gap_ms"] for v in b]),
            "page_issue_ms": summary([v["page_issue_ms"] for v in b]),
            "replied_s": summary([v["replied_s"] for v in b]),
            "ended": [v["exit_status"] for v in b if v.get("exit_status") is not None],
        }
        if name == "tessmaren":
            entry.update(
                delivered=[v["delivered"] for v in b],
                all_delivered=all(v["delivered"] == Bench.shown_of(results["calls"]) and
                                  v["distinct_ok"] == min(results["calls"], PACED_BURST)
                                  for v in b),
                delivery_s=summary([v["delivery_s"] for v in b]))
        out.setdefault("burst", {})[name] = entry
    for name, values in runs.get("hmi", {}).items():
        out.setdefault("hmi", {})[name] = hmi_summary(values)
    for name, values in runs.get("input", {}).items():
        out.setdefault("input", {})[name] = input_summary(values)
    return out


def input_summary(values):
    entry = {key: summary([v[key] for v in values])
             for key in ("key_median_ms", "key_p95_ms", "key_max_ms", "click_median_ms",
                         "click_p95_ms", "click_max_ms", "cpu_pct", "inject_span_max_ms",
                         "clock_minus_date_ms")}
    # Every reading of every run together, besides the per-run figures.
    keys = [t for v in values for t in v["key_ms"]]
    clicks = [t for v in values for t in v["click_ms"]]
    entry.update(
        key_all_p95_ms=percentile(keys, 0.95), click_all_p95_ms=percentile(clicks, 0.95),
        runs=len(values),
        keys_seen=sum(v["keys_seen"] for v in values),
        keys_injected=sum(v["keys_injected"] for v in values),
        clicks_seen=sum(v["clicks_seen"] for v in values),
        clicks_injected=sum(v["clicks_injected"] for v in values),
        order_kept_runs=sum(1 for v in values if v["order_kept"]),
        clicks_overtaking_keys=sum(v["clicks_overtaking_keys"] for v in values),
        value_ok_runs=sum(1 for v in values if v["value_ok"]),
        focused_runs=sum(1 for v in values if v["focused"]))
    return entry


def hmi_summary(values):
    def mem(key):
        return [(v[key]["footprint_kb"] if v[key]["footprint_kb"] is not None
                 else v[key]["pss_kb"]) / 1024.0 for v in values]

    def page(window, key):
        return summary([v[window]["page"][key] for v in values
                        if v.get(window) and v[window]["page"]])

    entry = {"mem_early_mib": summary(mem("memory_early")),
             "mem_late_mib": summary(mem("memory_late")),
             "pss_early_mib": summary([v["memory_early"]["pss_kb"] / 1024.0 for v in values]),
             "pss_late_mib": summary([v["memory_late"]["pss_kb"] / 1024.0 for v in values]),
             "svg_elements": summary([v["svg_elements"] for v in values]),
             "shown_cpu_pct": summary([v["shown"]["cpu_pct"] for v in values]),
             "ended": [i for i, v in enumerate(values) if not v["still_running"]]}
    for key in ("raf_median_ms", "raf_p99_ms", "raf_max_ms", "frames_per_s", "scan_per_s",
                "scan_max_gap_ms", "ws_per_s", "alarm_rows", "dom_nodes"):
        entry[f"shown_{key}"] = page("shown", key)
    for state in ("minimised", "covered"):
        windows = [v[state] for v in values if v.get(state)]
        if windows:
            entry[f"{state}_cpu_pct"] = summary([w["cpu_pct"] for w in windows])
            entry[f"{state}_scan_per_s"] = page(state, "scan_per_s")
            entry[f"{state}_frames_per_s"] = page(state, "frames_per_s")
            entry[f"{state}_seconds_without_scan"] = [
                None if w["page"] is None else w["page"]["seconds_without_scan"]
                for w in windows]
    hidden = [v["hidden"] for v in values if v.get("hidden")]
    if hidden:
        entry["hidden_cpu_pct"] = summary([h["cpu_pct"] for h in hidden])
        entry["hidden_answered"] = sum(1 for h in hidden if h["page"] is not None)
        entry["hidden_runs"] = len(hidden)
        for key in ("scan_per_s", "scan_max_gap_ms", "trend_ticks", "ws_per_s", "alarm_rows"):
            entry[f"hidden_{key}"] = page("hidden", key)
        entry["hidden_seconds_without_scan"] = [
            None if h["page"] is None else h["page"]["seconds_without_scan"] for h in hidden]
        entry["hidden_whole_seconds"] = [
            None if h["page"] is None else h["page"]["whole_seconds"] for h in hidden]
        entry["hidden_trend_ticks_runs"] = [
            None if h["page"] is None else h["page"]["trend_ticks"] for h in hidden]
    return entry


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
