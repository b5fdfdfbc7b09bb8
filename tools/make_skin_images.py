#!/usr/bin/env python3
"""Draws the installer's skin images: plain, tidy shapes in the program's
colours, written as 8-bit RGBA PNG files (Python 3 and zlib only).

    tools/make_skin_images.py [output folder]     (default: resources/images)

The output is deterministic; the PNG files in resources/images are this
script's output and are committed, so that the build needs no Python step.
Shapes are described by signed distance functions (negative inside); a pixel's
coverage is 0.5 - distance, clamped, which gives one-pixel anti-aliased edges.
"""
import math
import os
import struct
import sys
import zlib

# --- Colours (r, g, b, a) in 0..255 -------------------------------------------
PANEL = (30, 42, 56, 255)
PANEL_LIGHT = (46, 61, 79, 255)
ACCENT = (47, 128, 237, 255)
ACCENT_LIGHT = (109, 170, 255, 255)
TEXT = (232, 238, 245, 255)
GRAY = (138, 151, 168, 255)
DARK_GRAY = (88, 98, 112, 255)
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)
GLOW = (109, 170, 255, 110)


def with_alpha(colour, alpha):
    return colour[:3] + (alpha,)


# --- Image and PNG output -------------------------------------------------------
class Image:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray(width * height * 4)

    def blend(self, x, y, colour, coverage):
        """Composites `colour` over the pixel with the given coverage (0..1)."""
        a = colour[3] / 255.0 * coverage
        if a <= 0.0:
            return
        i = (y * self.width + x) * 4
        p = self.pixels
        dst_a = p[i + 3] / 255.0
        out_a = a + dst_a * (1.0 - a)
        for c in range(3):
            src = colour[c]
            dst = p[i + c]
            p[i + c] = int(round((src * a + dst * dst_a * (1.0 - a)) / out_a))
        p[i + 3] = int(round(out_a * 255.0))

    def fill_rows(self, colour_of_row):
        """Fills every row with one colour: fast enough for full-screen backgrounds."""
        for y in range(self.height):
            row = bytes(colour_of_row(y)) * self.width
            start = y * self.width * 4
            self.pixels[start:start + len(row)] = row

    def draw(self, sdf, colour, box=None):
        """Fills the shape whose signed distance function is `sdf`."""
        x0, y0, x1, y1 = box if box else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(x0) - 1), max(0, int(y0) - 1)
        x1, y1 = min(self.width, int(math.ceil(x1)) + 1), min(self.height, int(math.ceil(y1)) + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = sdf(x + 0.5, y + 0.5)
                coverage = 0.5 - d
                if coverage > 0.0:
                    self.blend(x, y, colour, min(coverage, 1.0))

    def png(self):
        raw = bytearray()
        stride = self.width * 4
        for y in range(self.height):
            raw.append(0)
            raw += self.pixels[y * stride:(y + 1) * stride]

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# --- Signed distance functions ----------------------------------------------------
def rounded_box(x0, y0, x1, y1, radius, corners=(1, 1, 1, 1)):
    """corners: top-left, top-right, bottom-right, bottom-left (1 rounded, 0 square)."""
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0, (y1 - y0) / 2.0

    def sdf(x, y):
        px, py = x - cx, y - cy
        if px < 0:
            r = radius * (corners[0] if py < 0 else corners[3])
        else:
            r = radius * (corners[1] if py < 0 else corners[2])
        qx, qy = abs(px) - hx + r, abs(py) - hy + r
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return sdf


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    scale = min(rx, ry)
    return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * scale


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1e-9

    def sdf(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2.0
    return sdf


def polygon(points):
    n = len(points)

    def sdf(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            dx, dy = bx - ax, by - ay
            length2 = dx * dx + dy * dy or 1e-9
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
            if (ay > y) != (by > y) and x < ax + (y - ay) * dx / (by - ay):
                inside = not inside
        return -best if inside else best
    return sdf


def arc(cx, cy, r, start_deg, end_deg, width, steps=24):
    points = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))
              for a in [start_deg + (end_deg - start_deg) * i / steps for i in range(steps + 1)]]
    return union(*[segment(*points[i], *points[i + 1], width) for i in range(steps)])


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def outline(shape, width):
    """A band of `width` pixels just inside the shape's edge."""
    return lambda x, y: abs(shape(x, y) + width / 2.0) - width / 2.0


def grown(shape, amount):
    return lambda x, y: shape(x, y) - amount


