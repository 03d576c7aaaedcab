#!/usr/bin/python3
"""The real updater at the display scales players use: 100, 125, 150 and 200 %
(96, 120, 144 and 192 DPI, set as the prefix's LogPixels), and its keyboard.

At each scale the window has the layout's size times the scale, its status
text is drawn that much taller (with the font at that size, not stretched), a
click on the scaled 开始运行 starts the game, and a screenshot is kept in the
build tree (tests/shell/window-DPI.png). Enter at the first frame starts the
game too. Runs in the test run's Wine prefix and on its display:
  dpi_test.py [TestClass.test_name ...]
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image

SOURCE_DIR = os.environ["LODESTAR_SOURCE_DIR"]
BINARY_DIR = os.environ["LODESTAR_BINARY_DIR"]
PREFIX = os.environ["LODESTAR_WINEPREFIX"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "skin"))
import wine_game  # noqa: E402
from expected_skin import PLACES  # noqa: E402

WINE_RUN = os.path.join(SOURCE_DIR, "tools", "wine-run")
UPDATER = os.path.join(BINARY_DIR, "shell", "LodestarUpdater.exe")
STUBS = os.path.join(BINARY_DIR, "tools", "stubs")
GAME_DIR = "C:\\lodestar-dpi\\World of Warcraft\\"
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
LAYOUT_SIZE = PLACES[0]["rect"][2:]
# The status line (white text) and 开始运行, in layout pixels.
TIPS = next(place["rect"] for place in PLACES if place["name"] == "lblTips")
WINDOW_WAIT_S = 60
# No manifest server listens in these tests: a click waits out the 2 s grace.
GAME_WAIT_S = 30


def scaled(value, dpi):
    # As Windows' MulDiv rounds.
    return (value * dpi + 48) // 96


def set_dpi(dpi):
    assert wine_game.run_quietly([WINE_RUN, "reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t",
                                  "REG_DWORD", "/d", str(dpi), "/f"]) == 0


def text_rows(shot, box):
    """How many rows span the white text inside box (left, top, width, height)."""
    left, top, width, height = box
    rows = [y for y in range(top, top + height)
            if any(min(shot.getpixel((x, y))) > 200 for x in range(left, left + width))]
    return rows[-1] - rows[0] + 1 if rows else 0


class DpiTest(unittest.TestCase):
    def setUp(self):
        with open(PREFIX + ".display") as f:
            self.display = f.read().strip()
        self.game = wine_game.game_folder(PREFIX, GAME_DIR)
        wine_game.prepare_game_folder(self.game, STUBS, None)
        self.addCleanup(shutil.rmtree, os.path.dirname(self.game), True)
        self.assertEqual(wine_game.set_install_path([WINE_RUN], GAME_DIR), 0)
        self.addCleanup(wine_game.delete_install_path, [WINE_RUN])
        self.addCleanup(set_dpi, 96)
        wine_game.xdotool(self.display, "mousemove", "0", "0")

    def start(self):
        known = wine_game.windows_named(self.display)
        process = subprocess.Popen([WINE_RUN, UPDATER], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(wine_game.stop_process, process)
        window = wine_game.find_new_window(self.display, known, WINDOW_WAIT_S)
        self.assertIsNotNone(window, "no window")
        return process, window

    def wait_for_game(self, starts):
        return wine_game.wait_for(lambda: wine_game.starts(self.game, "Wow.exe") >= starts,
                                  GAME_WAIT_S)

    def close(self, process, window, dpi):
        close = tuple(scaled(v, dpi) for v in wine_game.CLOSE_BUTTON)
        wine_game.click(self.display, window, close)
        self.assertEqual(process.wait(60), 0)

    def test_each_scale_sizes_draws_and_hit_tests_the_window_at_that_scale(self):
        heights = {}
        for dpi in (96, 120, 144, 192):
            with self.subTest(dpi=dpi):
                set_dpi(dpi)
                starts = wine_game.starts(self.game, "Wow.exe")
                process, window = self.start()
                # The check's text is on the status line by now.
                time.sleep(1.5)
                _, _, width, height = wine_game.window_geometry(self.display, window)
                self.assertEqual((width, height), tuple(scaled(v, dpi) for v in LAYOUT_SIZE))
                shot_path = os.path.join(BINARY_DIR, "tests", "shell", f"window-{dpi}.png")
                self.assertTrue(wine_game.screenshot(self.display, window, shot_path))
                shot = Image.open(shot_path).convert("RGB")
                heights[dpi] = text_rows(shot, tuple(scaled(v, dpi) for v in TIPS))
                self.assertGreater(heights[dpi], 0, "no status text")
                launch = tuple(scaled(v, dpi) for v in wine_game.LAUNCH_BUTTON)
                wine_game.click(self.display, window, launch)
                self.assertTrue(self.wait_for_game(starts + 1), "the click missed 开始运行")
                self.close(process, window, dpi)
        print(f"\nstatus text rows by DPI: {heights}")
        for dpi in (120, 144, 192):
            expected = heights[96] * dpi / 96
            self.assertLessEqual(abs(heights[dpi] - expected), 1 + expected * 0.15,
                                 f"text at {dpi} DPI is {heights[dpi]} rows, not about {expected}")

    def test_enter_starts_the_game_and_escape_leaves_the_window_open(self):
        set_dpi(96)
        process, window = self.start()
        time.sleep(1.0)
        wine_game.xdotool(self.display, "windowactivate", "--sync", window)
        wine_game.xdotool(self.display, "key", "--window", window, "Escape")
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "Escape closed the window")
        wine_game.xdotool(self.display, "key", "--window", window, "Return")
        self.assertTrue(self.wait_for_game(1), "Enter did not start the game")
        self.close(process, window, 96)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
