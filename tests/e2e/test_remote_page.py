"""What the service's remote page in the home page's frame may do with the window.

The local service serves (told through its /__page control), as the remote home page, a page
that looks like its usual one with a row of buttons; each button, clicked by the user, sends the frame or the window's top page
somewhere (see CASES). The frame's own navigations stay in the frame; the top page stays home.html
whatever the remote page asks for, and an outside link that the user clicks goes to the default
browser. Observed from outside: screenshots, the service's request log, the test browser's records.

    python3 tests/e2e/test_remote_page.py [RemotePageKeepsTheWindow]   (re-runs itself in a private world)
"""
import html
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import screens  # noqa: E402
from test_roads import REMOTE_HOME, Road  # noqa: E402

# A foreign redirect back into the application, and one that keeps to the service.
INTO_APP = "/hop-into-app"
WITHIN_SERVICE = "/hop-within-service"

# name; what the button does (a script of the remote page, or "link:" and an outside link that
# targets the top); the path the service is asked for before the test judges (the frame's own
# navigations stay in the frame), or None; whether the frame then shows the remote page anew (True),
# or the window must stay exactly as it was (False), or either (None); the address the default
# browser is handed, or None.
CASES = [
    ("frame-own-page", "location = '/home-desktop.html?page=2'", REMOTE_HOME, True, None),
    ("frame-redirect", f"location = '{WITHIN_SERVICE}'", REMOTE_HOME, True, None),
    # The frame keeps the remote page: none of our pages comes into it through a redirect.
    ("frame-redirect-into-app", f"location = '{INTO_APP}'", INTO_APP, False, None),
    ("top-about-blank", "top.location = 'about:blank'", None, False, None),
    ("top-about-srcdoc", "top.location = 'about:srcdoc'", None, False, None),
    ("top-data", "top.location = 'data:text/html,<h1>replaced</h1>'", None, False, None),
    ("top-blob", "top.location = URL.createObjectURL(new Blob(['<h1>replaced</h1>'], {type: 'text/html'}))",
     None, False, None),
    ("top-javascript", "top.location = 'javascript:document.body.innerHTML=\"replaced\"'", None, False, None),
    # The user's click asked for an outside address: the browser gets it (and follows the redirect).
    ("top-redirect-into-app", f"top.location = '{INTO_APP}'", None, False, INTO_APP),
    ("top-outside-link", "link:/outside.html?via=remote-page", None, False, "/outside.html?via=remote-page"),
    # A frame asked for one of our pages just before: the top still returns to home.html at once
    # (shown from the page cache, or loaded again).
    ("top-about-blank-after-app-frame",
     "const f = document.createElement('iframe'); f.style.cssText = 'position:absolute;left:-9999px'; "
     "f.src = 'korvane://localhost/index.html'; document.body.appendChild(f); top.location = 'about:blank'",
     None, None, None),
]

BUTTON_TOP, BUTTON_STEP, BUTTON_HEIGHT, BUTTON_X = 140, 45, 38, 200


def button_centre(index):
    return BUTTON_X, BUTTON_TOP + index * BUTTON_STEP + BUTTON_HEIGHT // 2


def hostile_home_page():
    """The fake service's remote home page (its look, which screens.py tells as "home"), with one
    button per case on its left; a click first tells the service which case ran."""
    buttons = []
    for i, (name, action, *_rest) in enumerate(CASES):
        style = f"top:{BUTTON_TOP + i * BUTTON_STEP}px"
        beacon = f"navigator.sendBeacon('/clicked?case={name}')"
        if action.startswith("link:"):
            buttons.append(f'<a class="case" style="{style}" href="{html.escape(action[5:])}" target="_top" '
                           f'onclick="{html.escape(beacon)}">{name}</a>')
        else:
            script = html.escape(f"{beacon}; {action}")
            buttons.append(f'<button class="case" style="{style}" onclick="{script}">{name}</button>')
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quillmere — Home</title>\n"
            "<style>body{margin:0;font-family:sans-serif;background:#0b1730;color:#e8f0ff;padding:48px}\n"
            f".case{{position:absolute;left:48px;width:300px;height:{BUTTON_HEIGHT}px;display:block;box-sizing:border-box;"
            f"background:#13284f;color:#e8f0ff;border:0;font:14px sans-serif;line-height:{BUTTON_HEIGHT}px;"
            "text-align:center;text-decoration:none}</style></head>\n"
            "<body><h1 id=\"remoteHome\">Quillmere</h1>\n" + "\n".join(buttons) + "\n</body></html>\n")


