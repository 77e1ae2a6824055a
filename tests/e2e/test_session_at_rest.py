"""The stored session at rest: what lies on disk, who may read it, and where its key lives.

    python3 tests/e2e/test_session_at_rest.py [Class ...]     (re-runs itself in a private world)

Each case is a road (test_roads.Road): the real program with the local service in a private
network namespace and X session, a fresh home. With a keyring, the home gets a session bus of its
own with gnome-keyring on it, or a stand-in Secret Service that fails (harness.SecretService).
"""
import os
import shutil
import sqlite3
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import screens  # noqa: E402
from test_roads import ALICE, LOGIN, LOGOUT, REMOTE_HOME, Road, files_holding  # noqa: E402

APP_ID = "com.korvane.desktop"
KEY_ATTRIBUTES = ("origin", "korvane://localhost")
# A call on the bus may take this long before the program gives up on the keyring, and a prompt
# of the keyring's may wait this long for the user (korvane/shell/keyring_rules.h).
KEYRING_WAIT = 10.0
PROMPT_BOUND = 120.0
# The stand-in Secret Service's calls (secret_stand_in.py) around its prompt.
PROMPT = "org.freedesktop.Secret.Prompt.Prompt"
DISMISS = "org.freedesktop.Secret.Prompt.Dismiss"
CREATE_ITEM = "org.freedesktop.Secret.Collection.CreateItem"


def program_folders(home):
    return [os.path.join(home, ".local", "share", APP_ID), os.path.join(home, ".cache", APP_ID)]


def indexeddb_files(home):
    """The web view's IndexedDB files: where the session key lies when no keyring holds it."""
    found = []
    for top, _, names in os.walk(program_folders(home)[0]):
        found += [n for n in names if n.startswith("IndexedDB.sqlite3")]
    return found


def kept_token(home):
    """The pages' `token` entry as the web view keeps it on disk (its local storage), or None."""
    folder = os.path.join(program_folders(home)[0], "localstorage")
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if name.endswith(".localstorage"):
            with sqlite3.connect(f"file:{os.path.join(folder, name)}?mode=ro", uri=True) as db:
                row = db.execute("SELECT value FROM ItemTable WHERE key = 'token'").fetchone()
            return row[0].decode("utf-16-le") if row else None
    return None


def snapshot(home):
    """Every path under the home folder."""
    found = set()
    for top, dirs, names in os.walk(home):
        found.update(os.path.join(top, n) for n in dirs + names)
    return found


def not_private(home, before):
    """Folders other than 0700 and files other than 0600 that the program made or keeps: everything
    in its data and cache folders, and anything new under the home folder."""
    bad = []
    inside = tuple(f + os.sep for f in program_folders(home))
    for path in sorted(snapshot(home) | set(program_folders(home))):
        if path in before and not path.startswith(inside) and path not in program_folders(home):
            continue
        if os.path.basename(path) in ("stderr.log", "stdout.log") or "/keyrings" in path:
            continue  # the test's own capture of the program's output, the test keyring's files
        if os.path.relpath(path, home).split(os.sep)[0] == ".dbus":
            continue  # the bus address that the D-Bus launcher (started by GTK without a bus) notes
        st = os.lstat(path)
        want = 0o700 if stat.S_ISDIR(st.st_mode) else 0o600 if stat.S_ISREG(st.st_mode) else None
        if want is not None and stat.S_IMODE(st.st_mode) != want:
            bad.append(f"{os.path.relpath(path, home)} {oct(stat.S_IMODE(st.st_mode))}")
    return bad


