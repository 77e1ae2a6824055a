"""The installed program. `cmake --install` into a temporary prefix puts the executable, its
desktop entry, AppStream metainfo and the application icon in every size where the desktop
looks for them, all from native/korvane.conf.json; the desktop's validators accept them;
DESTDIR stages the same files without changing what they say. The installed program's window
has the WM_CLASS that the entry's StartupWMClass names, also when it is started through a link
of another name, and started from its desktop entry (gio launch) it opens window "main".
"""
import configparser
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

NATIVE = os.path.join(harness.ROOT, "native")
with open(os.path.join(NATIVE, "korvane.conf.json"), encoding="utf-8") as f:
    CONF = json.load(f)
ID = CONF["identifier"]
SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def build_dir():
    return os.environ.get("KORVANE_BUILD_DIR") or os.path.join(harness.ROOT, "build")


def install(prefix, destdir=None):
    """`cmake --install` of the build into prefix (staged under destdir when given)."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    cmake = os.environ.get("KORVANE_CMAKE", "cmake")
    r = subprocess.run([cmake, "--install", build_dir(), "--prefix", prefix], env=env,
                       capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError(f"cmake --install failed ({r.returncode}):\n{r.stdout}{r.stderr}")


def files_under(top):
    return sorted(os.path.relpath(os.path.join(d, n), top) for d, _, names in os.walk(top) for n in names)


def expected_files():
    return sorted(["bin/korvane", f"share/applications/{ID}.desktop", f"share/metainfo/{ID}.metainfo.xml"]
                  + [f"share/icons/hicolor/{n}x{n}/apps/{ID}.png" for n in SIZES])


def desktop_entry(path):
    p = configparser.ConfigParser(interpolation=None, strict=True)
    p.optionxform = str
    with open(path, encoding="utf-8") as f:
        p.read_file(f)
    return dict(p["Desktop Entry"])


def png_header(data):
    """(width, height, bit depth, colour type) from a PNG's IHDR."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
    w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
    return w, h, depth, colour


def configured_pictures():
    """Every PNG picture of the icon files the configuration names (ICO pictures one by one)."""
    pictures = []
    for name in CONF["bundle"]["icons"] + [CONF["bundle"]["main_window_icon"]]:
        with open(os.path.join(NATIVE, name), "rb") as f:
            data = f.read()
        if data[:4] == b"\x89PNG":
            pictures.append(data)
        elif data[:4] == b"\0\0\1\0":
            for i in range(struct.unpack("<H", data[4:6])[0]):
                length, offset = struct.unpack("<II", data[6 + 16 * i + 8:6 + 16 * i + 16])
                pictures.append(data[offset:offset + length])
    return pictures


def run(*cmd):
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    return r.returncode, (r.stdout + r.stderr).strip()


def alive(pid):
    """The process runs (a zombie that nobody has reaped yet counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def wm_class(win):
    """(instance, class) of the window's WM_CLASS."""
    return tuple(re.findall(r'"([^"]*)"', harness.xprop(win, "WM_CLASS") or ""))