def arrow_head(tip_x, tip_y, direction_deg, length, half_width):
    a = math.radians(direction_deg)
    ux, uy = math.cos(a), math.sin(a)
    bx, by = tip_x - ux * length, tip_y - uy * length
    return polygon([(tip_x, tip_y), (bx - uy * half_width, by + ux * half_width),
                    (bx + uy * half_width, by - ux * half_width)])


def star(cx, cy, outer, inner):
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        a = math.radians(-90 + 36 * i)
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(points)


# --- Building blocks of the skin ------------------------------------------------------
def solid(w, h, colour):
    img = Image(w, h)
    img.fill_rows(lambda y: colour)
    return img


def button(w, h, fill, border=None, radius=6):
    img = Image(w, h)
    box = rounded_box(1, 1, w - 1, h - 1, radius)
    if fill:
        img.draw(box, fill)
    if border:
        img.draw(outline(box, 1.5), border)
    return img


def focus_ring(w, h, radius, colour=ACCENT_LIGHT, glow=True, ring=True, shape=None):
    img = Image(w, h)
    base = shape or rounded_box(4, 4, w - 4, h - 4, radius)
    if glow:
        for spread, alpha in ((3.5, 40), (2.5, 60), (1.5, 90)):
            img.draw(outline(grown(base, spread), 1.0), with_alpha(GLOW, alpha))
    if ring:
        img.draw(outline(base, 2.0), colour)
    return img


def down_arrow(img, cx, cy, half, colour):
    img.draw(polygon([(cx - half, cy - half / 2), (cx + half, cy - half / 2), (cx, cy + half / 2)]), colour)


def up_arrow(img, cx, cy, half, colour):
    img.draw(polygon([(cx - half, cy + half / 2), (cx + half, cy + half / 2), (cx, cy - half / 2)]), colour)


def dropdown(expanded=False, bottom=False):
    w, h = 64, 32
    img = Image(w, h)
    corners = (1, 1, 1, 1)
    if expanded:
        corners = (1, 1, 0, 0)
    if bottom:
        corners = (0, 0, 1, 1)
    box = rounded_box(1, 1, w - 1, h - 1, 6, corners)
    img.draw(box, PANEL_LIGHT)
    img.draw(outline(box, 1.5), GRAY)
    if not bottom:
        (up_arrow if expanded else down_arrow)(img, w - 14, h / 2, 5, TEXT)
    return img


def help_button(colour):
    img = Image(32, 32)
    img.draw(outline(circle(16, 16, 14), 2.0), colour)
    img.draw(arc(16, 12.5, 4.5, 180, 405, 2.6), colour)
    img.draw(segment(16, 17, 16, 19.5, 2.6), colour)
    img.draw(circle(16, 24, 1.6), colour)
    return img


def gear(size, colour):
    img = Image(size, size)
    c = size / 2.0
    teeth = []
    for i in range(8):
        a = math.radians(i * 45)
        teeth.append(segment(c + math.cos(a) * size * 0.30, c + math.sin(a) * size * 0.30,
                             c + math.cos(a) * size * 0.44, c + math.sin(a) * size * 0.44, size * 0.14))
    body = union(circle(c, c, size * 0.32), *teeth)
    hole = circle(c, c, size * 0.13)
    img.draw(lambda x, y: max(body(x, y), -hole(x, y)), colour)
    return img


# --- Cursors: white shapes with a black edge, 32 x 32 ---------------------------------
def cursor(*shapes):
    img = Image(32, 32)
    shape = union(*shapes)
    img.draw(grown(shape, 1.5), BLACK)
    img.draw(shape, WHITE)
    return img


def double_arrow(ax, ay, bx, by):
    angle = math.degrees(math.atan2(by - ay, bx - ax))
    return [segment(ax, ay, bx, by, 2.0), arrow_head(bx, by, angle, 7, 5), arrow_head(ax, ay, angle + 180, 7, 5)]


def single_arrow(ax, ay, bx, by):
    angle = math.degrees(math.atan2(by - ay, bx - ax))
    return [segment(ax, ay, bx - math.cos(math.radians(angle)) * 4, by - math.sin(math.radians(angle)) * 4, 3.0),
            arrow_head(bx, by, angle, 9, 6)]