class AtRest(Road):
    def setUp(self):
        super().setUp()
        self.keyrings = []
        self.old_umask = os.umask(0o022)  # as a desktop's usual mask: the program must not rely on it

    def tearDown(self):
        os.umask(self.old_umask)
        for app in self.apps:
            app.kill()
        for k in self.keyrings:
            k.stop()
        super().tearDown()

    def keyring(self, home, keyring=True, **kind):
        k = harness.SecretService(home, keyring=keyring, **kind)
        self.keyrings.append(k)
        return k.start()

    def fresh_home(self, name):
        home = os.path.join(self.work, name.replace(" ", "-"))
        os.makedirs(home)
        harness.register_test_browser(home, self.browser.dir)
        return home

    def earlier_run_left_wide_modes(self, home):
        """Data and cache folders as an earlier run under umask 022 left them."""
        for folder in program_folders(home):
            os.makedirs(os.path.join(folder, "old"), mode=0o755, exist_ok=True)
            with open(os.path.join(folder, "old", "left.txt"), "w") as f:
                f.write("from an earlier run\n")
            for path in (folder, os.path.join(folder, "old")):
                os.chmod(path, 0o755)
            os.chmod(os.path.join(folder, "old", "left.txt"), 0o644)

    def sign_in_with_stand_in(self, stand_in, account, count):
        """A fresh home with a stand-in Secret Service in `stand_in`'s mode; signs in there with
        `account` (the service's count-th sign-in, which it takes). (app, window, keyring)."""
        home = self.fresh_home(stand_in)
        keyring = self.keyring(home, stand_in=stand_in)
        app, win = self.start_app("sign-in", home=home, env=keyring.env)
        screens.sign_in(win, account[0], account[2])
        self.assertEqual(self.service.wait_request(LOGIN, count=count)["status"], 200)
        return app, win, keyring

    def sign_in_and_restart(self, env, account=ALICE):
        """Signs in, closes, starts again: home shows without a second sign-in. The token."""
        logins = len(self.service.requests(LOGIN))
        homes = len(self.service.requests(REMOTE_HOME, method="GET"))
        app, win = self.start_app("sign-in", env=env)
        token = self.sign_in(win, account[0], account[2], count=logins + 1)["reply"]["token"]
        self.service.wait_request(REMOTE_HOME, method="GET", count=homes + 1)
        self.close_app(app)
        app, win = self.start_app("home", env=env)
        self.service.wait_request(REMOTE_HOME, method="GET", count=homes + 2)
        self.assertEqual(len(self.service.requests(LOGIN)), logins + 1, "no second sign-in")
        self.close_app(app)
        self.assertEqual(app.stderr, "")
        return token


class KeyringHoldsTheKey(AtRest):
    def test_copied_data_folder_opens_on_sign_in_in_another_home(self):
        keyring = self.keyring(self.home)
        before = snapshot(self.home)
        token = self.sign_in_and_restart(keyring.env)

        key = keyring.lookup(*KEY_ATTRIBUTES)
        self.assertIsNotNone(key, "the session key is in the keyring")
        import base64
        raw = base64.b64decode(key)
        self.assertEqual(len(raw), 32)
        keyrings = os.path.join(self.home, ".local", "share", "keyrings")
        for top, _, names in os.walk(self.home):
            if top.startswith(keyrings):
                continue  # the keyring's own files, sealed with its password
            for n in names:
                if not stat.S_ISREG(os.lstat(os.path.join(top, n)).st_mode):
                    continue
                with open(os.path.join(top, n), "rb") as f:
                    data = f.read()
                self.assertNotIn(raw, data, f"the key's bytes lie in {n}")
                self.assertNotIn(key.encode(), data, f"the key lies in {n}")
        self.assertEqual(files_holding(self.home, token), [], "the session token lies in clear")
        self.assertEqual(not_private(self.home, before), [])

        # Another account's home with a keyring of its own and a copy of the data folder.
        other = os.path.join(self.work, "other")
        os.makedirs(os.path.join(other, ".local", "share"))
        harness.register_test_browser(other, self.browser.dir)
        shutil.copytree(program_folders(self.home)[0], program_folders(other)[0], symlinks=True)
        theirs = self.keyring(other)
        app, win = self.start_app("sign-in", home=other, env=theirs.env)
        self.assertTrue(screens.stays(win, "sign-in", 3.0), "the copied session stays locked")
        self.assertEqual(len(self.service.requests(REMOTE_HOME, method="GET")), 2)
        self.close_app(app)
        self.assertEqual(self.service.requests(LOGOUT), [], "nothing of the copied session was sent")
        self.assertEqual(app.stderr, "")


