#!/usr/bin/python3
# Sections (each opens with a "# --- name" line): Design (sizes, palette,
# cursor hot spots); Shapes; Push buttons; Icons and image buttons; Check boxes
# and radio buttons; Focus images; Text fields; Dropdowns and menus;
# Scrolling; Sliders; Tables; Windows and tips; Screens; Built-in textures
# and the palette; Cursors; The whole set (the sheet list and main).
"""Draws the installer's skin: every image sheet the widget toolkit and the
installer's screens look up, the mouse cursors, the backgrounds, the logo and
the palette, with cairo (Debian's python3-cairo). The build runs it and embeds
its output; nothing it makes is committed.

    tools/make_skin_images.py --list | OUTPUT_FOLDER

One look throughout: flat shapes with anti-aliased rounded corners in the
colours of the program's GUI colour table (tools/drawn_images.py), light text
on dark surfaces, the cyan-blue accent for what is selected, pressed or
primary, and the bright accent for keyboard focus. The output depends only on
this script, so two runs give identical files.

Sheets and the cells their readers take. Rows count from the bottom of the
file (the program reads images bottom row first); a sheet of one column lists
its rows as "row 0, row 1, ...". A nine-sliced cell keeps a third of its width
and of its height at each edge unstretched, so rounded corners stay inside
those thirds and glyphs that must not stretch sit in a corner third.

  Buttons (one column; the stated order is the button's cell table)
  button_minor.png                  1x3  normal, pressed, hover (push button; label on the accent)
  button_minor_disableable.png      1x4  disabled, normal, pressed, hover
  button_tertiary.png               1x3  normal, pressed, hover (quiet push button)
  button_tertiary_disableable.png   1x4  disabled, normal, pressed, hover
  button_tertiary_color.png         1x3  normal, pressed, hover (outlined in the accent)
  button_major.png                  1x3  normal, pressed, hover (large push button)
  button_major_disableable.png      1x4  disabled, normal, pressed, hover
  button_minor_dark_disableable.png 1x4  disabled, normal, pressed, hover
  button_minor_popout.png           1x3  normal, pressed, hover (pop-out glyph in the right third)
  aircraft_card.png, aircraft_card_active.png
                                    1x3  normal, pressed, hover (selection cards)
  button_toggle_minor_disableable.png
                                    1x6  disabled, disabled on, normal, pressed, on, pressed on
  button_toggle_left.png, button_toggle_center.png, button_toggle_right.png
                                    1x4  normal, pressed, on, pressed on (segments of one
                                         group: the joined sides are square and unshadowed)
  button_settings_gray.png, particle_editor/{plus,minus,dupe,up,down}.png
                                    1x4  disabled, normal, pressed, hover (image buttons,
                                         made with both the hover and the disabled cell)
  button_help.png, button_help_white.png, button_transparent.png,
  button_transparent_tertiary.png   1x3  normal, pressed, hover
  button_rad_nodis.png, button_rad_v11_dropdown.png
                                    1x4  normal, pressed, on, pressed on (radio buttons
                                         without disabled cells)
  Check boxes and radio buttons (cell table of states normal, pressed, hover, on,
  pressed on, disabled, disabled on = 2, 4, 3, 5, 0, 1, 0; check boxes then take
  cells 0 and 1 for disabled and disabled on)
  dg_checkbox.png                   1x6  off dimmed, on dimmed, off, off hover, off pressed, on
  dg_radiobutton.png, dg_radiobutton_large.png
                                    1x6  on dimmed, off dimmed, off, off hover, off pressed, on
  Focus images (nine-sliced over the widget grown by 2 pixels; the slider draws
  focus_res_major.png at its own size around its handle)
  focus_res_major.png, focus_res_minor.png, focus_res_tertiary.png,
  focus_res_tertiary_glow_only.png, focus_res_checkbox.png, focus_res_radio.png,
  focus_res_search_box.png, focus_res_major_blue.png, focus_res_major_glow_only.png,
  focus_res_grid_tile.png, focus_res_slider.png, focus_res_square.png,
  focus_res_star.png, focus_res_star_large.png, focus_res_tab.png
                                    1x1
  Text
  fill_box_text.png, fill_box_text_spacious.png
                                    1x2  in use (edit box; a table cell being edited),
                                         idle (an editable table cell)
  fill_box_text-disabled.png, fill_box_text_spacious-disabled.png
                                    1x2  the same when the text cannot be edited
  search_box.png                    1x2  focused, not focused (horizontal nine-slice)
  icon_cancel.png                   1x2  pressed, normal (clear button of the search box)
  icon_magnifying_glass.png         1x1
  Dropdowns and menus
  dropdown.png, dropdown-disabled.png, dropdown_expanded.png
                                    1x1  the closed control's frame; the arrow sits in the
                                         right third (the text keeps 33 pixels free there)
  dropdown_expanded_bottom.png      1x1  the cap under an open list
  menu_popup_body.png               1x1  list body with an 11-pixel shadow margin left and
                                         right and 13 below
  menu_top_level_bg.png             1x2  plain, highlighted item
  menu_separator_hor.png, dropdown_popup_separator.png
                                    1x1
  Scrolling (a "glass" skin takes the "_glass" twins of the first seven)
  scroll_btn_v.png                  2x2  columns normal, pressed; rows bottom arrow, top arrow
  scroll_btn_h.png                  2x2  columns left arrow, right arrow; rows normal, pressed
  scrollbar_v.png, scrollbar_h.png  1x1  tracks (the bar's thickness is their width/height)
  scrollbar_thumb_v.png, scrollbar_thumb_h.png
                                    1x1  drawn as end caps around repeated middle thirds
  scrollbar_corner.png              1x1
  scrollbar_handle.png, scrollbar_track.png
                                    1x1
  splitter_v.png, splitter_h.png    1x1  drawn at their own size on the bar
  Sliders and progress
  slider_handle_empty.png           1x2  idle, dragged
  slider_bg_graph.png, slider_fg_h_hover.png, slider_bg_h.png, slider_bg_h_hover.png,
  slider_fg_h.png                   1x1  track and fill, nine-sliced along the track
  Tables
  disclose.png                      1x4  open, open selected, closed, closed selected
  option_button.png, show_hide.png, lock.png, link.png
                                    1x2  off, on
  delete_keyframe.png               1x4  not editable, editable, pointer inside, pointer
                                         inside while a row is dragged
  fill_box_popup.png                1x2  pressed, choice cell
  pop_list_surface.png              1x1
  button_sort_ascending.png, button_sort_descending.png
                                    1x2  normal, pressed
  separator_hor_tight.png           1x1  placard line
  Windows and tips
  floating_window.png               3x2  columns close, pop out, dock; the close button is
                                         (0, 1), the pop-out button (1, 0); the other cells
                                         are their pressed looks
  help_tip_anchor.png, help_tip_anchor_inverted.png
                                    1x1  10x4 arrow below / above the white tip box
  Screens
  ins_main_background.png, ins_loading_background.png, logo.png, logo_ins.png,
  icon_check_sm.png                 1x1
  Built-in textures (power-of-two sizes)
  white.png, black.png, black_opaque.png, black_arr.png, checkerboard.png
                                    1x1
  palette.png                       8 horizontal bands, band 0 at the bottom of the file
  Cursors mc_*.png and mc_handle_dragging.png: see CURSORS.
"""
import math
import os
import sys

import cairo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drawn_images import Sheet, black, main, rgba, white  # noqa: E402

# --- Design ---------------------------------------------------------------------------
RADIUS = 6           # push buttons
FIELD_RADIUS = 4     # text boxes, check boxes, menu items
FOCUS = 28           # colour entry of focus rings
ACCENT, ACCENT_HOVER, ACCENT_PRESSED = 23, 26, 27

# The palette's eight colours, by band (the tables read band 0 as the
# selection fill, 2 as the text on it, 3 for editable values and 7 for plain
# text; the others are the quieter and the warning colours of the same set).
PALETTE_BANDS = (23, 27, 51, 38, 42, 37, 34, 24)

