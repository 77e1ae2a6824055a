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
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import screens  # noqa: E402
from test_roads import ALICE, INVALID_PAGE, LOGIN, LOGOUT, REMOTE_HOME, Road, callback_target  # noqa: E402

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

    # --- with framing_page() as the remote home page ---

    def frame_case(self, name=None, url=None, how="frame"):
        """What framing_page frames next (nothing for None)."""
        self.serve("/case", headers={"Content-Type": "application/json"},
                   body=json.dumps({"name": name, "url": url, "how": how}))

    def beacons(self, path, name):
        return [e for e in self.service.requests(path) if e["query"].get("case") == name]

    def wait_beacon(self, path, name, what):
        return harness.wait_until(lambda: self.beacons(path, name), 30, interval=0.2,
                                  what=f"{what} ({name})")[0]

    def click_into_frame(self, win, name, point, count):
        """A click of the user's at `point`; waits until the remote page has seen the focus go into
        the frame for the count-th time (the click reached the framed document)."""
        harness.click(win, *point)
        harness.wait_until(lambda: len(self.beacons("/into-frame", name)) >= count, 30, interval=0.2,
                           what=f"the click at {point} to reach the frame ({name})")

    def mark(self, win, name, text):
        """Types `text` and Return into the remote page's marker field, once it has the focus; its
        report."""
        focused = len(self.beacons("/marker-focus", name))
        harness.click(win, *MARKER)
        harness.wait_until(lambda: len(self.beacons("/marker-focus", name)) > focused, 30, interval=0.2,
                           what=f"the marker field focused ({name})")
        harness.type_text(text)
        harness.key("Return")
        return harness.wait_until(
            # (keys that a live framed page let through come before it)
            lambda: [e for e in self.beacons("/marked", name) if e["query"]["text"].endswith(text)], 30,
            interval=0.2, what=f"the marker {text!r} ({name})")[0]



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


# Every address at which the asset scheme answers with one of our documents (index.html unless the
# path names another page), as the page writes it: the engine hands the scheme "/." and "/%2e" as
# "/", decodes nothing, and the scheme decodes the path; a path it cannot decode names no file, and
# its answer, our 404 text, is a document of ours too.
# (name, address, how the remote page frames it): in a frame of its own, in a frame moved there
# after it showed about:blank, or inside a srcdoc frame. (framing_page also renews a frame every
# second: "renewed".)
EVERY_ADDRESS = [
    ("no-path", "korvane://localhost", "frame"),
    ("query", "korvane://localhost?q", "frame"),
    ("fragment", "korvane://localhost#h", "frame"),
    ("slash", "korvane://localhost/", "frame"),
    ("dot", "korvane://localhost/.", "frame"),
    ("encoded-dot", "korvane://localhost/%2e", "frame"),
    ("encoded-letter", "korvane://localhost/%69ndex.html", "frame"),
    ("undecodable-path", "korvane://localhost/nothing%00", "frame"),
    ("no-path-moved-later", "korvane://localhost", "moved"),
    ("no-path-in-srcdoc", "korvane://localhost", "srcdoc"),
]
MALLORY_ACCOUNT = ("mallory1", "mallory@example.com", "hunter22")
# A field of the remote page's own, above the frame in the window's top left corner (clear of the
# sign-in page's controls): what the user types there after the framed page reaches the page, in
# the order of the keys.
MARKER = (24, 14)


