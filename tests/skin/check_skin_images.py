#!/usr/bin/python3
"""Checks the look of the skin's images where the window depends on it.

    check_skin_images.py SKIN_DIR

The background must be see-through above the panel except for the medallion,
its border half-transparent, and the places of the texts dark enough for the
amber and white letters; every button must look different when hot and when
pressed.
"""

import math
import os
import sys
import unittest

from PIL import Image, ImageStat

from expected_skin import PLACES

SKIN_DIR = None

PANEL_TOP = 78
MEDALLION = (135, 60)  # the centre of btnHomepage's circle, 84,8 102 x 125
AMBER = (255, 188, 0)
WHITE = (255, 255, 255)


def place_of(name=None, path=None):
    """The window rectangle of the control with that name, or at that path."""
    return next(place["rect"] for place in PLACES
                if (name is not None and place["name"] == name) or place["path"] == path)


# Text controls over the background: window rectangle, text colour, and the
# frame image drawn under the text, if any.
TEXT_PLACES = [
    ("lblVersion", place_of("lblVersion"), AMBER, None),
    ("path heading", place_of(path=(1, 1, 0)), AMBER, None),
    ("change log heading", place_of(path=(1, 1, 3)), AMBER, None),
    ("lblWoWPath", place_of("lblWoWPath"), WHITE, "安装目录_框.png"),
    ("txtUpdate", place_of("txtUpdate"), WHITE, "插件信息_框.png"),
    ("lblTips", place_of("lblTips"), WHITE, None),
]

# Each button's normal image with the other looks that must differ from it.
BUTTON_LOOKS = [
    ("home.png", ["home_on.png", "home_down.png"]),
    ("Lodestar.png", ["Lodestar_on.png", "Lodestar_down.png"]),
    ("论坛.png", ["论坛_on.png", "论坛_down.png"]),
    ("安装.png", ["安装_on.png", "安装_down.png"]),
    ("启动.png", ["启动_down.png", "启动_禁用.png"]),
    ("更改路径.png", ["更改路径_on.png", "更改路径_down.png"]),
    ("关闭窗口（down）.png", ["关闭窗口_on.png"]),
    ("最小化（down）.png", ["最小化_on.png"]),
]


def load(name):
    return Image.open(os.path.join(SKIN_DIR, name))


def luminance(rgb):
    r, g, b = rgb[:3]
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """The WCAG contrast ratio of two colours."""
    def relative(colour):
        channels = []
        for c in colour[:3]:
            c /= 255
            channels.append(c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4)
        return 0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2]
    light, dark = sorted((relative(a), relative(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def mean_difference(a, b):
    a = a.convert("RGBA")
    b = b.convert("RGBA").resize(a.size)
    pixels = list(zip(a.getdata(), b.getdata()))
    return sum(abs(x - y) for p, q in pixels for x, y in zip(p, q)) / (len(pixels) * 4)


class Background(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bg = load("bg.png").convert("RGBA")

    def test_above_the_panel_only_the_medallion_is_drawn(self):
        outside = [(x, y) for y in range(PANEL_TOP) for x in range(self.bg.width)
                   if math.hypot(x + 0.5 - MEDALLION[0], y + 0.5 - MEDALLION[1]) > 60 and self.bg.getpixel((x, y))[3]]
        self.assertEqual(outside, [])
        for point in [(135, 10), (90, 60), (180, 60), MEDALLION]:
            self.assertEqual(self.bg.getpixel(point)[3], 255, point)

    def test_panel_is_opaque_dark_brown(self):
        for point in [(20, 200), (300, 300), (700, 440), (120, 180)]:
            r, g, b, a = self.bg.getpixel(point)
            self.assertEqual(a, 255, point)
            self.assertTrue(r > g > b and luminance((r, g, b)) < 60, (point, (r, g, b)))

    def test_border_is_half_transparent_gold(self):
        for point in [(0, 250), (715, 250), (358, PANEL_TOP), (358, 458)]:
            r, g, b, a = self.bg.getpixel(point)
            self.assertTrue(96 <= a <= 160, (point, a))
            self.assertTrue(r > g > b and r > 180, (point, (r, g, b)))

    def test_artwork_fills_the_top_right_of_the_panel(self):
        art = self.bg.crop((560, 84, 712, 170)).convert("RGB")
        spread = ImageStat.Stat(art.convert("L")).stddev[0]
        self.assertGreater(spread, 20)
        self.assertTrue(any(b > r + 20 for r, g, b in art.getdata()), "the artwork shows no sky")

    def test_texts_read_well_where_they_are_drawn(self):
        for name, (x, y, width, height), colour, frame in TEXT_PLACES:
            with self.subTest(control=name):
                area = self.bg.crop((x, y, x + width, y + height))
                if frame:
                    area.alpha_composite(load(frame).convert("RGBA").resize((width, height)))
                self.assertEqual(area.getextrema()[3][0], 255, "the window is see-through under the text")
                brightest = max(area.convert("RGB").getdata(), key=luminance)
                self.assertGreaterEqual(contrast(colour, brightest), 4.5, brightest)


class Buttons(unittest.TestCase):
    def test_hot_pushed_and_disabled_looks_differ_from_normal(self):
        for normal, others in BUTTON_LOOKS:
            for other in others:
                with self.subTest(normal=normal, other=other):
                    self.assertGreater(mean_difference(load(normal), load(other)), 8)

    def test_window_buttons_carry_the_panel_behind_them(self):
        bg = load("bg.png").convert("RGB")
        for name, (x, y) in [("关闭窗口（down）.png", (690, 89)), ("最小化（down）.png", (671, 89))]:
            with self.subTest(name=name):
                image = load(name).convert("RGB").resize((15, 15))
                corner = image.getpixel((7, 0))
                behind = bg.getpixel((x + 7, y + 1))
                self.assertLess(max(abs(p - q) for p, q in zip(corner, behind)), 90, (corner, behind))

    def test_progress_fill_is_solid_green(self):
        r, g, b, a = ImageStat.Stat(load("进度条_绿色.png").convert("RGBA")).mean
        self.assertGreater(a, 250)
        self.assertTrue(g > 1.5 * r and g > 1.5 * b, (r, g, b))


def main():
    global SKIN_DIR
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    SKIN_DIR = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