# Cursor hot spots, (x, y) from the top-left pixel, as the program passes them
# with each image; every glyph is drawn around its hot spot.
CURSORS = {
    "mc_rot1": (31, 14), "mc_rot1_lft": (15, 14), "mc_rot1_rgt": (15, 14),
    "mc_rot2": (31, 18), "mc_rot2_lft": (15, 18), "mc_rot2_rgt": (15, 18),
    "mc_rot3": (32, 23), "mc_rot3_lft": (16, 23), "mc_rot3_rgt": (16, 23),
    "mc_up_dn": (9, 24), "mc_dn": (9, 4), "mc_up": (9, 19),
    "mc_lft_rgt": (32, 9), "mc_lft": (19, 8), "mc_rgt": (12, 8),
    "mc_button": (15, 19), "mc_handle": (12, 18), "mc_handle_dragging": (12, 18),
    "mc_butn_up": (16, 11), "mc_butn_dn": (16, 18), "mc_four_arrows": (20, 20),
    "mc_splitter_h": (16, 17), "mc_splitter_v": (16, 17), "mc_text": (10, 13),
}


# --- Shapes ------------------------------------------------------------------------------
def rounded(ctx, x, y, w, h, r, corners=(1, 1, 1, 1)):
    """Path of a rectangle with rounded corners (top-left, top-right,
    bottom-right, bottom-left; 0 keeps a corner square)."""
    r = max(0.0, min(r, w / 2.0, h / 2.0))
    tl, tr, br, bl = (r * c for c in corners)
    ctx.new_sub_path()
    ctx.arc(x + w - tr, y + tr, tr, -math.pi / 2, 0) if tr else ctx.move_to(x + w, y)
    ctx.arc(x + w - br, y + h - br, br, 0, math.pi / 2) if br else ctx.line_to(x + w, y + h)
    ctx.arc(x + bl, y + h - bl, bl, math.pi / 2, math.pi) if bl else ctx.line_to(x, y + h)
    ctx.arc(x + tl, y + tl, tl, math.pi, 3 * math.pi / 2) if tl else ctx.line_to(x, y)
    ctx.close_path()


def fill_rounded(ctx, x, y, w, h, r, colour, corners=(1, 1, 1, 1)):
    rounded(ctx, x, y, w, h, r, corners)
    ctx.set_source_rgba(*colour)
    ctx.fill()


def frame(ctx, x, y, w, h, r, fill, border=None, width=1.0, corners=(1, 1, 1, 1)):
    """A filled rounded rectangle with a border drawn just inside its edge."""
    if fill:
        fill_rounded(ctx, x, y, w, h, r, fill, corners)
    if border:
        half = width / 2.0
        rounded(ctx, x + half, y + half, w - width, h - width, max(0.0, r - half), corners)
        ctx.set_source_rgba(*border)
        ctx.set_line_width(width)
        ctx.stroke()


def ring(ctx, x, y, w, h, r, colour, width):
    frame(ctx, x, y, w, h, r, None, colour, width)


def circle(ctx, cx, cy, r, colour):
    ctx.new_sub_path()
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.set_source_rgba(*colour)
    ctx.fill()


def circle_ring(ctx, cx, cy, r, colour, width):
    ctx.new_sub_path()
    ctx.arc(cx, cy, r - width / 2.0, 0, 2 * math.pi)
    ctx.set_source_rgba(*colour)
    ctx.set_line_width(width)
    ctx.stroke()


def polyline(ctx, points, colour, width, closed=False, fill=False):
    ctx.move_to(*points[0])
    for p in points[1:]:
        ctx.line_to(*p)
    if closed or fill:
        ctx.close_path()
    ctx.set_source_rgba(*colour)
    if fill:
        ctx.fill()
        return
    ctx.set_line_width(width)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


def chevron(ctx, cx, cy, size, direction, colour, width=1.6):
    """An open arrow head pointing "up", "down", "left" or "right"."""
    s = size / 2.0
    h = size / 4.0
    points = {
        "down": [(cx - s, cy - h), (cx, cy + h), (cx + s, cy - h)],
        "up": [(cx - s, cy + h), (cx, cy - h), (cx + s, cy + h)],
        "right": [(cx - h, cy - s), (cx + h, cy), (cx - h, cy + s)],
        "left": [(cx + h, cy - s), (cx - h, cy), (cx + h, cy + s)],
    }[direction]
    polyline(ctx, points, colour, width)


def triangle(ctx, cx, cy, size, direction, colour):
    """A solid arrow head, rounded a little at its corners."""
    s = size / 2.0
    h = size * 0.3
    points = {
        "down": [(cx - s, cy - h), (cx + s, cy - h), (cx, cy + h)],
        "up": [(cx - s, cy + h), (cx + s, cy + h), (cx, cy - h)],
        "right": [(cx - h, cy - s), (cx - h, cy + s), (cx + h, cy)],
        "left": [(cx + h, cy - s), (cx + h, cy + s), (cx - h, cy)],
    }[direction]
    ctx.move_to(*points[0])
    for p in points[1:]:
        ctx.line_to(*p)
    ctx.close_path()
    ctx.set_source_rgba(*colour)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_line_width(1.0)
    ctx.fill_preserve()
    ctx.stroke()


def check_mark(ctx, x, y, size, colour, width=2.0):
    polyline(ctx, [(x + size * 0.18, y + size * 0.52), (x + size * 0.42, y + size * 0.76),
                   (x + size * 0.84, y + size * 0.26)], colour, width)


def cross(ctx, cx, cy, size, colour, width=1.8):
    s = size / 2.0
    polyline(ctx, [(cx - s, cy - s), (cx + s, cy + s)], colour, width)
    polyline(ctx, [(cx + s, cy - s), (cx - s, cy + s)], colour, width)


def soft_shadow(ctx, x, y, w, h, r, spread, alpha):
    """A soft shadow around a rounded rectangle: rings that fade outward."""
    steps = max(1, int(spread * 2))
    for i in range(steps, 0, -1):
        grow = spread * i / steps
        a = alpha * (1.0 - i / (steps + 1.0)) ** 2 / steps * 3.0
        fill_rounded(ctx, x - grow, y - grow, w + 2 * grow, h + 2 * grow, r + grow, black(a))


# --- Push buttons ----------------------------------------------------------------------------
BUTTON_LOOKS = {
    # look: state -> (fill, border)
    "minor": {"normal": (rgba(ACCENT), None), "hover": (rgba(ACCENT_HOVER), None),
              "pressed": (rgba(ACCENT_PRESSED), None), "disabled": (rgba(32), rgba(33))},
    "tertiary": {"normal": (rgba(29), rgba(34)), "hover": (rgba(33), rgba(36)),
                 "pressed": (rgba(31), rgba(34)), "disabled": (rgba(31), rgba(32))},
    "tertiary_color": {"normal": (rgba(29), rgba(ACCENT)), "hover": (rgba(32), rgba(ACCENT_HOVER)),
                       "pressed": (rgba(31), rgba(ACCENT_PRESSED))},
    "dark": {"normal": (rgba(31), rgba(33)), "hover": (rgba(32), rgba(34)),
             "pressed": (rgba(30), rgba(33)), "disabled": (rgba(30), rgba(31))},
    "transparent": {"normal": (white(0.06), None), "hover": (white(0.12), None), "pressed": (black(0.25), None)},
    "transparent_tertiary": {"normal": (white(0.04), white(0.35)), "hover": (white(0.10), white(0.5)),
                             "pressed": (black(0.25), white(0.35))},
    "toggle_off": {"normal": (rgba(29), rgba(34)), "pressed": (rgba(31), rgba(34)),
                   "disabled": (rgba(31), rgba(32))},
    "toggle_on": {"normal": (rgba(ACCENT), None), "pressed": (rgba(ACCENT_PRESSED), None),
                  "disabled": (rgba(ACCENT_PRESSED, 0.55), rgba(33))},
}

ACTION_CELLS = ("normal", "pressed", "hover")
DISABLEABLE_CELLS = ("disabled", "normal", "pressed", "hover")


def button_face(ctx, w, h, look, state, radius=RADIUS, corners=(1, 1, 1, 1)):
    fill, border = BUTTON_LOOKS[look][state]
    frame(ctx, 0, 0, w, h, radius, fill, border, 1.0, corners)
    if state == "pressed":
        # A pressed face sinks: a darker rim along its top edge.
        ctx.save()
        rounded(ctx, 0, 0, w, h, radius, corners)
        ctx.clip()
        ctx.set_source_rgba(*black(0.22))
        ctx.rectangle(0, 0, w, 2)
        ctx.fill()
        ctx.restore()


