"""The roads a user walks through the real program, end to end.

Each road starts the real `korvane` (built against the local service) with a fresh home folder,
under Xvfb with openbox, in a network namespace of its own together with the local service and
the test default browser (tests/e2e/browser). It drives the window as a user does (clicks,
typing, keys) and looks only from outside: the service's request log, the listener's replies,
what the test browser showed, window properties, screenshots and files on disk.

    python3 tests/e2e/test_roads.py [RoadClass ...]     (re-runs itself in a private world)

A failing road leaves its screenshots, the program's stderr, the service's log and the browser's
records in $KORVANE_E2E_OUT/failures/<road>/.
"""
import functools
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import screens  # noqa: E402
from screens import RETURN, TAB  # noqa: E402

ALICE = ("alice01", "alice@example.com", "secret1")
LOGIN, REGISTER, LOGOUT = "/api/auth/login", "/api/auth/register", "/api/auth/logout"
FORGOT, RESET = "/api/auth/forgot-password", "/api/auth/reset-password"
REMOTE_HOME = "/home-desktop.html"
INVALID_PAGE = "<!DOCTYPE html><html><body>Invalid callback.</body></html>"


class Road(unittest.TestCase):
    """One road: a private home, the local service with `seeds`, the test browser registered."""

    seeds = [":".join(ALICE)]

    def __init__(self, methodName="runTest"):
        super().__init__(methodName)
        method = getattr(self, methodName)

        @functools.wraps(method)
        def keeping_evidence():
            try:
                return method()
            except unittest.SkipTest:
                raise
            except BaseException:
                self.keep_evidence()
                raise
        setattr(self, methodName, keeping_evidence)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="korvane-road.")
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.browser = harness.BrowserRecords(os.path.join(self.work, "browser"))
        harness.register_test_browser(self.home, self.browser.dir)
        self.service = harness.FakeService(self.work, seeds=self.seeds, auto_redirect=False).start()
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.kill()
            app.finish()
        self.service.stop()
        if not os.environ.get("KORVANE_E2E_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    # --- the program ---

    def start_app(self, screen="sign-in", home=None, env=None):
        """Starts the program on this road's home folder (or `home`, with `env` added to its
        environment); (app, window) once `screen` shows."""
        app = harness.App(home=home or self.home, env=env).start()
        self.apps.append(app)
        win = app.wait_window("Korvane", timeout=90)
        self.win = win
        if screen:
            screens.wait_screen(win, screen, timeout=90)
        return app, win

    def close_app(self, app):
        """Closes the window as a user does; the program must end with 0."""
        self.assertEqual(app.close(timeout=30), 0, app.stderr)

    def sign_in(self, win, identifier=ALICE[0], password=ALICE[2], count=1):
        """Password sign-in from the sign-in panel; the service's /login entry once home shows."""
        screens.sign_in(win, identifier, password)
        entry = self.service.wait_request(LOGIN, count=count)
        self.assertEqual(entry["status"], 200, entry)
        screens.wait_screen(win, "home")
        return entry

    def sign_out(self, win, count=1):
        """Sign-out with the confirmation; the service's /logout entry once sign-in shows."""
        screens.wait_screen(win, "home")
        harness.click(win, *screens.HOME["logout"])
        screens.wait_screen(win, "home-confirm")
        harness.click(win, *screens.HOME["confirm_logout"])
        entry = self.service.wait_request(LOGOUT, count=count)
        screens.wait_screen(win, "sign-in")
        return entry

    def open_auth_dialog(self, win, button=screens.SIGN_IN["google"]):
        harness.click(win, *button)
        screens.wait_screen(win, "auth-dialog", timeout=30)

    def remote_home_loads(self):
        return len(self.service.requests(REMOTE_HOME, method="GET"))

    # --- evidence ---

    def keep_evidence(self):
        dest = os.path.join(harness.out_dir(), "failures", self.id().split(".", 1)[-1])
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest, exist_ok=True)
        for what, fn in (("screen.png", lambda p: harness.screenshot(p)),
                         ("window.png", lambda p: harness.screenshot(p, self.win) if hasattr(self, "win") else None)):
            try:
                fn(os.path.join(dest, what))
            except Exception as e:  # noqa: BLE001 - evidence is best effort
                print(f"could not keep {what}: {e}", file=sys.stderr)
        for i, app in enumerate(self.apps):
            with open(os.path.join(dest, f"program-{i + 1}.stderr"), "w") as f:
                f.write(app.stderr)
            if getattr(self, "win", None):
                with open(os.path.join(dest, f"window-{i + 1}.txt"), "w") as f:
                    f.write(harness.sh("xprop", "-id", str(self.win), check=False))
        for src in (self.service.log_path, self.browser.dir):
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(dest, os.path.basename(src)), dirs_exist_ok=True)
            elif os.path.exists(src):
                shutil.copy(src, dest)
        print(f"evidence kept in {dest}", file=sys.stderr)


