"""The web view's storage persists across runs: a test page counts its runs in localStorage and
IndexedDB and shows the outcome as a colour (blue: first run, green: a later run that found
both stores, red: anything else)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

BLUE, GREEN, RED = (0, 0, 200), (0, 160, 0), (220, 0, 0)


def page_colour(app, win, name):
    def probe():
        shot = harness.screenshot(os.path.join(harness.out_dir(), name), win)
        c = harness.pixel(shot, 640, 330)
        return c if c in (BLUE, GREEN, RED) else None
    return harness.wait_until(probe, 30, interval=0.3, what="the test page's colour")


class Storage(unittest.TestCase):
    def test_data_written_in_one_run_is_read_in_the_next(self):
        home = self.enterContext(tempfile.TemporaryDirectory(prefix="korvane-home."))
        exe = os.environ["KORVANE_STORAGE_EXE"]
        colours = []
        for run in (1, 2):
            app = harness.App(home=home, exe=exe)
            with app:
                win = app.wait_window("Korvane")
                colours.append(page_colour(app, win, f"storage_run{run}.png"))
            self.assertEqual(app.exit_code, 0, app.stderr)
            self.assertEqual(app.stderr, "")
        self.assertEqual(colours, [BLUE, GREEN])
        self.assertTrue(os.path.isdir(os.path.join(home, ".local", "share", "com.korvane.desktop")))


if __name__ == "__main__":
    harness.ensure_display()
    unittest.main(verbosity=2)