def rotation(turns, direction):
    """turns 1..3: the arc grows with the speed; direction -1 left, 0 both, 1 right."""
    span = 70 + 40 * turns
    start, end = -90 - span / 2, -90 + span / 2
    shapes = [arc(16, 18, 10, start, end, 2.5)]
    tip = lambda deg: (16 + 10 * math.cos(math.radians(deg)), 18 + 10 * math.sin(math.radians(deg)))
    if direction >= 0:
        shapes.append(arrow_head(*tip(end), end + 90, 7, 5))
    if direction <= 0:
        shapes.append(arrow_head(*tip(start), start - 90, 7, 5))
    return cursor(*shapes)


def hand(dragging):
    shapes = [rounded_box(9, 14, 23, 28, 4)]
    if dragging:
        shapes += [rounded_box(9, 10, 23, 16, 3)]
    else:
        shapes += [segment(12, 15, 12, 5, 3.2), segment(16, 14, 16, 7, 3.2), segment(20, 15, 20, 9, 3.2)]
    return cursor(*shapes)


def mouse_button(pressed):
    img = Image(32, 32)
    body = rounded_box(8, 4, 24, 28, 8)
    img.draw(grown(body, 1.5), BLACK)
    img.draw(body, WHITE)
    img.draw(segment(16, 4, 16, 14, 1.2), BLACK)
    if pressed is not None:
        # The left button: pressed is darker than released.
        img.draw(rounded_box(9, 5, 15.4, 13.5, 4, (1, 0, 0, 0)), ACCENT if pressed else ACCENT_LIGHT)
    return img


# --- Map: equirectangular, 1024 x 512 ------------------------------------------------------
MAP_W, MAP_H = 1024, 512


def map_point(lon, lat):
    return (lon + 180.0) / 360.0 * MAP_W, (90.0 - lat) / 180.0 * MAP_H


REGIONS = {
    "AUSTRALIA": [(134, -25, 20, 12)],
    "CENTRAL_AMERICA": [(-92, 17, 12, 7), (-78, 20, 8, 4)],
    "CHINA_MONGOLIA": [(105, 36, 20, 11), (103, 46, 14, 5)],
    "EASTERN_CANADA": [(-74, 53, 16, 9)],
    "EASTERN_EUROPE": [(26, 49, 11, 7)],
    "EASTERN_US": [(-83, 37, 9, 8)],
    "ISLANDS_LEFT": [(-157, 20, 4, 3), (-150, -17, 6, 4), (-172, -14, 4, 3)],
    "ISLANDS_RIGHT": [(166, -21, 5, 4), (178, -18, 4, 3), (174, -40, 6, 6)],
    "MIDDLE_EAST": [(45, 27, 13, 9)],
    "NORTHWEST_AFRICA": [(0, 22, 18, 13)],
    "SCANDINAVIA": [(17, 63, 9, 7)],
    "SIBERIA": [(105, 63, 40, 9)],
    "SOUTHEAST_ASIA": [(105, 12, 9, 8), (115, -2, 12, 6)],
    "SOUTHERN_AFRICA": [(25, -17, 14, 15)],
    "SOUTHWESTERN_ASIA": [(79, 21, 9, 10)],
    "SOUTH_AMERICA": [(-60, -10, 16, 14), (-66, -35, 8, 14)],
    "WESTERN_CANADA": [(-118, 57, 15, 9)],
    "WESTERN_EUROPE": [(3, 47, 8, 7)],
    "WESTERN_RUSSIA": [(48, 57, 13, 8)],
    "WESTERN_US": [(-113, 40, 10, 8)],
    "WEST_CENTRAL_ASIA": [(66, 42, 13, 7)],
}
REGIONS["ISLANDS"] = REGIONS["ISLANDS_LEFT"] + REGIONS["ISLANDS_RIGHT"]


def map_region(ellipses):
    """A translucent overlay of the region's ellipses with a bright edge."""
    img = Image(MAP_W, MAP_H)
    shapes, boxes = [], []
    for lon, lat, rx, ry in ellipses:
        cx, cy = map_point(lon, lat)
        sx, sy = rx / 360.0 * MAP_W, ry / 180.0 * MAP_H
        shapes.append(ellipse(cx, cy, sx, sy))
        boxes.append((cx - sx, cy - sy, cx + sx, cy + sy))
    shape = union(*shapes)
    # One box around everything, unless the region spans the date line; then
    # each ellipse's own box (a pixel in two boxes is drawn twice, so keep the
    # ellipses of such regions apart).
    whole = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))
    regions = boxes if whole[2] - whole[0] > MAP_W / 2 else [whole]
    for box in regions:
        img.draw(shape, with_alpha(ACCENT, 120), box)
    for box in regions:
        img.draw(outline(shape, 2.0), ACCENT_LIGHT, box)
    return img