def callback_target(jwt, email):
    """The listener's request target for a sign-in result, as the service sends the browser there."""
    from urllib.parse import quote
    return f"/callback?jwt={quote(jwt, safe='')}&email={quote(email, safe='')}"


def files_holding(folder, secret):
    """Files under folder that hold the secret in clear (UTF-8/ASCII or UTF-16 either order)."""
    forms = {secret.encode(), secret.encode("utf-16-le"), secret.encode("utf-16-be")}
    found = []
    for top, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(top, n)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if any(form in data for form in forms):
                found.append(os.path.relpath(path, folder))
    return found


class Road01Start(Road):
    def test_start_shows_sign_in_quietly(self):
        app, win = self.start_app("sign-in")
        self.assertEqual(app.windows(), [win], "one window, titled Korvane")
        self.assertTrue(screens.stays(win, "sign-in", 2.0), "the sign-in page stays")
        self.close_app(app)
        self.assertEqual(app.stderr, "")


class Road02CreateAccount(Road):
    seeds = []

    def test_create_account_keeps_no_session(self):
        app, win = self.start_app("sign-in")
        harness.click(win, *screens.SIGN_IN["to_create"])
        screens.wait_screen(win, "create-account")
        screens.create_account(win, "newbie", "newbie@example.com", "hunter22")
        entry = self.service.wait_request(REGISTER)
        body = entry["body"]
        self.assertEqual((body["username"], body["email"], body["password"]),
                         ("newbie", "newbie@example.com", "hunter22"))
        self.assertRegex(body["deviceId"], r"^desktop-[0-9a-f-]{36}$")
        self.assertIsNone(body["deviceInfo"])
        self.assertEqual(entry["status"], 201)
        # Created, not signed in: the page offers the sign-in panel, nothing signs in, and a new run
        # starts signed out.
        screens.wait_screen(win, "sign-in")
        self.assertTrue(screens.stays(win, "sign-in", 3.0))
        self.close_app(app)
        app, win = self.start_app("sign-in")
        self.assertTrue(screens.stays(win, "sign-in", 3.0))
        self.assertEqual(self.service.requests(LOGIN), [])
        self.assertEqual(self.remote_home_loads(), 0)
        self.close_app(app)


class Road03PasswordSignIn(Road):
    def test_sign_in_with_user_name_shows_remote_home(self):
        app, win = self.start_app("sign-in")
        entry = self.sign_in(win, "alice01", "secret1")
        self.assertEqual((entry["body"]["email"], entry["body"]["password"]), ("alice01", "secret1"))
        self.assertRegex(entry["body"]["deviceId"], r"^desktop-")
        frame = self.service.wait_request(REMOTE_HOME, method="GET")
        self.assertEqual(frame["query"], {}, "the remote page gets nothing of the session")
        self.assertTrue(screens.stays(win, "home", 2.0))
        self.close_app(app)
        self.assertEqual(app.stderr, "")


