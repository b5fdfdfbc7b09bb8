#!/usr/bin/python3
"""Draws the world map's region images and its boundary image from the region
table (tools/world_map_regions.json) and the map's geography
(tools/world_map_geography.json: land, lakes and national borders from GSHHG,
made by tools/make_world_map_geography.py), in the skin images' style.

    tools/make_world_map_images.py --list | OUTPUT_FOLDER

Every image is 540 x 210 pixels, white, with the shape in the alpha channel.
The map spans longitudes -180..+180 across and latitudes -60..+80 up, 15
pixels per 10-degree cell: cell (column, row) is the block x = 15 * column,
y = 15 * (row - 3) from the bottom.

The program draws the sea, then the land image in the land's colour, then
every selected region tinted with its colour, then the boundary image in
white, and reads a region image's alpha as the region's hit mask (any alpha
above zero is a hit). So:
- The land image is the land, opaque: the continents stand out from the sea
  whatever is selected.
- A region image is opaque on the land within its cells and faint (SEA_LEVEL)
  over the sea of its cells: the tint lies on the continents and the sea of
  the region still shows that it belongs to it, and a click on the sea of a
  region's cells still hits it. The cells are the union of their blocks, each
  block whole, with only the union's outer corners rounded by 4 pixels (row
  17 lies above the map and columns 0 and 35 meet across the date line: a
  region that goes on past an edge of the image has no corner there); its
  alpha is above zero exactly where that shape covers a pixel at all.
- The boundary image holds the coastlines and lake shores and the national
  borders, over land and tint alike.
"""
import json
import math
import os
import sys

import cairo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drawn_images import Sheet, main  # noqa: E402

TABLE_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "world_map_regions.json")
GEOGRAPHY_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "world_map_geography.json")
CORNER_RADIUS = 4.0
KAPPA = 0.5523  # control-point distance of a cubic quarter circle

# Region images: the alpha (of 255) of a region's cells over the sea. Low, so
# that the tint reads as the region's water, not as land; never zero, so that
# the sea of a region is part of its hit mask.
SEA_LEVEL = 40
# Boundary image, drawn white over everything: the coasts and lake shores,
# the borders quieter.
COAST_ALPHA = 0.5
COAST_WIDTH = 0.75
BORDER_ALPHA = 0.3
BORDER_WIDTH = 0.6
# An island smaller than this (square pixels) is drawn as a dot of this area,
# so that island groups stay visible: a region of the Pacific is mostly sea.
DOT_AREA = 1.3


def load_table(path=TABLE_PATH):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def load_geography(path=GEOGRAPHY_PATH):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def region_cells(table, region):
    """The region's mask: its rectangles' and single cells in columns 0-35,
    rows first_row..last_row."""
    columns, first_row, last_row = table["columns"], table["first_row"], table["last_row"]
    cells = set()
    for c0, r0, c1, r1 in region["rectangles"]:
        for c in range(max(c0, 0), min(c1, columns - 1) + 1):
            for r in range(max(r0, first_row), min(r1, last_row) + 1):
                cells.add((c, r))
    for c, r in region["cells"]:
        if 0 <= c < columns and first_row <= r <= last_row:
            cells.add((c, r))
    return cells


def boundary_loops(cells):
    """Closed outlines of a set of unit cells, each a list of corner points
    (x, y up) with the cells on the left; straight runs are merged. Where two
    cells touch only at a corner, the outlines turn away from each other."""
    outgoing = {}

    def edge(a, b):
        outgoing.setdefault(a, []).append(b)

    for c, r in cells:
        if (c, r - 1) not in cells:
            edge((c, r), (c + 1, r))
        if (c + 1, r) not in cells:
            edge((c + 1, r), (c + 1, r + 1))
        if (c, r + 1) not in cells:
            edge((c + 1, r + 1), (c, r + 1))
        if (c - 1, r) not in cells:
            edge((c, r + 1), (c, r))
    def following(edge):
        (ax, ay), b = edge
        direction = (b[0] - ax, b[1] - ay)
        left = (-direction[1], direction[0])
        targets = outgoing[b]
        turn = next((t for t in targets if (t[0] - b[0], t[1] - b[1]) == left), targets[0])
        return (b, turn)

    unused = {(a, b) for a, targets in outgoing.items() for b in targets}
    loops = []
    while unused:
        first = min(unused)
        points = []
        edge = first
        while True:
            unused.discard(edge)
            points.append(edge[0])
            edge = following(edge)
            if edge == first:
                break
        loops.append(merge_straight_runs(points))
    return loops