def push_button(name, look, states, cell_w=48, cell_h=32, radius=RADIUS, decorate=None, reads=""):
    def paint(ctx, column, row, w, h):
        button_face(ctx, w, h, look, states[row], radius)
        if decorate:
            decorate(ctx, w, h, states[row])
    return Sheet(name, 1, len(states), cell_w, cell_h, paint, reads=reads)


def popout_glyph(ctx, x, y, size, colour):
    """A box with an arrow leaving it by its top-right corner."""
    s = size
    polyline(ctx, [(x + s * 0.55, y), (x, y), (x, y + s), (x + s, y + s), (x + s, y + s * 0.45)], colour, 1.3)
    polyline(ctx, [(x + s * 0.45, y + s * 0.55), (x + s + 1, y - 1)], colour, 1.3)
    polyline(ctx, [(x + s * 0.6, y - 1), (x + s + 1, y - 1), (x + s + 1, y + s * 0.4)], colour, 1.3)


def minor_popout(ctx, w, h, state):
    popout_glyph(ctx, w - 17, h / 2.0 - 4, 8, white(0.9))


def card(name, active):
    def paint(ctx, column, row, w, h):
        state = ACTION_CELLS[row]
        fill = {"normal": rgba(32), "hover": rgba(29), "pressed": rgba(31)}[state]
        border = rgba(ACCENT if active else 33, 1.0)
        frame(ctx, 0, 0, w, h, 8, fill, border, 2.0 if active else 1.0)
        # The card's picture area, a band across its top third.
        ctx.save()
        rounded(ctx, 0, 0, w, h, 8)
        ctx.clip()
        ctx.set_source_rgba(*rgba(29 if state != "hover" else 33))
        ctx.rectangle(2 if active else 1, 2 if active else 1, w - (4 if active else 2), h * 0.36)
        ctx.fill()
        ctx.restore()
    return Sheet(name, 1, 3, 96, 96, paint, reads="selection card")


def toggle(name, joined=None, disableable=False):
    """Segmented toggles: `joined` is "left", "right" or "both" for the sides
    that meet another segment."""
    states = (("disabled", "off"), ("disabled", "on")) if disableable else ()
    states += (("normal", "off"), ("pressed", "off"), ("normal", "on"), ("pressed", "on"))
    corners = {None: (1, 1, 1, 1), "right": (1, 0, 0, 1), "left": (0, 1, 1, 0), "both": (0, 0, 0, 0)}[joined]

    def paint(ctx, column, row, w, h):
        state, on = states[row]
        button_face(ctx, w, h, "toggle_" + on, state, RADIUS, corners)
        if joined in ("left", "both"):
            # The seam to the segment on the left.
            ctx.set_source_rgba(*rgba(31))
            ctx.rectangle(0, 0, 1, h)
            ctx.fill()
    return Sheet(name, 1, len(states), 48, 32, paint, reads="segmented toggle")


# --- Icons and image buttons -------------------------------------------------------------------
def gear(ctx, cx, cy, r, colour):
    teeth = 8
    ctx.new_sub_path()
    for i in range(teeth * 2):
        a0 = (i - 0.5) * math.pi / teeth
        a1 = (i + 0.5) * math.pi / teeth
        radius = r if i % 2 == 0 else r * 0.74
        ctx.arc(cx, cy, radius, a0, a1)
    ctx.close_path()
    ctx.new_sub_path()
    ctx.arc_negative(cx, cy, r * 0.32, 2 * math.pi, 0)
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    ctx.set_source_rgba(*colour)
    ctx.fill()
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)


def image_button(name, glyph, size=20):
    """An icon on a quiet rounded face; the face shows only under the pointer
    and while pressed, the icon dims when the button cannot act."""
    def paint(ctx, column, row, w, h):
        state = DISABLEABLE_CELLS[row]
        if state == "hover":
            fill_rounded(ctx, 0, 0, w, h, FIELD_RADIUS, white(0.10))
        elif state == "pressed":
            fill_rounded(ctx, 0, 0, w, h, FIELD_RADIUS, black(0.30))
        colour = {"disabled": rgba(34), "normal": rgba(24), "pressed": rgba(51), "hover": rgba(51)}[state]
        glyph(ctx, w, h, colour)
    return Sheet(name, 1, 4, size, size, paint, reads="image button")


def glyph_gear(ctx, w, h, colour):
    gear(ctx, w / 2.0, h / 2.0, w * 0.36, colour)


def glyph_plus(ctx, w, h, colour):
    polyline(ctx, [(w / 2.0, h * 0.25), (w / 2.0, h * 0.75)], colour, 2.0)
    polyline(ctx, [(w * 0.25, h / 2.0), (w * 0.75, h / 2.0)], colour, 2.0)


def glyph_minus(ctx, w, h, colour):
    polyline(ctx, [(w * 0.25, h / 2.0), (w * 0.75, h / 2.0)], colour, 2.0)


def glyph_dupe(ctx, w, h, colour):
    ring(ctx, w * 0.38, h * 0.38, w * 0.38, h * 0.38, 2, colour, 1.4)
    fill_rounded(ctx, w * 0.22, h * 0.22, w * 0.38, h * 0.38, 2, colour)


def glyph_up(ctx, w, h, colour):
    chevron(ctx, w / 2.0, h / 2.0, w * 0.5, "up", colour, 2.0)


def glyph_down(ctx, w, h, colour):
    chevron(ctx, w / 2.0, h / 2.0, w * 0.5, "down", colour, 2.0)


def help_button(name, colour_entry):
    def paint(ctx, column, row, w, h):
        state = ACTION_CELLS[row]
        base = {"normal": 0.85, "hover": 1.0, "pressed": 0.6}[state]
        colour = rgba(colour_entry, base)
        circle_ring(ctx, w / 2.0, h / 2.0, w / 2.0 - 1, colour, 1.6)
        ctx.new_sub_path()
        ctx.arc(w / 2.0, h * 0.40, w * 0.14, math.pi, math.pi * 2.25)
        ctx.line_to(w / 2.0, h * 0.60)
        ctx.set_source_rgba(*colour)
        ctx.set_line_width(1.8)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.stroke()
        circle(ctx, w / 2.0, h * 0.74, 1.2, colour)
    return Sheet(name, 1, 3, 22, 22, paint, reads="help button")


# --- Check boxes and radio buttons --------------------------------------------------------------------
CHECKBOX_CELLS = (("dim", False), ("dim", True), ("off", False), ("hover", False), ("pressed", False), ("on", True))
RADIO_CELLS = (("dim", True), ("dim", False), ("off", False), ("hover", False), ("pressed", False), ("on", True))


def box_look(state, on):
    if state == "dim":
        return (rgba(33), rgba(34), rgba(24)) if on else (rgba(31), rgba(32), None)
    if on:
        return (rgba(ACCENT), None, rgba(51))
    if state == "hover":
        return (rgba(29), rgba(ACCENT_HOVER), None)
    if state == "pressed":
        return (rgba(ACCENT_PRESSED), rgba(ACCENT), None)
    return (rgba(31), rgba(34), None)


def checkbox(name, size):
    def paint(ctx, column, row, w, h):
        state, on = CHECKBOX_CELLS[row]
        fill, border, mark = box_look(state, on)
        frame(ctx, 1, 1, w - 2, h - 2, FIELD_RADIUS, fill, border, 1.5)
        if mark:
            check_mark(ctx, 1, 1, w - 2, mark, 2.0)
    return Sheet(name, 1, 6, size, size, paint, reads="check box")


def radio(name, size, cells=RADIO_CELLS):
    def paint(ctx, column, row, w, h):
        state, on = cells[row]
        fill, border, mark = box_look(state, on)
        c = w / 2.0
        circle(ctx, c, c, c - 1, fill)
        if border:
            circle_ring(ctx, c, c, c - 1, border, 1.5)
        if mark:
            circle(ctx, c, c, w * 0.2, mark)
    return Sheet(name, 1, len(cells), size, size, paint, reads="radio button")


