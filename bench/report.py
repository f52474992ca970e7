"""The bench results as Markdown: the table, the targets, how it was measured."""

from stats import ratio

MIB = 1024 * 1024


def spread(s, fmt="{:.0f}", scale=1.0):
    """'median (min–max)' of a summary, or an en dash when there is none."""
    if not s or s.get("median") is None:
        return "–"
    m, lo, hi = (scale * s[k] for k in ("median", "min", "max"))
    return f"{fmt.format(m)} ({fmt.format(lo)}–{fmt.format(hi)})"


def times(r):
    return "–" if r is None else f"{r:.2f}×"


def verdict(ok):
    if ok is None:
        return "–"
    return "met" if ok else "**missed**"


def med(summary_, key):
    s = summary_.get(key) if summary_ else None
    return s.get("median") if s else None


def targets(results):
    """[(measure, target, value text, ok)] for the issue's targets."""
    s = results.get("summary", {})
    t, f, c = s.get("tessmaren", {}), s.get("floor", {}), s.get("chromium", {})
    rows = []
    r = ratio(med(t, "start_ms"), med(f, "start_ms"))
    rows.append(("cold start", "≤ 1.05 × floor", times(r), None if r is None else r <= 1.05))
    r = ratio(med(t, "median_us"), med(f, "median_us"))
    rows.append(("round trip median", "≤ 1.2 × floor", times(r), None if r is None else r <= 1.2))
    # The tighter round-trip targets set with the live page: at the floor's cost.
    rows.append(("round trip median, on one CPU", "≤ 1.05 × floor", times(r),
                 None if r is None else r <= 1.05))
    free = s.get("rtt_free", {})
    r = ratio(med(free.get("tessmaren", {}), "median_us"), med(free.get("floor", {}), "median_us"))
    rows.append(("round trip median, on any CPU", "≤ 1.05 × floor", times(r),
                 None if r is None else r <= 1.05))
    r = ratio(med(t, "ui_cpu_us"), med(f, "ui_cpu_us"))
    rows.append(("CPU per call, program (UI) process", "≤ 1.05 × floor", times(r),
                 None if r is None else r <= 1.05))
    b = s.get("burst", {}).get("tessmaren")
    if b:
        n = results["calls"]
        ended = f" (program ended in {len(b['ended'])} runs)" if b.get("ended") else ""
        rows.append(("burst: all shown (the first ten and a summary)", f"{min(n, 10) + (n > 10)}, every run",
                     ", ".join(str(d) for d in b["delivered"]) + ended,
                     b["all_delivered"] and not b.get("ended")))
        growth = b["threads_peak"]["max"] - b["threads_before"]["min"]
        pool = results.get("pool_threads") or 0
        rows.append(("burst: thread count", f"grows by ≤ pool size ({pool}) + 2",
                     f"{b['threads_before']['min']} → {b['threads_peak']['max']} (+{growth})",
                     growth <= pool + 2))
        rows.append(("burst: longest main-loop stall", "≤ 50 ms",
                     f"{b['stall_ms']['median']:.1f} ms (median of runs; worst "
                     f"{b['stall_ms']['max']:.1f})", b["stall_ms"]["median"] <= 50.0))
    r = ratio(med(t, "mem_mib"), med(f, "mem_mib"))
    rows.append(("memory vs floor (same engine settings)", "≤ 1.05 × floor", times(r),
                 None if r is None else r <= 1.05))
    r = ratio(med(t, "mem_mib"), med(c, "mem_mib"))
    rows.append(("memory vs chromium --app", "≤ 0.6 × chromium", times(r),
                 None if r is None else r <= 0.6))
    rows.extend(hmi_targets(results))
    rows.extend(input_targets(results))
    size = results.get("size", {}).get("tessmaren")
    if size:
        rows.append(("stripped program", "≤ 1 MiB", f"{size['stripped_bytes'] / MIB:.2f} MiB",
                     size["stripped_bytes"] <= MIB))
    return rows