class KeyringArrives(AtRest):
    def test_session_sealed_under_a_stored_key_is_carried_over(self):
        # Signed in where no keyring answered: the key lay in the web view's storage.
        app, win = self.start_app("sign-in")
        self.sign_in(win)
        self.close_app(app)
        self.assertNotEqual(indexeddb_files(self.home), [], "the key is kept in IndexedDB without a keyring")
        self.assertTrue(kept_token(self.home).startswith("v1."))

        # A keyring that refuses: the session still opens, and stays kept as it was.
        refusing = self.keyring(self.fresh_home("refusing keyring"), stand_in="refuses")
        self.start_and_close("home", refusing.env)
        self.assertNotEqual(refusing.calls(), [], "the keyring was asked")
        self.assertNotEqual(indexeddb_files(self.home), [], "the stored key stays")
        self.assertTrue(kept_token(self.home).startswith("v1."))

        # A keyring that answers: still signed in, the session sealed again under the keyring's key,
        # and the stored key gone.
        keyring = self.keyring(self.home)
        self.start_and_close("home", keyring.env)
        self.assertIsNotNone(keyring.lookup(*KEY_ATTRIBUTES), "the session key is in the keyring")
        self.assertEqual(indexeddb_files(self.home), [], "no key left in IndexedDB")
        self.assertTrue(kept_token(self.home).startswith("v2."))
        self.start_and_close("home", keyring.env)
        self.start_and_close("sign-in", {})  # sealed under the keyring's key alone

        self.assertEqual(len(self.service.requests(LOGIN)), 1, "no second sign-in")
        self.assertEqual(self.service.requests(LOGOUT), [])

    def start_and_close(self, screen, env):
        app, win = self.start_app(screen, env=env)
        self.assertTrue(screens.stays(win, screen, 2.0), f"{screen} stays")
        self.close_app(app)
        self.assertEqual(app.stderr, "")


class KeyringLocked(AtRest):
    """The login keyring is locked (a login that did not unlock it): the Secret Service asks for
    its password in a prompt of its own, and the program waits for the user's answer."""

    def test_unlock_prompt_waits_for_the_user(self):
        keyring = self.keyring(self.home, locked=True)

        # Dismissed: the sign-in is not kept, the page says so, and the user is not asked again.
        app, win = self.start_app("sign-in", env=keyring.env)
        screens.sign_in(win, ALICE[0], ALICE[2])
        self.assertEqual(self.service.wait_request(LOGIN)["status"], 200)
        keyring.dismiss_prompt(keyring.wait_prompt())
        screens.wait_toast(win, "session-not-kept")
        self.assertTrue(screens.stays(win, "sign-in", 3.0))
        self.assertEqual(keyring.prompts(), [], "no second prompt")
        self.close_app(app)
        self.assertIsNone(kept_token(self.home), "no session kept")
        self.assertEqual(indexeddb_files(self.home), [], "nor under a key in the web view's storage")

        # Answered later than a call on the bus may take: the sign-in completes.
        app, win = self.start_app("sign-in", env=keyring.env)
        screens.sign_in(win, ALICE[0], ALICE[2])
        self.assertEqual(self.service.wait_request(LOGIN, count=2)["status"], 200)
        prompt = keyring.wait_prompt()
        # 12 s, on purpose: what is tested is a user who takes longer than a call on the bus may.
        time.sleep(KEYRING_WAIT + 2)
        keyring.answer_prompt(prompt)
        screens.wait_screen(win, "home")
        self.close_app(app)

        # Locked again: at start, the kept session opens once the user has unlocked the keyring.
        keyring.relock()
        app, win = self.start_app(None, env=keyring.env)
        prompt = keyring.wait_prompt()
        time.sleep(KEYRING_WAIT + 2)  # 12 s, as above
        self.assertNotEqual(screens.screen_of(win), "home", "nothing opens before the answer")
        keyring.answer_prompt(prompt)
        screens.wait_screen(win, "home")
        self.close_app(app)

        self.assertEqual(len(self.service.requests(LOGIN)), 2)
        self.assertTrue(kept_token(self.home).startswith("v2."))
        self.assertEqual(app.stderr, "")