RADIO_NODIS_CELLS = (("off", False), ("pressed", False), ("on", True), ("dim", True))


def radio_dropdown_item(name):
    """A radio choice drawn as a list row: a rounded band with the dot at its
    left, the band lit when chosen."""
    def paint(ctx, column, row, w, h):
        state, on = RADIO_NODIS_CELLS[row]
        band = {("off", False): rgba(29), ("pressed", False): rgba(31), ("on", True): rgba(ACCENT),
                ("dim", True): rgba(ACCENT_PRESSED)}[(state, on)]
        frame(ctx, 0, 0, w, h, FIELD_RADIUS, band, None if on else rgba(34))
        circle_ring(ctx, 14, h / 2.0, 6, rgba(51) if on else rgba(36), 1.5)
        if on:
            circle(ctx, 14, h / 2.0, 2.5, rgba(51))
    return Sheet(name, 1, 4, 48, 28, paint, reads="radio choice")


# --- Focus images ---------------------------------------------------------------------------------
def focus_ring(name, size_w, size_h, radius, colour=rgba(FOCUS), width=1.6, glow=False, ring_line=True,
               shape=None, reads="keyboard focus"):
    def paint(ctx, w, h):
        outline = shape or (lambda c, inset: rounded(c, inset, inset, w - 2 * inset, h - 2 * inset,
                                                     max(0.0, radius - inset)))
        if glow:
            for inset, alpha in ((0.5, 0.18), (1.2, 0.30), (2.0, 0.42)):
                outline(ctx, inset)
                ctx.set_source_rgba(colour[0], colour[1], colour[2], alpha)
                ctx.set_line_width(1.4)
                ctx.stroke()
        if ring_line:
            outline(ctx, width / 2.0)
            ctx.set_source_rgba(*colour)
            ctx.set_line_width(width)
            ctx.stroke()
    return Sheet(name, 1, 1, size_w, size_h, paint_whole=paint, reads=reads)


def star_outline(cx, cy, outer, inner):
    def outline(ctx, inset):
        ctx.new_sub_path()
        for i in range(10):
            r = (outer if i % 2 == 0 else inner) - inset
            a = math.radians(-90 + 36 * i)
            ctx.line_to(cx + r * math.cos(a), cy + r * math.sin(a))
        ctx.close_path()
    return outline


def circle_outline(cx, cy, r):
    def outline(ctx, inset):
        ctx.new_sub_path()
        ctx.arc(cx, cy, r - inset, 0, 2 * math.pi)
    return outline


def tab_outline(w, h, r):
    def outline(ctx, inset):
        rounded(ctx, inset, inset, w - 2 * inset, h - inset, r - inset, (1, 1, 0, 0))
    return outline


# --- Text fields -------------------------------------------------------------------------------------
def field(name, cell_w, cell_h, radius, disabled=False):
    def paint(ctx, column, row, w, h):
        if disabled:
            # Greyed: the text stays dark and readable, the box steps back.
            frame(ctx, 0, 0, w, h, radius, rgba(24) if row == 0 else rgba(29), rgba(36) if row == 0 else rgba(32))
        elif row == 0:
            frame(ctx, 0, 0, w, h, radius, rgba(51), rgba(36))
        else:
            frame(ctx, 0, 0, w, h, radius, white(0.05), rgba(34))
    return Sheet(name, 1, 2, cell_w, cell_h, paint, reads="text box frame")


def search_box():
    def paint(ctx, column, row, w, h):
        focused = row == 0
        frame(ctx, 0, 0, w, h, h / 2.0, rgba(51), rgba(ACCENT) if focused else rgba(36), 1.5 if focused else 1.0)
    return Sheet("search_box.png", 1, 2, 48, 28, paint, reads="search box frame")


def icon_cancel():
    def paint(ctx, column, row, w, h):
        pressed = row == 0
        circle(ctx, w / 2.0, h / 2.0, w / 2.0 - 1, rgba(33 if pressed else 36))
        cross(ctx, w / 2.0, h / 2.0, w * 0.3, rgba(51), 1.8)
    return Sheet("icon_cancel.png", 1, 2, 18, 18, paint, reads="clear button")


def magnifying_glass(ctx, w, h):
    circle_ring(ctx, w * 0.42, h * 0.42, w * 0.30, rgba(33), 2.0)
    polyline(ctx, [(w * 0.64, h * 0.64), (w * 0.86, h * 0.86)], rgba(33), 2.4)


# --- Dropdowns and menus -----------------------------------------------------------------------------------
def dropdown(name, state):
    def paint(ctx, w, h):
        if state == "open":
            frame(ctx, 0, 0, w, h, 5, rgba(32), rgba(ACCENT), 1.0, (1, 1, 0, 0))
            chevron(ctx, w - 16.5, h / 2.0, 9, "up", rgba(51))
        elif state == "disabled":
            frame(ctx, 0, 0, w, h, 5, rgba(31), rgba(32))
            chevron(ctx, w - 16.5, h / 2.0, 9, "down", rgba(33))
        else:
            frame(ctx, 0, 0, w, h, 5, rgba(29), rgba(34))
            chevron(ctx, w - 16.5, h / 2.0, 9, "down", rgba(24))
    return Sheet(name, 1, 1, 96, 28, paint_whole=paint, reads="dropdown frame")


def dropdown_bottom(ctx, w, h):
    frame(ctx, 0, -6, w, h + 6, 5, rgba(32), rgba(ACCENT))


def menu_body(ctx, w, h):
    # Body from x 11 to w - 11 and from the top to h - 13; the margin holds
    # its shadow.
    x, y, bw, bh = 11, 0, w - 22, h - 13
    soft_shadow(ctx, x, y + 3, bw, bh - 3, 6, 9, 0.55)
    frame(ctx, x, y, bw, bh, 6, rgba(32), rgba(33))


def menu_item_background():
    def paint(ctx, column, row, w, h):
        fill_rounded(ctx, 1, 1, w - 2, h - 2, FIELD_RADIUS, rgba(ACCENT) if row == 1 else white(0.06))
    return Sheet("menu_top_level_bg.png", 1, 2, 24, 24, paint, reads="menu item")


def line_image(name, w, h, y, x0, x1, colour, width=1.0):
    def paint(ctx, iw, ih):
        ctx.set_source_rgba(*colour)
        ctx.rectangle(x0, y, x1 - x0, width)
        ctx.fill()
    return Sheet(name, 1, 1, w, h, paint_whole=paint, reads="separator")


# --- Scrolling -----------------------------------------------------------------------------------------------------
SCROLL = 12


def scroll_colours(glass):
    if glass:
        return {"track": white(0.14), "thumb": white(0.6), "arrow": white(0.75), "arrow_pressed": white(1.0),
                "pressed_face": white(0.18), "corner": white(0.10)}
    return {"track": white(0.06), "thumb": rgba(34), "arrow": rgba(36), "arrow_pressed": rgba(51),
            "pressed_face": white(0.12), "corner": white(0.04)}


def scroll_buttons(axis, glass):
    colours = scroll_colours(glass)
    suffix = "_glass" if glass else ""

    def paint(ctx, column, row, w, h):
        if axis == "v":
            pressed, direction = column == 1, ("down", "up")[row]
        else:
            pressed, direction = row == 1, ("left", "right")[column]
        if pressed:
            fill_rounded(ctx, 1, 1, w - 2, h - 2, 3, colours["pressed_face"])
        triangle(ctx, w / 2.0, h / 2.0, 6, direction, colours["arrow_pressed" if pressed else "arrow"])
    return Sheet("scroll_btn_%s%s.png" % (axis, suffix), 2, 2, SCROLL, SCROLL, paint, reads="scroll arrows")


def scroll_track(name, axis, colour, length=36):
    w, h = (SCROLL, length) if axis == "v" else (length, SCROLL)

    def paint(ctx, iw, ih):
        fill_rounded(ctx, 1, 1, iw - 2, ih - 2, (SCROLL - 2) / 2.0, colour)
    return Sheet(name, 1, 1, w, h, paint_whole=paint, reads="scroll track")


