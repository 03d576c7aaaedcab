#!/usr/bin/python3
"""The updater as a process under Wine: its window on the screen, how it ends,
a second instance, the skin archive in the temporary folder, and the builds
whose skin is damaged or missing.

Runs in the test run's Wine prefix and on its display. Usage:
  window_test.py [TestClass.test_name ...]
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

SOURCE_DIR = os.environ["LODESTAR_SOURCE_DIR"]
BINARY_DIR = os.environ["LODESTAR_BINARY_DIR"]
PREFIX = os.environ["LODESTAR_WINEPREFIX"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "skin"))
import http_server  # noqa: E402
import wine_game  # noqa: E402
# Window rectangles of the images the form draws, with the image each shows
# while the mouse is elsewhere.
from expected_skin import IMAGES_SHOWN as IMAGES, PLACES  # noqa: E402

WINDOW_SIZE = PLACES[0]["rect"][2:]

WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")
UPDATER = os.path.join(BINARY_DIR, "shell", "LodestarUpdater.exe")
SKIN = os.path.join(SOURCE_DIR, "skin")
BUILT_ARCHIVE = os.path.join(BINARY_DIR, "skin", "WaypostSkin.zip")
WINDOW_WAIT_S = 60


def temp_archive():
    folders = glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "Temp")) + glob.glob(
        os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Local", "Temp"))
    assert folders, "the prefix has no temporary folder"
    return os.path.join(folders[0], "WaypostSkin.zip")


def read(path):
    with open(path, "rb") as f:
        return f.read()


MANIFEST_PATH = "/rivuzezoraz/version.txt"
CHECKING = "正在检查更新…"


class SlowManifestServer:
    """The tests' HTTP server on the compiled-in port, answering the manifest
    request only after a delay."""

    def __init__(self, delay):
        self.root = tempfile.mkdtemp(prefix="lodestar-slow-manifest-")
        os.makedirs(os.path.join(self.root, "rivuzezoraz"))
        with open(os.path.join(self.root, MANIFEST_PATH.lstrip("/")), "wb") as f:
            f.write(b'{"Version":"1.0"}')
        self.server = http_server.start(self.root, wine_game.manifest_port(BINARY_DIR),
                                        delays={MANIFEST_PATH: delay})

    def manifest_requests(self):
        return sum(1 for line in http_server.requests(self.root)
                   if line.split(" ")[1:2] == [MANIFEST_PATH])

    def stop(self):
        http_server.stop(self.server)
        shutil.rmtree(self.root, True)


def message_boxes(display):
    """The visible boxes titled as the toolkit's own."""
    return wine_game.xdotool(display, "search", "--onlyvisible", "--name", "^Duilib$")