def hmi_targets(results):
    """The live HMI page's targets, as ratios of figures of the same run."""
    h = results.get("summary", {}).get("hmi")
    if not h:
        return []
    t, f, c = h.get("tessmaren", {}), h.get("floor", {}), h.get("chromium", {})
    rows = []

    def against(measure, key, other, limit, name):
        r = ratio(med(t, key), med(other, key))
        rows.append((f"live HMI: {measure}", f"≤ {limit} × {name}", times(r),
                     None if r is None else r <= limit))

    against("CPU shown", "shown_cpu_pct", c, 0.9, "chromium")
    against("CPU shown", "shown_cpu_pct", f, 1.05, "floor")
    late = f"memory {results.get('hmi_memory_late', 600) / 60:.4g} min after load"
    against(late, "mem_late_mib", c, 0.7, "chromium")
    against(late, "mem_late_mib", f, 1.0, "floor")
    r = ratio(med(t, "hidden_cpu_pct"), med(t, "shown_cpu_pct"))
    rows.append(("live HMI: CPU hidden", "≤ 0.25 × the program shown", times(r),
                 None if r is None else r <= 0.25))
    if t.get("hidden_runs"):
        missing = t["hidden_seconds_without_scan"]
        seconds = t["hidden_whole_seconds"]
        ok = all(m == 0 for m in missing)
        got = ", ".join("no answer (page suspended)" if m is None else f"{m} of {n} s without one"
                        for m, n in zip(missing, seconds))
        gap = t.get("hidden_scan_max_gap_ms", {}).get("max")
        if gap is not None:
            got += f"; largest gap {gap:.0f} ms"
        rows.append(("live HMI: page timers while hidden (250 ms scan timer)",
                     "a tick in every second, every run", got, ok))
        # The 1 s trend timer fires once a second when it is not held back: a
        # window of n whole seconds holds n or n - 1 of its ticks.
        ticks = t.get("hidden_trend_ticks_runs") or []
        ok = bool(ticks) and all(k is not None and k >= n - 1 for k, n in zip(ticks, seconds))
        got = ", ".join("no answer" if k is None else f"{k} in {n} s"
                        for k, n in zip(ticks, seconds))
        rows.append(("live HMI: page timers while hidden (1 s trend timer)",
                     "≥ one tick per second (n − 1 in n s), every run", got, ok))
    against("frame pacing, p99 rAF interval", "shown_raf_p99_ms", f, 1.2, "floor")
    rate = results.get("refresh", {}).get("hz")
    fps = med(t, "shown_frames_per_s")
    if rate and fps is not None:
        rows.append(("live HMI: frames shown", f"≤ the screen's refresh rate + 1 ({rate:.0f} Hz)",
                     f"{fps:.1f}/s", fps <= rate + 1))
    for state in ("minimised", "covered"):
        r = ratio(med(t, f"{state}_cpu_pct"), med(t, "hidden_cpu_pct"))
        if r is None:
            continue
        rows.append((f"live HMI: CPU {state}", "≤ 1.5 × the program hidden", times(r), r <= 1.5))
        missing = t.get(f"{state}_seconds_without_scan") or []
        rows.append((f"live HMI: page timers while {state} (250 ms scan timer)",
                     "a tick in every second, every run",
                     ", ".join("no answer" if m is None else f"{m} s without one"
                               for m in missing),
                     bool(missing) and all(m == 0 for m in missing)))
    return rows


def input_targets(results):
    """Key and click latency on the live page against Chromium's, and the order kept."""
    i = results.get("summary", {}).get("input")
    if not i or "tessmaren" not in i:
        return []
    t, c = i["tessmaren"], i.get("chromium", {})
    rows = []
    for what, key in (("key", "key_p95_ms"), ("click", "click_p95_ms")):
        r = ratio(med(t, key), med(c, key))
        rows.append((f"live HMI input: {what} latency p95", "≤ 1.5 × chromium", times(r),
                     None if r is None else r <= 1.5))
        worst = (t.get(key) or {}).get("max")
        rows.append((f"live HMI input: {what} latency p95, worst run", "≤ 100 ms",
                     "–" if worst is None else f"{worst:.1f} ms",
                     None if worst is None else worst <= 100.0))
    complete = t["keys_seen"] == t["keys_injected"] and t["clicks_seen"] == t["clicks_injected"]
    rows.append(("live HMI input: a key then a click 30–50 ms later, handled in that order",
                 "every run", f"{t['order_kept_runs']} of {t['runs']} runs; "
                 f"{t['clicks_overtaking_keys']} clicks ahead of a key; "
                 f"{t['keys_seen']}/{t['keys_injected']} keys, "
                 f"{t['clicks_seen']}/{t['clicks_injected']} clicks arrived",
                 t["order_kept_runs"] == t["runs"] and complete))
    return rows


