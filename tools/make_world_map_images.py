#!/usr/bin/python3
"""Draws the world map's region images and its boundary image from the region
table (tools/world_map_regions.json), in the skin images' style.

    tools/make_world_map_images.py --list | OUTPUT_FOLDER

Every image is 540 x 210 pixels, white, with the shape in the alpha channel:
the program tints a region with a colour of its colour table and reads the
alpha as the region's hit mask. The map spans longitudes -180..+180 across and
latitudes -60..+80 up, 15 pixels per 10-degree cell: cell (column, row) is the
block x = 15 * column, y = 15 * (row - 3) from the bottom. A region image is
the union of its cells' blocks, each block whole, so the centre of every cell
block is opaque exactly when the cell is in the region; only the union's
outer corners are rounded, by 4 pixels. Row 17 lies above the map and columns
0 and 35 meet across the date line: a region that goes on past an edge of the
image has no corner there. The boundary image draws every region's outline
on its cell edges, 1.5 pixels wide, at alpha 0.6.
"""
import json
import os
import sys

import cairo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drawn_images import Sheet, main  # noqa: E402

TABLE_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "world_map_regions.json")
CORNER_RADIUS = 4.0
OUTLINE_WIDTH = 1.5
# The outlines are drawn white; a partial alpha keeps them quiet over the sea
# and the tinted regions.
OUTLINE_ALPHA = 0.6
KAPPA = 0.5523  # control-point distance of a cubic quarter circle


def load_table(path=TABLE_PATH):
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


class WorldMap:
    def __init__(self, table):
        self.table = table
        geometry = table["map"]
        self.cell = geometry["cell_pixels"]
        self.width = geometry["width"]
        self.height = geometry["height"]
        self.bottom_row = geometry["bottom_row"]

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

    def region_sheet(self, name, cells):
        def paint(ctx, w, h):
            # Holes are traced the other way round, so winding leaves them empty.
            ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
            self.add_outline(ctx, cells)
            ctx.set_source_rgba(1, 1, 1, 1)
            ctx.fill()
        return Sheet(name, 1, 1, self.width, self.height, paint_whole=paint, reads="world map: tinted region, hit mask")

    def bounds_sheet(self, name, regions):
        def paint(ctx, w, h):
            for cells in regions:
                self.add_outline(ctx, cells)
            ctx.set_source_rgba(1, 1, 1, OUTLINE_ALPHA)
            ctx.set_line_width(OUTLINE_WIDTH)
            ctx.set_line_join(cairo.LINE_JOIN_MITER)
            ctx.stroke()
        return Sheet(name, 1, 1, self.width, self.height, paint_whole=paint, reads="world map: region outlines")


def sheets(table=None):
    table = table or load_table()
    world = WorldMap(table)
    masks = [region_cells(table, region) for region in table["regions"]]
    out = [world.region_sheet(region["image"], mask) for region, mask in zip(table["regions"], masks)]
    for combined in table["combined_images"]:
        union = set().union(*(masks[i] for i in combined["regions"]))
        out.append(world.region_sheet(combined["image"], union))
    out.append(world.bounds_sheet(table["bounds_image"], masks))
    return out


if __name__ == "__main__":
    sys.exit(main(sheets, __doc__))
