"""The window's web process ends under it (SIGKILL, the way a crash ends it): the window loads its
page again in a new web process, a browser sign-in completes across it, and a process that keeps
ending stops being restarted, with a message in the window and a button that tries again.

Each case is a road of test_roads.py (private home, the local service, the test default browser),
observed from outside: the program's WebKitWebProcess children, the service's request log, the
test browser's records, screenshots and what the window tells a screen reader.

    python3 tests/e2e/test_web_process.py [Class ...]     (re-runs itself in a private world)
"""
import os
import re
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import screens  # noqa: E402
from test_roads import REMOTE_HOME, Road, callback_target  # noqa: E402

# What the window says once it has stopped restarting the page's web process, and its button.
STOPPED_TEXT = "This page stopped working."
TRY_AGAIN = "Try again"


def restart_bounds():
    """(WEB_PROCESS_RELOADS, WEB_PROCESS_RESTART_WINDOW in seconds) as the shell declares them."""
    with open(os.path.join(harness.ROOT, "native", "shell", "include", "korvane", "shell", "web_process.h")) as f:
        text = f.read()
    reloads = re.search(r"WEB_PROCESS_RELOADS = (\d+);", text)
    window = re.search(r"WEB_PROCESS_RESTART_WINDOW\{(\d+)\};", text)
    return int(reloads.group(1)), int(window.group(1))


class WebProcessRoad(Road):
    def web_process(self, app, other_than=(), timeout=60):
        """The program's one live web process, once it is not one of other_than."""
        def probe():
            pids = harness.web_processes(app.proc.pid)
            return pids[0] if len(pids) == 1 and pids[0] not in other_than else None
        return harness.wait_until(probe, timeout, what="a new web process" if other_than else "the web process")

    def kill_web_process(self, app):
        """Kills the web process and waits until it has died (a signal is delivered when the
        process next runs, which on a busy machine is not at once); its pid."""
        pid = self.web_process(app)
        os.kill(pid, signal.SIGKILL)
        harness.wait_until(lambda: pid not in harness.web_processes(app.proc.pid), 30, interval=0.02,
                           what="the killed web process gone")
        return pid

    def wait_under_way(self, pid):
        """Waits until a new web process has told the engine its pid, through a socket whose
        descriptor is its last command-line argument and which it closes then. Killed before that,
        it takes the program down with it: the engine's launcher aborts on the short read
        ("readPIDFromPeer: Unexpected short read from PID socket"; a fix is proposed upstream in
        WebPlatformForEmbedded/WPEWebKit pull request 1711). This wait can go once it is in."""
        def told():
            try:
                with open(f"/proc/{pid}/cmdline") as f:
                    socket_fd = f.read().rstrip("\0").split("\0")[-1]
                return socket_fd not in os.listdir(f"/proc/{pid}/fd")
            except OSError:
                return False
        harness.wait_until(told, 30, interval=0.02, what="the new web process under way")

    def dirty(self, win, field):
        """Focuses a text field: a look that a fresh load of the page does not have. The shot."""
        screens.focus_field(win, field)
        return screens.shoot(win)

    def wait_fresh(self, win, dirty, field, screen):
        """Waits until the window shows `screen` again with the field no longer focused."""
        x, y = field
        region = (max(0, x - 170), max(0, y - 22), 340, 44)
        harness.wait_until(lambda: (lambda shot: shot.matches(screen) and screens.changed(dirty, shot, region))(
            screens.shoot(win)), 60, interval=0.2, what=f"{screen} loaded afresh")


class WebProcessKilled(WebProcessRoad):
    def test_killed_web_process_comes_back_with_its_page(self):
        app, win = self.start_app("sign-in")
        # The sign-in page on its create-account panel: a fresh load shows the sign-in panel.
        harness.click(win, *screens.SIGN_IN["to_create"])
        screens.wait_screen(win, "create-account")
        old = self.kill_web_process(app)
        self.web_process(app, other_than={old})
        screens.wait_screen(win, "sign-in")

        # Home: the page loads again (its frame asks the service for the remote page once more)
        # and it is live (sign-out answers, with the session kept before the kill).
        token = self.sign_in(win)["reply"]["token"]
        self.service.wait_request(REMOTE_HOME, method="GET")
        old = self.kill_web_process(app)
        self.web_process(app, other_than={old})
        self.service.wait_request(REMOTE_HOME, method="GET", count=2)
        screens.wait_screen(win, "home")
        self.assertEqual(self.sign_out(win)["body"]["token"], token)
        self.close_app(app)
        self.assertEqual(app.stderr, "")


