"""The start page's files come out of the catalogue inside the executable, seen from outside:
the background picture fills the window, both animated pictures are shown and move, the
headings use the embedded display font, and the page's module script (which imports
./auth.js) runs: pressing "Create Account" slides the panels."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

ROOT = harness.ROOT
SRC = os.path.join(ROOT, "src")
WIDTH, HEIGHT = 1280, 660
# The card is 80vw x 80vh with a margin of 9.7vw / 9.7vh; its two halves.
CARD = (124, 64, 1024, 528)
LEFT_HALF = f"{CARD[2] // 2}x{CARD[3]}+{CARD[0]}+{CARD[1]}"
RIGHT_HALF = f"{CARD[2] // 2}x{CARD[3]}+{CARD[0] + CARD[2] // 2}+{CARD[1]}"


def raw(path, region):
    """The RGB bytes of a region of a picture."""
    return subprocess.run(["convert", path, "-crop", region, "+repage", "-depth", "8", "rgb:-"],
                          capture_output=True, check=True).stdout


def count(path, region, test):
    data = raw(path, region)
    return sum(1 for i in range(0, len(data), 3) if test(data[i], data[i + 1], data[i + 2]))


def bus_yellow(r, g, b):
    return r > 220 and 170 < g < 230 and b < 100


def rocket_red(r, g, b):
    return r > 180 and g < 100 and 40 < b < 120


def mask(path, region=None, size="320x50"):
    """A region as a black-and-white glyph mask, trimmed and scaled to a fixed size."""
    args = ["convert", path] + (["-crop", region, "+repage"] if region else [])
    args += ["-colorspace", "gray", "-threshold", "85%", "-trim", "+repage", "-resize", size + "!",
             "-threshold", "50%", "-depth", "8", "gray:-"]
    return subprocess.run(args, capture_output=True, check=True).stdout


def mismatch(a, b):
    return sum(1 for x, y in zip(a, b) if (x > 127) != (y > 127)) / len(a)


class Assets(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = harness.out_dir()
        started = time.monotonic()
        cls.app = harness.App().start()
        cls.addClassCleanup(cls.app.dispose)
        cls.win = cls.app.wait_window("Korvane")
        # Painted once the picture-filled page shows many colours (a blank view has a handful).
        probe = os.path.join(cls.out, "assets-probe.png")
        harness.wait_until(lambda: harness.colours(harness.screenshot(probe, cls.win)) > 2000, timeout=60,
                           interval=0.5, what="the start page to be painted")
        print(f"page painted after {time.monotonic() - started:.1f} s", file=sys.stderr)
        time.sleep(1.5)  # pictures decoded, font swapped in
        cls.shots = []
        for k in range(6):
            cls.shots.append(harness.screenshot(os.path.join(cls.out, f"assets-{k}.png"), cls.win))
            time.sleep(0.17)

    def test_1_background_picture_covers_the_window(self):
        self.assertEqual(harness.geometry(self.win)[2:], (WIDTH, HEIGHT))
        expected = os.path.join(self.out, "assets-expected-background.png")
        subprocess.run(["convert", os.path.join(SRC, "assets", "firsttagbg.jpg"), "-resize", f"x{HEIGHT}",
                        "-gravity", "center", "-extent", f"{WIDTH}x{HEIGHT}", expected], check=True)
        # The strip left of the card, clear of the floating shapes, shows the picture scaled to cover
        # the window and centred. The page tints it, so grey levels are compared by normalised
        # cross-correlation, and each piece is looked for within 20 px of where it belongs.
        for y in (0, 300, HEIGHT - 55):
            shot = os.path.join(self.out, "assets-piece.png")
            area = os.path.join(self.out, "assets-area.png")
            top = max(0, y - 20)
            subprocess.run(["convert", self.shots[0], "-crop", f"110x55+0+{y}", "+repage", "-colorspace", "gray",
                            "-normalize", shot], check=True)
            subprocess.run(["convert", expected, "-crop", f"150x95+0+{top}", "+repage", "-colorspace", "gray",
                            "-normalize", area], check=True)
            # Found by the least squared difference (ImageMagick's correlation search takes seconds
            # of CPU per piece), then scored by correlation where it was found.
            r = subprocess.run(["compare", "-metric", "RMSE", "-dissimilarity-threshold", "1", "-subimage-search",
                                area, shot, "null:"], capture_output=True, text=True)
            dx, dy = (int(v) for v in r.stderr.split("\n")[0].split(" @ ")[1].split(","))
            found = os.path.join(self.out, "assets-found.png")
            subprocess.run(["convert", area, "-crop", f"110x55+{dx}+{dy}", "+repage", found], check=True)
            r = subprocess.run(["compare", "-metric", "NCC", found, shot, "null:"], capture_output=True, text=True)
            score = r.stderr.split("\n")[0]
            self.assertGreater(float(score), 0.9, f"piece at y={y}: {r.stderr}")
            self.assertLessEqual(abs(dx) + abs(top + dy - y), 4, f"piece at y={y} found at {dx},{top + dy}")

    def test_2_animated_pictures_are_shown_and_move(self):
        self.assertGreater(count(self.shots[0], RIGHT_HALF, bus_yellow), 300, "the school bus")
        self.assertGreater(count(self.shots[0], LEFT_HALF, rocket_red), 15, "the rocket")
        # Each picture's pixels change between screenshots (frames of 50 ms and 200 ms).
        for name, region in (("rocket", LEFT_HALF), ("bus", RIGHT_HALF)):
            crops = {raw(shot, region) for shot in self.shots}
            self.assertGreater(len(crops), 1, f"the {name} does not move")

    def test_3_headings_use_the_embedded_display_font(self):
        # "Create Account ?" in the switch panel's right half: compare its second line with the
        # same text drawn in the embedded font and in the faces a missing font falls back to.
        heading = os.path.join(self.out, "assets-heading.png")
        subprocess.run(["convert", self.shots[0], "-crop", f"{CARD[2] // 2}x150+{CARD[0] + CARD[2] // 2}+170",
                        "+repage", "-colorspace", "gray", "-threshold", "85%", "-trim", "+repage", heading],
                       check=True)
        w, h = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", heading], capture_output=True,
                                               text=True, check=True).stdout.split())
        line = mask(heading, f"{w}x{h // 2}+0+{h - h // 2}")
        scores = {}
        # the faces this system substitutes for a font that did not load
        fallbacks = {harness.sh("fc-match", "-f", "%{file}", family).strip() for family in ("sans-serif", "serif")}
        for face in [os.path.join(SRC, "font", "Login", "Header.otf")] + sorted(f for f in fallbacks if f):
            drawn = os.path.join(self.out, "assets-face.png")
            subprocess.run(["convert", "-background", "black", "-fill", "white", "-font", face, "-pointsize", "64",
                            "label:Account ?", drawn], check=True)
            scores[face] = mismatch(line, mask(drawn))
        best = min(scores, key=scores.get)
        self.assertTrue(best.endswith("Header.otf"), scores)
        self.assertLess(scores[best], 0.09, scores)  # about 0.05 here; other faces 0.10 and more

    def test_4_page_script_runs(self):
        # The module script imports ./auth.js; only when both load does the button slide the panels.
        self.assertGreater(count(self.shots[-1], RIGHT_HALF, bus_yellow), 300, "the bus before the click")
        x, y = CARD[0] + CARD[2] * 3 // 4, 466  # "CREATE ACCOUNT" in the switch panel
        harness.sh("xdotool", "mousemove", "--window", str(self.win), str(x), str(y), "click", "1")
        after = os.path.join(self.out, "assets-after-click.png")

        def slid_away():
            return count(harness.screenshot(after, self.win), RIGHT_HALF, bus_yellow) < 50
        harness.wait_until(slid_away, 20, interval=0.2, what="the switch panel to slide away")  # it takes 0.6 s


if __name__ == "__main__":
    harness.ensure_display()
    unittest.main(verbosity=2)
