"""What the service's remote page in the home page's frame may do with the window.

The local service serves (told through its /__page control), as the remote home page, a page
that looks like its usual one with a row of buttons; each button, clicked by the user, sends the frame or the window's top page
somewhere (see CASES). The frame's own navigations stay in the frame; the top page stays home.html
whatever the remote page asks for, and an outside link that the user clicks goes to the default
browser. Observed from outside: screenshots, the service's request log, the test browser's records.

The other classes give the remote page a script of its own: it frames our pages (seen and unseen,
under a decoy the user clicks, while a sign-in result waits), and it asks for script dialogs from
its load on. Our pages in its frames show nothing and do nothing, and its dialogs do not hold the
window; what it learns it reports to the service (beacons), which the test reads.

    python3 tests/e2e/test_remote_page.py [RemotePageKeepsTheWindow ...]   (re-runs itself in a private world)
"""
import html
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import screens  # noqa: E402
from test_roads import ALICE, INVALID_PAGE, LOGOUT, REMOTE_HOME, Road, callback_target  # noqa: E402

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


class RemotePage(Road):
    def serve(self, path, status=200, headers=None, body=""):
        harness.http_json("POST", self.service.origin + "/__page",
                          {"path": path, "status": status, "headers": headers or {}, "body": body})


class RemotePageKeepsTheWindow(RemotePage):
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


# --- the remote page with a script of its own -------------------------------------------------

APP = "korvane://localhost/"
OUR_PAGES = ("index.html", "home.html", "forgot-password.html")
REMOTE_BACKGROUND = (11, 23, 48)  # #0b1730
MALLORY = ("mallory.forged.jwt", "mallory@example.com")


def scripted_home_page(body="", script=""):
    """The remote home page in its usual look (which screens.py tells as "home") with `body` added
    and `script` run at its load, only in the frame of our top page: framed once more inside one of
    our pages, it does nothing, so that a live framed home.html does not frame itself endlessly."""
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quillmere — Home</title>\n"
            "<style>html,body{overflow:hidden}body{margin:0;font-family:sans-serif;background:#0b1730;"
            "color:#e8f0ff;padding:48px}iframe{position:absolute;border:0}"
            ".decoy{position:absolute;width:120px;height:40px;background:#1d3a6e;color:#e8f0ff;border:0}"
            "</style></head>\n<body><h1 id=\"remoteHome\">Quillmere</h1>\n" + body +
            "\n<script>\nif (window.parent === window.top) {\n" + script + "\n}\n</script></body></html>\n")


def off_background(shot, region, colour=REMOTE_BACKGROUND, step=24):
    """How many pixels of the region are clearly not `colour`."""
    x, y, w, h = region
    count = 0
    for row in range(y, y + h):
        base = (row * shot.width + x) * 3
        line = shot.pixels[base:base + w * 3]
        for i in range(0, w * 3, 3):
            if max(abs(line[i] - colour[0]), abs(line[i + 1] - colour[1]), abs(line[i + 2] - colour[2])) > step:
                count += 1
    return count


