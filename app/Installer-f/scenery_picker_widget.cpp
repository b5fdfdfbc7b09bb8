/*
 * Draws the world map: a sea rectangle, the land image, a tinted image of each region that is
 * selected or hovered, the political bounds, and the rectangle of a drag in progress. Hit tests
 * use per-region alpha masks read from the same region images. A press snapshots the selection. A
 * drag repaints the selection from that snapshot on every move. A release applies the final change
 * and calls the selection-changed callback, and a cancel restores the snapshot.
 */
#include "app/Installer-f/scenery_picker_widget.h"

#include "core/GUI/gui_line_painter.h"
#include "core/GUI/gui_skin_images.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/TEX/TEX_png.h"
#include "core/TEX/tman.h"
#include "core/files/xmap_class.h"

#include <algorithm>
#include <cmath>

namespace {

// Colour-table ids of the map.
constexpr int colour_sea = 29;
constexpr int colour_land = 33;
constexpr int colour_selected = 23;
constexpr int colour_hover_unselected = 24;
constexpr int colour_hover_selected = 26;
constexpr int colour_bounds = 51;

constexpr const char* land_image = "ins_map_land.png";
constexpr const char* bounds_image = "ins_map_political_bounds.png";

bool is_selected(const ins_region_selection& selection, int region)
{
    // A region missing from the map counts as unselected.
    auto found = selection.find(region);
    return found != selection.end() && found->second;
}

// Adds 0.5 away from zero and truncates.
int round_half_away(float v) { return static_cast<int>(v < 0.0f ? v - 0.5f : v + 0.5f); }

void set_painter_colour(gui_line_painter& painter, int colour_id, float alpha)
{
    const auto& c = OGL_palette_table().entries[static_cast<std::size_t>(colour_id)];
    painter.set_color(c[0], c[1], c[2], alpha);
}

// A map image over the map's rectangle, tinted. The images are as many
// pixels as the map has units, so at the UI scale 1 this is the image at its
// own size; at a scale that takes the image as a high-resolution one (1.25)
// its own size would be smaller than the map, off the sea and the hit masks.
void draw_over_map(OGL_draw_context& context, const std::string& name, const gui_rect& map, int colour)
{
    // The image is stretched over the map rectangle on both axes, whatever its own size.
    gui_sliced_image image = gui_skin_image_over(name, map, gui_slice_stretch, gui_slice_stretch);
    image.colour = colour;
    gui_draw_skin_image(context, image);
}

} // namespace

scenery_picker_widget::scenery_picker_widget(int id, gui_widget* parent, ins_region_selection* selection,
                                             std::function<void()> selection_changed)
    : gui_widget(id, parent, 0), m_selection(selection), m_selection_changed(std::move(selection_changed))
{
    // This constructor reads the masks from the resources; the other takes ready masks and reads
    // no files.
    load_masks();
}

scenery_picker_widget::scenery_picker_widget(int id, gui_widget* parent, ins_region_selection* selection,
                                             std::function<void()> selection_changed,
                                             std::array<hit_mask, ins_region_count> masks)
    : gui_widget(id, parent, 0), m_selection(selection), m_selection_changed(std::move(selection_changed)),
      m_masks(std::move(masks))
{
}

void scenery_picker_widget::load_masks()
{
    for (int region = 0; region < ins_region_count; ++region) {
        // The mask files are the region images that draw also uses for the tints, so hit areas
        // match what is painted.
        const std::string path = "RESOURCE:" + ins_region_images[static_cast<std::size_t>(region)];
        xmap_class mapping;
        // A region whose file fails to map or decode keeps an empty mask, so it is never hit but
        // is still drawn.
        if (!mapping.map(path))
            continue; // the file mapper has reported it
        TEX_pixel_destination pixels;
        TEX_image_desc desc;
        if (!TEX_read_png(path, mapping, pixels, gfx_render_surface_format::rgba8, 0, false, 0, desc, nullptr, true))
            continue; // the reader has logged why
        hit_mask& mask = m_masks[static_cast<std::size_t>(region)];
        mask.width = desc.width;
        mask.height = desc.height;
        mask.alpha.resize(static_cast<std::size_t>(desc.width) * static_cast<std::size_t>(desc.height));
        // A row is 4 bytes per RGBA pixel plus the row padding. For example, width 10 and padding
        // 2 give 42 bytes, and pixel (x, y) has its alpha at y*42 + x*4 + 3.
        const std::size_t stride = static_cast<std::size_t>(desc.width) * 4 + static_cast<std::size_t>(desc.row_padding);
        const std::uint8_t* data = pixels.data();
        for (int y = 0; y < desc.height; ++y)
            for (int x = 0; x < desc.width; ++x)
                mask.alpha[static_cast<std::size_t>(y) * desc.width + x] =
                        data[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4 + 3];
    }
}

