#!/usr/bin/python3
"""Draws the executable's icon, the addon's star medallion, into lodestar.ico.

    /usr/bin/python3 shell/resources/make_icon.py

One 128 x 128 image with 32 bits per pixel, stored as a bitmap with its AND
mask rather than as a PNG, the form every Windows version reads. It uses the skin's drawing helpers
so the icon matches the window's emblem.
"""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

from make_skin import AMBER, GOLD, GOLD_LIGHT, Canvas, rgba, star_points  # noqa: E402

SIZE = 128


def draw_icon():
    canvas = Canvas(SIZE, SIZE)
    c, r = SIZE / 2, SIZE / 2 - 3
    disc = canvas.ellipse_mask((c - r, c - r, c + r, c + r))
    canvas.paint_radial(disc, (c, c - r * 0.3), r * 1.2, (44, 68, 130, 255), (10, 14, 40, 255))
    canvas.paint_gradient(canvas.ring_mask((c - r, c - r, c + r, c + r), 8), (c - r, c - r, c + r, c + r),
                          [(0, rgba(GOLD_LIGHT)), (0.5, rgba(GOLD)), (1, (110, 70, 24, 255))])
    r2 = r - 14
    canvas.paint(canvas.ring_mask((c - r2, c - r2, c + r2, c + r2), 1.5), rgba(GOLD, 170))
    canvas.glow(canvas.ellipse_mask((c - 18, c - 18, c + 18, c + 18)), (255, 200, 100, 160), 8)
    canvas.paint(canvas.polygon_mask(star_points((c, c), 44, 8, 4)), (255, 240, 200, 255))
    canvas.paint(canvas.polygon_mask(star_points((c, c), 24, 6, 4, -math.pi / 4)), rgba(AMBER))
    canvas.paint(canvas.ellipse_mask((c - 4, c - 4, c + 4, c + 4)), (255, 255, 255, 255))
    return canvas.final()


def icon_file(image):
    """An .ico file holding `image` as one 32-bit bitmap with an all-clear AND mask."""
    width, height = image.size
    rows = []
    for y in reversed(range(height)):
        rows.append(b"".join(bytes((b, g, r, a)) for r, g, b, a in
                             (image.getpixel((x, y)) for x in range(width))))
    colour = b"".join(rows)
    mask_row = ((width + 31) // 32) * 4
    mask = bytes(mask_row * height)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    image_data = header + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image_data), 6 + 16)
    return directory + entry + image_data


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "lodestar.ico")
    with open(output, "wb") as ico:
        ico.write(icon_file(draw_icon().convert("RGBA")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
