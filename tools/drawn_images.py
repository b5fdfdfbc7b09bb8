"""What the image generators share: the colours they draw with, image sheets
of cells, byte-exact PNG output and the command line.

The colours are entries of the program's GUI colour table, so that a drawn
image and a rectangle filled with a colour id meet without a seam. The PNG
writer is our own (8-bit RGBA, one IDAT, no ancillary chunks, zlib level 9):
the bytes depend only on the pixels, never on the cairo or libpng version's
choice of chunks, so that two builds give identical files.

Rows of a sheet are counted from the bottom of the file, as the program sees
them: it reads images bottom row first, so cell row 0 is the lowest cell of
the PNG and a picture drawn upright in the file stands upright on screen.
"""
import os
import struct
import sys
import zlib

import cairo

# --- The GUI colour table's entries that the images use ----------------------
TABLE = {
    22: (14, 16, 16),      # ink: the shadow of light text
    23: (0, 129, 179),     # accent: selection, primary buttons, selected regions
    24: (179, 188, 189),   # soft grey: secondary and disabled labels
    26: (6, 155, 206),     # accent under the pointer
    27: (1, 92, 125),      # accent pressed
    28: (15, 181, 232),    # bright accent: keyboard focus
    29: (41, 47, 54),      # well: map sea, fields on dark panels
    30: (6, 7, 7),         # backdrop behind dialogs
    31: (21, 25, 26),      # deepest surface
    32: (35, 40, 46),      # surface: lists, popups
    33: (73, 80, 87),      # panel
    34: (108, 117, 125),   # lines and disabled handles
    36: (137, 149, 155),   # muted glyphs
    37: (186, 65, 69),     # danger
    38: (119, 198, 247),   # light accent: editable values
    42: (251, 176, 59),    # attention
    51: (255, 255, 255),   # white: text and tinted shapes
}


def rgba(entry, alpha=1.0):
    """A colour of the table as cairo's float red, green, blue and alpha."""
    r, g, b = TABLE[entry]
    return (r / 255.0, g / 255.0, b / 255.0, alpha)


def white(alpha):
    return (1.0, 1.0, 1.0, alpha)


def black(alpha):
    return (0.0, 0.0, 0.0, alpha)


# --- Sheets ---------------------------------------------------------------------
class Sheet:
    """An image of `across` x `down` cells of cell_w x cell_h pixels each.

    `paint(ctx, column, row, w, h)` draws one cell with the origin at the
    cell's top-left corner and y growing downward (cairo's own axes); `row`
    counts from the bottom of the file, as the program reads it.
    A sheet whose `paint_whole(ctx, w, h)` is given draws the image at once.
    """

    def __init__(self, name, across, down, cell_w, cell_h, paint=None, paint_whole=None, reads=""):
        self.name = name
        self.across = across
        self.down = down
        self.cell_w = cell_w
        self.cell_h = cell_h
        self.paint = paint
        self.paint_whole = paint_whole
        self.reads = reads

    @property
    def width(self):
        return self.across * self.cell_w

    @property
    def height(self):
        return self.down * self.cell_h

    def render(self):
        surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, self.width, self.height)
        ctx = cairo.Context(surface)
        ctx.set_antialias(cairo.ANTIALIAS_GOOD)
        if self.paint_whole:
            self.paint_whole(ctx, self.width, self.height)
        else:
            for row in range(self.down):
                for column in range(self.across):
                    ctx.save()
                    ctx.translate(column * self.cell_w, (self.down - 1 - row) * self.cell_h)
                    ctx.rectangle(0, 0, self.cell_w, self.cell_h)
                    ctx.clip()
                    self.paint(ctx, column, row, self.cell_w, self.cell_h)
                    ctx.restore()
        surface.flush()
        return surface


# --- PNG output -------------------------------------------------------------------
def rgba_rows(surface):
    """The surface's pixels as straight (not premultiplied) RGBA rows."""
    width, height, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = bytes(surface.get_data())
    rows = []
    for y in range(height):
        src = data[y * stride:y * stride + width * 4]
        # cairo keeps native-endian 32-bit ARGB: on little-endian machines the
        # bytes are blue, green, red, alpha.
        if sys.byteorder == "little":
            b, g, r, a = src[0::4], src[1::4], src[2::4], src[3::4]
        else:
            a, r, g, b = src[0::4], src[1::4], src[2::4], src[3::4]
        row = bytearray(width * 4)
        row[0::4], row[1::4], row[2::4], row[3::4] = r, g, b, a
        for x, alpha in enumerate(a):
            if 0 < alpha < 255:
                i = x * 4
                for c in range(3):
                    row[i + c] = min(255, (row[i + c] * 255 + alpha // 2) // alpha)
        rows.append(bytes(row))
    return rows


def png_bytes(surface):
    """8-bit RGBA PNG of the surface. Rows after the first are filtered with
    "Up", which keeps smooth backgrounds small at little cost."""
    rows = rgba_rows(surface)
    width, height = surface.get_width(), surface.get_height()
    raw = bytearray()
    previous = None
    for row in rows:
        if previous is None:
            raw.append(0)
            raw += row
        else:
            raw.append(2)
            raw += bytes((a - b) & 0xFF for a, b in zip(row, previous))
        previous = row

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# --- Command line ---------------------------------------------------------------------
def main(sheets_of, description):
    """`--list` prints the file names the generator makes, one a line (the
    build reads them when it is configured); a folder argument writes them
    there. A file whose bytes did not change is left alone, so that its time
    stamp does not make the build embed it again."""
    args = sys.argv[1:]
    if args == ["--list"]:
        for sheet in sheets_of():
            print(sheet.name)
        return 0
    if len(args) != 1:
        sys.stderr.write("usage: %s --list | OUTPUT_FOLDER\n%s\n" % (os.path.basename(sys.argv[0]), description))
        return 2
    folder = args[0]
    for sheet in sheets_of():
        path = os.path.join(folder, sheet.name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = png_bytes(sheet.render())
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        except FileNotFoundError:
            pass
        with open(path + ".partial", "wb") as f:
            f.write(data)
        os.replace(path + ".partial", path)
    return 0