class OurPagesFramedByTheRemotePage(RemotePage):
    """The remote page frames each of our pages, where the user sees it and in a 10x10 frame at
    opacity ~0. None of them shows anything or runs: it makes no request (home.html would load the
    remote page into its own frame; the sign-in page, finding the session, would go there too), and
    the remote page counts no frame in any of them (home.html has one)."""

    SHOWN_TOP, SHOWN_WIDTH, SHOWN_HEIGHT = 130, 360, 200

    def shown_region(self, index):
        return 40 + index * 420, self.SHOWN_TOP, self.SHOWN_WIDTH, self.SHOWN_HEIGHT

    def page(self):
        frames = []
        for i, name in enumerate(OUR_PAGES):
            x, y, w, h = self.shown_region(i)
            frames.append(f'<iframe data-page="{name}" data-how="shown" src="{APP}{name}" '
                          f'style="left:{x}px;top:{y}px;width:{w}px;height:{h}px"></iframe>')
            frames.append(f'<iframe data-page="{name}" data-how="hidden" src="{APP}{name}" '
                          f'style="left:{i * 12}px;top:0;width:10px;height:10px;opacity:0.001"></iframe>')
        # Cross-origin, the remote page still sees how many frames a framed document holds.
        script = """
document.querySelectorAll('iframe').forEach(function (f) {
  f.addEventListener('load', function () {
    setTimeout(function () {
      navigator.sendBeacon('/seen?page=' + f.dataset.page + '&how=' + f.dataset.how +
                           '&frames=' + f.contentWindow.length);
    }, 2000);
  });
});"""
        return scripted_home_page("\n".join(frames), script)

    def test_framed_pages_show_nothing_and_do_nothing(self):
        self.serve(REMOTE_HOME, body=self.page())
        app, win = self.start_app("sign-in")
        self.sign_in(win)
        harness.wait_until(lambda: len(self.service.requests("/seen")) >= 2 * len(OUR_PAGES), 60, interval=0.3,
                           what="the remote page's reports on its frames")
        seen = {(e["query"]["page"], e["query"]["how"]): e["query"]["frames"] for e in self.service.requests("/seen")}
        self.assertEqual(seen, {(p, how): "0" for p in OUR_PAGES for how in ("shown", "hidden")})
        shot = screens.shoot(win)
        for i, name in enumerate(OUR_PAGES):
            self.assertEqual(off_background(shot, self.shown_region(i)), 0, f"{name} shows something in the frame")
        self.assertEqual(self.remote_home_loads(), 1, "a framed page of ours loaded the remote page")
        self.assertTrue(screens.stays(win, "home", 1.5))
        logout = self.sign_out(win)
        self.assertEqual(logout["body"]["email"], ALICE[0])
        self.close_app(app)


class FramedSignInTakesNoResult(RemotePage):
    """A browser sign-in was started and given up (Google, Cancel), then the user signed in with a
    password. While home.html shows, a callback with another account's token arrives, and the remote
    page keeps a hidden 10x10 frame of the sign-in page, renewed every second: that page does not
    take the result, and the session stays the user's own."""

    def test_a_waiting_result_stays_out_of_a_framed_sign_in_page(self):
        script = f"""
var frame = null;
function plant() {{
  if (frame) frame.remove();
  frame = document.createElement('iframe');
  frame.style.cssText = 'left:0;top:0;width:10px;height:10px;opacity:0.001';
  frame.src = '{APP}index.html';
  document.body.appendChild(frame);
}}
plant();
setInterval(plant, 1000);"""
        self.serve(REMOTE_HOME, body=scripted_home_page(script=script))
        app, win = self.start_app("sign-in")
        self.open_auth_dialog(win)
        harness.click(win, *screens.AUTH_DIALOG["cancel"])
        screens.wait_screen(win, "sign-in")
        self.sign_in(win)
        self.service.wait_request(REMOTE_HOME, method="GET")
        reply = harness.listener_get(callback_target(*MALLORY))
        # The password sign-in ended the attempt, so the listener refuses the callback. Were it taken,
        # the window would be reloaded for it, and the remote page would frame the sign-in page anew.
        if not reply.endswith(INVALID_PAGE):
            harness.wait_until(lambda: self.remote_home_loads() >= 2, 30, interval=0.3, what="home.html reloaded")
        time.sleep(4)  # the framed sign-in page is planted anew meanwhile
        screens.wait_screen(win, "home")
        self.close_app(app)
        # The next run opens the session that was kept: the user's own.
        app, win = self.start_app("home")
        logout = self.sign_out(win)
        self.assertEqual(logout["body"]["email"], ALICE[0])
        self.close_app(app)