def merge_straight_runs(points):
    corners = []
    n = len(points)
    for i in range(n):
        a, b, c = points[i - 1], points[i], points[(i + 1) % n]
        if (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]) != 0:
            corners.append(b)
    return corners


def trace_rounded(ctx, loop, to_pixel):
    """Adds one outline to the path: convex corners (left turns) rounded,
    concave corners sharp."""
    n = len(loop)
    pixels = [to_pixel(p) for p in loop]
    for i in range(n):
        a, b, c = loop[i - 1], loop[i], loop[(i + 1) % n]
        d_in = (b[0] - a[0], b[1] - a[1])
        d_out = (c[0] - b[0], c[1] - b[1])
        convex = d_in[0] * d_out[1] - d_in[1] * d_out[0] > 0
        pa, pb, pc = pixels[i - 1], pixels[i], pixels[(i + 1) % n]
        if not convex:
            (ctx.move_to if i == 0 else ctx.line_to)(*pb)
            continue
        u_in = unit(pa, pb)
        u_out = unit(pb, pc)
        r = CORNER_RADIUS
        p1 = (pb[0] - u_in[0] * r, pb[1] - u_in[1] * r)
        p2 = (pb[0] + u_out[0] * r, pb[1] + u_out[1] * r)
        (ctx.move_to if i == 0 else ctx.line_to)(*p1)
        ctx.curve_to(p1[0] + u_in[0] * r * KAPPA, p1[1] + u_in[1] * r * KAPPA,
                     p2[0] - u_out[0] * r * KAPPA, p2[1] - u_out[1] * r * KAPPA, *p2)
    ctx.close_path()


