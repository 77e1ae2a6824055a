"""Drives the real program under X from outside: no hooks inside the product.

    from harness import App, ensure_display

    ensure_display()                       # re-runs this script under scripts/xsession --netns
    with App() as app:                     # fresh HOME / XDG dirs
        win = app.wait_window("Korvane")
        print(app.geometry(win), app.wm_state(win))
        app.screenshot("out/main.png")
    print(app.exit_code, app.stderr)

Python 3 standard library only; uses xdotool, xprop, xwininfo, wmctrl and ImageMagick.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
XSESSION = os.path.join(ROOT, "scripts", "xsession")


def executable():
    """The program under test: $KORVANE_EXE, else the default build's."""
    return os.environ.get("KORVANE_EXE") or os.path.join(ROOT, "build", "native", "src", "korvane")


def out_dir():
    """Where tests leave screenshots and logs ($KORVANE_E2E_OUT, else tests/e2e/out)."""
    d = os.environ.get("KORVANE_E2E_OUT") or os.path.join(os.path.dirname(__file__), "out")
    os.makedirs(d, exist_ok=True)
    return d


def ensure_display():
    """Without a display, run this same script again inside a private X session."""
    if os.environ.get("DISPLAY"):
        return
    os.execv(XSESSION, [XSESSION, "--netns", "--", sys.executable] + sys.argv)


def sh(*cmd, check=True, timeout=30):
    """Runs a tool and gives its standard output as text."""
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()}")
    return r.stdout


def wait_until(probe, timeout=20.0, interval=0.1, what="condition"):
    """Calls probe until it gives something truthy; that value, or TimeoutError."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


# --- looking at windows ------------------------------------------------------------------

def screen_size():
    m = re.search(r"dimensions:\s+(\d+)x(\d+)", sh("xdpyinfo"))
    return int(m.group(1)), int(m.group(2))


def xprop(win, prop):
    """The property's value as xprop prints it, or None when it is not set."""
    out = sh("xprop", "-id", str(win), prop, check=False)
    if "not found" in out or "no such atom" in out or not out.strip():
        return None
    return out.split("=", 1)[1].strip() if "=" in out else out.strip()


def wm_state(win):
    """The atoms of _NET_WM_STATE, e.g. {"_NET_WM_STATE_FULLSCREEN"}."""
    v = xprop(win, "_NET_WM_STATE")
    return {a.strip() for a in v.split(",") if a.strip()} if v else set()


def geometry(win):
    """(x, y, width, height) of the window's client area in root coordinates."""
    info = sh("xwininfo", "-id", str(win))
    get = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")


def window_pid(win):
    v = xprop(win, "_NET_WM_PID")
    return int(v) if v and v.isdigit() else None


def icon_sizes(win):
    """The picture sizes in _NET_WM_ICON, e.g. [(16, 16), (32, 32), ...]."""
    out = sh("xprop", "-id", str(win), "_NET_WM_ICON", check=False)
    return [(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out)]


def min_size(win):
    m = re.search(r"minimum size: (\d+) by (\d+)", sh("xprop", "-id", str(win), "WM_NORMAL_HINTS"))
    return (int(m.group(1)), int(m.group(2))) if m else None


def resize(win, width, height, settle=0.5):
    """Asks for a new client size (the window manager may refuse part of it); the size after."""
    sh("xdotool", "windowsize", str(win), str(width), str(height))
    time.sleep(settle)
    return geometry(win)[2:]