def scroll_thumb(name, axis, colour, length=36):
    w, h = (SCROLL, length) if axis == "v" else (length, SCROLL)

    def paint(ctx, iw, ih):
        if axis == "v":
            fill_rounded(ctx, 2, 1, iw - 4, ih - 2, (SCROLL - 4) / 2.0, colour)
        else:
            fill_rounded(ctx, 1, 2, iw - 2, ih - 4, (SCROLL - 4) / 2.0, colour)
    return Sheet(name, 1, 1, w, h, paint_whole=paint, reads="scroll thumb")


def scroll_sheets(glass):
    colours = scroll_colours(glass)
    suffix = "_glass" if glass else ""
    return [
        scroll_buttons("v", glass),
        scroll_buttons("h", glass),
        scroll_track("scrollbar_v%s.png" % suffix, "v", colours["track"]),
        scroll_track("scrollbar_h%s.png" % suffix, "h", colours["track"]),
        scroll_thumb("scrollbar_thumb_v%s.png" % suffix, "v", colours["thumb"]),
        scroll_thumb("scrollbar_thumb_h%s.png" % suffix, "h", colours["thumb"]),
        Sheet("scrollbar_corner%s.png" % suffix, 1, 1, SCROLL, SCROLL, reads="scroll corner",
              paint_whole=lambda ctx, w, h: fill_rounded(ctx, 1, 1, w - 2, h - 2, 3, colours["corner"])),
    ]


def splitter(name, axis):
    w, h = (8, 40) if axis == "v" else (40, 8)

    def paint(ctx, iw, ih):
        for i in (-1, 0, 1):
            if axis == "v":
                circle(ctx, iw / 2.0, ih / 2.0 + i * 6, 1.6, rgba(36))
            else:
                circle(ctx, iw / 2.0 + i * 6, ih / 2.0, 1.6, rgba(36))
    return Sheet(name, 1, 1, w, h, paint_whole=paint, reads="splitter grip")


# --- Sliders ------------------------------------------------------------------------------------------------------------
def slider_handle():
    def paint(ctx, column, row, w, h):
        dragged = row == 1
        c = w / 2.0
        circle(ctx, c, c + 0.8, c - 1.5, black(0.35))
        circle(ctx, c, c, c - 1.5, rgba(ACCENT_PRESSED) if dragged else rgba(32))
        circle_ring(ctx, c, c, c - 1.5, rgba(51), 2.2)
        if dragged:
            circle(ctx, c, c, 2.5, rgba(51))
    return Sheet("slider_handle_empty.png", 1, 2, 18, 18, paint, reads="slider handle")


def pill(name, w, h, colour, reads="slider track"):
    return Sheet(name, 1, 1, w, h, reads=reads,
                 paint_whole=lambda ctx, iw, ih: fill_rounded(ctx, 0, 0, iw, ih, ih / 2.0, colour))


# --- Tables ----------------------------------------------------------------------------------------------------------------
def disclose():
    def paint(ctx, column, row, w, h):
        direction = "down" if row < 2 else "right"
        colour = rgba(51) if row % 2 == 1 else rgba(36)
        triangle(ctx, w / 2.0, h / 2.0, 8, direction, colour)
    return Sheet("disclose.png", 1, 4, 12, 12, paint, reads="disclosure triangle")


def two_state(name, glyph, size=16):
    def paint(ctx, column, row, w, h):
        glyph(ctx, w, h, row == 1)
    return Sheet(name, 1, 2, size, size, paint, reads="table toggle")


def glyph_option(ctx, w, h, on):
    if on:
        frame(ctx, 2, 2, w - 4, h - 4, 3, rgba(ACCENT))
        check_mark(ctx, 2, 2, w - 4, rgba(51), 1.8)
    else:
        frame(ctx, 2, 2, w - 4, h - 4, 3, rgba(31), rgba(34), 1.3)


def glyph_eye(ctx, w, h, on):
    colour = rgba(24) if on else rgba(34)
    cx, cy = w / 2.0, h / 2.0
    ctx.move_to(1.5, cy)
    ctx.curve_to(w * 0.3, cy - h * 0.38, w * 0.7, cy - h * 0.38, w - 1.5, cy)
    ctx.curve_to(w * 0.7, cy + h * 0.38, w * 0.3, cy + h * 0.38, 1.5, cy)
    ctx.close_path()
    ctx.set_source_rgba(*colour)
    ctx.set_line_width(1.4)
    ctx.stroke()
    circle(ctx, cx, cy, 2.4, colour)
    if not on:
        polyline(ctx, [(3, h - 3), (w - 3, 3)], colour, 1.5)


def glyph_lock(ctx, w, h, on):
    colour = rgba(24) if on else rgba(34)
    fill_rounded(ctx, 3, h * 0.45, w - 6, h * 0.48, 2, colour)
    ctx.new_sub_path()
    if on:
        ctx.arc(w / 2.0, h * 0.45, w * 0.22, math.pi, 2 * math.pi)
    else:
        ctx.arc(w / 2.0 + w * 0.22, h * 0.38, w * 0.22, math.pi, 1.9 * math.pi)
    ctx.set_source_rgba(*colour)
    ctx.set_line_width(1.6)
    ctx.stroke()


def glyph_link(ctx, w, h, on):
    """Two chain links, hooked into each other when on, apart when off."""
    colour = rgba(38) if on else rgba(34)
    apart = 0.0 if on else 2.2
    ctx.save()
    ctx.translate(w / 2.0, h / 2.0)
    ctx.rotate(-math.pi / 4)
    for sign in (-1, 1):
        centre = sign * (3.2 + apart)
        rounded(ctx, -3.0, centre - 4.2, 6.0, 8.4, 3.0)
        ctx.set_source_rgba(*colour)
        ctx.set_line_width(1.5)
        ctx.stroke()
    ctx.restore()


def delete_keyframe():
    looks = (rgba(33), rgba(36), rgba(37), rgba(ACCENT_HOVER))

    def paint(ctx, column, row, w, h):
        circle_ring(ctx, w / 2.0, h / 2.0, w / 2.0 - 1, looks[row], 1.4)
        cross(ctx, w / 2.0, h / 2.0, w * 0.3, looks[row], 1.6)
    return Sheet("delete_keyframe.png", 1, 4, 16, 16, paint, reads="table image button")


def popup_chip():
    def paint(ctx, column, row, w, h):
        pressed = row == 0
        frame(ctx, 0, 0, w, h, FIELD_RADIUS, rgba(31 if pressed else 29), rgba(ACCENT if pressed else 34))
        chevron(ctx, w - 9, h / 2.0, 6, "down", rgba(24), 1.4)
    return Sheet("fill_box_popup.png", 1, 2, 48, 20, paint, reads="table choice cell")


def sort_arrow(name, direction):
    def paint(ctx, column, row, w, h):
        triangle(ctx, w / 2.0, h / 2.0, 7, direction, rgba(51) if row == 1 else rgba(24))
    return Sheet(name, 1, 2, 10, 8, paint, reads="sort arrow")


# --- Windows and tips ----------------------------------------------------------------------------------------------------------
def window_buttons():
    def paint(ctx, column, row, w, h):
        hot = (row == 0) if column == 0 else (row == 1)
        if hot:
            circle(ctx, w / 2.0, h / 2.0, w / 2.0 - 0.5, rgba(37) if column == 0 else white(0.16))
        colour = rgba(51) if hot else rgba(24)
        if column == 0:
            cross(ctx, w / 2.0, h / 2.0, 6.5, colour, 1.6)
        elif column == 1:
            popout_glyph(ctx, 4, 5, 7, colour)
        else:
            # Dock: a window with its contents drawn back in.
            ring(ctx, 3.5, 3.5, 9, 9, 1.5, colour, 1.3)
            polyline(ctx, [(12.5, 3.5), (7, 9)], colour, 1.3)
            polyline(ctx, [(6.8, 5.5), (6.8, 9.2), (10.5, 9.2)], colour, 1.3)
    return Sheet("floating_window.png", 3, 2, 16, 16, paint, reads="window buttons")


def tip_anchor(name, pointing):
    def paint(ctx, w, h):
        if pointing == "down":
            points = [(0, 0), (w, 0), (w / 2.0, h)]
        else:
            points = [(0, h), (w, h), (w / 2.0, 0)]
        polyline(ctx, points, rgba(51), 0, fill=True)
    return Sheet(name, 1, 1, 10, 4, paint_whole=paint, reads="help tip arrow")