def unit(a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = (dx * dx + dy * dy) ** 0.5
    return (dx / length, dy / length)


class Geography:
    """The land, lakes and borders of tools/world_map_geography.json as cairo
    paths on the map, each drawn again one turn of the earth to each side so
    that what crosses the date line shows at both edges."""

    def __init__(self, data, world):
        scale = float(data["scale"])
        degrees = 10.0 / world.cell  # degrees a pixel

        def pixels(flat):
            return [((x / scale + 180.0) / degrees, world.height - (y / scale + 90.0 - 10.0 * world.bottom_row) / degrees)
                    for x, y in zip(flat[0::2], flat[1::2])]

        self.turn = 360.0 / degrees
        self.land, self.dots = [], []
        for flat in data["land"]:
            outline = pixels(flat)
            area = polygon_area(outline)
            if area < DOT_AREA:
                self.dots.append(centroid(outline))
            else:
                self.land.append(outline)
        self.lakes = [pixels(flat) for flat in data["lakes"]]
        self.borders = [pixels(flat) for flat in data["borders"]]

    def add_lines(self, ctx, lines, closed):
        for k in (-1, 0, 1):
            dx = k * self.turn
            for line in lines:
                ctx.move_to(line[0][0] + dx, line[0][1])
                for x, y in line[1:]:
                    ctx.line_to(x + dx, y)
                if closed:
                    ctx.close_path()

    def add_dots(self, ctx):
        radius = (DOT_AREA / math.pi) ** 0.5
        for k in (-1, 0, 1):
            for x, y in self.dots:
                ctx.new_sub_path()
                ctx.arc(x + k * self.turn, y, radius, 0, 2 * math.pi)
                ctx.close_path()

    def fill_land(self, ctx):
        """Fills the land with the current source: the outlines less the
        lakes (even-odd: every lake lies inside its land), then the dots."""
        ctx.save()
        ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
        self.add_lines(ctx, self.land, True)
        self.add_lines(ctx, self.lakes, True)
        ctx.fill()
        ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
        self.add_dots(ctx)
        ctx.fill()
        ctx.restore()

    def stroke_coasts(self, ctx):
        """The shores of the land and the lakes, and a ring round every
        dot, which makes a small island a speck that shows on the sea."""
        ctx.save()
        self.add_lines(ctx, self.land + self.lakes, True)
        self.add_dots(ctx)
        self.stroke(ctx, COAST_WIDTH, COAST_ALPHA)
        ctx.restore()

    def stroke_borders(self, ctx):
        ctx.save()
        self.add_lines(ctx, self.borders, False)
        self.stroke(ctx, BORDER_WIDTH, BORDER_ALPHA)
        ctx.restore()

    @staticmethod
    def stroke(ctx, width, alpha):
        ctx.set_source_rgba(1, 1, 1, alpha)
        ctx.set_line_width(width)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.stroke()


def polygon_area(points):
    n = len(points)
    return abs(sum(points[i][0] * points[(i + 1) % n][1] - points[(i + 1) % n][0] * points[i][1]
                   for i in range(n))) / 2.0


def centroid(points):
    n = len(points)
    return (sum(x for x, _ in points) / n, sum(y for _, y in points) / n)


class WorldMap:
    def __init__(self, table, geography):
        self.table = table
        geometry = table["map"]
        self.cell = geometry["cell_pixels"]
        self.width = geometry["width"]
        self.height = geometry["height"]
        self.bottom_row = geometry["bottom_row"]
        self.geography = Geography(geography, self)

    def to_pixel(self, point):
        x, y = point
        return (x * self.cell, self.height - (y - self.bottom_row) * self.cell)

    def drawn_cells(self, cells):
        """The cells with copies one turn of the earth to each side, so that
        a shape crossing the date line is one shape on the image."""
        columns = self.table["columns"]
        return {(c + k * columns, r) for c, r in cells for k in (-1, 0, 1)}

    def add_outline(self, ctx, cells):
        for loop in boundary_loops(self.drawn_cells(cells)):
            trace_rounded(ctx, loop, self.to_pixel)

    def cells_coverage(self, cells):
        """The cells' shape as an 8-bit alpha surface, anti-aliased."""
        surface = cairo.ImageSurface(cairo.FORMAT_A8, self.width, self.height)
        ctx = cairo.Context(surface)
        ctx.set_antialias(cairo.ANTIALIAS_GOOD)
        # Holes are traced the other way round, so winding leaves them empty.
        ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
        self.add_outline(ctx, cells)
        ctx.fill()
        surface.flush()
        return surface

    def region_sheet(self, name, cells):
        def paint(ctx, w, h):
            # The sea of the cells: their coverage scaled to SEA_LEVEL, but
            # every pixel the shape touches at all keeps at least 1, so the
            # hit mask is the cells' whole shape.
            coverage = self.cells_coverage(cells)
            sea = bytearray(bytes(coverage.get_data()).translate(SEA_LEVELS))
            faint = cairo.ImageSurface.create_for_data(sea, cairo.FORMAT_A8, self.width, self.height,
                                                       coverage.get_stride())
            ctx.set_source_rgba(1, 1, 1, 1)
            ctx.mask_surface(faint, 0, 0)
            # The land of the cells, opaque: drawn over the sea, within the
            # shape, so no pixel outside it gains alpha.
            ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
            self.add_outline(ctx, cells)
            ctx.clip()
            self.geography.fill_land(ctx)
        return Sheet(name, 1, 1, self.width, self.height, paint_whole=paint,
                     reads="world map: tinted region (land opaque, sea faint), hit mask")

    def land_sheet(self, name):
        def paint(ctx, w, h):
            ctx.set_source_rgba(1, 1, 1, 1)
            self.geography.fill_land(ctx)
        return Sheet(name, 1, 1, self.width, self.height, paint_whole=paint, reads="world map: land, tinted")

    def bounds_sheet(self, name):
        def paint(ctx, w, h):
            self.geography.stroke_coasts(ctx)
            self.geography.stroke_borders(ctx)
        return Sheet(name, 1, 1, self.width, self.height, paint_whole=paint,
                     reads="world map: coastlines, borders")


# Coverage to the sea's alpha: none stays none, anything else at least 1.
SEA_LEVELS = bytes([0] + [max(1, (a * SEA_LEVEL + 127) // 255) for a in range(1, 256)])


def sheets(table=None, geography=None):
    table = table or load_table()
    world = WorldMap(table, geography or load_geography())
    masks = [region_cells(table, region) for region in table["regions"]]
    out = [world.region_sheet(region["image"], mask) for region, mask in zip(table["regions"], masks)]
    for combined in table["combined_images"]:
        union = set().union(*(masks[i] for i in combined["regions"]))
        out.append(world.region_sheet(combined["image"], union))
    out.append(world.land_sheet(table["land_image"]))
    out.append(world.bounds_sheet(table["bounds_image"]))
    return out


if __name__ == "__main__":
    sys.exit(main(sheets, __doc__))
