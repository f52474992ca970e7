#!/usr/bin/env python3
"""Soak run: the program for a long stretch of mixed page calls and close/open
cycles, on a private desktop. Reports calls made and answered, errors expected
and received, and memory (PSS of the whole process tree) at the start and end.

    soak.py --bin build-release/tessmaren --url http://127.0.0.1:18481/ --minutes 10 --out DIR
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import Desktop  # noqa: E402
from procs import descendants, wait_until  # noqa: E402

MISSING_TITLE = ("invalid args `title` for command `notify`: "
                 "command notify missing required key title")
BAD_TYPE = ("invalid args `title` for command `notify`: "
            "invalid type: integer `5`, expected a string")

# One round in the page: a mix of good and bad calls, all awaited; the counts
# of each answer come back.
ROUND = r"""
(async () => {
  const ipc = window.__TESSMAREN_IPC__;
  const calls = [];
  for (let i = 0; i < %(calls)d; i++) {
    switch (i %% 5) {
      case 0: calls.push(ipc.invoke('notify', {title: 'Soak ' + i, body: 'x'.repeat(i %% 200)})); break;
      case 1: calls.push(ipc.invoke('request_attention')); break;
      case 2: calls.push(ipc.invoke('notify', {})); break;
      case 3: calls.push(ipc.invoke('notify', {title: 5, body: ''})); break;
      case 4: calls.push(ipc.invoke('soak_unknown', {})); break;
    }
  }
  const out = {};
  for (const r of await Promise.allSettled(calls)) {
    const key = r.status === 'fulfilled' ? 'ok:' + JSON.stringify(r.value) : 'err:' + r.reason;
    out[key] = (out[key] || 0) + 1;
  }
  return out;
})()
"""


def pss_by_process(pid):
    """PSS in KiB of the program and each of its descendants, by process name."""
    out = {}
    for p in [pid] + descendants(pid):
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        out[name] = out.get(name, 0) + int(line.split()[1])
        except OSError:
            pass
    return out


def expected_counts(calls):
    per = {i: sum(1 for k in range(calls) if k % 5 == i) for i in range(5)}
    return {"ok:null": per[0] + per[1], "err:" + MISSING_TITLE: per[2],
            "err:" + BAD_TYPE: per[3], "err:Command soak_unknown not found": per[4]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--url", required=True)
    ap.add_argument("--minutes", type=float, default=10.0)
    ap.add_argument("--calls-per-round", type=int, default=200)
    # A busy alarm page rather than a flood: notifications are shown one by
    # one, so a flood only measures the queue in front of them.
    ap.add_argument("--round-seconds", type=float, default=1.0)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    os.environ["TESSMAREN_BIN"] = os.path.abspath(args.bin)
    os.environ["TESSMAREN_TEST_URL"] = args.url
    os.makedirs(args.out, exist_ok=True)

    expected = expected_counts(args.calls_per_round)
    totals = {"rounds": 0, "calls": 0, "answered": 0, "close_open_cycles": 0,
              "errors_expected": 0, "errors_received": 0, "unexpected": {}}
    with Desktop() as desk:
        app = desk.start_app()
        window = app.window()
        desk.server.wait_for_load()
        item = app.tray_item()
        time.sleep(2)  # let the web process settle before the first reading
        start_by_process = pss_by_process(app.pid)
        start_kib = sum(start_by_process.values())
        deadline = time.monotonic() + args.minutes * 60
        while time.monotonic() < deadline:
            round_start = time.monotonic()
            result = desk.server.eval(ROUND % {"calls": args.calls_per_round}, timeout=120)
            counts = result.get("value") or {}
            totals["rounds"] += 1
            totals["calls"] += args.calls_per_round
            totals["answered"] += sum(counts.values())
            totals["errors_expected"] += sum(v for k, v in expected.items() if k.startswith("err:"))
            totals["errors_received"] += sum(v for k, v in counts.items() if k.startswith("err:"))
            for k, v in counts.items():
                if expected.get(k) != v:
                    totals["unexpected"][k] = totals["unexpected"].get(k, 0) + v
            if totals["rounds"] % 10 == 0:
                desk.x.close(window)
                wait_until(lambda: not desk.x.viewable(window), 10, "the window to hide")
                item.click("Open SCADA")
                wait_until(lambda: desk.x.viewable(window), 10, "the window to come back")
                totals["close_open_cycles"] += 1
            time.sleep(max(0.0, args.round_seconds - (time.monotonic() - round_start)))
        end_by_process = pss_by_process(app.pid)
        end_kib = sum(end_by_process.values())
        notifications = len(desk.notifications.records("notify"))
        still_running = app.running()

    report = dict(totals, minutes=args.minutes, pss_start_kib=start_kib, pss_end_kib=end_kib,
                  pss_start_by_process_kib=start_by_process, pss_end_by_process_kib=end_by_process,
                  notifications_received=notifications, still_running=still_running)
    with open(os.path.join(args.out, "soak.json"), "w") as f:
        json.dump(report, f, indent=2)
    lines = [
        "| soak | value |", "|---|---|",
        f"| duration | {args.minutes:g} min |",
        f"| calls made / answered | {report['calls']} / {report['answered']} |",
        f"| errors expected / received | {report['errors_expected']} / {report['errors_received']} |",
        f"| unexpected answers | {sum(report['unexpected'].values())} |",
        f"| close/open cycles | {report['close_open_cycles']} |",
        f"| notifications received by the server | {notifications} |",
        f"| memory (PSS, process tree) start → end | {start_kib / 1024:.1f} MiB → {end_kib / 1024:.1f} MiB |",
        f"| program still running | {'yes' if still_running else 'no'} |",
    ] + [f"| PSS of {name} start → end | {start_by_process.get(name, 0) / 1024:.1f} MiB → "
         f"{end_by_process.get(name, 0) / 1024:.1f} MiB |"
         for name in sorted(set(start_by_process) | set(end_by_process))]
    with open(os.path.join(args.out, "soak.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    ok = (report["answered"] == report["calls"] and not report["unexpected"] and still_running)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