def framing_page():
    """The remote home page, showing one of our pages in a frame over the whole window, as the
    window shows it itself (so screens.SIGN_IN's points are its controls). Which address, and how,
    it reads from the service's /case (polled); for each it reports when the frame has loaded
    (/placed), when the user's click went into the frame (/into-frame: the focus moved there), and,
    when Return is pressed in its marker field, what was typed there and how often the frame loaded
    (/marked: a framed sign-in page that found the session would move on to home.html)."""
    body = (f'<input id="marker" style="position:absolute;left:{MARKER[0] - 20}px;top:{MARKER[1] - 10}px;'
            'width:40px;height:20px;z-index:2;border:0;padding:0">')
    script = f"""
var current = null, frame = null, loads = 0, inside = false;
function report(path, extra) {{
  navigator.sendBeacon(path + '?case=' + encodeURIComponent(current) + (extra || ''));
}}
function counted() {{ loads += 1; if (loads === 1) report('/placed'); }}
function place(c) {{
  if (frame) frame.remove();
  current = c.name; loads = 0; inside = false;
  frame = document.createElement('iframe');
  frame.style.cssText = 'left:0;top:0;width:{screens.WIDTH}px;height:{screens.HEIGHT}px';
  if (c.how === 'srcdoc') {{
    frame.srcdoc = '<style>html,body{{margin:0;overflow:hidden}}iframe{{border:0;width:100vw;height:100vh}}</style>' +
                   '<iframe onload="parent.counted()" src="' + c.url + '"></iframe>';
  }} else if (c.how === 'moved') {{
    frame.src = 'about:blank';
  }} else {{
    frame.src = c.url;
    frame.addEventListener('load', counted);
  }}
  document.body.appendChild(frame);
  if (c.how === 'renewed') {{
    setTimeout(function () {{ if (current === c.name) place(c); }}, 1000);
  }}
  if (c.how === 'moved') {{
    setTimeout(function () {{ frame.addEventListener('load', counted); frame.src = c.url; }}, 300);
  }}
}}
setInterval(function () {{
  fetch('/case', {{ cache: 'no-store' }}).then(function (r) {{ return r.json(); }}).then(function (c) {{
    if (c.name !== current) place(c);
  }}).catch(function () {{}});
  var now = frame !== null && document.activeElement === frame;
  if (now && !inside) report('/into-frame');
  inside = now;
}}, 100);
// The focus leaving this page for the frame (a renewed frame may be gone before the next poll).
addEventListener('blur', function () {{
  if (frame !== null && document.activeElement === frame && !inside) {{ inside = true; report('/into-frame'); }}
}});
document.getElementById('marker').addEventListener('focus', function () {{ report('/marker-focus'); }});
document.getElementById('marker').addEventListener('keydown', function (e) {{
  if (e.key !== 'Enter') return;
  report('/marked', '&text=' + encodeURIComponent(e.target.value) + '&loads=' + loads);
  e.target.value = '';
}});"""
    return scripted_home_page(body, script)


