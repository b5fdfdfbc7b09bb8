#!/usr/bin/python3
"""Tests of the images the build draws (tools/make_skin_images.py and
tools/make_world_map_images.py), read back from the build's image folder with
cairo's PNG reader (libpng), never with the writer's own code.

Environment: SKYLOOM_IMAGE_FOLDER (the build's images), SKYLOOM_TEST_OUT (where
the contact sheet of every sheet and its grid is written for review).
"""
import filecmp
import os
import re
import subprocess
import sys
import tempfile
import unittest

import cairo

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOLS = os.path.join(ROOT, "tools")
sys.path.insert(0, TOOLS)
import make_skin_images  # noqa: E402
import make_world_map_images  # noqa: E402

IMAGES = os.environ.get("SKYLOOM_IMAGE_FOLDER", "")
TEST_OUT = os.environ.get("SKYLOOM_TEST_OUT", "")


class Picture:
    """A PNG as straight RGBA, y counted from the top of the file."""

    def __init__(self, path):
        surface = cairo.ImageSurface.create_from_png(path)
        self.width, self.height = surface.get_width(), surface.get_height()
        self.stride = surface.get_stride()
        self.format = surface.get_format()
        self.data = bytes(surface.get_data())

    def rgba(self, x, y):
        i = y * self.stride + x * 4
        b, g, r, a = self.data[i:i + 4] if sys.byteorder == "little" else self.data[i:i + 4][::-1]
        if self.format == cairo.FORMAT_RGB24:
            return (r, g, b, 255)
        if 0 < a < 255:
            r, g, b = ((c * 255 + a // 2) // a for c in (r, g, b))
        return (r, g, b, a)

    def alpha(self, x, y):
        return self.rgba(x, y)[3]

    def from_bottom(self, x, y):
        """The pixel at row y counted from the bottom, as the program reads it."""
        return self.rgba(x, self.height - 1 - y)


def picture(name):
    return Picture(os.path.join(IMAGES, name))


def generated_names():
    return [s.name for s in make_skin_images.sheets()] + [s.name for s in make_world_map_images.sheets()]


# --- World map --------------------------------------------------------------------------------------
MASK_SIZES = [15, 21, 36, 41, 23, 52, 31, 63, 15, 22, 9, 20, 36, 46, 14, 45, 21, 23, 103, 76, 44]
UNCOVERED = ({(0, 17)} | {(c, 17) for c in range(9, 18)} | {(13, 11), (13, 12), (14, 11), (15, 7), (15, 8), (25, 7)}
             | {(26, r) for r in range(3, 8)})


def map_pixel(longitude, latitude):
    """Pixel (x, y from the top) of a place on the map."""
    return int((longitude + 180.0) * 1.5), int(210 - (latitude + 60.0) * 1.5)


# Places that every scale of the data shows as land, as open sea, and on a
# national border (the 49th parallel between the United States and Canada).
LAND = {"Sahara": (10, 25), "Brazil": (-55, -10), "Siberia": (100, 62), "Australia": (134, -25),
        "Honshu": (139.5, 36.5), "France": (2.5, 46.5), "Kansas": (-98, 38.5), "Madagascar": (46.7, -19.5)}
SEA = {"mid-Pacific": (-150, 0), "mid-Atlantic": (-35, 30), "Indian Ocean": (80, -30), "Tasman Sea": (160, -40)}
BORDER = (-105, 49)


class WorldMap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = make_world_map_images.load_table()
        cls.masks = [make_world_map_images.region_cells(cls.table, r) for r in cls.table["regions"]]
        cls.sea = make_world_map_images.SEA_LEVEL

    @staticmethod
    def block_centre(column, row):
        """Pixel (x, y from the top) at the centre of a cell's 15 x 15 block."""
        return 15 * column + 7, 210 - 15 * (row - 3) - 8

    def test_the_region_table_gives_the_masks_and_leaves_the_known_cells_uncovered(self):
        self.assertEqual([len(m) for m in self.masks], MASK_SIZES)
        every_cell = {(c, r) for c in range(36) for r in range(3, 18)}
        self.assertEqual(every_cell - set().union(*self.masks), UNCOVERED)
        for mask in self.masks:
            self.assertTrue(all(0 <= c < 36 and 3 <= r <= 17 for c, r in mask))

    def test_a_region_image_covers_its_cells_whole_and_nothing_else(self):
        # The hit mask is every pixel with alpha: all of each cell's block
        # (but the outer corners' rounding), land and sea alike, and no pixel
        # of a block outside the region.
        for region, mask in zip(self.table["regions"], self.masks):
            image = picture(region["image"])
            self.assertEqual((image.width, image.height), (540, 210), region["image"])
            for column in range(36):
                for row in range(3, 17):
                    left, top = 15 * column, 210 - 15 * (row - 2)
                    alphas = [image.alpha(x, y) for y in range(top, top + 15) for x in range(left, left + 15)]
                    with self.subTest(image=region["image"], cell=(column, row)):
                        if (column, row) not in mask:
                            self.assertEqual(max(alphas), 0)
                            continue
                        inner = [image.alpha(x, y) for y in range(top + 4, top + 11) for x in range(left, left + 15)]
                        inner += [image.alpha(x, y) for y in range(top, top + 15) for x in range(left + 4, left + 11)]
                        self.assertGreater(min(inner), 0)
                        r, g, b, _ = image.rgba(*self.block_centre(column, row))
                        self.assertEqual((r, g, b), (255, 255, 255))

    def test_a_region_image_is_opaque_on_the_land_and_faint_over_the_sea(self):
        land_image = picture("ins_map_land.png")
        europe, pacific = picture("ins_map_region_western_europe.png"), picture("ins_map_region_islands_left.png")
        self.assertEqual(europe.alpha(*map_pixel(*LAND["France"])), 255)
        self.assertEqual(europe.alpha(*map_pixel(-15, 45)), self.sea, "Bay of Biscay")
        self.assertEqual(pacific.alpha(*map_pixel(*SEA["mid-Pacific"])), self.sea)
        # Every region: opaque where the land image is land all around a
        # pixel, faint where it is sea all around.
        land = sea = 0
        for region, mask in zip(self.table["regions"], self.masks):
            image = picture(region["image"])
            land_before = land
            for column, row in mask:
                if row > 16:
                    continue
                # Away from the block's corners, which may be rounded.
                for dx in range(4, 11, 3):
                    for dy in range(4, 11, 3):
                        x, y = 15 * column + dx, 210 - 15 * (row - 2) + dy
                        shown = {land_image.alpha(x + i, y + j) for i in (-1, 0, 1) for j in (-1, 0, 1)}
                        with self.subTest(image=region["image"], pixel=(x, y)):
                            if shown == {255}:
                                self.assertEqual(image.alpha(x, y), 255)
                                land += 1
                            elif shown == {0}:
                                self.assertEqual(image.alpha(x, y), self.sea)
                                sea += 1
            if not region["image"].startswith("ins_map_region_islands"):
                self.assertGreater(land, land_before, region["image"])
        self.assertGreater(sea, 1000)

    def test_only_the_outer_corners_of_a_region_are_rounded(self):
        # The top-left pixel of a block is left out by a rounded corner
        # exactly when the cells left of and above it are outside the region
        # (across the date line, and above the map for row 16, the region
        # goes on).
        for region, mask in zip(self.table["regions"], self.masks):
            image = picture(region["image"])
            for column, row in mask:
                if row > 16:
                    continue
                left = ((column - 1) % 36, row) in mask
                above = (column, row + 1) in mask
                x, y = 15 * column, 210 - 15 * (row - 2)
                with self.subTest(image=region["image"], cell=(column, row)):
                    self.assertEqual(image.alpha(x, y) == 0, not left and not above)

    def test_the_islands_image_joins_both_island_regions(self):
        # Their union: every cell of either, and never less than either shows
        # (where the two meet, the union has no corner to round).
        both = picture("ins_map_region_islands.png")
        left = picture("ins_map_region_islands_left.png")
        right = picture("ins_map_region_islands_right.png")
        union = self.masks[19] | self.masks[20]
        for column in range(36):
            for row in range(3, 17):
                self.assertEqual(both.alpha(*self.block_centre(column, row)) > 0, (column, row) in union)
        for y in range(210):
            for x in range(540):
                self.assertGreaterEqual(both.alpha(x, y), max(left.alpha(x, y), right.alpha(x, y)), (x, y))

    def test_the_land_image_is_the_land_and_the_boundary_image_its_coasts_and_borders(self):
        land = picture("ins_map_land.png")
        bounds = picture("ins_map_political_bounds.png")
        for image in (land, bounds):
            self.assertEqual((image.width, image.height), (540, 210))
        for name, place in LAND.items():
            self.assertEqual(land.alpha(*map_pixel(*place)), 255, name)
        for name, place in SEA.items():
            self.assertEqual(land.alpha(*map_pixel(*place)), 0, name)
            self.assertEqual(bounds.alpha(*map_pixel(*place)), 0, name)
        # The border line, a pixel either side of the 49th parallel, inland.
        x, y = map_pixel(*BORDER)
        self.assertEqual(land.alpha(x, y), 255)
        self.assertGreater(max(bounds.alpha(x, y + d) for d in (-1, 0, 1)), 32)
        # A coast: the Atlantic shore of Africa near the equator (Gabon).
        y = map_pixel(0, 0)[1]
        shore = [bounds.alpha(x, y) for x in range(map_pixel(5, 0)[0], map_pixel(12, 0)[0])]
        self.assertGreater(max(shore), 64)
        # The 10-degree region edges are not drawn: along the edge between
        # columns 5 and 6 in the open Pacific (120 degrees west, from 27
        # degrees north to 20 south), nothing.
        self.assertEqual(max(bounds.alpha(90, y) for y in range(80, 150)), 0)

    def test_the_geography_file_names_its_source_and_stays_small(self):
        path = make_world_map_images.GEOGRAPHY_PATH
        self.assertLess(os.path.getsize(path), 512 * 1024)
        data = make_world_map_images.load_geography()
        self.assertRegex(data["source"], r"GSHHG \S+ .* through GMT \S+")
        self.assertIn("Lesser General Public License", data["licence"])
        for key in ("land", "lakes", "borders"):
            self.assertGreater(len(data[key]), 0, key)
            for flat in data[key]:
                self.assertEqual(len(flat) % 2, 0)


# --- Skin --------------------------------------------------------------------------------------------
# Built-in textures that are black with no coverage by design ("black.png" is
# the transparent black of the texture manager; "black_opaque.png" its opaque
# twin).
CLEAR = {"black.png", "black_arr.png"}

# The colour table's entries, as the palette's bands must hold them: the
# selection fill (23), its pressed shade (27), text on a selection (51),
# editable values (38), attention (42), danger (37), lines (34), plain text (24).
PALETTE = [(0, 129, 179), (1, 92, 125), (255, 255, 255), (119, 198, 247), (251, 176, 59), (186, 65, 69),
           (108, 117, 125), (179, 188, 189)]

# Cursor kinds 3 to 25 and the dragging hand, with the hot spots the program
# passes for them.
CURSORS = [("mc_rot1", 31, 14), ("mc_rot1_lft", 15, 14), ("mc_rot1_rgt", 15, 14), ("mc_rot2", 31, 18),
           ("mc_rot2_lft", 15, 18), ("mc_rot2_rgt", 15, 18), ("mc_rot3", 32, 23), ("mc_rot3_lft", 16, 23),
           ("mc_rot3_rgt", 16, 23), ("mc_up_dn", 9, 24), ("mc_dn", 9, 4), ("mc_up", 9, 19), ("mc_lft_rgt", 32, 9),
           ("mc_lft", 19, 8), ("mc_rgt", 12, 8), ("mc_button", 15, 19), ("mc_handle", 12, 18),
           ("mc_butn_up", 16, 11), ("mc_butn_dn", 16, 18), ("mc_four_arrows", 20, 20), ("mc_splitter_h", 16, 17),
           ("mc_splitter_v", 16, 17), ("mc_text", 10, 13), ("mc_handle_dragging", 12, 18)]


class Skin(unittest.TestCase):
    def test_every_sheet_is_a_whole_grid_with_ink_in_every_cell(self):
        for sheet in make_skin_images.sheets():
            image = picture(sheet.name)
            with self.subTest(sheet=sheet.name):
                self.assertEqual((image.width, image.height),
                                 (sheet.across * sheet.cell_w, sheet.down * sheet.cell_h))
                for row in range(sheet.down):
                    for column in range(sheet.across):
                        top = (sheet.down - 1 - row) * sheet.cell_h
                        ink = any(image.alpha(x, y) for y in range(top, top + sheet.cell_h)
                                  for x in range(column * sheet.cell_w, (column + 1) * sheet.cell_w))
                        self.assertEqual(ink, sheet.name not in CLEAR, (column, row))

    def test_names_made_at_run_time_are_drawn(self):
        names = {n.lower() for n in generated_names()}
        # Text boxes and dropdowns show "<name>-disabled.png" when they cannot
        # be used; a glass skin takes "_glass" twins of its scrolling images.
        for frame in ("fill_box_text.png", "fill_box_text_spacious.png", "dropdown.png"):
            self.assertIn(frame.replace(".png", "-disabled.png"), names)
        for entry in ("scroll_btn_v.png", "scroll_btn_h.png", "scrollbar_v.png", "scrollbar_h.png",
                      "scrollbar_thumb_v.png", "scrollbar_thumb_h.png", "scrollbar_corner.png"):
            self.assertIn(entry, names)
            self.assertIn(entry.replace(".png", "_glass.png"), names)
        self.assertNotIn("new_hud.png", names)

    def test_every_image_named_in_the_program_sources_is_drawn(self):
        names = {n.lower() for n in generated_names()}
        literal = re.compile(r'"(?:RESOURCE:)?([A-Za-z0-9_./-]+\.png)"', re.IGNORECASE)
        named = set()
        for folder in ("core", "app"):
            for base, _, files in os.walk(os.path.join(ROOT, folder)):
                for file in files:
                    if file.endswith((".cpp", ".h")):
                        with open(os.path.join(base, file), encoding="utf-8") as f:
                            # A literal such as "_glass.png" is a suffix put on a
                            # stem; the names it makes are checked above.
                            named |= {m.lower() for m in literal.findall(f.read()) if not m.startswith(("_", "-"))}
        # "new_HUD.png" is looked up and missing on purpose (the texture
        # manager warns about it at start-up).
        missing = {n for n in named if n not in names and n != "new_hud.png"}
        self.assertEqual(missing, set())

    def test_the_palette_bands_hold_the_colour_table_entries(self):
        image = picture("palette.png")
        w, h = image.width, image.height
        for j, colour in enumerate(PALETTE):
            # Where the palette reader samples colour j, and where the palette
            # rectangle's texture coordinate (0.875, (j + 0.5) / 8) lands.
            self.assertEqual(image.from_bottom(w - 2, h // 16 + j * (h // 8)), colour + (255,), j)
            self.assertEqual(image.from_bottom(int(0.875 * w), int((j + 0.5) / 8 * h)), colour + (255,), j)

    def test_cursor_glyphs_sit_on_their_hot_spots(self):
        for name, hx, hy in CURSORS:
            image = picture(name + ".png")
            with self.subTest(cursor=name):
                self.assertLess(hx, image.width)
                self.assertLess(hy, image.height)
                self.assertLessEqual(max(image.width, image.height), 256)
                near = [image.alpha(x, y) for y in range(max(0, hy - 2), min(image.height, hy + 3))
                        for x in range(max(0, hx - 2), min(image.width, hx + 3))]
                self.assertGreater(max(near), 200)
                # The glyph stays inside its image: the outer frame is clear.
                border = [image.alpha(x, y) for x in range(image.width) for y in (0, image.height - 1)]
                border += [image.alpha(x, y) for y in range(image.height) for x in (0, image.width - 1)]
                self.assertLess(max(border), 64)

    def test_built_in_textures_are_plain_and_powers_of_two(self):
        for name, colour in (("white.png", (255, 255, 255, 255)), ("black_opaque.png", (0, 0, 0, 255)),
                             ("black.png", None), ("black_arr.png", None), ("checkerboard.png", None)):
            image = picture(name)
            with self.subTest(texture=name):
                for side in (image.width, image.height):
                    self.assertEqual(side & (side - 1), 0)
                if colour:
                    self.assertEqual({image.rgba(x, y) for x in range(image.width) for y in range(image.height)},
                                     {colour})

    def test_contact_sheet_of_every_sheet_and_its_grid(self):
        if not TEST_OUT:
            self.skipTest("SKYLOOM_TEST_OUT is not set")
        os.makedirs(TEST_OUT, exist_ok=True)
        path = os.path.join(TEST_OUT, "skin_sheets.png")
        write_contact_sheet(make_skin_images.sheets() + make_world_map_images.sheets(), path)
        self.assertEqual(Picture(path).width, 1600)


def label_of(sheet):
    return "%s %dx%d" % (sheet.name, sheet.across, sheet.down)


def write_contact_sheet(sheets, path, width=1600):
    """Every sheet on the panel colour, its cells outlined, its name, grid and
    reader below."""
    measure = cairo.Context(cairo.ImageSurface(cairo.FORMAT_RGB24, 1, 1))
    measure.set_font_size(9)
    placed, x, y, row_height = [], 12, 12, 0
    for sheet in sheets:
        scale = 2 if max(sheet.width, sheet.height) <= 100 else 1 if sheet.width <= 300 else 0.5 if sheet.width <= 600 else 0.25
        w, h = sheet.width * scale, sheet.height * scale
        label = max(measure.text_extents(text).x_advance for text in (label_of(sheet), sheet.reads))
        slot = max(w, label)
        if x + slot > width - 12:
            x, y, row_height = 12, y + row_height + 36, 0
        placed.append((sheet, x, y, scale))
        x += slot + 14
        row_height = max(row_height, h)
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, int(y + row_height + 40))
    ctx = cairo.Context(surface)
    ctx.set_source_rgb(73 / 255.0, 80 / 255.0, 87 / 255.0)
    ctx.paint()
    for sheet, x, y, scale in placed:
        image = cairo.ImageSurface.create_from_png(os.path.join(IMAGES, sheet.name))
        ctx.save()
        ctx.translate(x, y)
        ctx.scale(scale, scale)
        pattern = cairo.SurfacePattern(image)
        pattern.set_filter(cairo.FILTER_NEAREST)
        ctx.set_source(pattern)
        ctx.paint()
        ctx.restore()
        ctx.set_source_rgba(1, 0, 1, 0.6)
        ctx.set_line_width(1)
        for i in range(sheet.across + 1):
            ctx.move_to(x + i * sheet.cell_w * scale + 0.5, y)
            ctx.line_to(x + i * sheet.cell_w * scale + 0.5, y + sheet.height * scale)
        for j in range(sheet.down + 1):
            ctx.move_to(x, y + j * sheet.cell_h * scale + 0.5)
            ctx.line_to(x + sheet.width * scale, y + j * sheet.cell_h * scale + 0.5)
        ctx.stroke()
        ctx.set_source_rgb(1, 1, 1)
        ctx.set_font_size(9)
        ctx.move_to(x, y + sheet.height * scale + 11)
        ctx.show_text(label_of(sheet))
        ctx.move_to(x, y + sheet.height * scale + 21)
        ctx.show_text(sheet.reads)
    surface.write_to_png(path)


# --- Both generators ----------------------------------------------------------------------------------
class Determinism(unittest.TestCase):
    def test_a_second_run_writes_the_same_bytes_as_the_build(self):
        with tempfile.TemporaryDirectory() as folder:
            for generator in ("make_skin_images.py", "make_world_map_images.py"):
                subprocess.run([sys.executable, os.path.join(TOOLS, generator), folder], check=True)
            names = generated_names()
            self.assertEqual(len(names), len(set(n.lower() for n in names)))
            match, mismatch, errors = filecmp.cmpfiles(IMAGES, folder, names, shallow=False)
            self.assertEqual((mismatch, errors), ([], []))
            self.assertEqual(len(match), len(names))


if __name__ == "__main__":
    if not IMAGES:
        sys.exit("SKYLOOM_IMAGE_FOLDER names the build's image folder")
    unittest.main()