int scenery_picker_widget::map_left() const
{
    const gui_rect& r = rect();
    // Centres the map across the rectangle, truncating toward zero. For example, a rectangle from
    // 100 to 900 with a 700-wide map gives 150.
    return static_cast<int>(static_cast<float>(r.right - r.left - map_width) * 0.5f + static_cast<float>(r.left));
}

int scenery_picker_widget::map_bottom() const
{
    const gui_rect& r = rect();
    // Centres the map vertically in the same way, with top above bottom.
    return static_cast<int>(static_cast<float>(r.top - r.bottom - map_height) * 0.5f + static_cast<float>(r.bottom));
}

int scenery_picker_widget::winner_in_window(int px, int py, int size) const
{
    int best = ins_no_region, best_count = 0;
    for (int region = 0; region < ins_region_count; ++region) {
        const hit_mask& mask = m_masks[static_cast<std::size_t>(region)];
        if (mask.empty())
            continue;
        // The window reaches size/2 on each side, excluding its upper edge, and is clipped to 0
        // and to the smaller of the map and the mask. For example, px 3 with size 8 scans x from 0
        // to 6.
        const int x0 = std::max(px - size / 2, 0), x1 = std::min(px + size / 2, std::min(map_width, mask.width));
        const int y0 = std::max(py - size / 2, 0), y1 = std::min(py + size / 2, std::min(map_height, mask.height));
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += mask.at(x, y) != 0;
        // Strictly more: on equal counts the lower index stays.
        if (count > best_count) {
            best = region;
            best_count = count;
        }
    }
    // best_count starts at 0, so a region wins only with at least one opaque pixel in the window;
    // otherwise no region is returned.
    return best;
}

int scenery_picker_widget::region_at(float x, float y) const
{
    // Rounded window coordinates are made relative to the map's lower-left corner; points off the
    // map hit nothing.
    const int px = round_half_away(x) - map_left();
    const int py = round_half_away(y) - map_bottom();
    if (px < 0 || px >= map_width || py < 0 || py >= map_height)
        return ins_no_region;
    // Windows of 8, 16 and then 24 units are tried, so a point just off a region still hits it.
    // The first size with any hit decides, so the nearest regions take precedence.
    for (int size : {8, 16, 24}) {
        const int region = winner_in_window(px, py, size);
        if (region != ins_no_region)
            return region;
    }
    return ins_no_region;
}

void scenery_picker_widget::paint_drag()
{
    ins_region_selection& selection = *m_selection;
    // Each call starts again from the press snapshot, so dragging back over a region undoes its
    // change instead of adding to it.
    selection = m_snapshot;
    // The state the painted regions take the opposite of: the first region met.
    int paint_state = -1;
    // The pressed region fixes the paint state. For example, if it was selected in the snapshot
    // the state is 1, and it and every painted region become unselected.
    const int pressed = region_at(m_press_x, m_press_y);
    if (pressed != ins_no_region) {
        paint_state = is_selected(m_snapshot, pressed) ? 1 : 0;
        selection[pressed] = paint_state == 0;
    }
    // The rectangle's corners are truncated, and sampling starts at its lower-left corner.
    const int ax = static_cast<int>(m_press_x), ay = static_cast<int>(m_press_y);
    const int bx = static_cast<int>(m_current_x), by = static_cast<int>(m_current_y);
    const int x1 = std::min(ax, bx), x2 = std::max(ax, bx);
    const int y1 = std::min(ay, by), y2 = std::max(ay, by);
    // Points are sampled every 15 units, including the lower corner. For example, a press at
    // (10,10) dragged to (40,20) samples x 10, 25 and 40 at y 10 only.
    for (int x = x1; x <= x2; x += 15)
        for (int y = y1; y <= y2; y += 15) {
            const int region = region_at(static_cast<float>(x), static_cast<float>(y));
            if (region == ins_no_region)
                continue;
            if (paint_state < 0)
                paint_state = is_selected(m_snapshot, region) ? 1 : 0;
            selection[region] = paint_state == 0;
        }
}