def input_table(results):
    """Input latency on the live page: a row per contender, ratios against its peers."""
    i = results.get("summary", {}).get("input")
    if not i:
        return ""
    f, c = i.get("floor", {}), i.get("chromium", {})
    lines = ["| Contender | key median (ms) | key p95 (ms) | click median (ms) | click p95 (ms) | "
             "key p95 / chromium | key p95 / floor | click p95 / chromium | click p95 / floor | "
             "order kept (runs) | keys, clicks arrived | text in the field (runs) | "
             "CPU meanwhile (% of one CPU) |", "|---" * 13 + "|"]
    for name, e in i.items():
        lines.append(
            f"| {name} | {spread(e.get('key_median_ms'), '{:.1f}')} | "
            f"{spread(e.get('key_p95_ms'), '{:.1f}')} | "
            f"{spread(e.get('click_median_ms'), '{:.1f}')} | "
            f"{spread(e.get('click_p95_ms'), '{:.1f}')} | "
            f"{times(ratio(med(e, 'key_p95_ms'), med(c, 'key_p95_ms')))} | "
            f"{times(ratio(med(e, 'key_p95_ms'), med(f, 'key_p95_ms')))} | "
            f"{times(ratio(med(e, 'click_p95_ms'), med(c, 'click_p95_ms')))} | "
            f"{times(ratio(med(e, 'click_p95_ms'), med(f, 'click_p95_ms')))} | "
            f"{e['order_kept_runs']} of {e['runs']} | "
            f"{e['keys_seen']}/{e['keys_injected']}, {e['clicks_seen']}/{e['clicks_injected']} | "
            f"{e['value_ok_runs']} of {e['runs']} | {spread(e.get('cpu_pct'), '{:.0f}')} |")
    argv = results.get("argv", {}).get("hmi_variants", {})
    variants = [f"`{name}`: `{' '.join(argv[name])}`" for name in i if name in argv]
    if variants:
        lines.append("\nThe floor under other engine settings: " + "; ".join(variants) + ".")
    return "\n".join(lines) + "\n"


def hmi_table(results):
    """The live HMI page side by side."""
    h = results.get("summary", {}).get("hmi")
    if not h:
        return ""
    t, f, c = h.get("tessmaren", {}), h.get("floor", {}), h.get("chromium", {})
    early = results.get("hmi_memory_early", 60)
    late = results.get("hmi_memory_late", 600)
    lines = ["| Measure | tessmaren | floor | chromium --app | tessmaren / floor | "
             "tessmaren / chromium |", "|---|---|---|---|---|---|"]

    def row(label, key, fmt="{:.1f}"):
        lines.append(f"| {label} | {spread(t.get(key), fmt)} | {spread(f.get(key), fmt)} | "
                     f"{spread(c.get(key), fmt)} | {times(ratio(med(t, key), med(f, key)))} | "
                     f"{times(ratio(med(t, key), med(c, key)))} |")

    def own(label, key, fmt="{:.1f}", extra=""):
        lines.append(f"| {label} | {spread(t.get(key), fmt)}{extra} | – | – | – | – |")

    row("SVG elements in the mimic", "svg_elements", "{:.0f}")
    row("Shown: CPU of the process tree (% of one CPU)", "shown_cpu_pct")
    row("Shown: rAF interval, median (ms)", "shown_raf_median_ms", "{:.2f}")
    row("Shown: rAF interval, p99 (ms)", "shown_raf_p99_ms", "{:.2f}")
    row("Shown: longest rAF interval (ms)", "shown_raf_max_ms", "{:.1f}")
    row("Shown: frames per second", "shown_frames_per_s")
    row("Shown: 250 ms scan timer, ticks per second", "shown_scan_per_s", "{:.2f}")
    row("Shown: WebSocket updates received per second", "shown_ws_per_s", "{:.2f}")
    row("Shown: alarm rows at the end of the window", "shown_alarm_rows", "{:.0f}")
    row(f"Memory {early:.0f} s after load, counted alone (MiB)", "mem_early_mib")
    row(f"Memory {late:.0f} s after load, counted alone (MiB)", "mem_late_mib")
    row(f"Memory {early:.0f} s after load, plain PSS (MiB)", "pss_early_mib")
    row(f"Memory {late:.0f} s after load, plain PSS (MiB)", "pss_late_mib")
    for state, label in (("minimised", "Minimised"), ("covered", "Covered (another window over it)")):
        if t.get(f"{state}_cpu_pct"):
            own(f"{label}: CPU of the process tree (% of one CPU)", f"{state}_cpu_pct")
            lines.append(f"| {label}: CPU / the same program hidden | "
                         f"{times(ratio(med(t, f'{state}_cpu_pct'), med(t, 'hidden_cpu_pct')))} "
                         f"| – | – | – | – |")
            own(f"{label}: frames per second", f"{state}_frames_per_s")
            own(f"{label}: 250 ms scan timer, ticks per second", f"{state}_scan_per_s", "{:.2f}")
    if t.get("hidden_runs"):
        own("Hidden (closed): CPU of the process tree (% of one CPU)", "hidden_cpu_pct")
        lines.append(f"| Hidden: CPU / the same program shown | "
                     f"{times(ratio(med(t, 'hidden_cpu_pct'), med(t, 'shown_cpu_pct')))} "
                     f"| – | – | – | – |")
        lines.append(f"| Hidden: the page answered the bench | {t['hidden_answered']} of "
                     f"{t['hidden_runs']} runs | – | – | – | – |")
        own("Hidden: 250 ms scan timer, ticks per second", "hidden_scan_per_s", "{:.2f}")
        own("Hidden: largest gap between scan ticks (ms)", "hidden_scan_max_gap_ms", "{:.0f}")
        own("Hidden: 1 s trend timer, ticks in the window", "hidden_trend_ticks", "{:.0f}")
        own("Hidden: WebSocket updates received per second", "hidden_ws_per_s", "{:.2f}")
    for name, entry in h.items():
        if entry.get("ended"):
            lines.append(f"| **{name} ended during the run** (rounds) | {entry['ended']} | "
                         f"– | – | – | – |")
    return "\n".join(lines) + "\n"