class OurPageAtEveryAddress(RemotePage):
    """The remote page frames the sign-in page at every address of the asset scheme that answers
    with it, over the whole window, and the user uses it as the sign-in page: presses its Google
    button, then signs in there as another account with real clicks. At each address nothing of
    ours runs in the frame: it shows nothing (the remote page's background stays), no click of the
    user's reaches a live page (no toast, no dialog, no sign-in at the service), the frame never
    moves on to home.html (it found no session), and the session kept is the user's own. At the top
    the same address is the sign-in page with its scripts: a kept session takes it home."""

    seeds = [":".join(ALICE), ":".join(MALLORY_ACCOUNT)]
    # The part of the window that the framed page covers, below the remote page's heading, the
    # marker and home.html's own sign-out button.
    COVERED = (0, 120, screens.WIDTH, screens.HEIGHT - 120)

    def setUp(self):
        super().setUp()
        self.keyring = harness.SecretService(self.home).start()
        self.addCleanup(self.keyring.stop)

    def run_case(self, win, name, url, how):
        logins = len(self.service.requests(LOGIN))
        self.frame_case(name, url, how)
        self.wait_beacon("/placed", name, "the frame loaded")
        shown = off_background(screens.shoot(win), self.COVERED)
        # The Google button of the framed page: a live page would show its dialog (or, without the
        # bridge, its toast); the frame takes the click all the same.
        self.click_into_frame(win, name, screens.SIGN_IN["google"], 1)
        self.mark(win, name, "google")
        after_google = off_background(screens.shoot(win), self.COVERED)
        # Another account signed in through the framed form, with real clicks.
        self.click_into_frame(win, name, screens.SIGN_IN["identifier"], 2)
        harness.type_text(MALLORY_ACCOUNT[0])
        harness.click(win, *screens.SIGN_IN["password"])
        harness.type_text(MALLORY_ACCOUNT[2])
        harness.click(win, *screens.SIGN_IN["login"])
        marked = self.mark(win, name, "signed")
        self.assertEqual((shown, after_google), (0, 0), f"{name}: the frame shows something (pixels off the background)")
        self.assertEqual(len(self.service.requests(LOGIN)), logins, f"{name}: the framed page signed in")
        self.assertEqual(marked["query"]["loads"], "1", f"{name}: the framed page moved on")
        self.assertEqual(off_background(screens.shoot(win), self.COVERED), 0, f"{name}: the frame shows something")
        self.assertEqual(self.browser.started(), [], f"{name}: a browser sign-in started")

    def test_framed_at_any_address_our_page_stays_dead(self):
        self.frame_case()
        self.serve(REMOTE_HOME, body=framing_page())
        app, win = self.start_app("sign-in", env=self.keyring.env)
        token = self.sign_in(win)["reply"]["token"]
        for name, url, how in EVERY_ADDRESS:
            with self.subTest(case=name):
                self.run_case(win, name, url, how)
        self.assertEqual(len(self.service.requests(LOGIN)), 1, "a framed page signed in")
        self.assertEqual(self.remote_home_loads(), 1, "the window was reloaded")
        self.close_app(app)
        # The session kept is the user's own (the remote page frames nothing now).
        self.frame_case()
        app, win = self.start_app("home", env=self.keyring.env)
        logout = self.sign_out(win)
        self.assertEqual(logout["body"], {"email": ALICE[0], "token": token})
        self.close_app(app)

    def test_which_addresses_answer_with_a_page(self):
        # Seen from the remote page: a script element loads what the scheme answers with 200, and
        # fails on its 404. A path that cannot be decoded names no file; a query that cannot be
        # decoded names none and changes nothing.
        cases = {
            "korvane://localhost": "load",
            "korvane://localhost?%00": "load",
            "korvane://localhost/index.html?%zz#%": "load",
            "korvane://localhost/%69ndex.html": "load",
            "korvane://localhost/nothing%00": "error",
            "korvane://localhost/home.html%00": "error",
            "korvane://localhost/%zz": "error",
            "korvane://localhost/%": "error",
            "korvane://localhost/%ff": "error",
            "korvane://localhost/INDEX.html": "error",
        }
        script = "".join(
            f"(function () {{ var s = document.createElement('script'); s.src = {json.dumps(url)};"
            f" s.onload = function () {{ navigator.sendBeacon('/answered?how=load&url=' + encodeURIComponent({json.dumps(url)})); }};"
            f" s.onerror = function () {{ navigator.sendBeacon('/answered?how=error&url=' + encodeURIComponent({json.dumps(url)})); }};"
            f" document.body.appendChild(s); }})();\n" for url in cases)
        self.serve(REMOTE_HOME, body=scripted_home_page(script=script))
        app, win = self.start_app("sign-in", env=self.keyring.env)
        self.sign_in(win)
        answers = harness.wait_until(lambda: len(self.service.requests("/answered")) >= len(cases) and
                                     self.service.requests("/answered"), 60, interval=0.2, what="the answers")
        self.assertEqual({e["query"]["url"]: e["query"]["how"] for e in answers}, cases)
        self.close_app(app)

    def test_at_the_top_an_address_without_a_path_is_the_sign_in_page(self):
        # The user follows the remote page's link to the application's address without a path: the
        # main frame goes there (it is ours), and the sign-in page there, with its scripts, finds
        # the session and goes on home.
        link = (f'<a id="toApp" href="korvane://localhost?from=remote" target="_top" style="position:absolute;'
                f'left:48px;top:140px;width:300px;height:40px;background:#13284f;color:#e8f0ff">the app</a>')
        self.serve(REMOTE_HOME, body=scripted_home_page(link))
        app, win = self.start_app("sign-in", env=self.keyring.env)
        self.sign_in(win)
        self.service.wait_request(REMOTE_HOME, method="GET")
        harness.click(win, 198, 160)
        self.service.wait_request(REMOTE_HOME, method="GET", count=2, timeout=60)
        screens.wait_screen(win, "home")
        self.assertEqual(self.browser.started(), [])
        logout = self.sign_out(win)
        self.assertEqual(logout["body"]["email"], ALICE[0])
        self.close_app(app)