class KeyringFails(AtRest):
    seeds = [":".join(ALICE), "bobby02:bob@example.com:secret2"]

    def test_sign_in_not_kept_where_the_keyring_refuses_or_never_answers(self):
        # An account each: the service takes one sign-in per account and device.
        cases = [("refuses", ALICE), ("never answers", ("bobby02", "bob@example.com", "secret2"))]
        for n, (stand_in, account) in enumerate(cases, start=1):
            with self.subTest(stand_in):
                app, win, keyring = self.sign_in_with_stand_in(stand_in, account, n)
                home = app.home
                screens.wait_toast(win, "session-not-kept", timeout=KEYRING_WAIT + 30)
                self.assertNotEqual(keyring.calls(), [], "the keyring was asked")
                self.assertTrue(screens.stays(win, "sign-in", 2.0))
                self.close_app(app)
                self.assertEqual(app.stderr, "")
                # Not kept, neither under the keyring's key nor under one in the web view's storage.
                self.assertIsNone(kept_token(home))
                self.assertEqual(indexeddb_files(home), [])


class KeyringPromptFails(AtRest):
    """The keyring holds the item locked and offers a prompt to unlock it, which then fails: the
    service leaves the bus while it shows, or completes it in a form it must not. The sign-in ends
    at once as one the keyring refused, far sooner than a call on the bus may take."""
    BOB, CAROL = ("bobby02", "bob@example.com", "secret2"), ("carol03", "carol@example.com", "secret3")
    seeds = [":".join(ALICE), ":".join(BOB), ":".join(CAROL)]

    def test_sign_in_not_kept_and_not_held_up(self):
        cases = [("leaves while prompting", ALICE), ("malformed completion", self.BOB),
                 ("dismissed with a malformed result", self.CAROL)]
        for n, (stand_in, account) in enumerate(cases, start=1):
            with self.subTest(stand_in):
                app, win, keyring = self.sign_in_with_stand_in(stand_in, account, n)
                home = app.home
                keyring.wait_call(PROMPT)
                shown = time.monotonic()
                screens.wait_toast(win, "session-not-kept", timeout=KEYRING_WAIT + 30)
                self.assertLess(time.monotonic() - shown, KEYRING_WAIT / 2, "ended at once")
                self.assertTrue(screens.stays(win, "sign-in", 2.0))
                self.assertEqual(keyring.calls().count(PROMPT), 1, "not prompted again")
                self.close_app(app)
                self.assertEqual(app.stderr, "")
                self.assertIsNone(kept_token(home))
                self.assertEqual(indexeddb_files(home), [])


class KeyringPromptNeverCompletes(AtRest):
    """A kept session at start-up, and the keyring's prompt to unlock it never completes: a page
    loaded again meanwhile asks at once, and the prompt nobody answers is dismissed after its
    bound. Waits out the bound once (two minutes)."""

    def test_prompt_dismissed_after_its_bound_and_kept_session_stays(self):
        # A session kept under the keyring's key.
        keyring = self.keyring(self.home)
        app, win = self.start_app("sign-in", env=keyring.env)
        self.sign_in(win)
        self.close_app(app)
        kept = kept_token(self.home)
        self.assertTrue(kept.startswith("v2."))
        keyring.stop()

        stuck = self.keyring(self.home, stand_in="prompt never completes")
        app, win = self.start_app(None, env=stuck.env)
        stuck.wait_call(PROMPT)
        # To the password reset page and back: the sign-in page loaded again asks the keyring at
        # once, and the prompt of the page that went is dismissed.
        screens.wait_screen(win, "sign-in")
        harness.click(win, *screens.SIGN_IN["forgot"])
        screens.wait_screen(win, "reset-email")
        harness.click(win, *screens.RESET["back_to_login"])
        calls = stuck.wait_call(PROMPT, count=2, timeout=KEYRING_WAIT)
        self.assertEqual(calls.count(DISMISS), 1, calls)
        asked = time.monotonic()

        # Nobody answers: the prompt is dismissed after its bound, and the page stays at sign-in
        # without the session, which stays kept.
        stuck.wait_call(DISMISS, count=2, timeout=PROMPT_BOUND + 30)
        self.assertGreater(time.monotonic() - asked, PROMPT_BOUND - 10, "the user had the bound to answer")
        self.assertTrue(screens.stays(win, "sign-in", 2.0))
        self.assertEqual(len(self.service.requests(REMOTE_HOME, method="GET")), 1, "the kept session did not open")
        # The page waits for nothing more: a LOGIN goes out at once.
        screens.sign_in(win, ALICE[0], ALICE[2])
        self.service.wait_request(LOGIN, count=2, timeout=10)
        self.close_app(app)
        self.assertEqual(app.stderr, "")
        self.assertEqual(kept_token(self.home), kept, "the kept session stays as it was")