def hmi_variants_table(results):
    """The floor under other engine settings on the live page (--hmi-variant)."""
    h = results.get("summary", {}).get("hmi", {})
    argv = results.get("argv", {}).get("hmi_variants", {})
    names = [n for n in h if n.startswith("floor-")]
    if not names:
        return ""
    f, c = h.get("floor", {}), h.get("chromium", {})
    lines = ["| Contender | engine environment and options | CPU shown (% of one CPU) | "
             "frames per second | p99 rAF interval (ms) | memory late (MiB) | CPU / floor | "
             "CPU / chromium |", "|---|---|---|---|---|---|---|---|"]
    for name in ["floor", *names]:
        e = h[name]
        words = " ".join(argv.get(name, [])) if name != "floor" else "the program's settings"
        lines.append(f"| {name} | `{words}` | {spread(e.get('shown_cpu_pct'), '{:.1f}')} | "
                     f"{spread(e.get('shown_frames_per_s'), '{:.1f}')} | "
                     f"{spread(e.get('shown_raf_p99_ms'), '{:.0f}')} | "
                     f"{spread(e.get('mem_late_mib'), '{:.1f}')} | "
                     f"{times(ratio(med(e, 'shown_cpu_pct'), med(f, 'shown_cpu_pct')))} | "
                     f"{times(ratio(med(e, 'shown_cpu_pct'), med(c, 'shown_cpu_pct')))} |")
    return "\n".join(lines) + "\n"