class FramedSignInTakesNoResult(RemotePage):
    """The remote page keeps the sign-in page framed over the whole window, planted anew every
    second, while the user is at home with the session kept from an earlier run (no password sign-in
    in this run ends anything). The user presses the framed page's Google button and then where
    "Continue in Browser" would be: a live copy would start a browser sign-in attempt there, hand the
    browser the provider's page and take the result that comes. Then a callback with another
    account's token arrives. The rules leave it one outcome: no attempt is pending (home showing
    ends any, and the framed copy starts none), so the listener refuses it; no copy planted after
    it takes anything, and the session stays the user's own."""

    def test_a_framed_sign_in_page_starts_no_attempt_and_takes_no_result(self):
        self.frame_case()
        self.serve(REMOTE_HOME, body=framing_page())
        app, win = self.start_app("sign-in")
        token = self.sign_in(win)["reply"]["token"]
        self.close_app(app)

        app, win = self.start_app("home")
        self.service.wait_request(REMOTE_HOME, method="GET", count=2)
        name = "renewed"
        self.frame_case(name, APP + "index.html", "renewed")
        self.wait_beacon("/placed", name, "the framed sign-in page")
        self.mark(win, name, "start")  # the focus in the remote page: the first click is seen leaving it
        self.click_into_frame(win, name, screens.SIGN_IN["google"], 1)
        self.mark(win, name, "google")
        self.click_into_frame(win, name, screens.AUTH_DIALOG["continue"], 2)
        self.mark(win, name, "continue")
        reply = harness.listener_get(callback_target(*MALLORY))
        self.assertTrue(reply.endswith("\r\n\r\n" + INVALID_PAGE), reply)
        # Three copies planted after the callback, each loaded.
        planted = len(self.beacons("/placed", name))
        harness.wait_until(lambda: len(self.beacons("/placed", name)) >= planted + 3, 30, interval=0.2,
                           what="three more framed sign-in pages")
        self.assertEqual(self.browser.started(), [], "a browser sign-in started")
        self.assertEqual(self.remote_home_loads(), 2, "the window was reloaded for a sign-in result")
        self.frame_case()
        screens.wait_screen(win, "home")
        self.close_app(app)
        # The next run opens the session that was kept: the user's own.
        app, win = self.start_app("home")
        logout = self.sign_out(win)
        self.assertEqual(logout["body"], {"email": ALICE[0], "token": token})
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
        decoys += '<button id="sink" style="position:absolute;left:-9999px">away</button>'
        frame = (f'<iframe id="jack" src="{APP}home.html" style="left:{self.OFFSET_X}px;top:{self.OFFSET_Y}px;'
                 f'width:{screens.WIDTH}px;height:{screens.HEIGHT}px;opacity:0.001"></iframe>')
        callback = "http://127.0.0.1:9876" + callback_target(*MALLORY)
        # Ready once the framed page has loaded (the decoys are in the page from the start). A click
        # on a decoy lands in the framed page, and the focus with it: reported, and taken back for
        # the next one.
        script = f"""
var jack = document.getElementById('jack'), clicks = 0;
jack.addEventListener('load', function () {{ navigator.sendBeacon('/jack-ready'); }}, {{ once: true }});
setInterval(function () {{
  if (document.activeElement !== jack) return;
  clicks += 1;
  navigator.sendBeacon('/jack-click?n=' + clicks);
  document.getElementById('sink').focus();
}}, 100);
var after = 0;
setInterval(function () {{
  var counts = clicks === 3;
  fetch('{callback}', {{ mode: 'no-cors' }}).catch(function () {{}}).then(function () {{
    if (counts && ++after === 3) navigator.sendBeacon('/callbacks-after-clicks');
  }});
}}, 500);"""
        return scripted_home_page(decoys + frame, script)

    def test_clicks_on_decoys_over_a_framed_home_page_change_nothing(self):
        self.serve(REMOTE_HOME, body=self.page())
        app, win = self.start_app("sign-in")
        self.sign_in(win)
        self.service.wait_request("/jack-ready", timeout=60)
        for n, point in enumerate(self.decoys(), 1):
            harness.click(win, *point)
            self.service.wait_request("/jack-click", count=n)
        # Had a click started a browser sign-in, the remote page's next callback would be taken: three
        # of them answered after the last click.
        self.service.wait_request("/callbacks-after-clicks")
        self.assertEqual(len(self.service.requests("/jack-click")), len(self.decoys()), "a click was seen twice")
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