class Road04SessionSurvivesRestart(Road):
    def test_second_run_goes_home_and_no_token_in_clear(self):
        app, win = self.start_app("sign-in")
        token = self.sign_in(win)["reply"]["token"]
        self.service.wait_request(REMOTE_HOME, method="GET")
        self.close_app(app)

        app, win = self.start_app("home")
        self.service.wait_request(REMOTE_HOME, method="GET", count=2)
        self.assertEqual(len(self.service.requests(LOGIN)), 1, "no second sign-in")
        self.close_app(app)

        # The web view's data folder holds the session; no file of the home folder (data folder,
        # caches, the program's own output) holds the token in clear.
        # The search does see page storage: the signed-in identifier is kept there in plain text.
        self.assertNotEqual(files_holding(app.data_dir(), ALICE[0]), [], "the search finds no page storage")
        signature = token.rsplit(".", 1)[-1]
        self.assertEqual(files_holding(self.home, token), [], "the session token lies in clear")
        self.assertEqual(files_holding(self.home, signature), [], "the token's signature lies in clear")


class Road05SignOut(Road):
    def test_sign_out_with_confirmation(self):
        app, win = self.start_app("sign-in")
        login = self.sign_in(win)
        token = login["reply"]["token"]
        # CANCEL closes the confirmation and signs nothing out.
        harness.click(win, *screens.HOME["logout"])
        screens.wait_screen(win, "home-confirm")
        harness.click(win, *screens.HOME["cancel"])
        screens.wait_screen(win, "home")
        self.assertEqual(self.service.requests(LOGOUT), [])

        logout = self.sign_out(win)
        self.assertEqual(logout["body"], {"email": "alice01", "token": token})
        self.assertTrue(screens.stays(win, "sign-in", 2.0))
        self.close_app(app)

        # The next run starts signed out, and the device keeps its identifier across runs.
        app, win = self.start_app("sign-in")
        again = self.sign_in(win, count=2)
        self.assertEqual(again["body"]["deviceId"], login["body"]["deviceId"])
        self.close_app(app)