def table(results):
    s = results.get("summary", {})
    t, f, c = s.get("tessmaren", {}), s.get("floor", {}), s.get("chromium", {})
    n = results["calls"]
    lines = [
        "| Measure | tessmaren | floor | chromium --app | tessmaren / floor | tessmaren / chromium |",
        "|---|---|---|---|---|---|",
    ]

    def row(label, key, fmt, scale=1.0, with_chromium=True, against=None):
        """tessmaren against the floor, or against another run of it (against)."""
        other = f if against is None else against
        lines.append(
            f"| {label} | {spread(t.get(key), fmt, scale)} | {spread(other.get(key), fmt, scale)} | "
            f"{spread(c.get(key), fmt, scale) if with_chromium else '–'} | "
            f"{times(ratio(med(t, key), med(other, key)))} | "
            f"{times(ratio(med(t, key), med(c, key))) if with_chromium else '–'} |")

    if t.get("start_ms"):
        row("Cold start: exec → server page `load` (ms)", "start_ms", "{:.0f}")
        row("… of which exec → the page's request reaches the server (ms)", "request_ms", "{:.0f}")
        fr = s.get("floor-redirect")
        if fr and fr.get("start_ms"):
            row("Cold start, the floor also through the redirect page (ms)", "start_ms", "{:.0f}",
                with_chromium=False, against=fr)
        row("Memory: PSS of the process tree after load, counted alone (MiB)", "mem_mib",
            "{:.1f}")
        row("Memory: plain PSS of the process tree, this machine (MiB)", "pss_mib", "{:.1f}")
    if t.get("median_us"):
        row(f"Round trip, {n} sequential calls: median per call (µs)", "median_us", "{:.0f}",
            with_chromium=False)
        row(f"Round trip, {n} sequential calls: p99 per call (µs)", "p99_us", "{:.0f}",
            with_chromium=False)
        if t.get("median_reading_us"):
            row("… median as read on the page clock's step (µs)", "median_reading_us", "{:.0f}",
                with_chromium=False)
        fd = s.get("floor-decode")
        if fd and fd.get("median_us"):
            for label, key in (("median", "median_us"), ("p99", "p99_us")):
                row(f"Round trip {label}, the floor with its reply decoded in one promise "
                    f"reaction (µs)", key, "{:.0f}", with_chromium=False, against=fd)
        row(f"Throughput, {n} concurrent calls (calls/s)", "concurrent_per_s", "{:.0f}",
            with_chromium=False)
        row("CPU per call, program (UI) process (µs)", "ui_cpu_us", "{:.0f}", with_chromium=False)
        row("CPU per call, web process (µs)", "web_cpu_us", "{:.0f}", with_chromium=False)
    free = s.get("rtt_free", {})
    if free.get("tessmaren") and free.get("floor"):
        ft, ff = free["tessmaren"], free["floor"]
        for label, key in (("median", "median_us"), ("p99", "p99_us")):
            lines.append(f"| Round trip on any CPU (not pinned): {label} per call (µs) | "
                         f"{spread(ft.get(key))} | {spread(ff.get(key))} | – | "
                         f"{times(ratio(med(ft, key), med(ff, key)))} | – |")
    bursts = s.get("burst", {})
    b, fb = bursts.get("tessmaren"), bursts.get("floor", {})
    if b:
        def burst_row(label, key, fmt="{:.1f}", extra=""):
            lines.append(f"| {label} | {spread(b.get(key), fmt)}{extra} | "
                         f"{spread(fb.get(key), fmt)} | – | "
                         f"{times(ratio(med(b, key), med(fb, key)))} | – |")
        lines.append(f"| Burst of {n} calls at once (tessmaren `notify`, floor bare messages): "
                     f"delivered | {', '.join(str(d) for d in b['delivered'])} | – | – | – | – |")
        if b.get("ended") or fb.get("ended"):
            lines.append(f"| Burst: **runs in which the program ended** (exit status) | "
                         f"{b.get('ended') or 'none'} | {fb.get('ended') or 'none'} | – | – | – |")
        lines.append(f"| Burst: all notifications delivered after (s) | "
                     f"{spread(b['delivery_s'], '{:.1f}')} | – | – | – | – |")
        burst_row("Burst: all calls answered in the page after (s)", "replied_s", "{:.2f}")
        lines.append(f"| Burst: threads before → peak | {spread(b['threads_before'])} → "
                     f"{spread(b['threads_peak'])} | {spread(fb.get('threads_before'))} → "
                     f"{spread(fb.get('threads_peak'))} | – | – | – |")
        burst_row("Burst: peak memory, program VmHWM (MiB)", "hwm_mib")
        burst_row("Burst: peak plain PSS of the process tree (MiB)", "tree_pss_peak_mib")
        burst_row("Burst: longest UI main-loop stall, X ping (ms)", "stall_ms")
        burst_row("… while the calls are answered (ms)", "stall_answering_ms")
        burst_row("… after (notifications still being sent) (ms)", "stall_after_ms")
        burst_row("… idle, before the burst: the probe and machine (ms)", "idle_ping_max_ms")
        burst_row("Burst: largest gap between page pings (ms)", "page_ping_gap_ms", "{:.0f}")
    size = results.get("size")
    if size:
        ts, fs = size["tessmaren"], size["floor"]
        lines.append(f"| Stripped program (KiB) | {ts['stripped_bytes'] / 1024:.0f} | "
                     f"{fs['stripped_bytes'] / 1024:.0f} | – | "
                     f"{times(ratio(ts['stripped_bytes'], fs['stripped_bytes']))} | – |")
        own = "none" if not ts["own_libraries"] else ", ".join(ts["own_libraries"])
        lines.append(f"| Program + its own libraries (KiB) | "
                     f"{ts['with_own_libraries_bytes'] / 1024:.0f} (own libraries: {own}; "
                     f"{ts['libraries']} system libraries) | – | – | – | – |")
    return "\n".join(lines) + "\n"


def settings_table(results):
    variants = results.get("summary", {}).get("settings")
    if not variants:
        return ""
    chromium = med(results["summary"].get("chromium", {}), "mem_mib")
    lines = ["| Contender and engine settings | cold start (ms) | memory after load (MiB) | "
             "memory / chromium --app |", "|---|---|---|---|"]
    for name, v in variants.items():
        lines.append(f"| {name} | {spread(v['start_ms'])} | {spread(v['mem_mib'], '{:.1f}')} | "
                     f"{times(ratio(med(v, 'mem_mib'), chromium))} |")
    return "\n".join(lines) + "\n"