def install_for(test_class):
    """Installs into <tmp>/prefix for the class's tests; the folder goes away after them, also
    when the set-up fails. Sets tmp and prefix on the class."""
    test_class.tmp = tempfile.mkdtemp(prefix="korvane-install.")
    test_class.addClassCleanup(shutil.rmtree, test_class.tmp, ignore_errors=True)
    test_class.prefix = os.path.join(test_class.tmp, "prefix")
    install(test_class.prefix)


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        install_for(cls)
        cls.entry_path = os.path.join(cls.prefix, "share", "applications", f"{ID}.desktop")
        cls.entry = desktop_entry(cls.entry_path)

    def test_1_the_program_and_its_identity_and_nothing_else(self):
        self.assertEqual(files_under(self.prefix), expected_files())
        self.assertTrue(os.access(os.path.join(self.prefix, "bin", "korvane"), os.X_OK))

    def test_2_icon_in_every_size_is_a_configured_picture(self):
        pictures = configured_pictures()
        for n in SIZES:
            with self.subTest(size=n):
                with open(os.path.join(self.prefix, f"share/icons/hicolor/{n}x{n}/apps/{ID}.png"), "rb") as f:
                    data = f.read()
                self.assertEqual(png_header(data), (n, n, 8, 6))  # 8-bit RGBA
                self.assertIn(data, pictures, "not one of the configured icon files' pictures")

    def test_3_desktop_entry_from_the_configuration(self):
        e = self.entry
        self.assertEqual(e["Type"], "Application")
        self.assertEqual(e["Name"], "Korvane")
        self.assertEqual(e["Name"], CONF["product_name"])
        self.assertEqual(e["Comment"], CONF["package"]["description"])
        self.assertEqual(e["Exec"], '"%s"' % os.path.join(self.prefix, "bin", "korvane"))
        self.assertEqual(e["Icon"], ID)
        self.assertTrue(e["Categories"].rstrip(";"), e)
        self.assertEqual(e["Terminal"], "false")
        self.assertEqual(e["StartupWMClass"], "Korvane")
        self.assertEqual(run("desktop-file-validate", self.entry_path), (0, ""))

    def test_4_metainfo_from_the_configuration(self):
        path = os.path.join(self.prefix, "share", "metainfo", f"{ID}.metainfo.xml")
        root = ET.parse(path).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), ID)
        self.assertEqual(root.findtext("name"), CONF["product_name"])
        self.assertEqual(root.findtext("summary"), CONF["package"]["description"])
        self.assertEqual(root.findtext("launchable"), f"{ID}.desktop")
        releases = root.findall("releases/release")
        self.assertEqual([r.get("version") for r in releases], ["1.0.0"])
        self.assertEqual(releases[0].get("version"), CONF["version"])
        self.assertRegex(releases[0].get("date") or "", r"^\d{4}-\d{2}-\d{2}$")
        code, out = run("appstreamcli", "validate", "--no-net", path)
        self.assertEqual(code, 0, out)
        self.assertFalse([l for l in out.splitlines() if re.match(r"[EW]:", l)], out)

    def test_5_destdir_stages_without_changing_the_entry(self):
        stage = os.path.join(self.tmp, "stage")
        prefix = "/opt/kor vane"  # a space, which Exec must quote
        install(prefix, destdir=stage)
        top = os.path.join(stage, prefix.lstrip("/"))
        self.assertEqual(files_under(stage), [os.path.join(prefix.lstrip("/"), p) for p in expected_files()])
        entry_path = os.path.join(top, "share", "applications", f"{ID}.desktop")
        self.assertEqual(desktop_entry(entry_path)["Exec"], '"/opt/kor vane/bin/korvane"')
        self.assertEqual(run("desktop-file-validate", entry_path), (0, ""))

    def test_6_window_class_is_the_entrys_startup_wm_class(self):
        link = os.path.join(self.tmp, "links", "kv")
        os.makedirs(os.path.dirname(link))
        os.symlink(os.path.join(self.prefix, "bin", "korvane"), link)
        for exe in (os.path.join(self.prefix, "bin", "korvane"), link):
            with self.subTest(exe=exe), harness.App(exe=exe) as app:
                win = app.wait_window("Korvane")
                self.assertEqual(wm_class(win)[1:], (self.entry["StartupWMClass"],))


class LaunchedFromEntry(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        install_for(cls)

    def test_gio_launch_opens_window_main_of_the_installed_copy(self):
        entry = os.path.join(self.prefix, "share", "applications", f"{ID}.desktop")
        installed = os.path.realpath(os.path.join(self.prefix, "bin", "korvane"))
        pid = None
        # gio hands the program to the desktop's launcher and ends; the program lives on.
        with harness.App(exe="gio", args=["launch", entry]) as launcher:
            try:
                self.assertEqual(launcher.wait(30), 0, launcher.stderr)

                def launched():
                    for w in harness.sh("xdotool", "search", "--onlyvisible", "--name", "^Korvane$",
                                        check=False).split():
                        p = harness.window_pid(int(w))
                        if p and os.path.realpath(f"/proc/{p}/exe") == installed:
                            return int(w), p
                    return None
                win, pid = harness.wait_until(launched, 30, what="window main of the installed copy")
                self.assertEqual(harness.geometry(win)[2:], (1280, 660))
                harness.sh("wmctrl", "-i", "-c", hex(win))
                harness.wait_until(lambda: not alive(pid), 20, what="the launched program to end")
            finally:
                if pid and alive(pid):
                    os.kill(pid, signal.SIGKILL)
                    harness.wait_until(lambda: not alive(pid), 10, what="the kill")


if __name__ == "__main__":
    harness.ensure_display()
    unittest.main(verbosity=2)