# --- Screens --------------------------------------------------------------------------------------------------------------------------
def background(name, glow_at, glow_strength, w=1600, h=1000):
    """A quiet dark sky: a vertical gradient, one broad glow of the accent and
    faint parallels of latitude sweeping across like a horizon."""
    def paint(ctx, iw, ih):
        sky = cairo.LinearGradient(0, 0, 0, ih)
        sky.add_color_stop_rgb(0.0, *[v / 255.0 for v in (12, 18, 24)])
        sky.add_color_stop_rgb(0.62, *[v / 255.0 for v in (21, 29, 37)])
        sky.add_color_stop_rgb(1.0, *[v / 255.0 for v in (29, 38, 47)])
        ctx.set_source(sky)
        ctx.paint()
        gx, gy = glow_at[0] * iw, glow_at[1] * ih
        glow = cairo.RadialGradient(gx, gy, 0, gx, gy, iw * 0.7)
        r, g, b, _ = rgba(ACCENT)
        glow.add_color_stop_rgba(0.0, r, g, b, glow_strength)
        glow.add_color_stop_rgba(0.45, r, g, b, glow_strength * 0.35)
        glow.add_color_stop_rgba(1.0, r, g, b, 0.0)
        ctx.set_source(glow)
        ctx.paint()
        # The curve of the earth: wide arcs low in the picture.
        for i, alpha in enumerate((0.07, 0.05, 0.035, 0.025)):
            radius = iw * (1.25 + 0.09 * i)
            ctx.new_sub_path()
            ctx.arc(iw * 0.5, ih * 0.78 + radius + ih * 0.06 * i, radius, math.pi * 1.15, math.pi * 1.85)
            ctx.set_source_rgba(*white(alpha))
            ctx.set_line_width(1.5)
            ctx.stroke()
    return Sheet(name, 1, 1, w, h, paint_whole=paint, reads="screen background, drawn to cover")


def emblem(ctx, x, y, size):
    """The mark: an aircraft seen from above, climbing out of a disc of the
    accent."""
    r = size / 2.0
    circle(ctx, x + r, y + r, r, rgba(ACCENT))
    ctx.save()
    ctx.translate(x + r, y + r)
    ctx.rotate(math.radians(45))
    ctx.scale(r * 0.66, r * 0.66)
    ctx.move_to(0.0, -1.0)
    ctx.curve_to(0.10, -0.92, 0.10, -0.75, 0.10, -0.55)
    for px, py in ((0.10, -0.22), (0.95, 0.22), (0.95, 0.36), (0.10, 0.12), (0.08, 0.62), (0.38, 0.84),
                   (0.38, 0.94), (0.0, 0.84), (-0.38, 0.94), (-0.38, 0.84), (-0.08, 0.62), (-0.10, 0.12),
                   (-0.95, 0.36), (-0.95, 0.22), (-0.10, -0.22), (-0.10, -0.55)):
        ctx.line_to(px, py)
    ctx.curve_to(-0.10, -0.75, -0.10, -0.92, 0.0, -1.0)
    ctx.close_path()
    ctx.set_source_rgba(*rgba(51))
    ctx.fill()
    ctx.restore()


def wordmark(ctx, x, baseline, size, text, colour, weight=cairo.FONT_WEIGHT_BOLD, spacing=0.0, measure=False):
    """Draws `text` letter by letter (so that the spacing is ours) and returns
    the x after it; with `measure` nothing is drawn."""
    ctx.select_font_face("Roboto", cairo.FONT_SLANT_NORMAL, weight)
    ctx.set_font_size(size)
    options = cairo.FontOptions()
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    options.set_hint_style(cairo.HINT_STYLE_NONE)
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(options)
    ctx.set_source_rgba(*colour)
    for ch in text:
        if not measure:
            ctx.move_to(x, baseline)
            ctx.show_text(ch)
        x += ctx.text_extents(ch).x_advance + spacing
    return x


def logo(name, w, h, with_product_line):
    def paint(ctx, iw, ih):
        mark = ih - 4
        emblem(ctx, 2, (ih - mark) / 2.0, mark)
        left = mark + 12
        # The name and the version in one line, sized to the room left.
        size = ih * (0.46 if with_product_line else 0.62)
        width = wordmark(ctx, 0, 0, size, "SKYLOOM", rgba(51), spacing=size * 0.06, measure=True)
        width += size * 0.25 + wordmark(ctx, 0, 0, size, "12", rgba(28), measure=True)
        size *= min(1.0, (iw - left - 4) / width)
        baseline = ih * (0.56 if with_product_line else 0.5) + size * 0.36
        x = wordmark(ctx, left, baseline, size, "SKYLOOM", rgba(51), spacing=size * 0.06)
        wordmark(ctx, x + size * 0.25, baseline, size, "12", rgba(28))
        if with_product_line:
            wordmark(ctx, left + 1, ih - 5, size * 0.42, "INSTALLER", rgba(24), cairo.FONT_WEIGHT_NORMAL,
                     spacing=size * 0.12)
    return Sheet(name, 1, 1, w, h, paint_whole=paint, reads="logo")


def step_check(ctx, w, h):
    circle(ctx, w / 2.0, h / 2.0, w / 2.0 - 0.5, rgba(ACCENT))
    check_mark(ctx, 1.5, 1.5, w - 3, rgba(51), 1.8)


# --- Built-in textures and the palette ----------------------------------------------------------------------------------------------
def solid(name, size, colour):
    def paint(ctx, w, h):
        ctx.set_operator(cairo.OPERATOR_SOURCE)
        ctx.set_source_rgba(*colour)
        ctx.paint()
    return Sheet(name, 1, 1, size, size, paint_whole=paint, reads="built-in texture")


