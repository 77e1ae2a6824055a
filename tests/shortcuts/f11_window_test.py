#!/usr/bin/env python3
"""F11 on the real program under Xvfb with a window manager, watched from outside.

    KORVANE_EXE=... KORVANE_KEY_PROBE=... f11_window_test.py [unittest options]

Full screen is read from the window's _NET_WM_STATE; every change of it is recorded by
`xprop -spy`, so that a press that toggled twice (on and straight off again) shows.
key_probe (built beside this test) stands for the other applications.
"""
import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import App, ensure_display, sh, xprop  # noqa: E402

PROBE = os.environ.get("KORVANE_KEY_PROBE", "")


def wait_for(predicate, timeout=10.0, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def run(*argv):
    return sh(*argv, check=False)


def active_window():
    return run("xdotool", "getactivewindow").strip() or None


def activate(window):
    run("xdotool", "windowactivate", "--sync", str(window))
    wait_for(lambda: active_window() == str(window), what=f"focus on {window}")


def fullscreen(window):
    return "_NET_WM_STATE_FULLSCREEN" in (xprop(window, "_NET_WM_STATE") or "")


def key(*args):
    sh("xdotool", *args)


def spawn(argv, **kw):
    kw.setdefault("stdout", subprocess.DEVNULL)
    kw.setdefault("stderr", subprocess.DEVNULL)
    return subprocess.Popen(argv, **kw)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        proc.wait(5)


class StateLog:
    """Every full-screen transition of a window, as `xprop -spy` reports its state."""

    def __init__(self, window):
        self.changes = []
        self.lock = threading.Lock()
        self.proc = spawn(["xprop", "-spy", "-id", str(window), "_NET_WM_STATE"], stdout=subprocess.PIPE, text=True)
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
    """The key_probe client: another application's window, a watcher of a window's keys, or
    another holder of a key."""

    def __init__(self, *args):
        self.lines = []
        self.proc = spawn([PROBE, *map(str, args)], stdout=subprocess.PIPE, text=True)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        self.ready = wait_for(lambda: next((l for l in self.lines if l.split()[0] in
                                            ("window", "grabbed", "refused", "watching")), None),
                              what="key_probe")

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def count(self, line):
        return self.lines.count(line)


class F11InTheFocusedWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # a held key repeats many times within a second (scripts/xsession turns repeat off)
        sh("xset", "r", "on")
        sh("xset", "r", "rate", "200", "40")
        cls.app = App().start()
        cls.addClassCleanup(cls.app.dispose)
        cls.window = cls.app.wait_window("Korvane")
        activate(cls.window)
        cls.log = StateLog(cls.window)

    @classmethod
    def tearDownClass(cls):
        stop(cls.log.proc)
        cls.app.close()

    def setUp(self):
        self.assertIsNone(self.app.proc.poll(), self.app.stderr)
        activate(self.window)
        if fullscreen(self.window):
            key("key", "F11")
            wait_for(lambda: not fullscreen(self.window), what="normal frame")
        self.before = self.log.settle(0.5)

    def test_each_press_toggles_once(self):
        key("key", "F11")
        wait_for(lambda: fullscreen(self.window), what="full screen")
        self.assertEqual(self.log.settle(), self.before + 1)
        key("key", "F11")
        wait_for(lambda: not fullscreen(self.window), what="normal frame")
        self.assertEqual(self.log.settle(), self.before + 2)

    def test_held_key_toggles_once(self):
        key("keydown", "F11")
        time.sleep(1.5)
        key("keyup", "F11")
        self.assertEqual(self.log.settle(), self.before + 1)
        self.assertTrue(fullscreen(self.window))

    def test_window_itself_never_receives_the_held_f11(self):
        # While the shortcut is held, the X server gives F11 to the shortcut service alone: the
        # window, and so its web view and the pages' own F11 handler, never sees that press.
        # F11 with a modifier is not ours and reaches the window like any other key.
        watch = Probe("watch", self.window)
        try:
            key("key", "a")
            wait_for(lambda: watch.count("press a"), what="a control key in the window")
            key("key", "F11")
            wait_for(lambda: fullscreen(self.window), what="full screen")
            self.assertEqual(self.log.settle(), self.before + 1)
            self.assertEqual(watch.count("press F11"), 0, watch.lines)
            # (Shift+F11 goes to the pages' handler, which may toggle: not counted here.)
            key("key", "shift+F11", "b")
            wait_for(lambda: watch.count("press b"), what="a second control key in the window")
            self.assertEqual(watch.count("press F11"), 1, watch.lines)
        finally:
            stop(watch.proc)

    def test_other_application_gets_f11_while_it_has_the_focus(self):
        probe = Probe("window")
        other = int(probe.ready.split()[1], 16)
        try:
            activate(other)
            wait_for(lambda: probe.count("focus in"), what="focus in the probe")
            key("key", "F11")
            wait_for(lambda: probe.count("press F11") == 1, what="F11 in the other application")
            self.assertEqual(self.log.settle(), self.before)
            self.assertFalse(fullscreen(self.window))

            activate(self.window)
            key("key", "F11")
            wait_for(lambda: fullscreen(self.window), what="full screen after regaining the focus")
            self.assertEqual(self.log.settle(), self.before + 1)
            self.assertEqual(probe.count("press F11"), 1)
        finally:
            stop(probe.proc)


class F11HeldByAnotherApplication(unittest.TestCase):
    def test_window_still_opens_and_f11_stays_with_its_holder(self):
        holder = Probe("grab", "F11")
        try:
            self.assertEqual(holder.ready, "grabbed")
            with App() as app:
                window = app.wait_window("Korvane")
                activate(window)
                log = StateLog(window)
                key("key", "F11")
                wait_for(lambda: holder.count("press F11") == 1, what="F11 at its holder")
                self.assertEqual(log.settle(), 0)
                self.assertFalse(fullscreen(window))
                self.assertIsNone(app.proc.poll(), app.stderr)
                stop(log.proc)
        finally:
            stop(holder.proc)


if __name__ == "__main__":
    ensure_display()
    unittest.main(verbosity=2)
