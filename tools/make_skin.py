#!/usr/bin/python3
"""Draws every image of the main window's skin into skin/.

Everything is drawn from shapes, gradients and the WenQuanYi Micro Hei font, so
a change of look is a change here followed by a rerun:

    /usr/bin/python3 tools/make_skin.py [SKIN_DIR]

Shapes are drawn at four times the final size and averaged down, which gives
smooth edges without any anti-aliasing of our own. Random details (the stars)
come from a fixed seed, so a rerun rewrites identical files.
"""

import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT_PATH = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
SCALE = 4

WIDTH, HEIGHT = 716, 459
PANEL_TOP = 78
BORDER = 2
# The circular emblem of btnHomepage sits at 84,8 (102 x 125); the medallion of
# the background is centred on the emblem's circle.
MEDALLION_CENTRE = (135, 60)
MEDALLION_RADIUS = 58
ADDON_NAME = "远航星"

GOLD = (214, 168, 82)
GOLD_LIGHT = (255, 226, 150)
AMBER = (255, 188, 0)
BROWN_TOP = (58, 37, 22)
BROWN_BOTTOM = (28, 18, 11)


def font(size):
    return ImageFont.truetype(FONT_PATH, size)


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def rgba(colour, alpha=255):
    return tuple(colour[:3]) + (alpha,)