class KeyringStoreDropped(AtRest):
    """The keyring holds no key and its collection is locked, and the prompt to unlock it never
    completes: a sign-in's store of a new key waits on that prompt when the page is loaded again,
    which drops it. The key it was storing is not the keyring's: nothing is sealed under it, and
    the next sign-in asks the keyring again."""

    def test_dropped_store_leaves_no_key_behind(self):
        stuck = self.keyring(self.home, stand_in="store prompt never completes")
        app, win = self.start_app("sign-in", env=stuck.env)
        screens.sign_in(win, ALICE[0], ALICE[2])
        self.assertEqual(self.service.wait_request(LOGIN)["status"], 200)
        self.assertIn(CREATE_ITEM, stuck.wait_call(PROMPT), "the prompt is the store's")
        # To the password reset page and back while the store waits on the prompt.
        harness.click(win, *screens.SIGN_IN["forgot"])
        screens.wait_screen(win, "reset-email")
        harness.click(win, *screens.RESET["back_to_login"])
        screens.wait_screen(win, "sign-in")

        # The next sign-in drops the store, whose prompt is dismissed, and asks the keyring again:
        # it does not reach home under the key that the keyring never stored.
        screens.sign_in(win, ALICE[0], ALICE[2])
        self.assertEqual(self.service.wait_request(LOGIN, count=2)["status"], 200)
        signed_in = time.monotonic()
        outcome = harness.wait_until(
            lambda: "home" if screens.screen_of(win) == "home" else
            "asked again" if stuck.calls().count(PROMPT) >= 2 else None,
            KEYRING_WAIT + 30, what="home or a second prompt")
        took = time.monotonic() - signed_in
        calls = stuck.calls()
        self.assertEqual(outcome, "asked again",
                         f"home after {took:.1f} s with {calls.count(CREATE_ITEM)} store(s) asked of the keyring")
        print(f"the keyring asked again {took:.2f} s after the second sign-in", file=sys.stderr)
        self.assertEqual(calls.count(DISMISS), 1, calls)
        self.assertEqual(calls.count(CREATE_ITEM), 2, calls)
        self.assertNotEqual(screens.screen_of(win), "home", "nothing opens before the keyring stores the key")
        self.close_app(app)
        self.assertEqual(app.stderr, "")
        self.assertIsNone(kept_token(self.home), "no session kept under a key the keyring never stored")
        stuck.stop()

        # With a keyring that answers, the session is kept under its key.
        self.sign_in_and_restart(self.keyring(self.home).env)


class NoSecretService(AtRest):
    seeds = [":".join(ALICE), "bobby02:bob@example.com:secret2"]

    def test_session_kept_without_a_keyring_and_folders_private(self):
        worlds = {
            "no session bus": (None, ALICE),
            "a session bus where nothing answers": (lambda home: self.keyring(home, keyring=False).env,
                                                    ("bobby02", "bob@example.com", "secret2")),
        }
        for name, (world, account) in worlds.items():
            with self.subTest(name):
                home = self.fresh_home(name)
                self.home = home
                self.earlier_run_left_wide_modes(home)
                env = world(home) if world else {}
                before = snapshot(home)
                token = self.sign_in_and_restart(env, account)
                self.assertEqual(files_holding(home, token), [], "the session token lies in clear")
                self.assertEqual(not_private(home, before), [])


if __name__ == "__main__":
    harness.ensure_private_world()
    unittest.main(verbosity=2)
