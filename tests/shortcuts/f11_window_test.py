#!/usr/bin/env python3
"""F11 on the real program under Xvfb with a window manager, watched from outside.

    f11_window_test.py --korvane PATH --probe PATH [unittest options]

Run inside a network namespace of its own: the program binds its fixed loopback port.
Full screen is read from the window's _NET_WM_STATE; every change of it is recorded by
`xprop -spy`, so that a press that toggled twice (on and straight off again) shows.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

KORVANE = None
PROBE = None


def wait_for(predicate, timeout=10.0, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class XSession:
    """Xvfb on a display number of its own choosing, with openbox."""

    def __init__(self):
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="korvane-f11-")
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number, HOME=self.tmp,
                        XDG_DATA_HOME=os.path.join(self.tmp, "data"),
                        XDG_CACHE_HOME=os.path.join(self.tmp, "cache"),
                        XDG_CONFIG_HOME=os.path.join(self.tmp, "config"))
        self.env.pop("WAYLAND_DISPLAY", None)
        self.spawn(["openbox", "--sm-disable"])
        wait_for(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                 what="the window manager")

    def spawn(self, argv, **kw):
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        p = subprocess.Popen(argv, env=self.env, **kw)
        self.procs.append(p)
        return p

    def run(self, argv, check=True):
        r = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            raise AssertionError(f"{argv} failed: {r.stderr}")
        return r.stdout

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # --- the program's window, from outside -------------------------------------------------
    def find_window(self, name, timeout=30.0):
        def found():
            out = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], check=False)
            ids = out.split()
            return ids[0] if ids else None
        return wait_for(found, timeout, f"window {name!r}")

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return out or None

    def activate(self, window):
        self.run(["xdotool", "windowactivate", "--sync", window], check=False)
        wait_for(lambda: self.active_window() == window, what=f"focus on {window}")

    def fullscreen(self, window):
        return "_NET_WM_STATE_FULLSCREEN" in self.run(["xprop", "-id", window, "_NET_WM_STATE"])

    def key(self, *args):
        self.run(["xdotool", *args])


class StateLog:
    """Every full-screen transition of a window, as `xprop -spy` reports its state."""

    def __init__(self, session, window):
        self.changes = []
        self.lock = threading.Lock()
        self.proc = session.spawn(["xprop", "-spy", "-id", window, "_NET_WM_STATE"],
                                  stdout=subprocess.PIPE, text=True)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        wait_for(lambda: self.changes, what="the first state report")

    def _read(self):
        last = None
        for line in self.proc.stdout:
            state = "_NET_WM_STATE_FULLSCREEN" in line
            with self.lock:
                if state != last:
                    self.changes.append(state)
                    last = state

    def transitions(self):
        with self.lock:
            return len(self.changes) - 1

    def settle(self, seconds=1.0):
        """Waits until no change came for `seconds`; the number of transitions so far."""
        n = self.transitions()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            time.sleep(0.05)
            if self.transitions() != n:
                n = self.transitions()
                end = time.monotonic() + seconds
        return n


class Probe:
    """The key_probe client: another application's window, or another holder of a key."""

    def __init__(self, session, *args):
        self.lines = []
        self.proc = session.spawn([PROBE, *args], stdout=subprocess.PIPE, text=True)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        self.ready = wait_for(lambda: next((l for l in self.lines if l.split()[0] in
                                            ("window", "grabbed", "refused", "watching")), None), what="key_probe")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def count(self, line):
        return self.lines.count(line)


def start_program(session):
    program = session.spawn([KORVANE], stderr=open(os.path.join(session.tmp, "korvane.log"), "w"))
    window = session.find_window("Korvane")
    return program, window


class F11InTheFocusedWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = XSession()
        cls.program, cls.window = start_program(cls.x)
        cls.x.activate(cls.window)
        cls.log = StateLog(cls.x, cls.window)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    def setUp(self):
        self.assertIsNone(self.program.poll(), "the program has ended")
        self.x.activate(self.window)
        if self.x.fullscreen(self.window):
            self.x.key("key", "F11")
            wait_for(lambda: not self.x.fullscreen(self.window), what="normal frame")
        self.before = self.log.settle(0.5)

    def test_each_press_toggles_once(self):
        self.x.key("key", "F11")
        wait_for(lambda: self.x.fullscreen(self.window), what="full screen")
        self.assertEqual(self.log.settle(), self.before + 1)
        self.x.key("key", "F11")
        wait_for(lambda: not self.x.fullscreen(self.window), what="normal frame")
        self.assertEqual(self.log.settle(), self.before + 2)

    def test_held_key_toggles_once(self):
        self.x.run(["xset", "r", "rate", "200", "40"])  # a held key repeats many times below
        self.x.key("keydown", "F11")
        time.sleep(1.5)
        self.x.key("keyup", "F11")
        self.assertEqual(self.log.settle(), self.before + 1)
        self.assertTrue(self.x.fullscreen(self.window))

    def test_window_itself_never_receives_the_held_f11(self):
        # While the shortcut is held, the X server gives F11 to the shortcut service alone: the
        # window, and so its web view and the pages' own F11 handler, never sees that press.
        # F11 with a modifier is not ours and reaches the window like any other key.
        watch = Probe(self.x, "watch", self.window)
        try:
            self.x.key("key", "a")
            wait_for(lambda: watch.count("press a"), what="a control key in the window")
            self.x.key("key", "F11")
            wait_for(lambda: self.x.fullscreen(self.window), what="full screen")
            self.assertEqual(self.log.settle(), self.before + 1)
            self.assertEqual(watch.count("press F11"), 0, watch.lines)
            # (Shift+F11 goes to the pages' handler, which may toggle: not counted here.)
            self.x.key("key", "shift+F11", "b")
            wait_for(lambda: watch.count("press b"), what="a second control key in the window")
            self.assertEqual(watch.count("press F11"), 1, watch.lines)
        finally:
            watch.proc.terminate()

    def test_other_application_gets_f11_while_it_has_the_focus(self):
        probe = Probe(self.x, "window")
        other = str(int(probe.ready.split()[1], 16))
        try:
            self.x.activate(other)
            wait_for(lambda: probe.count("focus in"), what="focus in the probe")
            self.x.key("key", "F11")
            wait_for(lambda: probe.count("press F11") == 1, what="F11 in the other application")
            self.assertEqual(self.log.settle(), self.before)
            self.assertFalse(self.x.fullscreen(self.window))

            self.x.activate(self.window)
            self.x.key("key", "F11")
            wait_for(lambda: self.x.fullscreen(self.window), what="full screen after regaining the focus")
            self.assertEqual(self.log.settle(), self.before + 1)
            self.assertEqual(probe.count("press F11"), 1)
        finally:
            probe.proc.terminate()


class F11HeldByAnotherApplication(unittest.TestCase):
    def test_window_still_opens_and_f11_stays_with_its_holder(self):
        x = XSession()
        try:
            holder = Probe(x, "grab", "F11")
            self.assertEqual(holder.ready, "grabbed")
            program, window = start_program(x)
            x.activate(window)
            self.assertIsNone(program.poll())
            log = StateLog(x, window)
            x.key("key", "F11")
            wait_for(lambda: holder.count("press F11") == 1, what="F11 at its holder")
            self.assertEqual(log.settle(), 0)
            self.assertFalse(x.fullscreen(window))
        finally:
            x.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--korvane", required=True)
    parser.add_argument("--probe", required=True)
    args, rest = parser.parse_known_args()
    KORVANE, PROBE = args.korvane, args.probe
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
