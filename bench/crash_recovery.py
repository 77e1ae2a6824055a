#!/usr/bin/env python3
"""Crash recovery of window "main": from a SIGKILL of its web process to its page loaded again.

    bench/crash_recovery.py [--runs N] [--exe PATH] [--probe PATH]

Runs the real program (the sign-in page, no service needed) inside a network namespace and X
session of its own, with bench/tools/load_probe.so preloaded: the probe writes a CLOCK_MONOTONIC
time stamp each time the view's main-frame load has finished (the page's load event over: style
sheets, module, pictures, fonts). Each run starts the program with a fresh home, waits for the
first load, then, as often as the shell reloads before its crash-loop guard steps in
(WEB_PROCESS_RELOADS), kills the web process and times, on the same clock, until a new web
process exists and until the page's load has finished again; for scale, also the time from the
program's start to its first load. Prints median, min and max in ms.
Builds what it needs in build/ when it is missing. Python 3 standard library only.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
import harness  # noqa: E402
import test_web_process  # noqa: E402


def load_finishes(path):
    """(ns, uri) of every load-finished line the probe wrote so far."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    out = []
    for line in lines:
        parts = line.split(" ", 2)
        if parts[0] == "load-finished" and len(parts) == 3:
            out.append((int(parts[1]), parts[2]))
    return out


def one_run(exe, probe, reloads):
    """(ms from the start to the first load, [(ms to a new web process, ms to the page loaded), ...])
    for one program run."""
    app = harness.App(exe=exe, netns=False)
    stamps = os.path.join(app.home, "probe.log")
    fd = os.open(stamps, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    env = app.env()
    env.update(LD_PRELOAD=probe, KORVANE_PROBE_FD=str(fd))
    started = time.monotonic_ns()
    app.proc = subprocess.Popen([exe], env=env, pass_fds=(fd,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(fd)
    figures = []
    try:
        first = harness.wait_until(lambda: load_finishes(stamps), 60, interval=0.05, what="the first page load")
        cold = (first[0][0] - started) / 1e6
        for _ in range(reloads):
            old = harness.wait_until(lambda: (lambda p: p[0] if len(p) == 1 else None)(
                harness.web_processes(app.proc.pid)), 30, interval=0.01, what="the web process")
            seen = len(load_finishes(stamps))
            time.sleep(0.5)  # the page settled (its animations started)
            killed = time.monotonic_ns()
            os.kill(old, signal.SIGKILL)
            harness.wait_until(lambda: [p for p in harness.web_processes(app.proc.pid) if p != old], 30,
                               interval=0.002, what="a new web process")
            spawned = time.monotonic_ns()
            loaded = harness.wait_until(lambda: load_finishes(stamps)[seen:], 30, interval=0.01,
                                        what="the page loaded again")[0][0]
            figures.append(((spawned - killed) / 1e6, (loaded - killed) / 1e6))
    finally:
        app.kill()
        app.finish()
        shutil.rmtree(app.home, ignore_errors=True)
    return cold, figures


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=5, help="program runs (default 5)")
    ap.add_argument("--exe", default=os.path.join(REPO, "build", "native", "src", "korvane"))
    ap.add_argument("--probe", default=os.path.join(REPO, "build", "bench", "tools", "load_probe.so"))
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        missing = [t for t, p in (("korvane", args.exe), ("korvane_load_probe", args.probe)) if not os.path.exists(p)]
        if missing:
            subprocess.run(["cmake", "--build", os.path.join(REPO, "build"), "--target"] + missing, check=True)
    harness.ensure_display()

    reloads, _ = test_web_process.restart_bounds()
    colds, figures = [], []
    for _ in range(args.runs):
        cold, run = one_run(args.exe, args.probe, reloads)
        colds.append(cold)
        figures += run
    print(f"crash recovery (ms), {len(figures)} kills ({args.runs} runs x {reloads})")
    for name, values in (("kill -> new web process", [f[0] for f in figures]),
                         ("kill -> page loaded again", [f[1] for f in figures]),
                         ("for scale: start -> first load", colds)):
        print(f"  {name:31} median {statistics.median(values):7.1f}   min {min(values):7.1f}   "
              f"max {max(values):7.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
