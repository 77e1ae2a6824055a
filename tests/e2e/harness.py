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

def stop_group(proc, grace=5):
    """Ends a process started in a group of its own, with all it started: SIGTERM, then SIGKILL
    after `grace` seconds."""
    if proc and proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def start_dbus(folder, bus_type, listen, extra="", env=None, what="the bus"):
    """A dbus-daemon of its own, configured in `folder`: a bus of `bus_type` ("session",
    "accessibility") listening at `listen` (a D-Bus address), on which anyone may own any name and
    send anything, with `extra` configuration elements. In a process group of its own, started in
    `env`, which a service it starts inherits. (process, its address) once it listens; a RuntimeError
    saying "`what` did not start" when it does not."""
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                f"<busconfig><type>{bus_type}</type><listen>{listen}</listen>{extra}"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
    bus = subprocess.Popen(["dbus-daemon", "--nofork", "--nosyslog", "--config-file", config, "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True,
                           start_new_session=True, env=env)
    address = bus.stdout.readline().strip()  # printed once the bus listens
    if not address:
        stop_dbus(bus)
        raise RuntimeError(f"{what} did not start")
    return bus, address


def stop_dbus(bus):
    """Ends a bus from start_dbus and what it started."""
    stop_group(bus)
    if bus and bus.stdout:
        bus.stdout.close()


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
    """PNG of the whole screen, or of one window. Light compression: at ImageMagick's default a
    window's PNG costs over a second of CPU, which polling tests on a small machine cannot pay."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    sh("import", "-window", str(win) if win else "root", "-define", "png:compression-level=1", path)
    return path


def grab(win=None):
    """(width, height, RGB bytes) of the whole screen or of one window, straight from the X
    server (no file, no PNG)."""
    data = subprocess.run(["import", "-window", str(win) if win else "root", "-depth", "8", "ppm:-"],
                          capture_output=True, check=True, timeout=30).stdout
    return read_ppm(data)


def read_ppm(data):
    """(width, height, RGB bytes) of a binary PPM with 8-bit samples."""
    # P6 <w> <h> <max>, each field followed by one whitespace (after the last: the pixels)
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    return int(fields[1]), int(fields[2]), data[pos + 1:]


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

    def dispose(self, failed=False):
        """Ends the program (if it still runs) and removes the home folder it made; after a
        failure its output logs are kept first, in $KORVANE_E2E_OUT/failures/."""
        self.kill()
        self.finish()
        if failed:
            dest = os.path.join(out_dir(), "failures", f"{os.path.basename(self.exe)}-{os.getpid()}")
            os.makedirs(dest, exist_ok=True)
            for log in (self._stderr_path, self._stdout_path):
                if os.path.exists(log):
                    shutil.copy(log, dest)
            print(f"program output kept in {dest}", file=sys.stderr)
        if self._own_home and not os.environ.get("KORVANE_E2E_KEEP"):
            shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, exc_type, *exc):
        failed = exc_type is not None
        try:
            self.close()
        except BaseException:
            failed = True
            raise
        finally:
            self.dispose(failed)


# --- a private world: network namespace, X session, local service, default browser ---------
#
# The road tests run the program with everything it talks to inside one network namespace of
# its own (the program's listener port 9876 and the service's port are then private to the
# test): Xvfb and the window manager (scripts/xsession), the local service (tests/fake-service)
# and the test default browser, which the program starts itself through the desktop's
# default-application settings.

FAKE_SERVICE = os.path.join(ROOT, "tests", "fake-service", "server.js")
TEST_BROWSER = os.path.join(ROOT, "tests", "e2e", "browser", "test-browser")
LISTENER_PORT = 9876


def ensure_private_world():
    """Runs this same script again inside a private X session with a network namespace of its
    own (scripts/xsession --netns), unless it already runs in one."""
    if os.environ.get("KORVANE_NETNS") and os.environ.get("DISPLAY"):
        return
    os.environ.pop("KORVANE_NETNS", None)
    os.execv(XSESSION, [XSESSION, "--netns", "--", sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:])


def service_origin():
    """The service origin the program under test was built against."""
    return os.environ.get("KORVANE_SERVICE_ORIGIN", "http://127.0.0.1:8787").rstrip("/")


def http_json(method, url, body=None, timeout=10):
    import json
    import urllib.request
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json"} if data else {})
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return json.loads(r.read().decode() or "null")


class FakeService:
    """The local stand-in service on the port of the built-in origin, with its request log."""

    def __init__(self, workdir, seeds=(), auto_redirect=True):
        from urllib.parse import urlsplit
        origin = urlsplit(service_origin())
        if origin.hostname != "127.0.0.1" or not origin.port:
            raise RuntimeError(f"the program was built for {service_origin()}, not the local service")
        self.origin = service_origin()
        self.port = origin.port
        self.seeds = list(seeds)
        self.auto_redirect = auto_redirect
        self.log_path = os.path.join(workdir, "service-log.jsonl")
        self._out_path = os.path.join(workdir, "service-output.log")
        self.proc = None

    def start(self):
        cmd = ["node", FAKE_SERVICE, "--host", "127.0.0.1", "--port", str(self.port),
               "--log-file", self.log_path]
        for s in self.seeds:
            cmd += ["--seed", s]
        if self.auto_redirect:
            cmd.append("--auto-redirect")
        self._out = open(self._out_path, "wb")
        self.proc = subprocess.Popen(cmd, stdout=self._out, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True)

        def ready():
            if self.proc.poll() is not None:
                raise RuntimeError(f"the local service ended: {self.output()}")
            return "listening on" in self.output()
        wait_until(ready, 20, what="the local service")
        return self

    def output(self):
        try:
            with open(self._out_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log(self):
        """Every request the service received (its control requests aside), oldest first."""
        return http_json("GET", self.origin + "/__log")

    def requests(self, path, method="POST"):
        """Received requests for `path` ("/api/auth/login", "/home-desktop.html"), preflights aside."""
        return [e for e in self.log() if e["path"] == path and e["method"] == method]

    def wait_request(self, path, method="POST", count=1, timeout=30):
        """The count-th request for `path`, once it has arrived."""
        found = wait_until(lambda: (lambda r: r if len(r) >= count else None)(self.requests(path, method)),
                           timeout, interval=0.2, what=f"request {count} of {method} {path} at the service")
        return found[count - 1]

    def sessions(self):
        return http_json("GET", self.origin + "/__sessions")

    def stop(self):
        stop_group(self.proc)
        if hasattr(self, "_out"):
            self._out.close()


def register_test_browser(home, record_dir):
    """Makes tests/e2e/browser/test-browser the default browser (http, https) of the desktop
    whose XDG folders lie in `home`, through a .desktop entry and mimeapps.list, as a user's
    desktop settings do. Its visits are recorded in record_dir."""
    apps = os.path.join(home, ".local", "share", "applications")
    config = os.path.join(home, ".config")
    os.makedirs(apps, exist_ok=True)
    os.makedirs(config, exist_ok=True)
    os.makedirs(record_dir, exist_ok=True)
    name = "korvane-test-browser.desktop"
    with open(os.path.join(apps, name), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Korvane Test Browser\n"
                f'Exec="{TEST_BROWSER}" --record-dir "{record_dir}" %u\n'
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"
                "Terminal=false\nNoDisplay=true\n")
    schemes = ("x-scheme-handler/http", "x-scheme-handler/https")
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"{s}={name}\n" for s in schemes))
        f.write("[Added Associations]\n" + "".join(f"{s}={name};\n" for s in schemes))


class BrowserRecords:
    """What the test browser was handed and what it showed (see tests/e2e/browser/test-browser)."""

    def __init__(self, record_dir):
        self.dir = record_dir

    def _load(self, suffix):
        import json
        out = []
        if not os.path.isdir(self.dir):
            return out
        names = [n for n in os.listdir(self.dir) if n.endswith(suffix) and not n.endswith(".part")]
        for n in sorted(names, key=lambda n: int(re.search(r"visit-(\d+)", n).group(1))):
            with open(os.path.join(self.dir, n)) as f:
                out.append(json.load(f))
        return out

    def started(self):
        return self._load(".started.json")

    def visits(self):
        """Finished visits, in the order they were started."""
        return [v for v in self._load(".json") if "error" in v]

    def wait_visit(self, count=1, timeout=60):
        return wait_until(lambda: (lambda v: v[count - 1] if len(v) >= count else None)(self.visits()),
                          timeout, interval=0.2, what=f"visit {count} of the test browser")


def listener_request(raw, port=LISTENER_PORT, timeout=10):
    """Sends raw bytes to the program's callback listener; its whole reply as text."""
    import socket
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(raw if isinstance(raw, bytes) else raw.encode())
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    return b"".join(chunks).decode("utf-8", "replace")


def listener_get(target, port=LISTENER_PORT):
    return listener_request(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n",
                            port)


# --- acting as a user ----------------------------------------------------------------------

def click(win, x, y):
    """A left click at (x, y) of the window's client area."""
    ox, oy, _, _ = geometry(win)
    sh("xdotool", "mousemove", "--sync", str(ox + x), str(oy + y))
    sh("xdotool", "click", "1")


def type_text(text, delay_ms=25):
    sh("xdotool", "type", "--delay", str(delay_ms), "--", text, timeout=60)


def key(*names):
    sh("xdotool", "key", "--clearmodifiers", *names)


def focused_window():
    """The window that has the keyboard focus (xdotool getwindowfocus), or None."""
    out = sh("xdotool", "getwindowfocus", check=False).strip()
    return int(out) if out.isdigit() else None


def active_window():
    """_NET_ACTIVE_WINDOW of the window manager, or None."""
    out = sh("xdotool", "getactivewindow", check=False).strip()
    return int(out) if out.isdigit() else None


def has_focus(win):
    """True when the window has the keyboard focus or is the window manager's active window."""
    return win in (focused_window(), active_window())


def is_minimised(win):
    """True while the window is iconic (WM_STATE Iconic or _NET_WM_STATE_HIDDEN)."""
    v = xprop(win, "WM_STATE") or ""
    return "Iconic" in v or "_NET_WM_STATE_HIDDEN" in wm_state(win)


def minimise(win):
    sh("xdotool", "windowminimize", "--sync", str(win))


# --- the program's helper processes --------------------------------------------------------

WEB_PROCESS = "WebKitWebProces"  # WebKitWebProcess as the kernel keeps the name (15 bytes)


def web_processes(root):
    """Pids of the live web processes (zombies aside) among the descendants of process `root`."""
    parent, name = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # ended meanwhile
        close = stat.rfind(")")
        state, ppid = stat[close + 2:].split()[:2]
        if state not in ("Z", "X"):
            parent[int(entry)], name[int(entry)] = int(ppid), stat[stat.find("(") + 1:close]

    def below_root(pid):
        while pid in parent and pid != root:
            pid = parent[pid]
        return pid == root
    return sorted(p for p in parent if name[p] == WEB_PROCESS and p != root and below_root(p))

# --- a desktop keyring ---------------------------------------------------------------------

def socket_folder(prefix):
    """A new folder for Unix sockets in a short folder, whatever TMPDIR is: a socket's path must fit
    the 108 bytes of its address, and TMPDIR may be long. That folder is $KORVANE_SOCKET_DIR (one
    that scripts/test makes right below /tmp for its run and removes at the end, also after a test
    that ctest ended at its time-out), else /tmp itself. The caller removes the new folder."""
    return tempfile.mkdtemp(prefix=prefix, dir=os.environ.get("KORVANE_SOCKET_DIR") or "/tmp")


SECRET_STAND_IN = os.path.join(ROOT, "tests", "e2e", "secret_stand_in.py")
PROMPTER = "/usr/libexec/gcr-prompter"
PROMPTER_NAMES = ("org.gnome.keyring.SystemPrompter", "org.gnome.keyring.PrivatePrompter")


class SecretService:
    """A session bus of its own for one home folder, with a Secret Service on it:
    - gnome-keyring-daemon (the default), its login keyring unlocked without a prompt; with
      `locked`, the keyring stays locked and the service asks for its password in gcr's prompter
      (a window in this X session, which the bus starts on demand; see wait_prompt);
    - nothing (`keyring` False): nothing answers for secrets;
    - a stand-in (`stand_in`, one of tests/e2e/secret_stand_in.py's modes: "refuses", "never
      answers", or one that holds the item locked and fails in its prompt to unlock it: "prompt
      never completes", "leaves while prompting", "malformed completion", "dismissed with a
      malformed result") that notes each call it gets (calls(), wait_call()).
    The keyring lives in the home's data folder, so every home has a keyring of its own. `env` is
    what the program needs to find the bus. The bus socket and the daemon's runtime folder lie in a
    short folder below /tmp; everything ends with stop()."""

    PASSWORD = "korvane-test"

    def __init__(self, home, keyring=True, locked=False, stand_in=None):
        self.home = home
        self.keyring = keyring
        self.locked = locked
        self.stand_in = stand_in
        self.run = None
        self.bus = self.daemon = None
        self.env = {}
        self.stand_in_log = os.path.join(home, "secret-stand-in.log")

    def _env(self):
        e = dict(os.environ)
        e.update(HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                 XDG_RUNTIME_DIR=self.run, **self.env)
        return e

    def start(self):
        try:
            return self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        self.run = socket_folder("korvane-bus.")
        socket_path = os.path.join(self.run, "bus")
        # A bus on which only what this helper starts answers: no activatable services but, for a
        # locked keyring, the prompter.
        services = ""
        if self.locked:
            services = os.path.join(self.run, "services")
            os.makedirs(services)
            for name in PROMPTER_NAMES:
                with open(os.path.join(services, name + ".service"), "w") as f:
                    f.write(f"[D-BUS Service]\nName={name}\nExec={PROMPTER}\n")
            services = f"<servicedir>{services}</servicedir>"
        # Started in the home's environment, which a service it starts (the prompter) inherits.
        self.bus, address = start_dbus(self.run, "session", f"unix:path={socket_path}", services, self._env(),
                                       "the test session bus")
        # The bus has no accessibility bus to start, which GTK would warn about on every run.
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address, "NO_AT_BRIDGE": "1"}
        if self.stand_in:
            self.daemon = subprocess.Popen([sys.executable, SECRET_STAND_IN, self.stand_in, self.stand_in_log],
                                           env=self._env(), stdin=subprocess.DEVNULL, start_new_session=True)
            wait_until(self._answers, 20, what="the stand-in Secret Service on the test bus")
        elif self.keyring:
            login = os.path.join(self.home, ".local", "share", "keyrings", "login.keyring")
            if self.locked and not os.path.exists(login):
                self._start_keyring(unlock=True)  # makes the login keyring with PASSWORD
                wait_until(lambda: os.path.exists(login), 20, what="the login keyring")
                self._stop_daemon()
            self._start_keyring(unlock=not self.locked)
        return self

    def _start_keyring(self, unlock):
        self.daemon = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--components=secrets"] + (["--unlock"] if unlock else []),
            env=self._env(), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        if unlock:
            self.daemon.stdin.write(self.PASSWORD.encode())
        self.daemon.stdin.close()
        wait_until(self._answers, 20, what="the Secret Service on the test bus")

    def relock(self):
        """Starts the keyring daemon again with its keyring locked, as after a login that did not
        unlock it; unlocking then asks for the password in the prompter."""
        if not self.locked:
            raise RuntimeError("relock() needs a SecretService made with locked=True")
        self._stop_daemon()
        wait_until(lambda: not self._answers(), 20, what="the Secret Service to leave the bus")
        self._start_keyring(unlock=False)

    def _answers(self):
        if self.daemon and self.daemon.poll() is not None:
            raise RuntimeError("the Secret Service ended")
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              "string:org.freedesktop.secrets"], env=self._env(), capture_output=True,
                             text=True, timeout=10).stdout
        return "boolean true" in out

    def lookup(self, *attributes):
        """The secret stored under these attribute/value pairs, or None (secret-tool lookup)."""
        r = subprocess.run(["secret-tool", "lookup", *attributes], env=self._env(), capture_output=True,
                           text=True, timeout=20)
        return r.stdout if r.returncode == 0 and r.stdout else None

    def calls(self):
        """The stand-in's calls so far, e.g. ["org.freedesktop.Secret.Service.OpenSession"]."""
        try:
            with open(self.stand_in_log) as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_call(self, call, count=1, timeout=30):
        """Waits until the stand-in has had `call` (as calls() gives it) `count` times; all its calls."""
        return wait_until(lambda: self.calls() if self.calls().count(call) >= count else None, timeout,
                          interval=0.1, what=f"{call} #{count} at the stand-in Secret Service")

    # --- the keyring's prompt (with `locked`) ---

    @staticmethod
    def prompts():
        """The prompter's visible windows."""
        return [int(w) for w in sh("xdotool", "search", "--onlyvisible", "--class", "gcr-prompter",
                                   check=False).split()]

    def wait_prompt(self, timeout=60):
        """The prompter's window once it shows."""
        return wait_until(lambda: (self.prompts() or [None])[0], timeout, interval=0.2, what="the keyring's prompt")

    def answer_prompt(self, win, password=None):
        """Types the keyring's password into the prompt and presses Return, as the user does."""
        sh("xdotool", "windowactivate", "--sync", str(win), check=False)
        type_text(password or self.PASSWORD)
        key("Return")
        wait_until(lambda: win not in self.prompts(), 20, what="the prompt to close")

    def dismiss_prompt(self, win):
        """Presses Escape in the prompt, as a user who does not want to unlock the keyring."""
        sh("xdotool", "windowactivate", "--sync", str(win), check=False)
        key("Escape")
        wait_until(lambda: win not in self.prompts(), 20, what="the prompt to close")

    def _stop_daemon(self):
        proc, self.daemon = self.daemon, None
        stop_group(proc)

    def stop(self):
        self._stop_daemon()
        # The bus's process group holds what it started (the prompter).
        stop_dbus(self.bus)
        if self.run:
            shutil.rmtree(self.run, ignore_errors=True)