def political_bounds():
    img = Image(MAP_W, MAP_H)
    line = with_alpha(TEXT, 70)
    equator = with_alpha(TEXT, 130)
    for lat in range(-60, 90, 30):
        y = int(map_point(0, lat)[1])
        colour = equator if lat == 0 else line
        for x in range(MAP_W):
            img.blend(x, y, colour, 1.0)
    for lon in range(-150, 180, 30):
        x = int(map_point(lon, 0)[0])
        for y in range(MAP_H):
            img.blend(x, y, line, 1.0)
    return img


def background(top, bottom, height=1080, width=1920):
    img = Image(width, height)

    def row(y):
        t = y / (height - 1)
        return tuple(int(round(top[c] + (bottom[c] - top[c]) * t)) for c in range(3)) + (255,)
    img.fill_rows(row)
    return img


def logo(width, with_bar):
    img = Image(width, 64)
    # A circle crossed by three woven bands, and three trails to its right.
    img.draw(circle(32, 32, 26), ACCENT)
    for i, y in enumerate((22, 32, 42)):
        img.draw(segment(14 + 2 * abs(i - 1), y, 50 - 2 * abs(i - 1), y, 4), TEXT)
    for i, y in enumerate((22, 32, 42)):
        img.draw(segment(70, y, width - 16 - 40 * i, y, 6), ACCENT_LIGHT if i == 1 else TEXT)
    if with_bar:
        img.draw(rounded_box(70, 52, width - 16, 56, 2), GRAY)
    return img


