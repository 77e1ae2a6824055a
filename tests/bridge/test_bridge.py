#!/usr/bin/env python3
"""The script bridge in the real web view, observed from outside.

Runs the probe program (the real assembly with the probe pages added to its catalogue) in a
network namespace of its own, with Xvfb and the test's servers inside it:
  127.0.0.1:8799  the test's control server: the probe page's plan, its reports, where to go next
  127.0.0.1:8798  another origin: the frame inside the probe page
A fake default application, registered in the run's XDG folders, records every address that the
system is asked to open.
"""
import http.server
import json
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
import screens  # noqa: E402

CONTROL_PORT = 8799
FOREIGN_PORT = 8798


def enter_namespace():
    """Re-runs this script inside a network namespace and X session of its own (scripts/xsession
    --netns), apart from the desktop's session bus, unless it already runs in one."""
    os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)
    harness.ensure_private_world()


class Control:
    """What the probe page asks for and what it reports."""

    def __init__(self, plan):
        self.plan = plan
        self.reports = {}
        self.next_page = None
        self.cond = threading.Condition()

    def put(self, name, value):
        with self.cond:
            self.reports[name] = value
            self.cond.notify_all()

    def wait_report(self, name, timeout=60):
        with self.cond:
            if not self.cond.wait_for(lambda: name in self.reports, timeout):
                raise TimeoutError(f"no {name} from the page")
            return self.reports[name]

    def go_to(self, page):
        with self.cond:
            self.next_page = page
            self.cond.notify_all()

    def wait_next(self, timeout=120):
        with self.cond:
            self.cond.wait_for(lambda: self.next_page is not None, timeout)
            return self.next_page or ""


def serve(port, control=None, directory=None):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=directory or HERE, **kw)

        def log_message(self, *a):
            pass

        def end_headers(self):
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Cache-Control", "no-store")
            super().end_headers()

        def reply(self, body, kind="application/json"):
            data = body.encode()
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            if control and self.path == "/plan":
                return self.reply(json.dumps(control.plan))
            if control and self.path == "/next":
                return self.reply(control.wait_next(), "text/plain")
            return super().do_GET()

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            if control and self.path in ("/report", "/frame-report"):
                control.put(self.path[1:], json.loads(body))
                return self.reply("{}")
            self.send_error(404)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def shut_down(app, control, servers, failed=False):
    """Ends a probe run: the page is told to stay, the program closes (its home folder goes), the
    servers stop."""
    control.go_to("")
    try:
        app.close()
    finally:
        app.dispose(failed)
        for s in servers:
            s.shutdown()


