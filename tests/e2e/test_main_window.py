"""Window "main" as a user sees it: one window titled "Korvane", 1280x660, centred, with an
icon, never smaller than its first size, showing the start page; a quiet, clean run. The
program is started with arguments, which must change nothing."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

WIDTH, HEIGHT = 1280, 660


class MainWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = harness.App(args=["--fullscreen", "--width=400", "index.html", "-v"]).start()
        cls.addClassCleanup(cls.app.dispose)
        cls.win = cls.app.wait_window("Korvane")
        # Placed by the window manager once two looks in a row agree.
        last = [None]

        def settled():
            g = harness.geometry(cls.win)
            same, last[0] = g == last[0], g
            return same
        harness.wait_until(settled, 20, interval=0.3, what="the window to settle")

    def test_1_one_window_titled_korvane(self):
        self.assertEqual(self.app.windows(), [self.win])
        self.assertEqual(self.app.windows("Korvane"), [self.win])

    def test_2_first_size_is_1280x660_centred_and_not_fullscreen(self):
        x, y, w, h = harness.geometry(self.win)
        self.assertEqual((w, h), (WIDTH, HEIGHT))
        sw, sh = harness.screen_size()
        # The client area's centre lies at the screen's centre, give or take the frame.
        self.assertLessEqual(abs(x + w / 2 - sw / 2), 24, (x, y, w, h))
        self.assertLessEqual(abs(y + h / 2 - sh / 2), 24, (x, y, w, h))
        self.assertNotIn("_NET_WM_STATE_FULLSCREEN", harness.wm_state(self.win))

    def test_3_icon_is_set(self):
        sizes = harness.icon_sizes(self.win)
        self.assertTrue(sizes, "no _NET_WM_ICON")
        self.assertIn((32, 32), sizes)

    def test_4_start_page_is_shown(self):
        path = os.path.join(harness.out_dir(), "main_window.png")
        # The catalogue's sign-in page: pictures and gradients give it thousands of colours,
        # where an empty view has one and the not-found text a few dozen.
        harness.wait_until(lambda: harness.colours(harness.screenshot(path, self.win)) > 1000, 30,
                           interval=0.5, what="the start page")

    def test_5_cannot_be_made_smaller_but_larger(self):
        self.assertEqual(harness.min_size(self.win), (WIDTH, HEIGHT))
        self.assertEqual(tuple(harness.resize(self.win, 800, 400)), (WIDTH, HEIGHT))
        self.assertEqual(tuple(harness.resize(self.win, 1500, 800)), (1500, 800))
        self.assertEqual(tuple(harness.resize(self.win, 1000, 900)), (WIDTH, 900))

    def test_6_closing_ends_the_program_quietly(self):
        code = self.app.close()
        self.assertEqual(code, 0)
        self.assertEqual(self.app.stderr, "")


if __name__ == "__main__":
    harness.ensure_display()
    unittest.main(verbosity=2)
