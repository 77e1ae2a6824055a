#!/usr/bin/env python3
"""Round trip of the script bridge in the real web view: page -> native -> page.

    bench/bridge_roundtrip.py [--calls N] [--warmup W] [--batch B] [--exe PATH]

Runs the bridge probe program (tests/bridge: the real assembly with the probe pages in its
catalogue) inside a network namespace and X session of its own. Its page awaits N calls one after
another of a built-in (`plugin:window|is_fullscreen`) and of an application command (`greet`),
timing each call and each batch of calls with performance.now(); the probe also notes on the
native clock when each `greet` arrives (the gap between two arrivals is one round trip). This
prints median, p90, p99, max and mean in milliseconds. Builds the probe in build/ when it is missing. Python 3 standard library only.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "bridge"))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import harness  # noqa: E402
import test_bridge  # noqa: E402


def percentile(values, p):
    ordered = sorted(values)
    k = max(0, min(len(ordered) - 1, int(round(p / 100 * len(ordered) + 0.5)) - 1))
    return ordered[k]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--calls", type=int, default=2000)
    ap.add_argument("--warmup", type=int, default=200)
    ap.add_argument("--batch", type=int, default=10, help="calls per timed batch")
    ap.add_argument("--exe", default=os.path.join(REPO, "build", "tests", "bridge", "korvane_bridge_probe"))
    args = ap.parse_args()
    if not os.path.exists(args.exe) and not os.environ.get("KORVANE_NETNS"):
        subprocess.run(["cmake", "--build", os.path.join(REPO, "build"), "--target", "korvane_bridge_probe"],
                       check=True)
    test_bridge.enter_namespace()

    app = harness.App(exe=args.exe, netns=False)
    control = test_bridge.Control({"mode": "bench", "n": args.calls, "warmup": args.warmup, "batch": args.batch})
    servers = [test_bridge.serve(test_bridge.CONTROL_PORT, control)]
    try:
        app.start()
        app.wait_window("Korvane")
        report = control.wait_report("report", timeout=600)
    finally:
        test_bridge.shut_down(app, control, servers)
    if "failed" in report:
        print("the probe page failed:", report["failed"])
        return 1
    print(f"bridge round trip (ms), {args.calls} calls each after {args.warmup} warm-up calls")
    print("the page's clock steps by 1 ms; 'per call' figures are whole milliseconds, 'batch'")
    print(f"figures are the mean call of each batch of {args.batch} consecutive calls; 'native' figures are")
    print("the gaps between consecutive arrivals of greet on the native side (one round trip each)")
    print(f"{'call':<30}{'figure':<10}{'median':>9}{'p90':>9}{'p99':>9}{'max':>9}{'mean':>9}")
    for name, cmd in (("builtin", "plugin:window|is_fullscreen"), ("app_command", "greet")):
        for figure in ("single", "batches", "native"):
            if figure not in report[name]:
                continue
            t = report[name][figure]
            label = {"single": "per call", "batches": "batch", "native": "native"}[figure]
            print(f"{cmd:<30}{label:<10}{statistics.median(t):9.3f}{percentile(t, 90):9.3f}"
                  f"{percentile(t, 99):9.3f}{max(t):9.3f}{statistics.fmean(t):9.3f}")
    if os.environ.get("KORVANE_BENCH_JSON"):
        with open(os.environ["KORVANE_BENCH_JSON"], "w") as f:
            json.dump(report, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