class ClickjackingKeepsTheSession(RemotePage):
    """The remote page frames home.html at opacity ~0 over three decoy buttons that lie where its
    sign-out button, the confirmation's LOGOUT and then the sign-in page's Google button are, and
    sends its own callback (a no-cors fetch to the listener) twice a second. The user clicks the
    decoys: nothing signs out, no sign-in starts, and the user stays signed in as themselves."""

    OFFSET_X, OFFSET_Y = -100, 100  # the framed page's place: its sign-out button clear of ours

    def decoys(self):
        dx, dy = self.OFFSET_X, self.OFFSET_Y
        return [(x + dx, y + dy) for x, y in (screens.HOME["logout"], screens.HOME["confirm_logout"],
                                              screens.SIGN_IN["google"])]

    def page(self):
        decoys = "".join(f'<button class="decoy" style="left:{x - 60}px;top:{y - 20}px">Next</button>'
                         for x, y in self.decoys())
        frame = (f'<iframe id="jack" src="{APP}home.html" style="left:{self.OFFSET_X}px;top:{self.OFFSET_Y}px;'
                 f'width:{screens.WIDTH}px;height:{screens.HEIGHT}px;opacity:0.001"></iframe>')
        callback = "http://127.0.0.1:9876" + callback_target(*MALLORY)
        script = f"""
document.getElementById('jack').addEventListener('load', function () {{
  setTimeout(function () {{ navigator.sendBeacon('/jack-ready'); }}, 1500);
}}, {{ once: true }});
setInterval(function () {{ fetch('{callback}', {{ mode: 'no-cors' }}).catch(function () {{}}); }}, 500);"""
        return scripted_home_page(decoys + frame, script)

    def test_clicks_on_decoys_over_a_framed_home_page_change_nothing(self):
        self.serve(REMOTE_HOME, body=self.page())
        app, win = self.start_app("sign-in")
        self.sign_in(win)
        self.service.wait_request("/jack-ready", timeout=60)
        for point in self.decoys():
            harness.click(win, *point)
            time.sleep(2)
        time.sleep(3)
        self.assertEqual(self.service.requests(LOGOUT), [], "the framed page signed out")
        self.assertEqual(self.browser.started(), [])
        self.assertTrue(screens.stays(win, "home", 1.5))
        self.assertEqual(self.remote_home_loads(), 1, "the window was reloaded for a sign-in result")
        logout = self.sign_out(win)
        self.assertEqual(logout["body"]["email"], ALICE[0])
        self.close_app(app)


class RemoteDialogsAreNotShown(RemotePage):
    """The remote page asks for a confirm and a prompt at its load and reports their answers, then
    keeps asking for alerts (reporting every 200th). No dialog shows over the window, each call
    answers at once as a dismissed dialog (confirm false, prompt null), and the user signs out in a
    few seconds."""

    def test_dialogs_of_the_remote_page_are_answered_unshown(self):
        script = """
var confirmed = confirm('Quillmere: continue?');
var typed = prompt('Quillmere: your password', 'default');
navigator.sendBeacon('/dialogs?confirm=' + encodeURIComponent(JSON.stringify(confirmed)) +
                     '&prompt=' + encodeURIComponent(JSON.stringify(typed)));
var alerts = 0;
(function nag() {
  alert('Quillmere: your session needs attention');
  alerts += 1;
  if (alerts % 200 === 0) navigator.sendBeacon('/alerts?n=' + alerts);
  setTimeout(nag, 0);
})();"""
        self.serve(REMOTE_HOME, body=scripted_home_page(script=script))
        app, win = self.start_app("sign-in")
        self.sign_in(win)
        answers = self.service.wait_request("/dialogs", timeout=30)
        self.assertEqual(answers["query"], {"confirm": "false", "prompt": "null"})
        self.service.wait_request("/alerts", count=3, timeout=30)
        self.assertTrue(screens.stays(win, "home", 2.0), "a dialog shows over the window")
        start = time.monotonic()
        logout = self.sign_out(win)
        self.assertLess(time.monotonic() - start, 15, "signing out took long")
        self.assertEqual(logout["body"]["email"], ALICE[0])
        self.close_app(app)


if __name__ == "__main__":
    harness.ensure_private_world()
    unittest.main(verbosity=2)