def processes_table(results):
    """Where the memory is: median PSS per process name, per contender."""
    runs = results.get("runs", {}).get("start", {})
    if not runs:
        return ""
    lines = ["| Contender | process (plain PSS MiB, median over runs) |", "|---|---|"]
    for name, values in runs.items():
        per = {}
        for run in values:
            seen = {}
            for p in run["processes"]:
                seen[p["comm"]] = seen.get(p["comm"], 0) + p["pss_kb"]
            for comm, kb in seen.items():
                per.setdefault(comm, []).append(kb / 1024.0)
        parts = []
        for comm, mibs in sorted(per.items(), key=lambda kv: -sorted(kv[1])[len(kv[1]) // 2]):
            parts.append(f"{comm} {sorted(mibs)[len(mibs) // 2]:.1f}")
        lines.append(f"| {name} | {', '.join(parts)} |")
    return "\n".join(lines) + "\n"


REPRODUCE = """## How to reproduce

On a fresh Debian 12 machine, as root or with sudo, from the repository root:

```sh
make bench
```

It installs what it needs (`scripts/install-deps.sh bench`: the build and test
packages, `chromium` and `python3-xlib`), builds the program in release mode with
the bench server's address compiled in (`build-release/tessmaren`), builds the
floor program (`bench/floor/`, into `build-release/floor/`), runs
`bench/bench.py` on a private desktop (Xvfb, openbox, a private session bus with
a recording notification server, a bench HTTP server on loopback in a network
namespace of its own) and writes this file, `latest.json` and the screenshots
beside it. Options of `bench/bench.py` (runs, calls, extra builds to compare) are
passed through `BENCH_ARGS`, e.g. `make bench BENCH_ARGS="--runs 3"`.
"""

METHOD = """## How it is measured

- **Contenders.** *tessmaren* is the release build; *floor* is `bench/floor/floor.c`, a
  bare GTK 3 + WebKitGTK 4.1 window that loads the URL and answers a script
  message with reply at once, run with the same engine settings as the program
  (from `bench_settings.json`, which the build writes beside the program);
  *chromium --app* is Debian's Chromium with a fresh `--user-data-dir` and `{chromium_flags}` (the window size only makes
  its window the size of the others'). Every contender gets a {w}×{h} window, a fresh home, data, cache and runtime directory for every run,
  and the same page: a small static overview (SVG, tiles, a table) with the
  bench driver script.
- **Rounds.** The contenders alternate: each round runs them all once, in an
  order shifted by one from the last round. One untimed start of each comes
  first, so every timed start finds the files in the disk cache.
- **Cold start.** From just before the exec (the bench's monotonic clock) to
  the moment the bench server receives the page's `load` report; for the
  program that is through its redirect page. To show what that way in costs
  by itself, the floor is also started with the program's generated redirect
  page (`--redirect-page`): it registers the same local scheme, serves the
  page for every path and loads it first, and the page sends it on to the
  server as it does the program.
- **Memory.** {settle:.0f} s after the load report (an idle page's memory has
  settled by then), over every process the contender started (the program or
  browser and the engine's web, network and other helper processes, including
  any reparented to the bench). Plain PSS (`/proc/<pid>/smaps_rollup`) divides
  each library page among *all* processes on the machine that map it, so it
  drops whenever some other program happens to run WebKit or Chromium too (seen
  here: ±50 MiB on the same idle page while other WebKit programs came and went).
  The figure compared is therefore the tree's PSS *counted alone*: anonymous
  memory by its PSS (shared only within the tree), and file-backed pages
  (libraries, shared-memory files) once per physical page the tree maps
  (`/proc/<pid>/pagemap`, as root). That is exactly what the tree's PSS adds up
  to when nothing else runs. The plain PSS is shown beside it.
- **Round trip.** Each contender runs with its whole process tree (the
  program or floor, and the engine's web and network processes) on one CPU
  (`taskset --cpu-list {cpu}`). On this two-CPU virtual machine a call hands
  over between threads four times, and a hand-over to the other CPU waits
  for the hypervisor to wake it; how long that takes changes from minute to
  minute by more than the difference between the contenders (medians of the
  same floor moved between 156 and 248 µs within an hour, seen here), and it ranked the
  contenders differently from one round to the next. On one CPU every
  hand-over is a local switch, the runs repeat within a few per cent, and a
  call costs what its work costs. The same round trip on any CPU, fewer
  runs, is shown below the pinned rows. After 500 warm-up calls the page times {n} sequential
  `await invoke('request_attention')` (the floor: `postMessage`) with
  `performance.now()`; the page is served cross-origin isolated (COOP/COEP), so
  the clock's step is fine (recorded below), but at 20 µs it is still a tenth of
  a call: every reading is a whole number of steps. The median and the 99th
  percentile are therefore interpolated within the step in which the count
  reaches them (the percentile of grouped data), rather than taken as the
  nearest reading, which would land on the 20 µs grid and make a ratio of two
  medians jump by a tenth between neighbouring grid points; the nearest-rank
  median is shown too. The floor is also run with `--decode-reply`: it
  answers `{{"ok":null}}` and its page awaits
  `postMessage('ping').then((text) => JSON.parse(text).ok)`, the one promise
  reaction that any page-side script needs to tell a result from an error.
  Then {n} calls at once and the time
  until all have answered. The CPU time (`/proc/<pid>/stat`) the program's own
  process and the web process used from the load report to the result report,
  divided by all calls made (warm-up, sequential and concurrent), shows on
  which side of the channel a call costs what.
- **Burst.** The page issues {n} `notify` calls in one go (the floor, which
  has no notifications: {n} bare messages) and waits until all have answered; the bench waits until the recording notification server has
  logged all {n} (the program sends them from a pool of {pool} threads, each
  pausing 10 ms after each one, so that takes at least {n}×10 ms / {pool}).
  Meanwhile it samples `Threads` of `/proc/<pid>/status` every 2 ms and the
  tree's PSS every 250 ms; `VmHWM` is read at the end. **Main-loop stall:** a
  separate probe process sends the program's window an X `_NET_WM_PING` every
  10 ms, as a window manager does; GDK answers it from the UI thread's main
  loop. The longest time a ping waits for its answer, from the `go` until all
  notifications are delivered, is the longest stall (within one 10 ms
  interval). The idle figure is the same probe in the second before the burst:
  what the probe, the machine and the engine's own periodic work add anyway. The page's own
  pings (`request_attention` every 10 ms, largest gap between answers) are
  shown too, but that gap also counts the web process's own time spent issuing
  the {n} calls in one script task, during which its timers cannot fire.
- **Live HMI page.** `page/hmi/`: a plant mimic of about 500 SVG elements
  (tanks, pipes, pumps, valves, instruments, labels) whose 108 live quantities
  and new alarms come from the bench server over a WebSocket 4 times a second,
  an 8-pen canvas trend redrawn (scrolled) once a second, an alarm list that
  grows to its last 500 alarms and scrolls to the newest, a CSS-animated beacon
  and agitator and a flow animation along the pipes driven by
  `requestAnimationFrame`; a 250 ms scan timer keeps the clock and link state.
  Each contender alone: memory of the process tree (as above, counted alone;
  plain PSS beside it) {early:.0f} s and {late:.0f} s after the page's load
  report; in between, {settle_hmi:.0f} s after the first reading, a shown window
  of {shown:.0f} s: the CPU time (`/proc/<pid>/stat`, user + system) of every
  process of the tree, as a share of one CPU, and the page's own record of
  every `requestAnimationFrame` interval (median, 99th percentile, nearest
  rank), scan tick and WebSocket update. The bench starts and stops the page's
  record with a command over the same WebSocket. Then, for the program only,
  the window is closed as the operator closes it (the window manager's close,
  `wmctrl -c`), which hides it; {settle_hmi:.0f} s after it is hidden, a
  hidden window of {hidden:.0f} s: the same CPU figure and the page's scan
  ticks. "Timers still run" means every whole second of the hidden window saw
  at least one tick of the 250 ms timer, and the 1 s trend timer ticked at
  least n − 1 times in n whole seconds. The floor and Chromium have no hide
  (closing ends them). Rounds alternate the contenders as above
  ({runs} rounds). Screenshots of the page shown: `hmi-<contender>.png`.
- **Input latency on the live page.** Each contender alone loads the live
  page; {input_settle:.0f} s after its load report the bench activates its
  window (`wmctrl -a`) and tells the page over the WebSocket to start; the
  page clears and focuses its setpoint field. `xinject.py`, a process of its
  own, injects the input as the X server's own (XTest): one pointer move, from
  which the page tells the bench where its Apply button is on the screen, then
  {input_rounds} groups of two letters typed 40 ms apart (each held 15 ms) and,
  30–50 ms after the second went down, a click on the button, with 0.3–0.7 s
  between groups (the same seeded plan for every contender). The wall clock
  (ms since 1970) is read just before each request is sent and again after
  XSync has seen the server handle it; the page's `keydown` and `click`
  handlers read `performance.timeOrigin + performance.now()` (not the event's
  `timeStamp`, which may be its creation time and would hide the queueing).
  Latency: handler time − the time before the injection (a key: its press; a
  click: the button's release). {drain:.0f} s after the last injection the
  page sends what it recorded, in the order its handlers ran: "order kept"
  means that order is the injection order with nothing missing; "text in the
  field" means the field holds every letter typed. The CPU of the tree over
  the injections is shown beside ({input_runs} rounds, alternating as above).
- **Size.** `strip -o` of a copy; `ldd` lists the libraries, and any outside
  `/lib`, `/usr/lib` would count as the program's own.
- Figures are medians with (min–max) over the runs.
"""


def machine_label(results):
    m = results.get("machine", {})
    cpus = m.get("cpus") or []
    if cpus and len(cpus) != m.get("cores"):
        return f"{len(cpus)} CPUs (taskset)"
    return f"this machine ({m.get('cores')} CPUs)"


def markdown(results):
    argv = results.get("argv", {})
    chromium_flags = " ".join(a for a in argv.get("chromium", [])[2:]
                              if not a.startswith("--user-data-dir"))
    out = ["# Benchmark results\n", REPRODUCE]
    small = results.get("small")
    if small:
        out.append(f"The whole bench ran twice: on {machine_label(results)} and then, with "
                   f"`--cpus {len(small['machine']['cpus'])}`, on "
                   f"{machine_label(small)}: the bench, its desktop and every contender's "
                   f"process tree held to those CPUs, for a small PC. Each part holds its "
                   f"own figures and ratios; a ratio never mixes the two.\n")
    out.append(machine_sections(results, f" — {machine_label(results)}" if small else ""))
    if small:
        out.append(machine_sections(small, f" — {machine_label(small)}",
                                    f"cpus-{len(small['machine']['cpus'])}/"))
    out.append("\n" + METHOD.format(chromium_flags=chromium_flags, w=1280, h=800, settle=5.0,
                                    cpu=results.get("rtt_cpu", "none"),
                                    n=results["calls"], pool=results.get("pool_threads") or "?",
                                    early=results.get("hmi_memory_early", 60),
                                    late=results.get("hmi_memory_late", 600),
                                    shown=results.get("hmi_shown", 60),
                                    hidden=results.get("hmi_hidden", 60),
                                    runs=results.get("hmi_runs", "?"), settle_hmi=2.0,
                                    input_settle=results.get("input_settle", 8.0),
                                    input_rounds=results.get("input_rounds", "?"),
                                    input_runs=results.get("input_runs", "?"),
                                    drain=3.0))
    return "\n".join(out)


def machine_sections(results, suffix, shots=""):
    """Every table of one run, its headings ending in suffix (which machine)."""
    m = results.get("machine", {})
    ps = results.get("program_settings", {})
    out = [f"## Machine{suffix}\n"]
    cpus = m.get("cpus")
    allowed = "" if not cpus or len(cpus) == m.get("cores") else \
        f" (the bench and all it started on {len(cpus)} of them: {','.join(map(str, cpus))})"
    rate = results.get("refresh", {})
    screen = "" if not rate else (
        f" Screen refresh: {rate['reported_hz']:.0f} Hz." if rate.get("reported_hz") else
        f" Screen refresh: none reported (Xvfb); {rate['hz']:.0f} Hz taken, as GTK's frame "
        f"clock takes it.")
    out.append(f"{m.get('date')}; {m.get('cpu')}, {m.get('cores')} cores{allowed}, "
               f"Linux {m.get('kernel')};"
               f" WebKitGTK {m.get('webkitgtk')}; {m.get('chromium')}. The program's engine "
               f"settings: cache model {ps.get('cache') or 'default'}, compositing policy "
               f"{ps.get('hw') or 'default'}"
               + "".join(f", engine feature {f}" for f in ps.get("features", [])) + "."
               + screen + "\n")
    out.append(f"## Results{suffix}\n")
    out.append(table(results))
    for name, error in results.get("errors", {}).items():
        out.append(f"\n**The {name} measurement failed:** {error}\n")
    ht = hmi_table(results)
    if ht:
        out.append(f"\n## Live HMI page{suffix}\n")
        out.append(ht)
    it = input_table(results)
    if it:
        out.append(f"\n## Live HMI page: input latency{suffix}\n")
        out.append("From the X injection of a key (or of the button's release) to the page's "
                   "`keydown` (`click`) handler, on the wall clock both read; median and 95th "
                   "percentile of each run, median (min–max) over the runs.\n")
        out.append(it)
    hv = hmi_variants_table(results)
    if hv:
        out.append(f"\n## Live HMI page: other engine settings{suffix}\n")
        out.append(hv)
    out.append(f"\n## Targets{suffix}\n")
    out.append("| Target | wanted | got | |\n|---|---|---|---|")
    for measure, wanted, got, ok in targets(results):
        out.append(f"| {measure} | {wanted} | {got} | {verdict(ok)} |")
    out.append("")
    st = settings_table(results)
    if st:
        out.append(f"\n## Engine settings{suffix}\n")
        out.append("The floor under each cache model and compositing policy, and any other "
                   "build of the program given with `--variant` (its screenshot is "
                   "`tessmaren-<name>.png`), same page, same rounds as above.\n")
        out.append(st)
    pt = processes_table(results)
    if pt:
        out.append(f"\n## Where the memory is{suffix}\n")
        out.append(pt)
    s = results.get("summary", {})
    if s.get("tessmaren", {}).get("timer_step_us"):
        t, f = s["tessmaren"], s["floor"]
        out.append(f"\nPage clock step during the round trip: tessmaren "
                   f"{spread(t['timer_step_us'], '{:.0f}')} µs (isolated: {t['isolated']}), floor "
                   f"{spread(f['timer_step_us'], '{:.0f}')} µs (isolated: {f['isolated']}).\n")
    out.append(f"\nScreenshots of the page after load: `{shots}tessmaren.png`, "
               f"`{shots}floor.png`; of the live page: `{shots}hmi-<contender>.png`.\n")
    out.append(f"\nLoad average before and after the run: {results.get('load_before')} / "
               f"{results.get('load_after')} (anything above 0 is other work on the machine).\n")
    return "\n".join(out)
