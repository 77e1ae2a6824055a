"""What window "main" shows, told from a screenshot, and where its controls are.

The window opens with a client area of 1280x660 and the pages lay out at that size the same way
every time (centred cards, fixed sizes), so the controls' positions are fixed points of the client
area, taken from screenshots of the real program. A screen is recognised by the mean colour of a
few small regions (buttons, backgrounds) that tell the pages and their states apart.

Keyboard input to the web view is ordered among key events only: a click that follows typing can
overtake the last keys. So forms are filled from the keyboard (click the first field once, then
Tab between fields and Return on the button), and a click is only followed by typing after the
screen shows the click's effect.
"""
import subprocess
import time

import harness

WIDTH, HEIGHT = 1280, 660

# Centres of the controls, in client-area coordinates at 1280x660.
SIGN_IN = {
    "identifier": (380, 253),       # "Username or Email"
    "password": (380, 298),
    "login": (380, 354),            # LOGIN
    "forgot": (380, 417),           # "Forgot password?"
    "google": (315, 532),
    "apple": (455, 532),
    "to_create": (890, 466),        # CREATE ACCOUNT on the switch panel
}
CREATE = {
    "username": (890, 254),
    "email": (890, 299),
    "password": (890, 344),
    "confirm": (890, 389),
    "create": (890, 446),
    "to_sign_in": (380, 494),       # LOGIN on the switch panel
    "google": (820, 559),
    "apple": (960, 559),
}
AUTH_DIALOG = {
    "continue": (640, 356),         # "Continue in Browser"
    "copy": (640, 422),
    "cancel": (640, 483),
}
HOME = {
    "logout": (1243, 37),
    "cancel": (571, 370),
    "confirm_logout": (708, 370),
}
RESET = {
    "email": (640, 346),            # first step
    "send_code": (640, 408),
    "back_to_login": (640, 459),
    "otp": (640, 283),              # second step
    "new_password": (640, 349),
    "confirm": (640, 411),
    "reset": (640, 473),
}

# Probes: (x, y, w, h) of a region and its mean colour on that screen. A screen matches when every
# probe lies within TOLERANCE of its colour. Each screen has a probe that is far off on every other
# screen (a button's colour where the others show a background).
TOLERANCE = 20
SCREENS = {
    # Sign-in panel: blue LOGIN, green CREATE ACCOUNT, the picture background at the bottom left.
    "sign-in": [((288, 348, 12, 12), (5, 20, 132)), ((772, 460, 12, 12), (6, 66, 0)),
                ((20, 610, 20, 20), (169, 119, 141))],
    # Create-account panel: green CREATE, blue LOGIN on the switch panel.
    "create-account": [((800, 440, 12, 12), (6, 67, 0)), ((290, 488, 12, 12), (7, 22, 122)),
                       ((20, 610, 20, 20), (169, 119, 141))],
    # Password reset, first step: blue SEND CODE on the dark starfield.
    "reset-email": [((486, 402, 12, 12), (27, 83, 226)), ((486, 467, 12, 12), (7, 17, 39)),
                    ((20, 610, 20, 20), (5, 12, 30))],
    # Password reset, second step: blue RESET PASSWORD below the confirmation field.
    "reset-code": [((486, 467, 12, 12), (27, 84, 227)), ((780, 400, 12, 12), (19, 29, 50)),
                   ((20, 610, 20, 20), (5, 12, 30))],
    # The browser sign-in dialog over the sign-in page: its blue "Continue in Browser" on the card.
    "auth-dialog": [((486, 344, 12, 12), (26, 83, 227)), ((486, 296, 12, 12), (8, 20, 47))],
    # Home: the service's remote page (its heading "Quillmere" at the top left, its dark blue
    # background) fills the frame; no dialog.
    "home": [((630, 560, 20, 20), (11, 23, 48)), ((652, 356, 12, 12), (11, 23, 48)),
             ((48, 72, 176, 32), (90, 101, 122))],
    # Home with the sign-out confirmation over it: blue LOGOUT, the page dimmed.
    "home-confirm": [((630, 560, 20, 20), (4, 9, 19)), ((652, 356, 12, 12), (26, 80, 224)),
                     ((1237, 31, 12, 12), (40, 22, 28))],
}

# Toasts at the bottom centre of the sign-in page, told by their box: (x, y, w, h) and mean colour
# as for SCREENS. The box's width follows the text: a probe just inside each end and one just
# outside (the page's background) tell one message from shorter and longer ones.
TOASTS = {
    # "Your sign-in could not be kept on this device." (an error: dark red)
    "session-not-kept": [((470, 610, 12, 12), (43, 16, 25)), ((800, 610, 12, 12), (28, 1, 11)),
                         ((440, 610, 6, 12), (115, 108, 172)), ((834, 610, 6, 12), (15, 8, 78))],
}