def screenshot(path, win=None):
    """PNG of the whole screen, or of one window."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    sh("import", "-window", str(win) if win else "root", path)
    return path


def pixel(path, x, y):
    """(r, g, b) of one pixel of a screenshot."""
    at = f"p{{{x},{y}}}"
    fmt = f"%[fx:int(255*{at}.r+0.5)],%[fx:int(255*{at}.g+0.5)],%[fx:int(255*{at}.b+0.5)]"
    out = sh("convert", path, "-format", fmt, "info:")
    return tuple(int(v) for v in out.strip().split(","))


def colours(path, region=None):
    """How many distinct colours a screenshot (or a WxH+X+Y region of it) has."""
    args = ["convert", path] + (["-crop", region, "+repage"] if region else []) + ["-format", "%k", "info:"]
    return int(sh(*args).strip())


# --- the program -------------------------------------------------------------------------

class App:
    """One run of the program with private HOME and XDG folders (reused when `home` is given,
    so a second run sees the first one's data). It runs in a network namespace of its own
    unless the test already does (scripts/xsession --netns sets KORVANE_NETNS)."""

    def __init__(self, args=(), home=None, exe=None, netns=None, env=None):
        self.exe = exe or executable()
        self.args = list(args)
        self._own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="korvane-home.")
        self.netns = (not os.environ.get("KORVANE_NETNS")) if netns is None else netns
        self.extra_env = env or {}
        self.proc = None
        self.exit_code = None
        self._stderr_path = os.path.join(self.home, "stderr.log")
        self._stdout_path = os.path.join(self.home, "stdout.log")

    def env(self):
        e = dict(os.environ)
        for k in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
            e.pop(k, None)
        e.update(HOME=self.home,
                 XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                 XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                 XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                 XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                 XDG_RUNTIME_DIR=os.path.join(self.home, "run"))
        os.makedirs(e["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        e.update(self.extra_env)
        return e

    def data_dir(self):
        """The web view's persistent data folder of this run."""
        return os.path.join(self.home, ".local", "share", "com.korvane.desktop")

    def start(self):
        cmd = [self.exe] + self.args
        if self.netns:
            # The program's listener port must not meet other runs on this machine.
            unshare = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
            cmd = unshare + ["sh", "-c", 'ip link set lo up 2>/dev/null; exec "$0" "$@"'] + cmd
        self._err = open(self._stderr_path, "wb")
        self._out = open(self._stdout_path, "wb")
        self.proc = subprocess.Popen(cmd, env=self.env(), stdout=self._out, stderr=self._err,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        return self

    def windows(self, title=None):
        """Visible top-level windows of this process (optionally with this exact title)."""
        args = ["xdotool", "search", "--onlyvisible"]
        args += ["--name", "^" + re.escape(title) + "$"] if title else ["--pid", str(self.proc.pid)]
        found = [int(w) for w in sh(*args, check=False).split()]
        return [w for w in found if window_pid(w) == self.proc.pid]

    def wait_window(self, title="Korvane", timeout=30):
        def probe():
            if self.proc.poll() is not None:
                raise RuntimeError(f"the program ended early ({self.proc.returncode}): {self.stderr}")
            w = self.windows(title)
            return w[0] if w else None
        return wait_until(probe, timeout, what=f"window {title!r}")

    def close(self, timeout=20):
        """Closes every window the way a user does and waits for the process to end."""
        if self.proc is None or self.proc.poll() is not None:
            return self.finish()
        for w in self.windows():
            sh("wmctrl", "-i", "-c", hex(w), check=False)
        return self.wait(timeout)

    def wait(self, timeout=20):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise
        return self.finish()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def finish(self):
        self.exit_code = self.proc.returncode if self.proc else None
        for f in ("_err", "_out"):
            if hasattr(self, f):
                getattr(self, f).close()
        self._stderr_cache = self._read_stderr()
        return self.exit_code

    def _read_stderr(self):
        try:
            with open(self._stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    @property
    def stderr(self):
        """Everything the program wrote to its standard error stream (so far)."""
        cached = getattr(self, "_stderr_cache", None)
        return cached if cached is not None else self._read_stderr()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        try:
            self.close()
        finally:
            self.kill()
            if self._own_home and not os.environ.get("KORVANE_E2E_KEEP"):
                shutil.rmtree(self.home, ignore_errors=True)