class BrowserSignIn(Road):
    """Google, then "Continue in Browser"; the test browser does the provider's step."""

    minimise = False

    def other_window(self):
        """Another application's window (xmessage), shown beside window "main"."""
        proc = subprocess.Popen(["xmessage", "-name", "other-app", "-geometry", "400x200+10+10",
                                 "Another application"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        found = harness.wait_until(
            lambda: harness.sh("xdotool", "search", "--onlyvisible", "--classname", "other-app", check=False).split(),
            20, what="the other application's window")
        return int(found[0])

    def walk(self):
        app, win = self.start_app("sign-in")
        self.open_auth_dialog(win)
        hold = os.path.join(self.browser.dir, "hold")
        open(hold, "w").close()  # the browser waits at the provider's page until this goes
        before = int(time.time() * 1000)
        harness.click(win, *screens.AUTH_DIALOG["continue"])

        started = harness.wait_until(self.browser.started, 60, interval=0.2, what="the test browser")[0]
        m = re.fullmatch(re.escape(self.service.origin) + r"/desktop-auth\.html\?provider=google&port=9876&v=(\d+)",
                         started["url"])
        self.assertIsNotNone(m, started["url"])
        self.assertLessEqual(abs(int(m.group(1)) - before), 120_000)
        harness.wait_until(lambda: self.service.requests("/desktop-auth.html", method="GET"), 60,
                           interval=0.2, what="the browser at the service's sign-in page")
        # Meanwhile the user is elsewhere: another application's window in front, or the window
        # minimised.
        other = self.other_window()
        if self.minimise:
            harness.minimise(win)
            harness.wait_until(lambda: harness.is_minimised(win), 20, what="the window minimised")
        else:
            harness.sh("xdotool", "windowactivate", "--sync", str(other))
            harness.wait_until(lambda: harness.has_focus(other), 20, what="another window in front")
        self.assertFalse(harness.has_focus(win))
        os.remove(hold)

        # The service's page sent the browser on to the loopback callback, which the program answered.
        visit = self.browser.wait_visit(1, timeout=90)
        self.assertIsNone(visit["error"], visit)
        issued = self.service.requests("/desktop-auth/continue", method="GET")[-1]
        self.assertEqual(issued["status"], 302)
        self.assertEqual(visit["title"], "Korvane")
        self.assertIn("Authentication Complete", visit["text"])

        harness.wait_until(lambda: not harness.is_minimised(win), 30, what="the window restored")
        harness.wait_until(lambda: harness.has_focus(win), 30, what="the window to take the focus")
        screens.wait_screen(win, "home")
        self.service.wait_request(REMOTE_HOME, method="GET")

        # The session is the one the service issued, for the e-mail it returned.
        logout = self.sign_out(win)
        self.assertEqual(logout["body"], {"email": issued["email"], "token": issued["jwt"]})
        self.assertEqual(issued["email"], "google.user@example.com")
        self.close_app(app)
        return app


class Road06BrowserSignIn(BrowserSignIn):
    def test_browser_sign_in(self):
        self.walk()
        # Started again at once, the program has its listener back: the connections of the sign-in
        # just served (closed by the listener, so still lingering on port 9876) do not hold it off.
        app, win = self.start_app("sign-in")
        reply = harness.listener_get("/favicon.ico")
        self.assertTrue(reply.endswith(INVALID_PAGE), reply)
        self.close_app(app)
        self.assertEqual(app.stderr, "")


class Road06BrowserSignInMinimised(BrowserSignIn):
    minimise = True

    def test_browser_sign_in_while_minimised(self):
        self.walk()


class Road07StrayRequests(Road):
    def test_stray_requests_and_unasked_callbacks(self):
        app, win = self.start_app("sign-in")
        # No attempt pending: a callback is refused and nothing signs in, now or at the next load.
        reply = harness.listener_get("/callback?jwt=forged.token.value&email=mallory%40example.com")
        self.assertTrue(reply.startswith("HTTP/1.1 200 OK\r\n"), reply)
        self.assertTrue(reply.endswith("\r\n\r\n" + INVALID_PAGE), reply)
        self.assertTrue(screens.stays(win, "sign-in", 3.0))
        harness.click(win, *screens.SIGN_IN["forgot"])
        screens.wait_screen(win, "reset-email")
        harness.click(win, *screens.RESET["back_to_login"])
        screens.wait_screen(win, "sign-in")
        self.assertTrue(screens.stays(win, "sign-in", 3.0))
        self.assertEqual(self.remote_home_loads(), 0)

        # An attempt pending: stray requests are refused and leave it pending.
        self.open_auth_dialog(win)
        for target in ("/favicon.ico", "/wrong?jwt=x&email=y", "/callback?email=nobody%40example.com",
                       "/Callback?jwt=x"):
            reply = harness.listener_get(target)
            self.assertTrue(reply.endswith(INVALID_PAGE), f"{target}: {reply}")
        harness.click(win, *screens.AUTH_DIALOG["continue"])
        visit = self.browser.wait_visit(1, timeout=90)
        self.assertIn("Authentication Complete", visit["text"] or "", visit)
        screens.wait_screen(win, "home")

        # The attempt has ended: the same callback again is refused.
        issued = self.service.requests("/desktop-auth/continue", method="GET")[-1]
        again = harness.listener_get(callback_target(issued["jwt"], issued["email"]))
        self.assertTrue(again.endswith(INVALID_PAGE), again)
        self.close_app(app)


class Road11AttemptEndsWithASession(Road):
    def test_a_password_sign_in_ends_the_browser_sign_in(self):
        app, win = self.start_app("sign-in")
        # The user starts a browser sign-in, thinks better of it and signs in with a password.
        self.open_auth_dialog(win)
        harness.click(win, *screens.AUTH_DIALOG["cancel"])
        screens.wait_screen(win, "sign-in")
        self.sign_in(win)
        # A callback now (another page's, or a local process's) comes for no attempt.
        reply = harness.listener_get(callback_target("mallory.forged.token", "mallory@example.com"))
        self.assertTrue(reply.endswith("\r\n\r\n" + INVALID_PAGE), reply)
        screens.wait_screen(win, "home")
        # Signing out leaves the user signed out, not signed in as someone else.
        self.sign_out(win)
        self.assertTrue(screens.stays(win, "sign-in", 3.0), "the sign-in page took a result")
        self.assertEqual(self.remote_home_loads(), 1)
        self.close_app(app)
        app, win = self.start_app("sign-in")
        self.assertTrue(screens.stays(win, "sign-in", 3.0), "a session was kept")
        self.close_app(app)


class Road08PasswordReset(Road):
    def test_reset_then_sign_in_with_new_password(self):
        app, win = self.start_app("sign-in")
        harness.click(win, *screens.SIGN_IN["forgot"])
        screens.wait_screen(win, "reset-email")
        screens.fill(win, screens.RESET["email"], ALICE[1], TAB, RETURN)
        asked = self.service.wait_request(FORGOT)
        self.assertEqual(asked["body"], {"email": ALICE[1]})
        self.assertEqual(asked["status"], 200)
        code = asked["resetCode"]

        screens.wait_screen(win, "reset-code")
        screens.fill(win, screens.RESET["otp"], code, TAB, "newpass9", TAB, TAB, "newpass9", TAB, RETURN)
        reset = self.service.wait_request(RESET)
        self.assertEqual(reset["body"], {"email": ALICE[1], "otp": code, "newPassword": "newpass9"})
        self.assertEqual(reset["status"], 200)

        screens.wait_screen(win, "sign-in", timeout=30)
        self.sign_in(win, "alice01", "newpass9")
        self.close_app(app)


class Road09FullScreen(Road):
    def toggles_once(self, win, on):
        harness.key("F11")
        harness.wait_until(lambda: ("_NET_WM_STATE_FULLSCREEN" in harness.wm_state(win)) == on, 20,
                           what=f"full screen {'on' if on else 'off'}")
        # One press toggles once: the state holds.
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            self.assertEqual("_NET_WM_STATE_FULLSCREEN" in harness.wm_state(win), on, "toggled twice")
            time.sleep(0.1)

    def wait_normal_size(self, win):
        harness.wait_until(lambda: harness.geometry(win)[2:] == (screens.WIDTH, screens.HEIGHT), 20,
                           what="the window back at 1280x660")

    def test_f11_on_sign_in_and_home(self):
        app, win = self.start_app("sign-in")
        harness.wait_until(lambda: harness.has_focus(win), 30, what="the window focused")
        self.toggles_once(win, True)
        self.assertEqual(harness.geometry(win)[2:], harness.screen_size())
        self.toggles_once(win, False)
        self.wait_normal_size(win)
        screens.wait_screen(win, "sign-in")

        self.sign_in(win)
        self.toggles_once(win, True)
        self.toggles_once(win, False)
        self.wait_normal_size(win)
        screens.wait_screen(win, "home")

        # With the keyboard focus inside the service's page in the frame, F11 still toggles.
        harness.click(win, 640, 420)
        self.toggles_once(win, True)
        self.toggles_once(win, False)
        self.wait_normal_size(win)
        screens.wait_screen(win, "home")
        self.close_app(app)


class Road10PortTaken(Road):
    def test_port_taken_sign_in_still_works(self):
        squatter = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # Lets this road follow others in one namespace (their connections linger on the port);
        # a socket listening on the port holds it against any other bind all the same.
        squatter.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        squatter.bind(("127.0.0.1", harness.LISTENER_PORT))
        squatter.listen(1)
        try:
            app, win = self.start_app("sign-in")
            self.sign_in(win)
            self.close_app(app)
        finally:
            squatter.close()
        lines = app.stderr.splitlines(keepends=True)
        self.assertEqual(len(lines), 1, app.stderr)
        self.assertRegex(lines[0], r"^\[korvane-auth\] Cannot bind port 9876: .+ \(os error \d+\)\n$")


if __name__ == "__main__":
    harness.ensure_private_world()
    unittest.main(verbosity=2)