class Shot:
    """One screenshot of the window's client area."""

    def __init__(self, win):
        self.width, self.height, self.pixels = harness.grab(win)

    def mean(self, x, y, w, h):
        total = [0, 0, 0]
        for row in range(y, y + h):
            base = (row * self.width + x) * 3
            line = self.pixels[base:base + w * 3]
            for c in range(3):
                total[c] += sum(line[c::3])
        n = w * h
        return tuple(round(t / n) for t in total)

    def matches(self, name):
        if (self.width, self.height) != (WIDTH, HEIGHT):
            return False
        for (x, y, w, h), colour in SCREENS[name]:
            if max(abs(a - b) for a, b in zip(self.mean(x, y, w, h), colour)) > TOLERANCE:
                return False
        return True

    def shows_toast(self, name):
        if (self.width, self.height) != (WIDTH, HEIGHT):
            return False
        return all(max(abs(a - b) for a, b in zip(self.mean(*region), colour)) <= TOLERANCE
                   for region, colour in TOASTS[name])

    def screen(self):
        """The name of the screen shown, or None."""
        for name in SCREENS:
            if self.matches(name):
                return name
        return None


def shoot(win):
    return Shot(win)


def screen_of(win):
    try:
        return shoot(win).screen()
    except (subprocess.SubprocessError, RuntimeError, ValueError, IndexError):
        return None  # the window is changing under the screenshot


def wait_screen(win, *names, timeout=60, settle=0.4):
    """Waits until the window shows one of the named screens (and still does `settle` seconds
    later, so a passing frame of an animation does not count); its name."""
    last = [None]

    def probe():
        s = screen_of(win)
        last[0] = s
        if s in names:
            time.sleep(settle)
            if screen_of(win) == s:
                return s
        return None
    try:
        return harness.wait_until(probe, timeout, interval=0.25, what=f"screen {' or '.join(names)}")
    except TimeoutError:
        raise AssertionError(f"window shows {last[0] or 'something unknown'}, not {' or '.join(names)}")


def wait_toast(win, name, timeout=30):
    """Waits until the window shows the named toast (it shows for a few seconds only)."""
    def probe():
        try:
            return shoot(win).shows_toast(name)
        except (subprocess.SubprocessError, RuntimeError, ValueError, IndexError):
            return False
    harness.wait_until(probe, timeout, interval=0.2, what=f"the toast {name}")


def stays(win, name, seconds):
    """True when the window shows `name` for the whole time."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if screen_of(win) != name:
            return False
        time.sleep(0.3)
    return True


def changed(before, after, region, min_pixels=60, min_step=48):
    """True when at least min_pixels pixels of region differ clearly (by min_step in a colour
    channel) between two shots; the faint floating shapes behind the cards change less."""
    x, y, w, h = region
    count = 0
    for row in range(y, y + h):
        a = (row * before.width + x) * 3
        b = (row * after.width + x) * 3
        la, lb = before.pixels[a:a + w * 3], after.pixels[b:b + w * 3]
        for i in range(0, w * 3, 3):
            if max(abs(la[i] - lb[i]), abs(la[i + 1] - lb[i + 1]), abs(la[i + 2] - lb[i + 2])) >= min_step:
                count += 1
                if count >= min_pixels:
                    return True
    return False


def focus_field(win, point, timeout=20):
    """Clicks a text field and waits until it shows the focus (its look changes), so that what is
    typed next lands in it."""
    x, y = point
    region = (max(0, x - 170), max(0, y - 22), 340, 44)
    before = shoot(win)
    harness.click(win, x, y)
    harness.wait_until(lambda: changed(before, shoot(win), region), timeout,
                       interval=0.2, what=f"the field at {point} to take the focus")


def fill(win, first_field, *keys):
    """Focuses the first field, then sends keys: plain strings are typed, ("key", name) presses a
    key (Tab, Return ...)."""
    focus_field(win, first_field)
    for k in keys:
        if isinstance(k, tuple):
            harness.key(k[1])
        else:
            harness.type_text(k)


TAB = ("key", "Tab")
RETURN = ("key", "Return")


def sign_in(win, identifier, password):
    """Fills the sign-in panel and presses LOGIN (from the keyboard: the eye button lies between
    the password field and LOGIN)."""
    fill(win, SIGN_IN["identifier"], identifier, TAB, password, TAB, TAB, RETURN)


def create_account(win, username, email, password, confirm=None):
    """Fills the create-account panel (which must be shown) and presses Create."""
    fill(win, CREATE["username"], username, TAB, email, TAB, password, TAB, TAB,
         password if confirm is None else confirm, TAB, TAB, RETURN)