class UpdaterProcess:
    """The updater under Wine; given temp_folder (a Linux path), with TEMP and
    TMP naming it. Wine sets both from the prefix's registry for a program
    started from Linux, so cmd sets them for it, and its exit code is the
    updater's."""

    def __init__(self, test, exe=UPDATER, temp_folder=None):
        self.display = test.display
        self.known = wine_game.windows_named(self.display)
        command = [WINE_RUN, exe]
        if temp_folder is not None:
            temp = "Z:" + os.path.join(temp_folder, "").replace("/", "\\")
            windows_exe = "Z:" + exe.replace("/", "\\")
            assert " " not in temp + windows_exe, "cmd would split these paths"
            command = [WINE_RUN, "cmd", "/c", f"set TEMP={temp}&& set TMP={temp}&& {windows_exe}"]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        test.addCleanup(self.stop)

    def window(self):
        return wine_game.find_new_window(self.display, self.known, WINDOW_WAIT_S)

    def wait(self, timeout=30):
        return self.process.wait(timeout)

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            # Killing cmd would leave the updater and its box behind.
            boxes = message_boxes(self.display)
            for box in boxes:
                wine_game.xdotool(self.display, "key", "--window", box, "Return")
            try:
                self.process.wait(10 if boxes else 0)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class UpdaterProcessTest(unittest.TestCase):
    def setUp(self):
        with open(PREFIX + ".display") as f:
            self.display = f.read().strip()
        # No game folder is registered, so start-up fetches nothing.
        wine_game.delete_install_path([WINE_RUN])
        wine_game.xdotool(self.display, "mousemove", "0", "0")

    def key(self, window, *keys):
        wine_game.xdotool(self.display, "windowactivate", "--sync", window)
        wine_game.xdotool(self.display, "key", "--window", window, *keys)

    def centred(self, window):
        """True once the window has its size and stands in the screen's centre."""
        x, y, width, height = wine_game.window_geometry(self.display, window)
        screen = wine_game.xdotool(self.display, "getdisplaygeometry")
        screen_w, screen_h = int(screen[0]), int(screen[1])
        return ((width, height) == WINDOW_SIZE and abs(x - (screen_w - width) // 2) <= 1 and
                abs(y - (screen_h - height) // 2) <= 1)

    def shot_showing(self, window, path, images):
        """A screenshot of the window, taken again until every image of images
        is drawn or WINDOW_WAIT_S has passed: the last one taken."""
        def drawn():
            if not wine_game.screenshot(self.display, window, path):
                return False
            shot = Image.open(path).convert("RGB")
            return shot.size == WINDOW_SIZE and all(
                self.matching_share(shot, name, *rect) >= 0.8 for name, rect in images)
        wine_game.wait_for(drawn, WINDOW_WAIT_S, step=0.5)
        return Image.open(path).convert("RGB")

    def test_window_appears_centred_with_every_image_in_place(self):
        updater = UpdaterProcess(self)
        window = updater.window()
        self.assertIsNotNone(window)
        self.assertTrue(wine_game.wait_for(lambda: self.centred(window), WINDOW_WAIT_S),
                        f"not centred: {wine_game.window_geometry(self.display, window)}")

        shot = self.shot_showing(window, os.path.join(BINARY_DIR, "tests", "shell", "window.png"),
                                 IMAGES)
        self.assertEqual(shot.size, WINDOW_SIZE)
        for name, (left, top, w, h) in IMAGES:
            with self.subTest(image=name):
                self.assertGreaterEqual(self.matching_share(shot, name, left, top, w, h), 0.8)

        # Above the panel, away from the medallion, the window is see-through:
        # the screen's black background shows.
        background = Image.open(os.path.join(SKIN, "bg.png")).convert("RGBA")
        self.assertEqual(background.getpixel((400, 20))[3], 0)
        self.assertEqual(shot.getpixel((400, 20)), (0, 0, 0))
        # The panel below row 78 is opaque and drawn from bg.png.
        self.assertNotEqual(shot.getpixel((40, 300)), (0, 0, 0))

    @staticmethod
    def matching_share(shot, name, left, top, width, height):
        """The share of an image's opaque pixels that the screen shows, the
        image stretched over its rectangle."""
        image = Image.open(os.path.join(SKIN, name)).convert("RGBA").resize(
            (width, height), Image.BILINEAR)
        compared = matched = 0
        for py in range(1, height - 1, 2):
            for px in range(1, width - 1, 2):
                r, g, b, a = image.getpixel((px, py))
                if a < 255:
                    continue
                compared += 1
                sr, sg, sb = shot.getpixel((left + px, top + py))
                if abs(sr - r) <= 24 and abs(sg - g) <= 24 and abs(sb - b) <= 24:
                    matched += 1
        return matched / compared if compared else 0.0

    def test_skin_is_on_screen_while_start_up_waits_for_the_manifest(self):
        # The manifest's answer comes long after every wait below: whatever the
        # window shows, it shows while the manifest is still on its way.
        server = SlowManifestServer(delay=600)
        self.addCleanup(server.stop)
        game_dir = "C:\\lodestar-window\\World of Warcraft\\"
        game = wine_game.game_folder(PREFIX, game_dir)
        self.addCleanup(shutil.rmtree, os.path.dirname(game), True)
        wine_game.prepare_game_folder(game, os.path.join(BINARY_DIR, "tools", "stubs"), None)
        self.addCleanup(wine_game.delete_install_path, [WINE_RUN])
        self.assertEqual(wine_game.set_install_path([WINE_RUN], game_dir), 0)

        log = wine_game.updater_log(PREFIX)
        if log and os.path.exists(log):
            os.remove(log)
        updater = UpdaterProcess(self)
        window = updater.window()
        self.assertIsNotNone(window, "the window waited for the manifest")
        launch_button = [("安装.png", dict(IMAGES)["安装.png"])]
        shot = self.shot_showing(
            window, os.path.join(BINARY_DIR, "tests", "shell", "window-waiting.png"), launch_button)
        self.assertGreaterEqual(self.matching_share(shot, "安装.png", *dict(IMAGES)["安装.png"]), 0.8)
        # Drawn while the check for updates was the last word: no answer yet.
        self.assertEqual(server.manifest_requests(), 1)
        self.assertEqual(wine_game.logged_statuses(PREFIX), [CHECKING])
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(updater.wait(), 0)

    def test_close_button_ends_with_exit_code_zero_and_keeps_the_archive(self):
        updater = UpdaterProcess(self)
        window = updater.window()
        self.assertIsNotNone(window)
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(updater.wait(), 0)
        self.assertEqual(read(temp_archive()), read(BUILT_ARCHIVE))

    def test_alt_f4_ends_with_exit_code_zero(self):
        updater = UpdaterProcess(self)
        window = updater.window()
        self.assertIsNotNone(window)
        # Keys that reach the window before it is active go elsewhere: pressed
        # again until the process ends.
        wine_game.wait_for(lambda: self.key(window, "alt+F4") or not updater.running(),
                           WINDOW_WAIT_S, step=3)
        self.assertEqual(updater.wait(), 0)

    def test_escape_tab_and_caption_double_click_leave_the_window_as_it_is(self):
        updater = UpdaterProcess(self)
        window = updater.window()
        self.assertIsNotNone(window)
        self.assertTrue(wine_game.wait_for(lambda: self.centred(window), WINDOW_WAIT_S))
        before = wine_game.window_geometry(self.display, window)
        # Enter and Space click the focused button (dpi_test.py); Tab only
        # moves the focus, and Escape does nothing at all.
        self.key(window, "Escape", "Tab", "Escape")
        # A double click on a label drags the window like a title bar would.
        wine_game.xdotool(self.display, "mousemove", "--window", window, "300", "208",
                          "click", "--repeat", "2", "--delay", "80", "1")
        time.sleep(1.5)
        self.assertTrue(updater.running())
        self.assertEqual(wine_game.window_geometry(self.display, window), before)
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(updater.wait(), 0)

    def test_second_instance_leaves_the_first_alone(self):
        first = UpdaterProcess(self)
        window = first.window()
        self.assertIsNotNone(window)
        archive = read(temp_archive())
        second = UpdaterProcess(self)
        self.assertEqual(second.wait(30), 0)
        self.assertTrue(first.running())
        self.assertEqual(wine_game.windows_named(self.display), first.known | {window})
        self.assertEqual(read(temp_archive()), archive)
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(first.wait(), 0)

    def test_archive_left_read_only_hidden_and_system_is_replaced(self):
        archive = temp_archive()
        with open(archive, "wb") as f:
            f.write(b"left over by an earlier run")
        # Wine keeps read-only in the file's mode and hidden and system in the
        # attribute Samba uses (0x1 read-only, 0x2 hidden, 0x4 system).
        os.chmod(archive, 0o444)
        os.setxattr(archive, "user.DOSATTRIB", b"0x7")
        updater = UpdaterProcess(self)
        window = updater.window()
        self.assertIsNotNone(window, "the skin did not load from a replaced archive")
        wine_game.click(self.display, window, wine_game.CLOSE_BUTTON)
        self.assertEqual(updater.wait(), 0)
        self.assertEqual(read(archive), read(BUILT_ARCHIVE))

    def assert_message_box_then_exit_code_one(self, updater):
        box = wine_game.wait_for(lambda: message_boxes(self.display), WINDOW_WAIT_S)
        self.assertTrue(box, "no message box titled Duilib")
        name = subprocess.run(["xdotool", "getwindowname", box[0]], capture_output=True,
                              text=True, env=dict(os.environ, DISPLAY=self.display)).stdout
        self.assertEqual(name.strip(), "Duilib")
        self.assertEqual(wine_game.windows_named(self.display) - updater.known, set())
        self.key(box[0], "Return")
        self.assertEqual(updater.wait(), 1)

    def test_damaged_skin_shows_the_message_box_and_ends_with_exit_code_one(self):
        updater = UpdaterProcess(self, os.path.join(BINARY_DIR, "tests", "shell",
                                                    "updater_with_damaged_skin.exe"))
        self.assert_message_box_then_exit_code_one(updater)

    def test_skin_that_cannot_be_written_shows_the_message_box_and_ends_with_exit_code_one(self):
        # The archive left in the temporary folder is Linux's /dev/full, which
        # Wine can neither delete nor write to: every write fails as on a full
        # disk.
        temp = tempfile.mkdtemp(prefix="lodestar-full-temp-")
        self.addCleanup(shutil.rmtree, temp, True)
        os.symlink("/dev/full", os.path.join(temp, "WaypostSkin.zip"))
        updater = UpdaterProcess(self, temp_folder=temp)
        self.assert_message_box_then_exit_code_one(updater)
        self.assertEqual(os.listdir(temp), ["WaypostSkin.zip"])

    def test_temporary_folder_that_is_gone_shows_the_message_box_and_ends_with_exit_code_one(self):
        parent = tempfile.mkdtemp(prefix="lodestar-gone-temp-")
        self.addCleanup(shutil.rmtree, parent, True)
        updater = UpdaterProcess(self, temp_folder=os.path.join(parent, "gone"))
        self.assert_message_box_then_exit_code_one(updater)
        self.assertEqual(os.listdir(parent), [])

    def test_build_without_the_skin_resource_ends_at_once_with_exit_code_zero(self):
        updater = UpdaterProcess(self, os.path.join(BINARY_DIR, "tests", "shell",
                                                    "updater_without_skin.exe"))
        self.assertEqual(updater.wait(), 0)
        self.assertEqual(wine_game.windows_named(self.display) - updater.known, set())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