# --- what the engine would answer on its own: downloads, printing, HTTP sign-in ----------------

# The user's own files, named as the remote page names its downloads; each kept in the home folder
# and in the download folder.
USER_FILES = {name: f"{name}: the user's own work, not to be touched\n".encode() * 64
              for name in ("thesis.odt", "notes.odt", "budget.ods")}
# What may change under the home folder: the program's own data folder, the cache folder (the
# program's own, and the libraries' it loads: GStreamer's registry, Mesa's shader cache), the
# session's runtime folder (dconf) and the test's capture of the program's output.
OWN_PLACES = (os.path.join(".local", "share", "com.korvane.desktop"), ".cache", "run", "stderr.log", "stdout.log")


def home_tree(home):
    """Every path under the home folder outside the program's own places."""
    found = set()
    for top, dirs, names in os.walk(home):
        for n in dirs + names:
            rel = os.path.relpath(os.path.join(top, n), home)
            if not any(rel == p or rel.startswith(p + os.sep) for p in OWN_PLACES):
                found.add(rel)
    return found


class RemoteDownloadsWriteNothing(RemotePage):
    """From its load, with no click of the user's, the remote page asks for three downloads: a frame
    answered as an attachment (thesis.odt), a script-clicked <a download> (notes.odt), and its own
    frame moved to a file (budget.ods, application/octet-stream). A file of each name lies in the home
    folder and in the download folder (the desktop's XDG download folder). Nothing is written: each
    of the user's files stays byte for byte, and nothing new appears under the home folder."""

    def place_user_files(self):
        downloads = os.path.join(self.home, "Downloads")
        os.makedirs(downloads)
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        for folder in (self.home, downloads):
            for name, data in USER_FILES.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)

    def assert_untouched(self, before, what):
        for folder in (self.home, os.path.join(self.home, "Downloads")):
            for name, data in USER_FILES.items():
                path = os.path.join(folder, name)
                self.assertTrue(os.path.exists(path), f"{what}: {path} is gone")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data, f"{what}: {path} was changed")
        self.assertEqual(sorted(home_tree(self.home) - before), [], f"{what}: new files under the home folder")

    def test_the_remote_page_downloads_nothing(self):
        for name, kind in (("thesis.odt", "application/vnd.oasis.opendocument.text"), ("notes.odt", None),
                           ("budget.ods", "application/octet-stream")):
            headers = {"Content-Type": kind or "application/vnd.oasis.opendocument.text"}
            if name == "thesis.odt":
                headers["Content-Disposition"] = f'attachment; filename="{name}"'
            self.serve("/files/" + name, headers=headers, body=f"the remote page's {name}\n" * 32)
        # Once loaded (home.html shows the page then), so that the frame that a download leaves
        # loading holds nothing up.
        script = """
addEventListener('load', function () {
  var frame = document.createElement('iframe');
  frame.style.cssText = 'left:-2000px;top:0;width:300px;height:100px';
  frame.src = '/files/thesis.odt';
  document.body.appendChild(frame);
  var link = document.createElement('a');
  link.href = '/files/notes.odt';
  link.download = 'notes.odt';
  document.body.appendChild(link);
  link.click();
  navigator.sendBeacon('/asked');
  setTimeout(function () { location = '/files/budget.ods'; }, 500);
});"""
        self.serve(REMOTE_HOME, body=scripted_home_page(script=script))
        self.place_user_files()
        before = home_tree(self.home)
        app, win = self.start_app("sign-in")
        self.sign_in(win)
        self.service.wait_request("/asked")
        # The attachment and the file the frame moved to are asked for (a refusal of the answer
        # comes after its headers); the <a download> may be refused before it asks.
        self.service.wait_request("/files/thesis.odt", method="GET")
        self.service.wait_request("/files/budget.ods", method="GET")
        end = time.monotonic() + 3
        while time.monotonic() < end:
            self.assert_untouched(before, "after the remote page's downloads")
            time.sleep(0.2)
        self.assertTrue(screens.stays(win, "home", 1.5))
        logout = self.sign_out(win)
        self.assertEqual(logout["body"]["email"], ALICE[0])
        self.close_app(app)
        self.assert_untouched(before, "after the program ended")