def register_fake_handler(home):
    """A default application for web, mail and phone addresses and folders that writes down
    what it was given; returns the log's path."""
    log = os.path.join(home, "opened.log")
    tool = os.path.join(home, "record-address")
    with open(tool, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
    os.chmod(tool, 0o755)
    apps = os.path.join(home, ".local", "share", "applications")
    os.makedirs(apps, exist_ok=True)
    kinds = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
             "x-scheme-handler/tel", "inode/directory", "text/plain"]
    with open(os.path.join(apps, "korvane-test-opener.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                f"Exec={tool} %u\nMimeType={';'.join(kinds)};\n")
    config = os.path.join(home, ".config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"{k}=korvane-test-opener.desktop\n" for k in kinds))
    return log


def opened(log):
    try:
        with open(log) as f:
            return [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, what, ok, detail=""):
        print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
        if not ok:
            self.failures.append(what)


def acl(key):
    return f"Command {key} not allowed by ACL"


# An address far longer than any real one (the opener takes 64 KiB at most).
LONG_ADDRESS = "https://links.example.org/long?" + "x" * (4 << 20)
NUL_ADDRESS = "https://links.example.org/nul\u0000file:///etc/passwd"
# Clicks that the probe page's own script makes on new-window links.
SYNTHETIC_LINKS = ["https://links.example.org/synthetic-click", "https://links.example.org/synthetic-ctrl-click"]


def bad_browser_addresses(folder):
    """open_in_browser's refused addresses, each with the reason its rejection gives."""
    no_web = "not an absolute http or https address"
    return [("file:///etc/passwd", no_web), ("file://" + folder, no_web), (folder, no_web),
            ("javascript:alert(1)", no_web), ("data:text/html,<b>hi</b>", no_web),
            ("smb://server/share", no_web), ("/bin/sh", no_web),
            (NUL_ADDRESS, "the address holds a control character"),
            ("https://links.example.org/line\nbreak", "the address holds a control character"),
            (LONG_ADDRESS, "the address is longer than 65536 bytes")]


BAD_OPENER_ADDRESSES = [(NUL_ADDRESS, "Not allowed to open url: the address holds a control character"),
                        (LONG_ADDRESS, "Not allowed to open url: the address is longer than 65536 bytes")]

# Addresses of the asset scheme, and whether a script loads from each: only the exact origin serves.
ASSET_ADDRESSES = [
    ("korvane://localhost/served.js", "load"),
    ("korvane://localhost/served.js?x=1", "load"),
    ("korvane://localhost:1234/served.js", "error"),
    ("korvane://localhost:80/served.js", "error"),
    ("korvane://localhost:/served.js", "load"),
    ("korvane://user@localhost/served.js", "error"),
    ("korvane://user:secret@localhost/served.js", "error"),
    ("korvane://LOCALHOST/served.js", "error"),
    ("korvane://Localhost/served.js", "error"),
    ("korvane://localhost./served.js", "error"),
    ("korvane://localhost%2E/served.js", "error"),
    ("korvane://127.0.0.1/served.js", "error"),
    ("korvane://other/served.js", "error"),
    ("korvane:///served.js", "error"),
    ("korvane:/served.js", "error"),
]


def main():
    enter_namespace()
    exe = os.environ.get("KORVANE_BRIDGE_PROBE") or os.path.join(ROOT, "build", "tests", "bridge",
                                                                  "korvane_bridge_probe")
    app = harness.App(exe=exe, netns=False)
    reveal_dir = os.path.join(app.home, "reveal")
    os.makedirs(reveal_dir)
    with open(os.path.join(reveal_dir, "item.txt"), "w") as f:
        f.write("x")
    folder = os.path.join(app.home, "folder")
    os.makedirs(folder)
    browser_cases = bad_browser_addresses(folder)
    control = Control({"mode": "checks", "reveal": os.path.join(reveal_dir, "item.txt"),
                       "badBrowserAddresses": [u for u, _ in browser_cases],
                       "badOpenerAddresses": [u for u, _ in BAD_OPENER_ADDRESSES],
                       "assetAddresses": [u for u, _ in ASSET_ADDRESSES], "syntheticLinks": SYNTHETIC_LINKS})
    servers = [serve(CONTROL_PORT, control), serve(FOREIGN_PORT)]
    log = register_fake_handler(app.home)
    c = Checks()
    ended = False
    try:
        app.start()
        win = app.wait_window("Korvane")
        report = control.wait_report("report")
        calls = report.get("calls", {})
        c.expect("the bridge object on the own page", report.get("bridge") == "object", report)
        c.expect("core, window, globalShortcut and opener members",
                 report.get("members") == ["function", "function", "object", "object"], report.get("members"))
        c.expect("the current window's label", report.get("label") == "main", report.get("label"))

        def result(name, expected):
            got = calls.get(name)
            c.expect(f"{name} gives {expected!r}", got == {"ok": expected}, got)

        def rejected(name, text, prefix=False):
            got = calls.get(name, {})
            err = got.get("err", "")
            c.expect(f"{name} is rejected with {text!r}", err.startswith(text) if prefix else err == text, got)

        c.expect("greet answers with the name", "Ada" in str(calls.get("greet", {}).get("ok")), calls.get("greet"))
        rejected("greetMissing", "invalid args `name` for command `greet`: command greet missing required key name")
        rejected("greetNumber", "invalid args `name` for command `greet`: invalid type: integer `7`", prefix=True)
        rejected("unknown", "Command greet  not found")
        result("storeAppUrl", None)
        c.expect("get_current_url shows the own page",
                 str(calls.get("currentUrl", {}).get("ok", "")).startswith("korvane://localhost/"),
                 calls.get("currentUrl"))
        result("authResult", None)
        result("openInBrowser", None)
        result("isFullscreen", False)
        rejected("badFullscreenArg",
                 "invalid args `value` for command `set_fullscreen`: invalid type: string, expected a boolean")
        rejected("setSize", acl("plugin:window|set_size"))
        rejected("close", acl("plugin:window|close"))
        rejected("zoom", acl("plugin:webview|set_webview_zoom"))
        rejected("register", acl("plugin:global-shortcut|register"))
        rejected("openPath", acl("plugin:url-opener|open_path"))
        rejected("openFile", "Not allowed to open url file:///etc/passwd")
        rejected("openJavascript", "Not allowed to open url javascript:alert(1)")
        rejected("openWith", "opening with a chosen program is not supported")
        result("openUrl", None)
        rejected("unsupported", "plugin:app|version not supported")
        result("reveal", None)
        rejected("revealMissing", "no such file or folder: ", prefix=True)
        # The argument checks of the shell's own operations, word for word.
        reveal_args = "invalid args `paths` for command `plugin:url-opener|reveal_item_in_dir`: "
        for name, text in [
            ("fullscreenMissing",
             "invalid args `value` for command `set_fullscreen`: command set_fullscreen missing required key value"),
            ("badLabel", "invalid args `label` for command `is_fullscreen`: invalid type: integer `5`, expected a string"),
            ("revealNoPaths",
             reveal_args + "command plugin:url-opener|reveal_item_in_dir missing required key paths"),
            ("revealNotText", reveal_args + "every path must be a string"),
            ("revealEmpty", reveal_args + "no path given"),
        ]:
            rejected(name, text)
        rejected("unserialisable", "cannot send the arguments of greet", prefix=True)

        def short(url):
            return repr(url if len(url) < 80 else url[:60] + f"... ({len(url)} bytes)")
        slowest = 0.0
        for (url, why), got in zip(browser_cases, report.get("openInBrowser", [])):
            want = f"invalid args `url` for command `open_in_browser`: {why}"
            c.expect(f"open_in_browser refuses {short(url)}", got.get("err") == want, got.get("err", got))
            slowest = max(slowest, got.get("ms", 0))
        for (url, want), got in zip(BAD_OPENER_ADDRESSES, report.get("openUrl", [])):
            c.expect(f"openUrl refuses {short(url)}", got.get("err") == want, got.get("err", got))
            slowest = max(slowest, got.get("ms", 0))
        print(f"slowest refusal of a bad address: {slowest:.1f} ms")
        scripts = report.get("scripts", {})
        for url, want in ASSET_ADDRESSES:
            c.expect(f"a script at {url} gives {want}", scripts.get(url) == want, scripts.get(url))

        frame = control.wait_report("frame-report")
        c.expect("the other origin's frame has no bridge object",
                 frame.get("bridge") == "undefined" and frame.get("meta") == "undefined", frame)
        c.expect("the other origin cannot read a bridge answer", str(frame.get("greet", "")).startswith("error"),
                 frame.get("greet"))
        c.expect("the other origin cannot read the session key", str(frame.get("key", "")).startswith("error"),
                 frame.get("key"))

        # Links: Ctrl-click, and a plain click on a link that opens a new window.
        harness.sh("xdotool", "windowactivate", "--sync", str(win), check=False)
        harness.sh("xdotool", "mousemove", "--window", str(win), "40", "20", "keydown", "ctrl", "click", "1",
                   "keyup", "ctrl")
        ctrl_url = "https://links.example.org/help?via=ctrl-click"
        c.expect("a Ctrl-click on an https link reaches the default handler",
                 wait_for(lambda: ctrl_url in opened(log)), opened(log))
        harness.sh("xdotool", "mousemove", "--window", str(win), "40", "60", "click", "1")
        blank_url = "https://links.example.org/help?via=new-window"
        c.expect("a click on a new-window link reaches the default handler",
                 wait_for(lambda: blank_url in opened(log)), opened(log))

        time.sleep(1.0)  # let anything the frame sent run, if it were to
        seen = opened(log)
        c.expect("open_in_browser from the own page opened its address",
                 "https://links.example.org/from-page" in seen, seen)
        c.expect("openUrl of a mailto: address opened it", "mailto:help@quillmere.example" in seen, seen)
        c.expect("revealItemInDir opened the item's folder",
                 any(s.rstrip("/").endswith(reveal_dir) for s in seen), seen)
        c.expect("nothing the other origin asked for was opened",
                 not any("from-frame" in s or "frame-opener" in s for s in seen), seen)
        c.expect("no file: address was handed to the system", not any("passwd" in s for s in seen), seen)
        c.expect("no refused address was handed to the system",
                 not any(s.rstrip("/").endswith(folder) or "/nul" in s or "/line" in s or "/long" in s
                         or "server/share" in s for s in seen), [s[:100] for s in seen])
        c.expect("a click made by the page's script opened nothing",
                 not any(link in seen for link in SYNTHETIC_LINKS), seen)
        c.expect("the other origin's set_fullscreen did not run",
                 "_NET_WM_STATE_FULLSCREEN" not in harness.wm_state(win), harness.wm_state(win))

        # The pages' F11 key path: is_fullscreen, then set_fullscreen with the opposite.
        control.go_to("app-index.html")
        screens.wait_screen(win, "sign-in")
        harness.sh("xdotool", "windowactivate", "--sync", str(win), check=False)
        harness.sh("xdotool", "key", "--clearmodifiers", "F11")
        c.expect("F11 on the page turns full screen on",
                 wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in harness.wm_state(win)), harness.wm_state(win))
        harness.screenshot(os.path.join(harness.out_dir(), "bridge-fullscreen.png"))
        harness.sh("xdotool", "key", "--clearmodifiers", "F11")
        c.expect("F11 again turns it off",
                 wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" not in harness.wm_state(win)), harness.wm_state(win))
        ended = True
    finally:
        shut_down(app, control, servers, failed=not ended or bool(c.failures))
    if app.stderr.strip():
        print("program's stderr:\n" + app.stderr)
    if c.failures:
        print(f"{len(c.failures)} check(s) failed")
        return 1
    print("all bridge checks passed")
    return 0


def wait_for(probe, timeout=10.0):
    try:
        return harness.wait_until(probe, timeout)
    except TimeoutError:
        return False


if __name__ == "__main__":
    sys.exit(main())