# --- what the program's widgets tell a screen reader -------------------------------------------

class AccessibilityBus:
    """An accessibility bus of its own (a dbus-daemon with the AT-SPI registry on it). A program
    started with `env` added to its environment shows its widgets there, as it does to a screen
    reader: role, name (the text a label or button shows, byte for byte), state and place on the
    screen, read here with gdbus. The bus listens on an abstract socket (private to the network
    namespace, no path to keep short); its configuration lies in a folder below $TMPDIR that
    stop() removes."""

    SHOWING, VISIBLE = 25, 30  # AtspiStateType
    REGISTRY = "org.a11y.atspi.Registry"
    ROOT = "/org/a11y/atspi/accessible/root"

    def __init__(self):
        self.dir = self.bus = self.registry = None
        self.address = None
        self.env = {}

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="korvane-a11y.")
        self.address = f"unix:abstract=korvane-a11y-{os.getpid()}-{os.path.basename(self.dir)}"
        self.bus, _ = start_dbus(self.dir, "accessibility", self.address, what="the accessibility bus")
        self.env = {"AT_SPI_BUS_ADDRESS": self.address}
        self.registry = subprocess.Popen(["/usr/libexec/at-spi2-registryd"], env=dict(os.environ, **self.env),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         stdin=subprocess.DEVNULL, start_new_session=True)
        wait_until(lambda: self._owned(self.REGISTRY), 20, what="the AT-SPI registry on the accessibility bus")
        return self

    def call(self, dest, path, method, *args):
        """One method call on the bus; gdbus's text of the reply."""
        return sh("gdbus", "call", "--address", self.address, "--dest", dest, "--object-path", path,
                  "--method", method, *args)

    def _owned(self, name):
        if self.registry.poll() is not None:
            raise RuntimeError("the AT-SPI registry ended")
        out = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", name)
        return "true" in out

    def application(self, pid):
        """(bus name, path) of the root of the program with this pid, or None before it is there."""
        for bus, path in self._children(self.REGISTRY, self.ROOT):
            out = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.GetConnectionUnixProcessID", bus)
            if gvariant_numbers(out) == [pid]:
                return bus, path
        return None

    def widgets(self, pid):
        """Every accessible object of the program's own (not those of its web processes), as dicts
        with role, name, showing and extents (x, y, w, h on the screen); [] before it is there."""
        root = self.application(pid)
        if not root:
            return []
        found, todo = [], [root[1]]
        while todo:
            path = todo.pop()
            bus = root[0]
            role = gvariant_string(self.call(bus, path, "org.a11y.atspi.Accessible.GetRoleName"))
            name = gvariant_string(self.call(bus, path, "org.freedesktop.DBus.Properties.Get",
                                             "org.a11y.atspi.Accessible", "Name"))
            words = gvariant_numbers(self.call(bus, path, "org.a11y.atspi.Accessible.GetState"))
            showing = all(words[s // 32] >> (s % 32) & 1 for s in (self.SHOWING, self.VISIBLE))
            extents = None
            if path != root[1]:
                out = self.call(bus, path, "org.a11y.atspi.Component.GetExtents", "0")  # screen coordinates
                extents = tuple(gvariant_numbers(out))
            found.append({"role": role, "name": name, "showing": showing, "extents": extents})
            todo += [p for b, p in self._children(bus, path) if b == bus]
        return found

    def _children(self, bus, path):
        # gdbus names the type of the first element only: ('a', objectpath '/x'), ('b', '/y')
        return re.findall(r"\('([^']*)', (?:objectpath )?'([^']*)'\)",
                          self.call(bus, path, "org.a11y.atspi.Accessible.GetChildren"))

    def stop(self):
        stop_group(self.registry)
        stop_dbus(self.bus)
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)


GVARIANT_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def gvariant_numbers(text):
    """The integers of a GVariant in text form, in order ("([uint32 4, 0],)" -> [4, 0])."""
    return [int(n) for n in re.findall(r"-?\d+", re.sub(r"\b(u?int(16|32|64)|byte|handle)\b", "", text))]


def gvariant_string(text):
    """The first string of a GVariant in text form (as gdbus prints a reply), unescaped."""
    m = re.search(r"['\"]", text)
    if not m:
        raise ValueError(f"no string in {text!r}")
    quote, i, out = m.group(0), m.end(), []
    while text[i] != quote:
        c = text[i]
        if c == "\\":
            e = text[i + 1]
            if e in "uU":
                digits = 4 if e == "u" else 8
                out.append(chr(int(text[i + 2:i + 2 + digits], 16)))
                i += 2 + digits
                continue
            out.append(GVARIANT_ESCAPES.get(e, e))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)