gui_mouse_result scenery_picker_widget::mouse_down(float x, float y, int, int)
{
    m_press_x = x;
    m_press_y = y;
    // The snapshot taken at the press is what every repaint starts from and what a cancel
    // restores.
    m_snapshot = *m_selection;
    return gui_handled;
}

gui_mouse_result scenery_picker_widget::mouse_drag(float x, float y, int)
{
    m_current_x = x;
    m_current_y = y;
    // The flag tells mouse_up whether this was a drag or a plain click.
    m_dragging = true;
    paint_drag();
    return gui_handled;
}

void scenery_picker_widget::mouse_up(float x, float y, int)
{
    m_current_x = x;
    m_current_y = y;
    const int released = region_at(x, y);
    if (m_dragging) {
        m_dragging = false;
        // Unsetting the current point ends the drawn rectangle along with the flag.
        m_current_x = m_current_y = unset;
        // The region under the release gets the opposite of its state at
        // the press, whatever the painting gave it.
        if (released != ins_no_region)
            (*m_selection)[released] = !is_selected(m_snapshot, released);
    } else {
        // A click with no drag paints from the press to the release point, which toggles the
        // pressed region.
        paint_drag();
    }
    m_press_x = m_press_y = unset;
    // The callback runs only on release, not while dragging and not on cancel. After a cancel the
    // selection is back to its state at the press.
    if (m_selection_changed)
        m_selection_changed();
}

void scenery_picker_widget::mouse_cancel(int)
{
    *m_selection = m_snapshot;
    m_press_x = m_press_y = m_current_x = m_current_y = unset;
    m_dragging = false;
}

// The hovered region is kept for draw, which tints it only while the mouse is over the widget.
void scenery_picker_widget::mouse_hover(float x, float y) { m_hovered = region_at(x, y); }

void scenery_picker_widget::draw(OGL_draw_context& context, const gui_rect&, const gui_rect&)
{
    const float x0 = static_cast<float>(map_left()), y0 = static_cast<float>(map_bottom());
    const gui_rect map{map_left(), map_bottom(), map_left() + map_width, map_bottom() + map_height};
    {
        // The sea is a filled rectangle drawn with the line painter, under all the images.
        context.set_pipeline_variant(0);
        context.bind_texture(tman().builtin("aa-lines"));
        context.set_vertex_format(gui_line_painter::vertex_format);
        gui_line_painter painter(context);
        set_painter_colour(painter, colour_sea, 1.0f);
        painter.draw_rect(x0, y0, x0 + map_width, y0 + map_height, true);
        painter.finish();
    }
    // The land lighter than the sea, under the tints: a selected region's
    // land shows its colour as it is, and the continents show when nothing
    // is selected.
    draw_over_map(context, land_image, map, colour_land);
    const bool over = is_mouse_over();
    for (int region = 0; region < ins_region_count; ++region) {
        const bool selected = is_selected(*m_selection, region);
        // An unselected region that is not hovered gets no tint, so only the land image shows for
        // it.
        int colour = -1;
        if (over && region == m_hovered)
            colour = selected ? colour_hover_selected : colour_hover_unselected;
        else if (selected)
            colour = colour_selected;
        if (colour < 0)
            continue;
        draw_over_map(context, ins_region_images[static_cast<std::size_t>(region)], map, colour);
    }
    // The bounds are drawn last so they lie over every tint.
    draw_over_map(context, bounds_image, map, colour_bounds);
    // While dragging, a filled rectangle spans the press point and the current point, in the
    // bounds colour.
    if (m_dragging) {
        context.bind_texture(tman().builtin("aa-lines"));
        context.set_vertex_format(gui_line_painter::vertex_format);
        gui_line_painter painter(context);
        set_painter_colour(painter, colour_bounds, 1.0f);
        painter.draw_rect(m_press_x, m_press_y, m_current_x, m_current_y, true);
        painter.finish();
    }
}