class RemotePageKeepsTheWindow(Road):
    def serve(self, path, status=200, headers=None, body=""):
        harness.http_json("POST", self.service.origin + "/__page",
                          {"path": path, "status": status, "headers": headers or {}, "body": body})

    def assert_home_works(self, win, what):
        """home.html with its scripts: the window shows the remote page, and the sign-out button
        opens the confirmation (CANCEL closes it again)."""
        screens.wait_screen(win, "home", timeout=30)
        self.assertTrue(screens.stays(win, "home", 1.5), f"{what}: the home page does not stay")
        harness.click(win, *screens.HOME["logout"])
        screens.wait_screen(win, "home-confirm", timeout=30)
        harness.click(win, *screens.HOME["cancel"])
        screens.wait_screen(win, "home", timeout=30)

    def run_case(self, win, index):
        name, _action, asked_for, shown_anew, handed_out = CASES[index]
        loads = self.remote_home_loads()
        handed = len(self.browser.started())
        clicks = len(self.service.requests("/clicked"))
        asked = len(self.service.requests(asked_for, "GET")) if asked_for else 0
        harness.click(win, *button_centre(index))
        beacon = self.service.wait_request("/clicked", count=clicks + 1)
        self.assertEqual(beacon["query"], {"case": name}, "the click landed on another button")
        if asked_for:
            self.service.wait_request(asked_for, method="GET", count=asked + 1)
        if handed_out:
            started = harness.wait_until(lambda: self.browser.started()[handed:], 60, interval=0.2,
                                         what="the default browser")
            self.assertEqual([v["url"] for v in started], [self.service.origin + handed_out])
        self.assert_home_works(win, name)
        if shown_anew:
            self.assertGreater(self.remote_home_loads(), loads, f"{name}: the frame did not navigate")
        elif shown_anew is False:
            self.assertEqual(self.remote_home_loads(), loads,
                             f"{name}: the remote page was loaded again, the window not left as it was")
        if not handed_out:
            self.assertEqual(self.browser.started()[handed:], [], f"{name}: something went to the browser")

    def test_remote_page_cannot_take_the_window(self):
        self.serve(REMOTE_HOME, body=hostile_home_page())
        self.serve(INTO_APP, 302, {"Location": "korvane://localhost/index.html"})
        self.serve(WITHIN_SERVICE, 302, {"Location": "/home-desktop.html?page=3"})
        self.serve("/outside.html", body="<!DOCTYPE html><title>outside</title><p>An outside page.</p>")
        app, win = self.start_app("sign-in")
        self.sign_in(win)
        self.service.wait_request(REMOTE_HOME, method="GET")

        for index, case in enumerate(CASES):
            lost = False
            with self.subTest(case=case[0]):
                try:
                    self.run_case(win, index)
                except BaseException:
                    lost = True
                    raise
            if lost:
                # The next case starts from a window on home.html again: a new run, signed in.
                self.keep_evidence()
                self.close_app(app)
                app, win = self.start_app("home")

        # The session and the script bridge are intact: signing out reaches the service with the session.
        self.sign_out(win)
        self.close_app(app)


if __name__ == "__main__":
    harness.ensure_private_world()
    unittest.main(verbosity=2)