def checkerboard():
    img = Image(16, 16)
    for y in range(16):
        for x in range(16):
            c = (204, 204, 204, 255) if ((x // 8) + (y // 8)) % 2 == 0 else (153, 153, 153, 255)
            i = (y * 16 + x) * 4
            img.pixels[i:i + 4] = bytes(c)
    return img


def palette():
    """16 x 16 swatches: hues across, lightness down."""
    img = Image(16, 16)
    for y in range(16):
        for x in range(16):
            h, l = x / 16.0, 0.15 + 0.7 * y / 15.0
            q = l * 1.6 if l < 0.5 else l + 0.8 - l * 0.8
            p = 2 * l - q

            def channel(t):
                t %= 1.0
                if t < 1 / 6:
                    return p + (q - p) * 6 * t
                if t < 1 / 2:
                    return q
                if t < 2 / 3:
                    return p + (q - p) * (2 / 3 - t) * 6
                return p
            rgb = [min(255, max(0, int(round(channel(h + o) * 255)))) for o in (1 / 3, 0, -1 / 3)]
            i = (y * 16 + x) * 4
            img.pixels[i:i + 4] = bytes(rgb + [255])
    return img


def images():
    out = {}
    out["BLACK"] = solid(8, 8, (0, 0, 0, 160))
    out["BLACK_OPAQUE"] = solid(8, 8, BLACK)
    out["WHITE"] = solid(8, 8, WHITE)
    arr = Image(16, 16)
    down_arrow(arr, 8, 8, 5, BLACK)
    out["BLACK_ARR"] = arr

    out["BUTTON_HELP"] = help_button(GRAY)
    out["BUTTON_HELP_WHITE"] = help_button(WHITE)
    out["BUTTON_MINOR"] = button(64, 32, PANEL_LIGHT, GRAY)
    out["BUTTON_MINOR_DISABLEABLE"] = button(64, 32, PANEL_LIGHT, DARK_GRAY)
    radio = Image(32, 32)
    radio.draw(outline(circle(16, 16, 11), 2.0), GRAY)
    radio.draw(circle(16, 16, 5), ACCENT)
    out["BUTTON_RAD_NODIS"] = radio
    rad_dd = dropdown()
    out["BUTTON_RAD_V11_DROPDOWN"] = rad_dd
    out["BUTTON_SETTINGS_GRAY"] = gear(32, GRAY)
    out["BUTTON_TERTIARY"] = button(64, 32, None, TEXT)
    out["BUTTON_TERTIARY_COLOR"] = button(64, 32, None, ACCENT)
    out["BUTTON_TERTIARY_DISABLEABLE"] = button(64, 32, None, DARK_GRAY)
    out["BUTTON_TRANSPARENT"] = button(64, 32, with_alpha(WHITE, 20))
    out["BUTTON_TRANSPARENT_TERTIARY"] = button(64, 32, with_alpha(WHITE, 20), with_alpha(WHITE, 140))
    out["CHECKERBOARD"] = checkerboard()

    box = Image(24, 24)
    box.draw(outline(rounded_box(2, 2, 22, 22, 4), 2.0), GRAY)
    out["DG_CHECKBOX"] = box
    for name, size in (("DG_RADIOBUTTON", 24), ("DG_RADIOBUTTON_LARGE", 40)):
        img = Image(size, size)
        img.draw(outline(circle(size / 2, size / 2, size / 2 - 2), 2.0), GRAY)
        out[name] = img

    out["DROPDOWN"] = dropdown()
    out["DROPDOWN_EXPANDED"] = dropdown(expanded=True)
    out["DROPDOWN_EXPANDED_BOTTOM"] = dropdown(bottom=True)
    out["DROPDOWN_POPUP_SEPARATOR"] = solid(32, 2, with_alpha(GRAY, 160))
    out["FILL_BOX_TEXT"] = button(32, 32, PANEL, GRAY, radius=4)
    out["FILL_BOX_TEXT_SPACIOUS"] = button(48, 48, PANEL, GRAY, radius=6)

    out["FOCUS_RES_CHECKBOX"] = focus_ring(32, 32, 5)
    out["FOCUS_RES_GRID_TILE"] = focus_ring(64, 64, 6)
    out["FOCUS_RES_MAJOR"] = focus_ring(72, 40, 8, TEXT)
    out["FOCUS_RES_MAJOR_BLUE"] = focus_ring(72, 40, 8, ACCENT)
    out["FOCUS_RES_MAJOR_GLOW_ONLY"] = focus_ring(72, 40, 8, ring=False)
    out["FOCUS_RES_MINOR"] = focus_ring(72, 40, 6, glow=False)
    out["FOCUS_RES_RADIO"] = focus_ring(32, 32, 0, shape=circle(16, 16, 12))
    out["FOCUS_RES_SEARCH_BOX"] = focus_ring(72, 40, 16)
    out["FOCUS_RES_SLIDER"] = focus_ring(24, 24, 0, shape=circle(12, 12, 8))
    out["FOCUS_RES_SQUARE"] = focus_ring(32, 32, 0)
    out["FOCUS_RES_STAR"] = focus_ring(32, 32, 0, shape=star(16, 16.5, 12, 5))
    out["FOCUS_RES_STAR_LARGE"] = focus_ring(48, 48, 0, shape=star(24, 24.5, 19, 8))
    out["FOCUS_RES_TAB"] = focus_ring(72, 40, 8, shape=rounded_box(4, 4, 68, 36, 8, (1, 1, 0, 0)))
    out["FOCUS_RES_TERTIARY"] = focus_ring(72, 40, 8, TEXT, glow=False)
    out["FOCUS_RES_TERTIARY_GLOW_ONLY"] = focus_ring(72, 40, 8, ring=False)

    tip = Image(16, 8)
    tip.draw(polygon([(0, 8), (16, 8), (8, 0)]), PANEL_LIGHT)
    out["HELP_TIP_ANCHOR"] = tip
    tip = Image(16, 8)
    tip.draw(polygon([(0, 0), (16, 0), (8, 8)]), PANEL_LIGHT)
    out["HELP_TIP_ANCHOR_INVERTED"] = tip

    cancel = Image(24, 24)
    cancel.draw(union(segment(6, 6, 18, 18, 2.5), segment(18, 6, 6, 18, 2.5)), TEXT)
    out["ICON_CANCEL"] = cancel
    check = Image(16, 16)
    check.draw(union(segment(3, 8.5, 6.5, 12, 2.2), segment(6.5, 12, 13, 4.5, 2.2)), TEXT)
    out["ICON_CHECK_SM"] = check

    out["INS_LOADING_BACKGROUND"] = background((10, 16, 26), (24, 36, 52))
    out["INS_MAIN_BACKGROUND"] = background((18, 28, 42), (38, 56, 78))
    out["INS_MAP_POLITICAL_BOUNDS"] = political_bounds()
    for region, ellipses in REGIONS.items():
        out["INS_MAP_REGION_" + region] = map_region(ellipses)

    out["LOGO"] = logo(256, False)
    out["LOGO_INS"] = logo(256, True)

    out["MC_BUTN_DN"] = mouse_button(True)
    out["MC_BUTN_UP"] = mouse_button(False)
    out["MC_BUTTON"] = mouse_button(None)
    out["MC_DN"] = cursor(*single_arrow(16, 4, 16, 28))
    out["MC_UP"] = cursor(*single_arrow(16, 28, 16, 4))
    out["MC_LFT"] = cursor(*single_arrow(28, 16, 4, 16))
    out["MC_RGT"] = cursor(*single_arrow(4, 16, 28, 16))
    out["MC_LFT_RGT"] = cursor(*double_arrow(4, 16, 28, 16))
    out["MC_UP_DN"] = cursor(*double_arrow(16, 4, 16, 28))
    out["MC_FOUR_ARROWS"] = cursor(*double_arrow(3, 16, 29, 16), *double_arrow(16, 3, 16, 29))
    out["MC_HANDLE"] = hand(False)
    out["MC_HANDLE_DRAGGING"] = hand(True)
    for turns in (1, 2, 3):
        out["MC_ROT%d" % turns] = rotation(turns, 0)
        out["MC_ROT%d_LFT" % turns] = rotation(turns, -1)
        out["MC_ROT%d_RGT" % turns] = rotation(turns, 1)
    out["MC_SPLITTER_H"] = cursor(segment(16, 5, 16, 27, 2.0), *double_arrow(4, 16, 28, 16))
    out["MC_SPLITTER_V"] = cursor(segment(5, 16, 27, 16, 2.0), *double_arrow(16, 4, 16, 28))
    out["MC_TEXT"] = cursor(segment(16, 6, 16, 26, 2.0), segment(11, 5, 21, 5, 2.0), segment(11, 27, 21, 27, 2.0))

    out["MENU_POPUP_BODY"] = button(32, 32, PANEL, DARK_GRAY, radius=4)
    out["MENU_TOP_LEVEL_BG"] = solid(32, 32, PANEL_LIGHT)
    option = Image(32, 32)
    option.draw(rounded_box(2, 2, 30, 30, 5), PANEL_LIGHT)
    for x in (10, 16, 22):
        option.draw(circle(x, 16, 2), TEXT)
    out["OPTION_BUTTON"] = option
    out["PALETTE"] = palette()

    out["SCROLLBAR_CORNER"] = solid(12, 12, PANEL)
    out["SCROLLBAR_H"] = button(32, 12, PANEL, None, radius=6)
    out["SCROLLBAR_V"] = button(12, 32, PANEL, None, radius=6)
    out["SCROLLBAR_TRACK"] = button(12, 32, with_alpha(PANEL_LIGHT, 200), None, radius=6)
    out["SCROLLBAR_HANDLE"] = button(12, 32, GRAY, None, radius=5)
    out["SCROLLBAR_THUMB_V"] = button(12, 32, ACCENT_LIGHT, None, radius=5)
    btn = Image(12, 12)
    btn.draw(polygon([(3, 2), (10, 6), (3, 10)]), GRAY)
    out["SCROLL_BTN_H"] = btn
    btn = Image(12, 12)
    btn.draw(polygon([(2, 3), (10, 3), (6, 10)]), GRAY)
    out["SCROLL_BTN_V"] = btn
    out["SEPARATOR_HOR_TIGHT"] = solid(32, 1, with_alpha(GRAY, 140))

    graph = Image(64, 16)
    graph.draw(rounded_box(0, 4, 64, 12, 4), PANEL_LIGHT)
    for x in range(8, 64, 8):
        graph.draw(segment(x, 2, x, 14, 1.0), with_alpha(GRAY, 160))
    out["SLIDER_BG_GRAPH"] = graph
    for name, colour in (("SLIDER_BG_H", PANEL_LIGHT), ("SLIDER_BG_H_HOVER", DARK_GRAY),
                         ("SLIDER_FG_H", ACCENT), ("SLIDER_FG_H_HOVER", ACCENT_LIGHT)):
        img = Image(32, 8)
        img.draw(rounded_box(0, 1, 32, 7, 3), colour)
        out[name] = img
    handle = Image(16, 16)
    handle.draw(outline(circle(8, 8, 7), 2.0), TEXT)
    out["SLIDER_HANDLE_EMPTY"] = handle
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources", "images")
    os.makedirs(folder, exist_ok=True)
    for name, img in sorted(images().items()):
        with open(os.path.join(folder, name + ".PNG"), "wb") as f:
            f.write(img.png())


if __name__ == "__main__":
    main()