class WebProcessKilledDuringBrowserSignIn(WebProcessRoad):
    def test_browser_sign_in_completes_across_a_killed_web_process(self):
        app, win = self.start_app("sign-in")
        hold = os.path.join(self.browser.dir, "hold")
        # The callback arrives while the window is still coming back, or once it is back.
        for visit, callback_at_once in enumerate((True, False), start=1):
            with self.subTest(callback_at_once=callback_at_once):
                self.open_auth_dialog(win)
                open(hold, "w").close()  # the browser waits at the provider's page until this goes
                harness.click(win, *screens.AUTH_DIALOG["continue"])
                harness.wait_until(lambda: len(self.browser.started()) >= visit, 60, interval=0.2,
                                   what="the test browser")
                harness.wait_until(lambda: len(self.service.requests("/desktop-auth.html", method="GET")) >= visit,
                                   60, interval=0.2, what="the browser at the service's sign-in page")
                old = self.kill_web_process(app)
                if not callback_at_once:
                    self.web_process(app, other_than={old})
                    screens.wait_screen(win, "sign-in")  # reloaded: the dialog has gone
                os.remove(hold)

                done = self.browser.wait_visit(visit, timeout=90)
                self.assertIn("Authentication Complete", done["text"] or "", done)
                self.web_process(app, other_than={old})
                screens.wait_screen(win, "home")
                issued = self.service.requests("/desktop-auth/continue", method="GET")[-1]
                self.assertTrue(screens.stays(win, "home", 2.0))
                logout = self.sign_out(win, count=visit)
                self.assertEqual(logout["body"], {"email": issued["email"], "token": issued["jwt"]})
        self.close_app(app)


class WebProcessCrashLoop(WebProcessRoad):
    def stopped_message(self, win, a11y, app):
        """While the window shows the message and its "Try again" button (as a screen reader reads
        them: role and exact text), the places of both in the window's client area (x, y, w, h);
        else None."""
        shown = {(w["role"], w["name"]): w["extents"] for w in a11y.widgets(app.proc.pid) if w["showing"]}
        message, button = shown.get(("label", STOPPED_TEXT)), shown.get(("push button", TRY_AGAIN))
        if not (message and button):
            return None
        ox, oy, _, _ = harness.geometry(win)
        return tuple((x - ox, y - oy, w, h) for x, y, w, h in (message, button))

    def test_ends_in_a_row_reload_then_start_page_then_stop_until_tried_again(self):
        reloads, window_s = restart_bounds()
        a11y = harness.AccessibilityBus().start()
        self.addCleanup(a11y.stop)
        app, win = self.start_app("sign-in", env=a11y.env)
        self.assertIsNone(self.stopped_message(win, a11y, app))
        harness.click(win, *screens.SIGN_IN["forgot"])
        screens.wait_screen(win, "reset-email")
        field = screens.RESET["email"]
        dirty = self.dirty(win, field)
        # The ends come one after another, each new web process killed once it is under way, as a
        # page that takes its process down at every load does.
        first = time.monotonic()
        for i in range(reloads):
            old = self.kill_web_process(app)
            pid = self.web_process(app, other_than={old})
            if i < reloads - 1:
                self.wait_under_way(pid)
        self.wait_fresh(win, dirty, field, "reset-email")  # the page that was shown, loaded afresh

        # One end more: the start page, not the page shown.
        old = self.kill_web_process(app)
        self.web_process(app, other_than={old})
        harness.wait_until(lambda: screens.shoot(win).matches("sign-in"), 60, interval=0.2,
                           what="the start page")
        # A browser sign-in under way (its attempt started by the page), to complete while the page
        # has stopped.
        self.open_auth_dialog(win)
        before = screens.shoot(win)

        # And one more: no new web process; the program and its window stay, and say what happened.
        self.kill_web_process(app)
        self.assertLess(time.monotonic() - first, window_s, "the ends were not close enough together")
        end = time.monotonic() + 5.0
        while time.monotonic() < end:
            self.assertEqual(harness.web_processes(app.proc.pid), [], "the web process was restarted")
            time.sleep(0.2)
        self.assertEqual(app.windows(), [win])
        message, (x, y, w, h) = harness.wait_until(lambda: self.stopped_message(win, a11y, app), 30,
                                                   interval=0.5, what="the message that the page stopped")
        # On the screen too: the dead page's last picture has gone from under the message.
        shot = screens.shoot(win)
        self.assertIsNone(shot.screen())
        self.assertTrue(screens.changed(before, shot, message, min_pixels=message[2] * message[3] // 2))

        # The callback is taken while no page runs (the window cannot reload a page it does not have)
        # and kept for the page that "Try again" loads: the start page, which completes the sign-in.
        jwt, email = "crash.loop.token", "carol@example.com"
        reply = harness.listener_get(callback_target(jwt, email))
        self.assertIn("Authentication Complete", reply)
        harness.click(win, x + w // 2, y + h // 2)
        pid = self.web_process(app)
        screens.wait_screen(win, "home")
        self.service.wait_request(REMOTE_HOME, method="GET")
        self.assertIsNone(self.stopped_message(win, a11y, app), "the message stays over the page")

        # The ends are counted afresh: one more reloads the page, where the old count (all within
        # the window on a machine that is not starved) would have left it stopped.
        self.kill_web_process(app)
        self.web_process(app, other_than={pid})
        self.service.wait_request(REMOTE_HOME, method="GET", count=2)
        logout = self.sign_out(win)
        self.assertEqual(logout["body"], {"email": email, "token": jwt})
        self.close_app(app)


if __name__ == "__main__":
    harness.ensure_private_world()
    unittest.main(verbosity=2)