def vertical_gradient(size, stops):
    """An RGBA image whose colour runs through `stops` [(position 0..1, rgba)] top to bottom."""
    width, height = size
    column = Image.new("RGBA", (1, height))
    for y in range(height):
        t = y / max(height - 1, 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                column.putpixel((0, y), lerp(c0, c1, (t - p0) / max(p1 - p0, 1e-9)))
                break
    return column.resize((width, height), Image.Resampling.NEAREST)


def radial_gradient(size, centre, radius, inner, outer):
    """An RGBA image fading from `inner` at `centre` to `outer` at `radius` and beyond."""
    small = (max(size[0] // 4, 1), max(size[1] // 4, 1))
    image = Image.new("RGBA", small)
    cx, cy = centre[0] / 4, centre[1] / 4
    r = radius / 4
    pixels = image.load()
    for y in range(small[1]):
        for x in range(small[0]):
            t = min(math.hypot(x + 0.5 - cx, y + 0.5 - cy) / r, 1.0)
            pixels[x, y] = lerp(inner, outer, t)
    return image.resize(size, Image.Resampling.BILINEAR)


def fill_with(target, source, mask):
    """Composites `source` onto `target` through `mask` (an L image), keeping source alpha."""
    layer = source.copy()
    layer.putalpha(ImageChops.multiply(source.getchannel("A"), mask))
    target.alpha_composite(layer)


class Canvas:
    """A drawing surface at SCALE times the final size; coordinates are final pixels."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.size = (width, height)
        self.image = Image.new("RGBA", (width * SCALE, height * SCALE), background)

    def big(self, values):
        return [v * SCALE for v in values]

    def mask(self):
        return Image.new("L", self.image.size, 0)

    def rounded_mask(self, box, radius):
        mask = self.mask()
        ImageDraw.Draw(mask).rounded_rectangle(self.big(box), radius * SCALE, fill=255)
        return mask

    def ellipse_mask(self, box):
        mask = self.mask()
        ImageDraw.Draw(mask).ellipse(self.big(box), fill=255)
        return mask

    def polygon_mask(self, points):
        mask = self.mask()
        ImageDraw.Draw(mask).polygon([(x * SCALE, y * SCALE) for x, y in points], fill=255)
        return mask

    def paint(self, mask, colour):
        fill_with(self.image, Image.new("RGBA", self.image.size, colour), mask)

    def paint_gradient(self, mask, box, stops):
        x0, y0, x1, y1 = box
        gradient = Image.new("RGBA", self.image.size, (0, 0, 0, 0))
        height = max(round((y1 - y0) * SCALE), 1)
        width = max(round((x1 - x0) * SCALE), 1)
        gradient.paste(vertical_gradient((width, height), stops), (round(x0 * SCALE), round(y0 * SCALE)))
        fill_with(self.image, gradient, mask)

    def paint_radial(self, mask, centre, radius, inner, outer):
        gradient = radial_gradient(self.image.size, self.big(centre), radius * SCALE, inner, outer)
        fill_with(self.image, gradient, mask)

    def ring_mask(self, box, width):
        mask = self.ellipse_mask(box)
        x0, y0, x1, y1 = box
        inner = self.ellipse_mask((x0 + width, y0 + width, x1 - width, y1 - width))
        return ImageChops.subtract(mask, inner)

    def rounded_frame_mask(self, box, radius, width):
        outer = self.rounded_mask(box, radius)
        x0, y0, x1, y1 = box
        inner = self.rounded_mask((x0 + width, y0 + width, x1 - width, y1 - width), max(radius - width, 0))
        return ImageChops.subtract(outer, inner)

    def glow(self, mask, colour, blur):
        """A soft halo of `colour` around the shape of `mask`."""
        halo = mask.filter(ImageFilter.GaussianBlur(blur * SCALE))
        self.paint(halo, colour)

    def line(self, points, colour, width):
        layer = Image.new("RGBA", self.image.size, (0, 0, 0, 0))
        ImageDraw.Draw(layer).line(
            [(x * SCALE, y * SCALE) for x, y in points], fill=colour, width=round(width * SCALE), joint="curve"
        )
        self.image.alpha_composite(layer)

    def final(self):
        # A box filter averages each block exactly, so nothing bleeds past a shape's edge.
        return self.image.resize(self.size, Image.Resampling.BOX)


def star_points(centre, outer, inner, points, rotation=-math.pi / 2):
    cx, cy = centre
    result = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        angle = rotation + i * math.pi / points
        result.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return result


def draw_text(image, position, text, size, colour, anchor="la", shadow=(0, 0, 0, 200), stroke=0):
    """Text is drawn at the final size so that the font's hinting keeps it sharp."""
    draw = ImageDraw.Draw(image)
    face = font(size)
    if shadow:
        layer = Image.new("RGBA", image.size, (0, 0, 0, 0))
        ImageDraw.Draw(layer).text(
            (position[0] + 1, position[1] + 1), text, font=face, fill=shadow, anchor=anchor, stroke_width=stroke,
            stroke_fill=shadow)
        image.alpha_composite(layer.filter(ImageFilter.GaussianBlur(0.6)))
    draw.text(position, text, font=face, fill=colour, anchor=anchor, stroke_width=stroke, stroke_fill=colour)


def gradient_text(image, position, text, size, top, bottom, anchor="la"):
    """Text filled with a vertical gradient, with a dark outline for contrast on artwork."""
    face = font(size)
    mask = Image.new("L", image.size, 0)
    ImageDraw.Draw(mask).text(position, text, font=face, fill=255, anchor=anchor)
    outline = Image.new("L", image.size, 0)
    ImageDraw.Draw(outline).text(position, text, font=face, fill=255, anchor=anchor, stroke_width=2)
    shadow = Image.new("RGBA", image.size, (20, 8, 0, 255))
    fill_with(image, shadow, outline.filter(ImageFilter.GaussianBlur(1)))
    x0, y0, x1, y1 = mask.getbbox()
    gradient = Image.new("RGBA", image.size, (0, 0, 0, 0))
    gradient.paste(vertical_gradient((x1 - x0, y1 - y0), [(0, top), (1, bottom)]), (x0, y0))
    fill_with(image, gradient, mask)


# --- The background --------------------------------------------------------

def draw_artwork(canvas, box):
    """A dusk over mountains, a watchtower and the guiding star: the header's picture."""
    x0, y0, x1, y1 = box
    art = Canvas(*canvas.size)
    sky = art.rounded_mask(box, 6)
    art.paint_gradient(sky, box, [
        (0.0, (16, 20, 52, 255)), (0.45, (58, 38, 82, 255)), (0.8, (176, 88, 46, 255)), (1.0, (230, 150, 70, 255))])
    rng = random.Random(4)
    dots = art.mask()
    draw = ImageDraw.Draw(dots)
    for _ in range(70):
        sx = rng.uniform(x0, x1)
        sy = rng.uniform(y0, y0 + (y1 - y0) * 0.55)
        r = rng.choice([0.5, 0.6, 0.8, 1.0])
        draw.ellipse([(sx - r) * SCALE, (sy - r) * SCALE, (sx + r) * SCALE, (sy + r) * SCALE], fill=rng.randint(120, 255))
    art.paint(dots, (255, 244, 220, 255))

    star_centre = (598, 104)
    halo = art.ellipse_mask((star_centre[0] - 22, star_centre[1] - 22, star_centre[0] + 22, star_centre[1] + 22))
    art.glow(halo, (255, 214, 120, 150), 8)
    art.paint(art.polygon_mask(star_points(star_centre, 16, 2.6, 4)), (255, 246, 214, 255))
    art.paint(art.polygon_mask(star_points(star_centre, 8, 2, 4, rotation=-math.pi / 4)), (255, 230, 160, 255))

    far = [(x0, 160), (470, 140), (505, 122), (530, 134), (560, 116), (590, 136), (625, 126), (650, 138), (690, 118),
           (x1, 128), (x1, y1), (x0, y1)]
    art.paint(art.polygon_mask(far), (70, 48, 84, 255))
    near = [(x0, 176), (480, 160), (520, 146), (545, 156), (575, 140), (612, 160), (640, 150), (668, 134), (700, 150),
            (x1, 146), (x1, y1), (x0, y1)]
    art.paint(art.polygon_mask(near), (34, 22, 26, 255))
    tower = [(662, 136), (662, 112), (659, 112), (659, 106), (664, 106), (664, 109), (667, 109), (667, 98), (670, 92),
             (673, 98), (673, 109), (676, 109), (676, 106), (681, 106), (681, 112), (678, 112), (678, 138)]
    art.paint(art.polygon_mask(tower), (24, 15, 18, 255))
    window = art.rounded_mask((668.8, 112, 671.2, 117), 1)
    art.glow(window, (255, 190, 80, 200), 1.5)
    art.paint(window, (255, 210, 110, 255))

    # The picture melts into the panel to its left and below.
    fade = Image.new("L", (x1 - x0, 1))
    for x in range(x1 - x0):
        fade.putpixel((x, 0), round(255 * min(max((x - 10) / 110, 0), 1) ** 1.4))
    fade = fade.resize((x1 - x0, y1 - y0))
    bottom = Image.new("L", (1, y1 - y0))
    for y in range(y1 - y0):
        bottom.putpixel((0, y), round(255 * min(max((y1 - y0 - y) / 26, 0), 1)))
    fade = ImageChops.multiply(fade, bottom.resize((x1 - x0, y1 - y0)))
    full = Image.new("L", canvas.size, 0)
    full.paste(fade, (x0, y0))
    full = full.resize(canvas.image.size, Image.Resampling.BILINEAR)
    fill_with(canvas.image, art.image, full)


def draw_compass(canvas, centre, radius):
    """The faint compass rose of the left column."""
    cx, cy = centre
    canvas.paint(canvas.ring_mask((cx - radius, cy - radius, cx + radius, cy + radius), 1.2), rgba(GOLD, 70))
    r2 = radius * 0.78
    canvas.paint(canvas.ring_mask((cx - r2, cy - r2, cx + r2, cy + r2), 0.8), rgba(GOLD, 55))
    canvas.paint(canvas.polygon_mask(star_points(centre, radius * 1.02, radius * 0.16, 4)), rgba(GOLD, 50))
    canvas.paint(canvas.polygon_mask(star_points(centre, radius * 0.6, radius * 0.12, 4, -math.pi / 4)), rgba(GOLD, 40))
    for i in range(32):
        angle = i * math.pi / 16
        inner = radius - (5 if i % 4 == 0 else 3)
        canvas.line([(cx + inner * math.cos(angle), cy + inner * math.sin(angle)),
                     (cx + radius * math.cos(angle), cy + radius * math.sin(angle))], rgba(GOLD, 80), 0.8)


def golden_rule(canvas, box, alpha=170):
    """A thin gold line that fades out at both ends."""
    x0, y0, x1, y1 = box
    horizontal = (x1 - x0) >= (y1 - y0)
    length = (x1 - x0) if horizontal else (y1 - y0)
    strip = Image.new("L", (length, 1))
    for i in range(length):
        t = i / max(length - 1, 1)
        strip.putpixel((i, 0), round(alpha * math.sin(math.pi * t) ** 0.7))
    strip = strip.resize((length, max(y1 - y0, 1)) if horizontal else (length, max(x1 - x0, 1)))
    if not horizontal:
        strip = strip.transpose(Image.Transpose.ROTATE_270)
    mask = Image.new("L", canvas.size, 0)
    mask.paste(strip, (x0, y0))
    canvas.paint(mask.resize(canvas.image.size, Image.Resampling.BILINEAR), rgba(GOLD_LIGHT))


def draw_background():
    canvas = Canvas(WIDTH, HEIGHT)
    panel_box = (0, PANEL_TOP, WIDTH, HEIGHT)
    # The fill stops inside the border, so the border itself stays see-through.
    panel = canvas.rounded_mask((BORDER, PANEL_TOP + BORDER, WIDTH - BORDER, HEIGHT - BORDER), 10 - BORDER)
    canvas.paint_gradient(panel, panel_box, [(0, rgba(BROWN_TOP)), (0.3, (44, 28, 17, 255)), (1, rgba(BROWN_BOTTOM))])
    shade = canvas.rounded_mask((6, PANEL_TOP + 6, WIDTH - 6, HEIGHT - 6), 8)
    canvas.paint_radial(shade, (WIDTH / 2, 300), 520, (90, 60, 36, 60), (0, 0, 0, 0))

    draw_artwork(canvas, (420, PANEL_TOP + 3, WIDTH - 3, 176))
    golden_rule(canvas, (16, 175, WIDTH - 16, 177))
    golden_rule(canvas, (224, 190, 226, 446), alpha=120)

    # The right column's card, under the labels, boxes and the launch button.
    card = (234, 188, 706, 450)
    canvas.paint(canvas.rounded_mask(card, 6), (10, 6, 3, 70))
    canvas.paint(canvas.rounded_frame_mask(card, 6, 1), rgba(GOLD, 60))
    for y in (209, 283):
        canvas.paint(canvas.polygon_mask([(240, y - 4), (244, y), (240, y + 4), (236, y)]), rgba(AMBER, 230))
    canvas.paint(canvas.rounded_mask((243, 402, 556, 425), 4), (0, 0, 0, 60))

    draw_compass(canvas, (140, 335), 62)
    canvas.paint(canvas.rounded_mask((56, 418, 214, 441), 4), (0, 0, 0, 70))

    # The window's frame: half-transparent gold.
    canvas.paint(canvas.rounded_frame_mask(panel_box, 10, BORDER), rgba(GOLD, 128))
    canvas.paint(canvas.rounded_frame_mask((4, PANEL_TOP + 4, WIDTH - 4, HEIGHT - 4), 8, 1), rgba(GOLD, 50))

    cx, cy = MEDALLION_CENTRE
    r = MEDALLION_RADIUS
    disc = canvas.ellipse_mask((cx - r, cy - r, cx + r, cy + r))
    canvas.paint_radial(disc, (cx, cy), r, (70, 46, 26, 255), (30, 18, 10, 255))
    canvas.paint_gradient(canvas.ring_mask((cx - r, cy - r, cx + r, cy + r), 5), (cx - r, cy - r, cx + r, cy + r),
                          [(0, rgba(GOLD_LIGHT)), (0.5, rgba(GOLD)), (1, (120, 80, 30, 255))])
    inner_r = r - 7
    canvas.paint(canvas.ring_mask((cx - inner_r, cy - inner_r, cx + inner_r, cy + inner_r), 1), rgba(GOLD, 150))

    image = canvas.final()
    gradient_text(image, (212, 84), "魔兽远航更新器", 24, (255, 236, 170, 255), (214, 150, 40, 255))
    return image


# --- Buttons and frames ----------------------------------------------------

def state_colours(state, normal, hot, down):
    return {"normal": normal, "hot": hot, "down": down}[state]


def emblem_image(size, state):
    """The circular emblem of btnHomepage with the addon's name on a ribbon."""
    width, height = size
    sx, sy = width / 102, height / 125
    canvas = Canvas(width, height)
    shift = 1.2 if state == "down" else 0
    cx, cy, r = 51 * sx, (51 + shift) * sy, 46 * sx
    if state == "hot":
        canvas.glow(canvas.ellipse_mask((cx - r, cy - r, cx + r, cy + r)), (255, 200, 90, 230), 3)
    disc = canvas.ellipse_mask((cx - r, cy - r, cx + r, cy + r))
    inner, outer = state_colours(state, ((40, 62, 120, 255), (10, 14, 40, 255)),
                                 ((64, 94, 170, 255), (16, 22, 60, 255)), ((24, 36, 76, 255), (6, 8, 24, 255)))
    canvas.paint_radial(disc, (cx, cy - r * 0.3), r * 1.2, inner, outer)
    rim_top = GOLD_LIGHT if state != "down" else GOLD
    canvas.paint_gradient(canvas.ring_mask((cx - r, cy - r, cx + r, cy + r), 4.5 * sx), (cx - r, cy - r, cx + r, cy + r),
                          [(0, rgba(rim_top)), (0.5, rgba(GOLD)), (1, (110, 70, 24, 255))])
    r2 = r - 8 * sx
    canvas.paint(canvas.ring_mask((cx - r2, cy - r2, cx + r2, cy + r2), 1), rgba(GOLD, 170))
    star_glow = canvas.ellipse_mask((cx - 14 * sx, cy - 14 * sx, cx + 14 * sx, cy + 14 * sx))
    canvas.glow(star_glow, (255, 200, 100, 200 if state == "hot" else 140), 6 * sx)
    star = (255, 240, 200, 255) if state != "down" else (214, 196, 160, 255)
    canvas.paint(canvas.polygon_mask(star_points((cx, cy), 30 * sx, 5 * sx, 4)), star)
    canvas.paint(canvas.polygon_mask(star_points((cx, cy), 16 * sx, 4 * sx, 4, -math.pi / 4)), rgba(AMBER))
    canvas.paint(canvas.ellipse_mask((cx - 3 * sx, cy - 3 * sx, cx + 3 * sx, cy + 3 * sx)), (255, 255, 255, 255))

    ribbon_top, ribbon_bottom = (92 + shift) * sy, (120 + shift) * sy
    ribbon = [(4 * sx, ribbon_top), (98 * sx, ribbon_top), (92 * sx, (ribbon_top + ribbon_bottom) / 2),
              (98 * sx, ribbon_bottom), (4 * sx, ribbon_bottom), (10 * sx, (ribbon_top + ribbon_bottom) / 2)]
    red_top, red_bottom = state_colours(state, ((170, 40, 30, 255), (100, 18, 14, 255)),
                                        ((205, 60, 40, 255), (130, 26, 18, 255)), ((120, 26, 20, 255), (70, 12, 10, 255)))
    canvas.paint_gradient(canvas.polygon_mask(ribbon), (0, ribbon_top, width, ribbon_bottom),
                          [(0, red_top), (1, red_bottom)])
    canvas.line(ribbon + [ribbon[0]], rgba(GOLD, 230), 1.2)
    image = canvas.final()
    text_colour = (255, 236, 180, 255) if state != "down" else (220, 196, 140, 255)
    draw_text(image, (width / 2, (ribbon_top + ribbon_bottom) / 2), ADDON_NAME, round(15 * sy), text_colour, anchor="mm")
    return image


def plate_image(size, state, caption, icon):
    """A bronze plate with an icon and a caption: the header's link buttons."""
    width, height = size
    canvas = Canvas(width, height)
    shift = 1 if state == "down" else 0
    box = (0.5, 0.5, width - 0.5, height - 0.5)
    top, bottom = state_colours(state, ((96, 64, 34, 255), (46, 28, 14, 255)),
                                ((140, 96, 48, 255), (70, 44, 20, 255)), ((40, 24, 12, 255), (70, 46, 24, 255)))
    plate = canvas.rounded_mask(box, 4)
    canvas.paint_gradient(plate, box, [(0, top), (1, bottom)])
    if state != "down":
        canvas.paint(canvas.rounded_mask((2, 1.5, width - 2, height / 2), 3), (255, 240, 200, 40 if state == "normal" else 60))
    border = GOLD_LIGHT if state == "hot" else GOLD
    canvas.paint(canvas.rounded_frame_mask(box, 4, 1.2), rgba(border, 230))
    icon(canvas, (15, height / 2 + shift), state)
    image = canvas.final()
    colour = (255, 220, 130, 255) if state != "down" else (220, 180, 100, 255)
    if state == "hot":
        colour = (255, 240, 190, 255)
    draw_text(image, (29 + (width - 29) / 2 - 2, height / 2 + shift), caption, 15, colour, anchor="mm")
    return image


def amber_emblem(canvas, centre, state):
    cx, cy = centre
    r = 9
    disc = canvas.ellipse_mask((cx - r, cy - r, cx + r, cy + r))
    if state == "hot":
        canvas.glow(disc, (255, 190, 60, 220), 2)
    canvas.paint_radial(disc, (cx - 2, cy - 3), r * 1.3, (255, 214, 90, 255), (200, 110, 0, 255))
    canvas.paint(canvas.ring_mask((cx - r, cy - r, cx + r, cy + r), 1), (120, 60, 0, 255))
    canvas.paint(canvas.polygon_mask(star_points(centre, 7, 2.9, 5)), (255, 250, 230, 255))


def speech_bubbles(canvas, centre, state):
    cx, cy = centre
    back = (cx - 4, cy - 7, cx + 9, cy + 2)
    canvas.paint(canvas.rounded_mask(back, 4), (170, 200, 230, 255) if state != "down" else (130, 150, 180, 255))
    canvas.paint(canvas.polygon_mask([(cx + 4, cy + 1), (cx + 8, cy + 5), (cx + 7, cy + 1)]), (170, 200, 230, 255))
    front = (cx - 10, cy - 3, cx + 4, cy + 7)
    colour = (255, 214, 110, 255) if state != "down" else (210, 170, 80, 255)
    if state == "hot":
        canvas.glow(canvas.rounded_mask(front, 4), (255, 200, 90, 200), 1.5)
    canvas.paint(canvas.polygon_mask([(cx - 7, cy + 6), (cx - 9, cy + 10), (cx - 3, cy + 6)]), colour)
    canvas.paint(canvas.rounded_mask(front, 4), colour)
    for dx in (-6, -3, 0):
        canvas.paint(canvas.ellipse_mask((cx + dx - 0.9, cy + 1.1, cx + dx + 0.9, cy + 2.9)), (90, 50, 10, 255))


def big_button_image(size, state, caption):
    """The gold launch button; "disabled" is its greyed-out look."""
    width, height = size
    canvas = Canvas(width, height)
    shift = 1 if state == "down" else 0
    box = (1, 1, width - 1, height - 1)
    stops = {
        "normal": [(0, (255, 222, 120, 255)), (0.5, (236, 168, 40, 255)), (1, (170, 96, 10, 255))],
        "hot": [(0, (255, 240, 170, 255)), (0.5, (255, 196, 70, 255)), (1, (200, 120, 20, 255))],
        "down": [(0, (150, 86, 8, 255)), (0.5, (206, 140, 30, 255)), (1, (236, 178, 70, 255))],
        "disabled": [(0, (170, 166, 160, 255)), (0.5, (130, 126, 120, 255)), (1, (96, 92, 88, 255))],
    }[state]
    face = canvas.rounded_mask(box, 6)
    canvas.paint_gradient(face, box, stops)
    if state in ("normal", "hot"):
        canvas.paint(canvas.rounded_mask((4, 3, width - 4, height * 0.45), 4), (255, 255, 255, 60 if state == "hot" else 40))
    edge = (80, 40, 0, 255) if state != "disabled" else (60, 58, 56, 255)
    canvas.paint(canvas.rounded_frame_mask(box, 6, 1.4), edge)
    inner_edge = (255, 236, 170, 150) if state != "disabled" else (200, 198, 194, 120)
    canvas.paint(canvas.rounded_frame_mask((2.4, 2.4, width - 2.4, height - 2.4), 5, 0.8), inner_edge)
    image = canvas.final()
    colour = {"normal": (70, 30, 0, 255), "hot": (60, 20, 0, 255), "down": (50, 20, 0, 255),
              "disabled": (70, 70, 70, 255)}[state]
    shadow = (255, 240, 190, 170) if state != "disabled" else (200, 200, 200, 120)
    draw_text(image, (width / 2, height / 2 + shift), caption, 19, colour, anchor="mm", shadow=shadow)
    return image


def small_button_image(size, state, caption):
    width, height = size
    canvas = Canvas(width, height)
    shift = 1 if state == "down" else 0
    box = (0.5, 0.5, width - 0.5, height - 0.5)
    top, bottom = state_colours(state, ((120, 82, 40, 255), (62, 38, 18, 255)),
                                ((170, 118, 56, 255), (90, 56, 24, 255)), ((50, 30, 14, 255), (96, 64, 32, 255)))
    canvas.paint_gradient(canvas.rounded_mask(box, 3), box, [(0, top), (1, bottom)])
    border = GOLD_LIGHT if state == "hot" else GOLD
    canvas.paint(canvas.rounded_frame_mask(box, 3, 1), rgba(border, 220))
    image = canvas.final()
    colour = (255, 232, 170, 255) if state != "down" else (220, 190, 120, 255)
    draw_text(image, (width / 2, height / 2 + shift), caption, 13, colour, anchor="mm")
    return image


def install_heading():
    """A small screen icon and an amber caption: the left column's heading."""
    width, height = 138, 22
    canvas = Canvas(width, height)
    canvas.paint(canvas.rounded_mask((1, 3, 20, 16), 1.5), rgba(GOLD))
    canvas.paint_gradient(canvas.rounded_mask((2.5, 4.5, 18.5, 14.5), 1), (2.5, 4.5, 18.5, 14.5),
                          [(0, (90, 150, 220, 255)), (1, (30, 60, 120, 255))])
    canvas.paint(canvas.polygon_mask([(8, 16), (13, 16), (14, 19), (7, 19)]), rgba(GOLD))
    canvas.paint(canvas.rounded_mask((5, 18.5, 16, 20), 0.5), rgba(GOLD))
    canvas.paint(canvas.polygon_mask(star_points((10.5, 9.5), 4, 1, 4)), (255, 240, 200, 255))
    image = canvas.final()
    draw_text(image, (26, height / 2), ADDON_NAME + "插件安装", 15, rgba(AMBER), anchor="lm")
    return image


def frame_image(size, radius, fill_alpha):
    """A dark, half-transparent box with a thin gold edge, under white text."""
    width, height = size
    canvas = Canvas(width, height)
    box = (0.5, 0.5, width - 0.5, height - 0.5)
    canvas.paint(canvas.rounded_mask(box, radius), (8, 5, 3, fill_alpha))
    canvas.paint_gradient(canvas.rounded_mask((1.5, 1.5, width - 1.5, 5), radius), (1.5, 1.5, width - 1.5, 5),
                          [(0, (0, 0, 0, 90)), (1, (0, 0, 0, 0))])
    canvas.paint(canvas.rounded_frame_mask(box, radius, 1), rgba(GOLD, 150))
    return canvas.final()


def progress_fill():
    width, height = 241, 13
    canvas = Canvas(width, height)
    canvas.paint(canvas.rounded_mask((0, 0, width, height), 2), (52, 168, 70, 255))
    canvas.paint(canvas.rounded_mask((1, 1, width - 1, 4), 1.5), (140, 230, 140, 90))
    return canvas.final()


def window_button(background, state, symbol):
    """closebtn and minbtn images are opaque, so they carry the panel behind them."""
    width, height = background.size
    canvas = Canvas(width, height)
    canvas.image.paste(background.convert("RGBA").resize(canvas.image.size, Image.Resampling.BICUBIC))
    if state == "hot":
        colour = (255, 244, 220, 255)
        plate = (200, 40, 30, 255) if symbol == "cross" else (150, 104, 50, 255)
        canvas.paint(canvas.rounded_mask((0, 0, width, height), 2.5), plate)
    else:
        colour = rgba(GOLD_LIGHT)
        canvas.paint(canvas.rounded_frame_mask((0.3, 0.3, width - 0.3, height - 0.3), 2.5, 0.8), rgba(GOLD, 150))
    if symbol == "cross":
        inset = 4
        canvas.line([(inset, inset), (width - inset, height - inset)], colour, 1.6)
        canvas.line([(inset, height - inset), (width - inset, inset)], colour, 1.6)
    else:
        canvas.paint(canvas.rounded_mask((3.5, height / 2 + 1, width - 3.5, height / 2 + 2.8), 0.6), colour)
    return canvas.final().convert("RGB")


def draw_skin():
    """Every image of the skin, by member name."""
    images = {}
    background = draw_background()
    images["bg.png"] = background
    images["home.png"] = emblem_image((102, 125), "normal")
    images["home_down.png"] = emblem_image((102, 125), "down")
    images["home_on.png"] = emblem_image((100, 122), "hot")
    images["loading_框.png"] = frame_image((308, 15), 3, 170)
    close_area = background.crop((690, 89, 705, 104)).resize((14, 14), Image.Resampling.LANCZOS)
    images["关闭窗口_on.png"] = window_button(close_area, "hot", "cross")
    images["关闭窗口（down）.png"] = window_button(close_area, "normal", "cross")
    for suffix, state in (("", "normal"), ("_down", "down"), ("_禁用", "disabled")):
        images["启动%s.png" % suffix] = big_button_image((121, 42), state, "启动")
    for suffix, state in (("", "normal"), ("_down", "down"), ("_on", "hot")):
        images["安装%s.png" % suffix] = big_button_image((121, 42), state, "开始运行")
    images["安装_图标.png"] = install_heading()
    images["安装目录_框.png"] = frame_image((340, 27), 3, 150)
    images["插件信息_框.png"] = frame_image((454, 71), 4, 130)
    for suffix, state in (("", "normal"), ("_down", "down"), ("_on", "hot")):
        images["更改路径%s.png" % suffix] = small_button_image((104, 23), state, "更改")
    min_area = background.crop((671, 89, 686, 104))
    images["最小化_on.png"] = window_button(min_area, "hot", "dash")
    images["最小化（down）.png"] = window_button(min_area, "normal", "dash")
    for suffix, state in (("", "normal"), ("_down", "down"), ("_on", "hot")):
        images["论坛%s.png" % suffix] = plate_image((87, 31), state, "论坛", speech_bubbles)
    images["进度条_绿色.png"] = progress_fill()
    for suffix, state in (("", "normal"), ("_down", "down"), ("_on", "hot")):
        images["Lodestar%s.png" % suffix] = plate_image((85, 30), state, ADDON_NAME, amber_emblem)
    return images


def main():
    skin_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "skin")
    for name, image in draw_skin().items():
        image.save(os.path.join(skin_dir, name), optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