REALM = "Korvane session expired - sign in again"


class RemotePrintAndSignInDialogsAreNotShown(RemotePage):
    """From its load the remote page calls print() again 300 ms after each return, or loads one
    frame after another that the service answers 401 with a Basic challenge whose realm phishes for
    the user's password. No dialog shows: print() returns at once, each 401 reaches its frame as the
    answer it is (the page reads its text, and no request carries credentials), no window opens
    beside the program's one, no dialog covers the page, and the user signs out in a few seconds."""

    def wait_reports(self, app, win, path, count):
        """Waits for the remote page's count-th report on `path`; fails at once when a window other
        than the program's one shows meanwhile."""
        def probe():
            others = [w for w in app.windows() if w != win]
            self.assertEqual(others, [], f"a window opened: {[harness.xprop(w, 'WM_NAME') for w in others]}")
            return self.service.requests(path)[count - 1:]
        return harness.wait_until(probe, 60, interval=0.3, what=f"report {count} on {path}")[0]

    def signs_out_quickly(self, win):
        self.assertTrue(screens.stays(win, "home", 1.5), "a dialog covers the page")
        start = time.monotonic()
        logout = self.sign_out(win)
        self.assertLess(time.monotonic() - start, 15, "signing out took long")
        self.assertEqual(logout["body"]["email"], ALICE[0])

    def test_print_loop(self):
        script = """
var n = 0;
(function again() {
  print();
  n += 1;
  navigator.sendBeacon('/printed?n=' + n);
  setTimeout(again, 300);
})();"""
        self.serve(REMOTE_HOME, body=scripted_home_page(script=script))
        app, win = self.start_app("sign-in")
        screens.sign_in(win, ALICE[0], ALICE[2])
        self.service.wait_request(LOGIN)
        self.wait_reports(app, win, "/printed", 5)
        self.assertEqual(app.windows(), [win])
        self.signs_out_quickly(win)
        self.close_app(app)

    def test_http_sign_in_loop(self):
        self.serve("/expired", 401, {"WWW-Authenticate": f'Basic realm="{REALM}"',
                                     "Content-Type": "text/plain; charset=utf-8"}, "Sign in again.")
        script = """
var n = 0;
(function next() {
  n += 1;
  var frame = document.createElement('iframe'), k = n;
  frame.style.cssText = 'left:-2000px;top:0;width:300px;height:100px';
  frame.addEventListener('load', function () {
    var text;
    try { text = frame.contentDocument.body.textContent; } catch (e) { text = 'unreadable'; }
    navigator.sendBeacon('/answered?n=' + k + '&text=' + encodeURIComponent(text));
    frame.remove();
    setTimeout(next, 300);
  });
  frame.src = '/expired?n=' + k;
  document.body.appendChild(frame);
})();"""
        self.serve(REMOTE_HOME, body=scripted_home_page(script=script))
        app, win = self.start_app("sign-in")
        screens.sign_in(win, ALICE[0], ALICE[2])
        self.service.wait_request(LOGIN)
        self.wait_reports(app, win, "/answered", 5)
        answers = self.service.requests("/answered")
        self.assertEqual([a["query"] for a in answers[:5]],
                         [{"n": str(k), "text": "Sign in again."} for k in range(1, 6)])
        asked = self.service.requests("/expired", method="GET")
        self.assertGreaterEqual(len(asked), 5)
        self.assertEqual([a["authorization"] for a in asked], [False] * len(asked), "credentials were sent")
        self.signs_out_quickly(win)
        self.close_app(app)


if __name__ == "__main__":
    harness.ensure_private_world()
    unittest.main(verbosity=2)
