#!/usr/bin/python3
"""Makes the world map's geography file, tools/world_map_geography.json, from
the GSHHG shorelines and national borders, read through GMT.

    tools/make_world_map_geography.py [OUTPUT]

Run by hand when the map's geography is to change; the build never runs it.
It needs Debian's `gmt` and `gmt-gshhg-low` (data-making tools only, not in
scripts/packages.txt). `gmt coast -M` writes the shorelines and borders of
the whole globe as text, cut into the 'bins' of the GSHHG files (the
commands are SHORES, LAKES and BORDERS below; the file records them); this
script joins the pieces again, keeps what the map's latitudes (-60 to +80)
show, simplifies every line for a map of 1.5 pixels a degree and writes what
tools/make_world_map_images.py draws. The file records the GMT and GSHHG
versions that made it. GSHHG is free under the GNU LGPL (version 3 or
later); so is the file made from it.

The file (coordinates in hundredths of a degree, longitude then latitude,
flattened: x0, y0, x1, y1, ...):
  land     closed outlines of land (GSHHG level 1: continents and islands)
  lakes    closed outlines of lakes on that land (level 2)
  borders  national borders, open lines
A line that crosses the date line goes on past +-180 degrees instead of
jumping across the map, so a drawing repeats everything one turn of the earth
to each side.
"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.join(HERE, "world_map_geography.json")

# GSHHG's low resolution (about 1 km): its outlines are finer than the map
# needs, and they are simplified below.
RESOLUTION = "l"
# Islands and lakes smaller than this (square kilometres) are left out: a
# square pixel of the map is about 5,500 km^2 at the equator, and a small
# island is drawn as a dot of its own (tools/make_world_map_images.py), so
# the Pacific's island groups still show.
MIN_ISLAND_KM2 = 150
MIN_LAKE_KM2 = 8000
# Douglas-Peucker tolerance in degrees: a tenth of a degree is 0.15 pixels
# at 1.5 pixels a degree, well under what anti-aliasing shows.
TOLERANCE_DEG = 0.1
# What the map shows, with a margin so that outlines cut at its edges are
# still closed off the image.
SOUTH, NORTH = -62.0, 82.0
SCALE = 100  # stored units per degree


# The gmt commands, for the whole globe: shorelines of level 1 (land) and 2
# (lakes), national borders (-N1); -M writes them as text, -Vl makes gmt
# say which GSHHG it read.
SHORES = ["coast", "-Rd", "-D" + RESOLUTION, "-A%d/1/1" % MIN_ISLAND_KM2, "-W", "-M", "-Vl"]
LAKES = ["coast", "-Rd", "-D" + RESOLUTION, "-A%d/2/2" % MIN_LAKE_KM2, "-W", "-M", "-Vl"]
BORDERS = ["coast", "-Rd", "-D" + RESOLUTION, "-N1", "-M", "-Vl"]


def gmt(args):
    """Runs gmt and returns its text output and the GSHHG version it
    reports."""
    done = subprocess.run(["gmt", *args], check=True, capture_output=True, text=True)
    version = re.search(r"GSHHG version (\S+)", done.stderr)
    return done.stdout, version.group(1) if version else "unknown"


def segments(text):
    """The segments of a multisegment file: (header, [(x, y), ...])."""
    out, header, points = [], None, None
    for line in text.splitlines():
        if line.startswith(">"):
            if points:
                out.append((header, points))
            header, points = line, []
        elif line.strip() and points is not None:
            x, y = line.split()[:2]
            points.append((float(x), float(y)))
    if points:
        out.append((header, points))
    return out


def join(pieces):
    """Joins pieces whose ends meet (at the edges of GSHHG's bins, or across
    the date line: a piece that stops at +180 goes on where one starts at
    -180 with the same latitude, one turn further east) into as few lines as
    possible. Returns (closed rings, open lines)."""
    by_start = {}
    for index, piece in enumerate(pieces):
        by_start.setdefault(piece[0], []).append(index)
    used = [False] * len(pieces)

    def unused_from(point):
        for index in by_start.get(point, ()):
            if not used[index]:
                used[index] = True
                return pieces[index]
        return None

    def following(end):
        """The next piece after an end, shifted to go on from it."""
        x, y = wrapped(end)
        offset = end[0] - x
        piece = unused_from((x, y))
        if piece is None and abs(x) == 180.0:
            piece = unused_from((-x, y))
            offset += 2 * x
        return None if piece is None else [(px + offset, py) for px, py in piece]

    rings, lines = [], []
    for index, piece in enumerate(pieces):
        if used[index]:
            continue
        used[index] = True
        line = list(piece)
        while not closes(line):
            more = following(line[-1])
            if more is None:
                break
            line.extend(more[1:])
        (rings if closes(line) else lines).append(line)
    # An open line may go on from the end of another (a border whose middle
    # piece came first): join lines end to start until nothing changes.
    changed = True
    while changed:
        changed = False
        for a in range(len(lines)):
            for b in range(len(lines)):
                if a != b and lines[a] and lines[b] and lines[a][-1] == lines[b][0]:
                    lines[a] = lines[a] + lines[b][1:]
                    lines[b] = []
                    changed = True
        lines = [line for line in lines if line]
    return rings, lines


def wrapped(point):
    """The point with its longitude brought back into -180..+180."""
    x, y = point
    while x > 180.0:
        x -= 360.0
    while x < -180.0:
        x += 360.0
    return (x, y)


def closes(line):
    return len(line) > 3 and line[0] == line[-1]


def simplify(points, tolerance):
    """Douglas-Peucker, iterative; keeps the first and last point."""
    if len(points) < 3:
        return list(points)
    keep = [False] * len(points)
    keep[0] = keep[-1] = True
    stack = [(0, len(points) - 1)]
    while stack:
        first, last = stack.pop()
        (ax, ay), (bx, by) = points[first], points[last]
        dx, dy = bx - ax, by - ay
        length = (dx * dx + dy * dy) ** 0.5
        farthest, distance = None, tolerance
        for i in range(first + 1, last):
            px, py = points[i]
            if length == 0.0:
                d = ((px - ax) ** 2 + (py - ay) ** 2) ** 0.5
            else:
                d = abs(dy * (px - ax) - dx * (py - ay)) / length
            if d > distance:
                farthest, distance = i, d
        if farthest is not None:
            keep[farthest] = True
            stack.append((first, farthest))
            stack.append((farthest, last))
    return [p for p, k in zip(points, keep) if k]


def simplify_ring(ring, tolerance):
    """A closed ring simplified as two halves, split at the point farthest
    from its first, so that the ring keeps its shape wherever it starts."""
    body = ring[:-1]
    x0, y0 = body[0]
    far = max(range(len(body)), key=lambda i: (body[i][0] - x0) ** 2 + (body[i][1] - y0) ** 2)
    first = simplify(body[:far + 1], tolerance)
    second = simplify(body[far:] + [body[0]], tolerance)
    return first + second[1:]


def on_the_map(points):
    latitudes = [y for _, y in points]
    return max(latitudes) >= SOUTH and min(latitudes) <= NORTH


def stored(points):
    out = []
    for x, y in points:
        out += [int(round(x * SCALE)), int(round(y * SCALE))]
    return out


def deduplicated(flat, closed):
    """Drops points that rounding made equal to the one before."""
    points = list(zip(flat[0::2], flat[1::2]))
    kept = [p for i, p in enumerate(points) if i == 0 or p != points[i - 1]]
    if closed and len(kept) > 1 and kept[-1] == kept[0]:
        kept.pop()
    return kept


def rings_of_level(text, level):
    pieces = [points for header, points in segments(text) if header.rstrip().endswith("Level %d" % level)]
    rings, lines = join(pieces)
    lines = [line for line in lines if on_the_map(line)]
    if lines:
        sys.stderr.write("warning: %d shoreline pieces of level %d did not close\n" % (len(lines), level))
    out = []
    for ring in rings:
        if not on_the_map(ring):
            continue
        points = deduplicated(stored(simplify_ring(ring, TOLERANCE_DEG)), closed=True)
        # A ring of fewer than three points is an island smaller than the
        # tolerance: its first point keeps it as a dot.
        if len(points) < 3:
            points = points[:1]
        out.append([c for p in points for c in p])
    # The largest first: a reader sees the continents at the top of the file.
    return sorted(out, key=lambda flat: (-ring_area(flat), flat))


def ring_area(flat):
    xs, ys = flat[0::2], flat[1::2]
    n = len(xs)
    return abs(sum(xs[i] * ys[(i + 1) % n] - xs[(i + 1) % n] * ys[i] for i in range(n))) / 2.0


def border_lines(text):
    _, lines = join([points for _, points in segments(text)])
    out = []
    for line in lines:
        if not on_the_map(line):
            continue
        points = deduplicated(stored(simplify(line, TOLERANCE_DEG)), closed=False)
        if len(points) >= 2:
            out.append([c for p in points for c in p])
    return sorted(out)


def gmt_version():
    return subprocess.run(["gmt", "--version"], check=True, capture_output=True, text=True).stdout.strip()


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else OUTPUT
    shore, gshhg = gmt(SHORES)
    lakes_text, _ = gmt(LAKES)
    borders_text, _ = gmt(BORDERS)
    data = {
        "about": "The world map's geography for tools/make_world_map_images.py, made by "
                 "tools/make_world_map_geography.py; do not edit by hand. Coordinates in hundredths of a degree, "
                 "longitude then latitude, flattened; lines that cross the date line go on past 180 degrees.",
        "source": "GSHHG %s (resolution '%s', islands from %d km2, lakes from %d km2, simplified to %.2f degrees) "
                  "through GMT %s" % (gshhg, RESOLUTION, MIN_ISLAND_KM2, MIN_LAKE_KM2, TOLERANCE_DEG, gmt_version()),
        "made_with": [" ".join(["gmt"] + args) for args in (SHORES, LAKES, BORDERS)],
        "licence": "GSHHG: GNU Lesser General Public License, version 3 or later",
        "scale": SCALE,
        "land": rings_of_level(shore, 1),
        "lakes": rings_of_level(lakes_text, 2),
        "borders": border_lines(borders_text),
    }
    text = json.dumps(data, separators=(",", ":"))
    # One outline a line, so that a change shows line by line in a diff.
    for key in ("land", "lakes", "borders"):
        text = text.replace('"%s":[[' % key, '"%s":[\n[' % key)
    text = text.replace("],[", "],\n[") + "\n"
    with open(output + ".partial", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(output + ".partial", output)
    counts = {key: (len(data[key]), sum(len(flat) // 2 for flat in data[key])) for key in ("land", "lakes", "borders")}
    sys.stderr.write("%s: %d bytes; outlines and points: %s\n" % (output, len(text), counts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