def checkerboard(ctx, w, h):
    for y in range(0, h, 8):
        for x in range(0, w, 8):
            light = (x // 8 + y // 8) % 2 == 0
            ctx.set_source_rgb(*([0.8] * 3 if light else [0.6] * 3))
            ctx.rectangle(x, y, 8, 8)
            ctx.fill()


def palette(ctx, w, h):
    band = h // len(PALETTE_BANDS)
    for j, entry in enumerate(PALETTE_BANDS):
        ctx.set_source_rgba(*rgba(entry))
        ctx.rectangle(0, h - (j + 1) * band, w, band)
        ctx.fill()


# --- Cursors ----------------------------------------------------------------------------------------------------------------------------------------
class Glyph:
    """A cursor drawn as white strokes and shapes with a dark edge and a soft
    shadow, so that it reads on light and dark surfaces alike."""

    def __init__(self):
        self.parts = []

    def line(self, points, width=2.4):
        self.parts.append(("line", points, width))
        return self

    def arc(self, cx, cy, rx, ry, a0, a1, width=2.4):
        steps = 24
        points = [(cx + rx * math.cos(a0 + (a1 - a0) * i / steps), cy + ry * math.sin(a0 + (a1 - a0) * i / steps))
                  for i in range(steps + 1)]
        return self.line(points, width)

    def shape(self, path):
        self.parts.append(("shape", path, 0))
        return self

    def head(self, tip, direction_deg, length=7.0, half=5.0):
        a = math.radians(direction_deg)
        ux, uy = math.cos(a), math.sin(a)
        bx, by = tip[0] - ux * length, tip[1] - uy * length
        points = [tip, (bx - uy * half, by + ux * half), (bx + uy * half, by - ux * half)]
        return self.shape(lambda ctx: polygon_path(ctx, points))

    def arrow(self, start, tip, length=7.0, half=5.0):
        angle = math.degrees(math.atan2(tip[1] - start[1], tip[0] - start[0]))
        a = math.radians(angle)
        shaft_end = (tip[0] - math.cos(a) * (length - 1), tip[1] - math.sin(a) * (length - 1))
        return self.line([start, shaft_end]).head(tip, angle, length, half)

    def dot(self, cx, cy, r=2.6):
        return self.shape(lambda ctx: (ctx.new_sub_path(), ctx.arc(cx, cy, r, 0, 2 * math.pi)))

    SHADOW_OFFSET = (0.7, 1.2)

    def paint(self, ctx, scale=1.0, centre=(0.0, 0.0)):
        """Draws the glyph; `scale` shrinks its shapes about `centre`, never
        its line widths, so every cursor has the same weight."""
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.push_group()
        self.draw_parts(ctx, (0, 0, 0, 1), 3.4, self.SHADOW_OFFSET, scale, centre)
        ctx.pop_group_to_source()
        ctx.paint_with_alpha(0.28)
        self.draw_parts(ctx, rgba(22), 2.8, (0.0, 0.0), scale, centre)
        self.draw_parts(ctx, rgba(51), 0.0, (0.0, 0.0), scale, centre)

    def draw_parts(self, ctx, colour, grow, offset, scale, centre):
        """Every part in one colour, each grown by `grow` (half on each side):
        the white glyph over its grown dark copy gives the edge."""
        ctx.set_source_rgba(*colour)
        for kind, what, width in self.parts:
            ctx.save()
            ctx.translate(centre[0] + offset[0], centre[1] + offset[1])
            ctx.scale(scale, scale)
            ctx.translate(-centre[0], -centre[1])
            if kind == "line":
                ctx.move_to(*what[0])
                for p in what[1:]:
                    ctx.line_to(*p)
            else:
                what(ctx)
            ctx.restore()  # the path stays; widths below are in pixels
            if kind == "line":
                ctx.set_line_width(width + grow)
                ctx.stroke()
            elif grow:
                ctx.set_line_width(grow)
                ctx.fill_preserve()
                ctx.stroke()
            else:
                ctx.fill()

    def extents(self, scale=1.0, centre=(0.0, 0.0)):
        """Left, top, right, bottom of everything the glyph paints."""
        surface = cairo.RecordingSurface(cairo.CONTENT_COLOR_ALPHA, None)
        ctx = cairo.Context(surface)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        self.draw_parts(ctx, (0, 0, 0, 1), 3.4, self.SHADOW_OFFSET, scale, centre)
        self.draw_parts(ctx, (0, 0, 0, 1), 2.8, (0.0, 0.0), scale, centre)
        x, y, w, h = surface.ink_extents()
        return x, y, x + w, y + h


def polygon_path(ctx, points):
    ctx.move_to(*points[0])
    for p in points[1:]:
        ctx.line_to(*p)
    ctx.close_path()


def rotation_glyph(level, direction, hx, hy):
    """An arc around the hot spot that grows longer with the level (1 to 3);
    its heads show the direction (-1 left, 1 right, 0 both, on a wider arc)."""
    cx, cy = hx + 0.5, hy + 0.5
    ry = (7.5, 8.5, 9.0)[level - 1]
    rx = ry if direction else (18.0, 21.0, 23.0)[level - 1]
    half_span = math.radians((200, 240, 270)[level - 1] / 2.0)
    top = math.radians(270)
    a0, a1 = top - half_span, top + half_span
    g = Glyph().arc(cx, cy, rx, ry, a0, a1).dot(cx, cy, 2.2)

    def heading(a, sign):
        return math.degrees(math.atan2(ry * math.cos(a) * sign, -rx * math.sin(a) * sign))

    def end(a):
        return (cx + rx * math.cos(a), cy + ry * math.sin(a))
    if direction >= 0:
        g.head(end(a1), heading(a1, 1), 7, 4.6)
    if direction <= 0:
        g.head(end(a0), heading(a0, -1), 7, 4.6)
    return g


def hand_glyph(hx, hy, closed):
    cx, cy = hx + 0.5, hy + 0.5
    g = Glyph()
    palm = (cx - 7.5, cy - 4.5, 15, 14)
    g.shape(lambda ctx: rounded(ctx, *palm, 5))
    if closed:
        for i in range(4):
            x = cx - 6 + i * 4
            g.shape(lambda ctx, x=x: rounded(ctx, x - 2.1, cy - 8, 4.2, 7, 2.1))
    else:
        for i, top in enumerate((cy - 11.5, cy - 14, cy - 13.5, cy - 11)):
            x = cx - 6 + i * 4
            g.line([(x, cy - 3), (x, top)], 3.2)
        g.line([(cx - 7, cy + 2), (cx - 10, cy - 3)], 3.2)
    return g


def button_hand(hx, hy):
    """A finger pressing at the hot spot, with the press's marks around the tip."""
    cx, cy = hx + 0.5, hy + 0.5
    g = Glyph()
    g.line([(cx, cy + 1.5), (cx, cy + 11)], 4.0)
    g.shape(lambda ctx: rounded(ctx, cx - 3, cy + 8, 12, 12, 4))
    for a in (-150, -90, -30):
        r = math.radians(a)
        g.line([(cx + math.cos(r) * 5.5, cy + math.sin(r) * 5.5), (cx + math.cos(r) * 9.5, cy + math.sin(r) * 9.5)], 1.8)
    return g


def cursor_glyph(name, hx, hy):
    cx, cy = hx + 0.5, hy + 0.5
    if name.startswith("mc_rot"):
        level = int(name[6])
        direction = -1 if name.endswith("_lft") else (1 if name.endswith("_rgt") else 0)
        return rotation_glyph(level, direction, hx, hy)
    if name == "mc_up_dn":
        return Glyph().arrow((cx, cy), (cx, 2.5)).arrow((cx, cy), (cx, 46.5)).dot(cx, cy)
    if name == "mc_lft_rgt":
        return Glyph().arrow((cx, cy), (2.5, cy)).arrow((cx, cy), (61.5, cy)).dot(cx, cy)
    if name == "mc_dn":
        return Glyph().arrow((cx, cy), (cx, cy + 17)).dot(cx, cy)
    if name == "mc_up":
        return Glyph().arrow((cx, cy), (cx, cy - 17)).dot(cx, cy)
    if name == "mc_lft":
        return Glyph().arrow((cx, cy), (cx - 17, cy)).dot(cx, cy)
    if name == "mc_rgt":
        return Glyph().arrow((cx, cy), (cx + 17, cy)).dot(cx, cy)
    if name == "mc_four_arrows":
        g = Glyph().dot(cx, cy)
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            g.arrow((cx, cy), (cx + dx * 17.5, cy + dy * 17.5))
        return g
    if name == "mc_button":
        return button_hand(hx, hy)
    if name in ("mc_handle", "mc_handle_dragging"):
        return hand_glyph(hx, hy, name.endswith("dragging"))
    if name == "mc_butn_up":
        return Glyph().shape(lambda ctx: (ctx.new_sub_path(), ctx.arc(cx, cy, 6, 0, 2 * math.pi))) \
            .arrow((cx, cy + 19), (cx, cy + 9))
    if name == "mc_butn_dn":
        return Glyph().shape(lambda ctx: (ctx.new_sub_path(), ctx.arc(cx, cy, 6, 0, 2 * math.pi))) \
            .arrow((cx, cy - 15), (cx, cy - 8))
    if name == "mc_splitter_h":
        return (Glyph().line([(cx - 11, cy - 2), (cx + 11, cy - 2)], 2.0).line([(cx - 11, cy + 2), (cx + 11, cy + 2)], 2.0)
                .arrow((cx, cy - 4), (cx, cy - 15)).arrow((cx, cy + 4), (cx, cy + 15)))
    if name == "mc_splitter_v":
        return (Glyph().line([(cx - 2, cy - 11), (cx - 2, cy + 11)], 2.0).line([(cx + 2, cy - 11), (cx + 2, cy + 11)], 2.0)
                .arrow((cx - 4, cy), (cx - 14, cy)).arrow((cx + 4, cy), (cx + 14, cy)))
    if name == "mc_text":
        return (Glyph().line([(cx, cy - 10), (cx, cy + 10)], 1.8)
                .line([(cx - 5, cy - 11.5), (cx - 1.5, cy - 10), (cx + 1.5, cy - 10), (cx + 5, cy - 11.5)], 1.8)
                .line([(cx - 5, cy + 11.5), (cx - 1.5, cy + 10), (cx + 1.5, cy + 10), (cx + 5, cy + 11.5)], 1.8))
    raise KeyError(name)


def cursor(name):
    """The cursor's glyph around its hot spot. The hot spot is a fixed offset
    from the image's top-left corner, so a glyph that would reach past the
    top or left edge is drawn smaller; the image ends a pixel beyond the
    glyph on the right and at the bottom."""
    hx, hy = CURSORS[name]
    centre = (hx + 0.5, hy + 0.5)
    glyph = cursor_glyph(name, hx, hy)
    left, top, right, bottom = glyph.extents()
    scale = min(1.0, (centre[0] - 1) / (centre[0] - left), (centre[1] - 1) / (centre[1] - top))
    left, top, right, bottom = glyph.extents(scale, centre)
    w, h = int(math.ceil(right)) + 1, int(math.ceil(bottom)) + 1
    return Sheet(name + ".png", 1, 1, w, h, paint_whole=lambda ctx, iw, ih: glyph.paint(ctx, scale, centre),
                 reads="cursor, hot spot %d, %d" % (hx, hy))


# --- The whole set -----------------------------------------------------------------------------------------------------------------------------------------
def whole(name, w, h, paint, reads=""):
    return Sheet(name, 1, 1, w, h, paint_whole=paint, reads=reads)


def sheets():
    out = [
        push_button("button_minor.png", "minor", ACTION_CELLS, reads="push button"),
        push_button("button_minor_disableable.png", "minor", DISABLEABLE_CELLS, reads="push button"),
        push_button("button_tertiary.png", "tertiary", ACTION_CELLS, reads="push button"),
        push_button("button_tertiary_disableable.png", "tertiary", DISABLEABLE_CELLS, reads="push button"),
        push_button("button_tertiary_color.png", "tertiary_color", ACTION_CELLS, reads="push button"),
        push_button("button_major.png", "minor", ACTION_CELLS, 64, 44, 8, reads="large push button"),
        push_button("button_major_disableable.png", "minor", DISABLEABLE_CELLS, 64, 44, 8, reads="large push button"),
        push_button("button_minor_dark_disableable.png", "dark", DISABLEABLE_CELLS, reads="push button"),
        push_button("button_minor_popout.png", "minor", ACTION_CELLS, 64, 32, decorate=minor_popout,
                    reads="push button"),
        push_button("button_transparent.png", "transparent", ACTION_CELLS, reads="push button"),
        push_button("button_transparent_tertiary.png", "transparent_tertiary", ACTION_CELLS, reads="push button"),
        card("aircraft_card.png", False),
        card("aircraft_card_active.png", True),
        toggle("button_toggle_minor_disableable.png", disableable=True),
        toggle("button_toggle_left.png", "right"),
        toggle("button_toggle_center.png", "both"),
        toggle("button_toggle_right.png", "left"),
        image_button("button_settings_gray.png", glyph_gear, 24),
        image_button("particle_editor/plus.png", glyph_plus),
        image_button("particle_editor/minus.png", glyph_minus),
        image_button("particle_editor/dupe.png", glyph_dupe),
        image_button("particle_editor/up.png", glyph_up),
        image_button("particle_editor/down.png", glyph_down),
        help_button("button_help.png", 36),
        help_button("button_help_white.png", 51),
        radio("button_rad_nodis.png", 18, RADIO_NODIS_CELLS),
        radio_dropdown_item("button_rad_v11_dropdown.png"),

        checkbox("dg_checkbox.png", 18),
        radio("dg_radiobutton.png", 18),
        radio("dg_radiobutton_large.png", 22),

        focus_ring("focus_res_major.png", 28, 28, 9),
        focus_ring("focus_res_minor.png", 28, 28, RADIUS + 2),
        focus_ring("focus_res_tertiary.png", 28, 28, RADIUS + 2),
        focus_ring("focus_res_tertiary_glow_only.png", 28, 28, RADIUS + 2, glow=True, ring_line=False),
        focus_ring("focus_res_checkbox.png", 22, 22, FIELD_RADIUS + 2),
        focus_ring("focus_res_radio.png", 22, 22, 0, shape=circle_outline(11, 11, 11)),
        focus_ring("focus_res_search_box.png", 52, 32, 16),
        focus_ring("focus_res_major_blue.png", 28, 28, 9, colour=rgba(ACCENT)),
        focus_ring("focus_res_major_glow_only.png", 28, 28, 9, glow=True, ring_line=False),
        focus_ring("focus_res_grid_tile.png", 48, 48, 10),
        focus_ring("focus_res_slider.png", 28, 28, 0, shape=circle_outline(14, 14, 14)),
        focus_ring("focus_res_square.png", 24, 24, 2),
        focus_ring("focus_res_star.png", 32, 32, 0, shape=star_outline(16, 17, 15, 6.5)),
        focus_ring("focus_res_star_large.png", 48, 48, 0, shape=star_outline(24, 25.5, 23, 10)),
        focus_ring("focus_res_tab.png", 48, 28, 8, shape=tab_outline(48, 28, 8)),

        field("fill_box_text.png", 24, 28, FIELD_RADIUS),
        field("fill_box_text-disabled.png", 24, 28, FIELD_RADIUS, disabled=True),
        field("fill_box_text_spacious.png", 36, 40, 6),
        field("fill_box_text_spacious-disabled.png", 36, 40, 6, disabled=True),
        search_box(),
        icon_cancel(),
        whole("icon_magnifying_glass.png", 18, 18, magnifying_glass, "search icon"),

        dropdown("dropdown.png", "closed"),
        dropdown("dropdown-disabled.png", "disabled"),
        dropdown("dropdown_expanded.png", "open"),
        whole("dropdown_expanded_bottom.png", 24, 8, dropdown_bottom, "open list's bottom cap"),
        whole("menu_popup_body.png", 60, 60, menu_body, "menu body"),
        menu_item_background(),
        line_image("menu_separator_hor.png", 36, 9, 4, 10, 26, rgba(33)),
        line_image("dropdown_popup_separator.png", 36, 9, 4, 10, 26, rgba(33)),
        line_image("separator_hor_tight.png", 12, 1, 0, 0, 12, white(0.22)),
    ]
    out += scroll_sheets(False) + scroll_sheets(True)
    out += [
        scroll_thumb("scrollbar_handle.png", "v", rgba(34)),
        scroll_track("scrollbar_track.png", "v", white(0.06)),
        splitter("splitter_v.png", "v"),
        splitter("splitter_h.png", "h"),

        slider_handle(),
        pill("slider_bg_graph.png", 24, 6, rgba(33)),
        pill("slider_fg_h_hover.png", 12, 6, rgba(ACCENT_HOVER), "slider fill"),
        pill("slider_bg_h.png", 24, 6, rgba(33)),
        pill("slider_bg_h_hover.png", 24, 6, rgba(34)),
        pill("slider_fg_h.png", 12, 6, rgba(ACCENT), "slider fill"),

        disclose(),
        two_state("option_button.png", glyph_option),
        two_state("show_hide.png", glyph_eye),
        two_state("lock.png", glyph_lock),
        two_state("link.png", glyph_link),
        delete_keyframe(),
        popup_chip(),
        whole("pop_list_surface.png", 24, 24, lambda ctx, w, h: frame(ctx, 0, 0, w, h, FIELD_RADIUS, rgba(32), rgba(34)),
              "option list"),
        sort_arrow("button_sort_ascending.png", "up"),
        sort_arrow("button_sort_descending.png", "down"),

        window_buttons(),
        tip_anchor("help_tip_anchor.png", "down"),
        tip_anchor("help_tip_anchor_inverted.png", "up"),

        background("ins_main_background.png", (0.82, 0.05), 0.22),
        background("ins_loading_background.png", (0.5, 1.05), 0.34),
        logo("logo.png", 256, 64, True),
        logo("logo_ins.png", 220, 40, False),
        whole("icon_check_sm.png", 14, 14, step_check, "step done"),

        solid("white.png", 8, (1, 1, 1, 1)),
        solid("black.png", 8, (0, 0, 0, 0)),
        solid("black_opaque.png", 8, (0, 0, 0, 1)),
        solid("black_arr.png", 8, (0, 0, 0, 0)),
        whole("checkerboard.png", 16, 16, checkerboard, "transparency checks"),
        whole("palette.png", 8, 64, palette, "palette"),
    ]
    out += [cursor(name) for name in CURSORS]
    return out


if __name__ == "__main__":
    sys.exit(main(sheets, __doc__))
