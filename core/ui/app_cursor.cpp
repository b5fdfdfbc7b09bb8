/*
 * Keeps the process's cursor record and, once per frame, builds the platform cursors and the hover
 * tip on first use, decides whether the tip shows, and changes the platform cursor only when the
 * asked kind or drag state changes. app_update_cursor drives the frame: update_hover_tip decides
 * on the tip, app_place_hover_tip measures its text and takes the boxes from
 * app_hover_tip_geometry, and each cursor handle comes from a PNG read by app_read_cursor_image.
 * shown_tip_text holds app_no_tip_marker while no text has been looked up, which tells that state
 * apart from a looked-up empty text.
 */
#include "core/ui/app_cursor.h"

#include "core/OGL/OGL_font.h"
#include "core/TEX/TEX_png.h"
#include "core/files/xmap_class.h"
#include "core/ui/window_mgr.h"

#include <algorithm>
#include <cmath>

namespace {

// Every kind from 3 through 25 gets a non-dragging cursor at build time; only the handle kind also
// gets a dragging one.
constexpr int first_image_kind = 3;
constexpr int last_image_kind = 25;
constexpr int kind_hidden = 2;
constexpr int kind_handle = 19;
constexpr int tip_layer = 5;
// The tip's box is a plain decorated window. Its anchor is not: a decorated
// frame is the window shrunk by 4 px on every side, which leaves nothing of
// the 4-px arrow, and nothing outside a frame is drawn.
constexpr int tip_decoration = 1;
constexpr int anchor_decoration = 0;
constexpr int tip_window_flags = 128;

void show_tip(const app_cursor_record& record, bool show)
{
    const app_ui_services& services = app_ui_service_hooks();
    // Box and arrow are shown or hidden together, so the arrow never stays without its box.
    services.gui_floating_window_mgr_show_window(record.tip, show);
    services.gui_floating_window_mgr_show_window(record.tip_anchor, show);
}

bool tip_is_window(const app_cursor_record& record)
{
    return record.tip && app_ui_service_hooks().gui_floating_window_mgr_has_window(record.tip);
}

void update_hover_tip(app_cursor_record& record, app_ui_state& ui, float now)
{
    const app_ui_services& services = app_ui_service_hooks();
    // The tip is wanted only once the mouse has rested more than 0.5 s and no key came for more
    // than 2 s, both measured in the frame timer's seconds given as now.
    if (now - ui.mouse.last_activity_time > 0.5f && now - record.last_key_time > 2.0f) {
        // The marker means no lookup since the tip was last dropped: the widget under the mouse is
        // asked once, and if it leaves the marker, this frame's widget text is taken; later
        // resting frames keep that text.
        if (record.shown_tip_text == app_no_tip_marker)
            services.gui_get_help_text(ui.mouse.ui_x, ui.mouse.ui_y, record.shown_tip_text);
        if (record.shown_tip_text == app_no_tip_marker)
            record.shown_tip_text = record.frame_tip_text;
        if (record.tip)
            services.help_tip_set_text(record.tip, record.shown_tip_text);
        if (!record.shown_tip_text.empty() && record.tip) {
            // Added to the floating window manager only when it does not already hold the tip.
            if (!tip_is_window(record)) {
                services.gui_floating_window_mgr_add_window(record.tip, tip_layer, tip_decoration, false);
                services.gui_floating_window_mgr_add_window(record.tip_anchor, tip_layer, anchor_decoration, false);
                services.gui_floating_window_mgr_set_window_flags(record.tip, tip_window_flags);
                services.gui_floating_window_mgr_set_window_flags(record.tip_anchor, tip_window_flags);
            }
            app_place_hover_tip(record, ui);
            show_tip(record, true);
        }
    } else {
        // Resetting to the marker makes the next rest look the text up again.
        record.shown_tip_text = app_no_tip_marker;
        if (tip_is_window(record))
            show_tip(record, false);
    }
}

} // namespace

app_cursor_record& app_cursor()
{
    static app_cursor_record record;
    return record;
}

win32_cursor_handle app_make_cursor(int kind, bool dragging)
{
    const std::string name = gui_cursor_name(kind);
    if (name.empty())
        return 0;
    int hot_x = 0, hot_y = 0;
    gui_cursor_hotspot(kind, hot_x, hot_y);
    app_cursor_image image;
    if (!app_read_cursor_image("RESOURCE:" + name + (dragging ? "_dragging" : "") + ".png", image))
        return 0;
    return win32_cursor_from_rgba(image.width, image.height, 0, image.pixels.data(), hot_x, hot_y);
}

void app_update_cursor(app_cursor_record& record, app_ui_state& ui, int app_state, float now)
{
    const app_ui_services& services = app_ui_service_hooks();
    if (!record.built) {
        for (int kind = first_image_kind; kind <= last_image_kind; ++kind)
            record.cursors[{kind, false}] = app_make_cursor(kind, false);
        record.cursors[{kind_handle, true}] = app_make_cursor(kind_handle, true);
        // help_tip_create returns the pair (tip, anchor), unpacked into the two fields.
        std::tie(record.tip, record.tip_anchor) = services.help_tip_create();
        record.built = true;
    }
    if (ui.key_activity)
        record.last_key_time = now;

    update_hover_tip(record, ui, now);
    // Cleared after use, so a widget must leave its text again each frame before this call.
    record.frame_tip_text.clear();

    // A modal state starts from kind 0 (the arrow); gui_get_cursor may still change it for the
    // widget under the mouse.
    int kind = app_state_is_modal(app_state) ? 0 : ui.cursor_kind;
    services.gui_get_cursor(ui.mouse.ui_x, ui.mouse.ui_y, kind);

    // The flag makes hide and show run only when the hidden state changes, not every frame.
    if (kind == kind_hidden && !record.cursor_hidden) {
        win32_hide_cursor();
        record.cursor_hidden = true;
    } else if (kind != kind_hidden && record.cursor_hidden) {
        win32_show_cursor();
        record.cursor_hidden = false;
    }

    // Dragging counts only for the handle kind while the first mouse button is held.
    bool dragging = kind == kind_handle && ui.mouse.held[0];
    if (kind == record.last_kind && dragging == record.last_dragging)
        return;
    record.last_kind = kind;
    record.last_dragging = dragging;
    // Kind 1 and the hidden kind leave the platform cursor unchanged.
    if (kind == 0) {
        win32_set_arrow_cursor();
    } else if (kind != 1 && kind != kind_hidden) {
        // A kind with no entry or a 0 handle falls back to the arrow.
        auto found = record.cursors.find({kind, dragging});
        win32_cursor_handle cursor = found == record.cursors.end() ? 0 : found->second;
        if (cursor)
            win32_set_cursor(cursor);
        else
            win32_set_arrow_cursor();
    }
}

app_hover_tip_layout app_hover_tip_geometry(float mouse_x, float mouse_y, const app_rect& area, float text_width,
                                            const std::function<int(float)>& lines_at, float line_spacing)
{
    float measured = std::ceil(text_width);
    // Short text gets 8 px padding each side (120.3 → 121 → 137). Text of 300 or more wraps at
    // 300: more than 3 lines gives 416 wide, otherwise 316.
    float width = measured < 300.0f ? measured + 16.0f : (lines_at(300.0f) > 3 ? 416.0f : 316.0f);
    // Height is the line count at the inner width times the spacing, plus 8; for example 2 lines
    // at 14 gives 36.
    float height = static_cast<float>(lines_at(width - 16.0f)) * line_spacing + 8.0f;

    // With y growing upwards, the tip goes above when it fits under the area's top with 10 px to
    // spare; its bottom then sits 8 above the mouse, otherwise its top sits 20 below.
    const bool above = area.top - height - 10.0f >= mouse_y;
    float y = above ? mouse_y + 8.0f : mouse_y - height - 20.0f;
    float x = mouse_x - width * 0.5f;
    // Clamped into the area with 10-px margins, left edge tested before right and bottom before
    // top; for example, mouse 50, width 137, left 0 gives −18.5, moved to 10.
    if (area.left + 10.0f > x)
        x = area.left + 10.0f;
    else
        x = std::min(x, area.right - width - 10.0f);
    if (area.bottom + 10.0f > y)
        y = area.bottom + 10.0f;
    else
        y = std::min(y, area.top - height - 10.0f);

    app_hover_tip_layout layout;
    layout.left = static_cast<int>(x);
    layout.bottom = static_cast<int>(y);
    layout.right = static_cast<int>(x + width);
    layout.top = static_cast<int>(y + height);
    // The arrow starts 5 left of the mouse and stays between x+4 and x+width−14, so its 10 px stay
    // within the box less 4 px each side.
    float anchor_x = mouse_x - 5.0f;
    if (x + 4.0f > anchor_x)
        anchor_x = x + 4.0f;
    else
        anchor_x = std::min(anchor_x, x + width - 14.0f);
    layout.anchor_left = anchor_x;
    // The arrow fills the 4-px strip on the mouse's side: below the box when the tip is above,
    // above the box otherwise.
    layout.anchor_bottom = above ? y - 4.0f : y + height;
    layout.direction = above ? 0 : 1;
    return layout;
}

void app_place_hover_tip(app_cursor_record& record, const app_ui_state& ui)
{
    const app_ui_services& services = app_ui_service_hooks();
    wmgr_ui_rect found;
    // With no window or target under the mouse, the desktop bounds serve as the area.
    wmgr_target target = wmgr_find_target_at_point(ui.mouse.ui_x, ui.mouse.ui_y, found);
    if (!target.window && !target.target)
        wmgr_desktop_bounds(found);
    app_rect area{static_cast<float>(found.left), static_cast<float>(found.bottom), static_cast<float>(found.right),
                  static_cast<float>(found.top)};
    const std::string& text = record.shown_tip_text;
    OGL_font* font = services.gui_help_tip_font();
    // Without a font the text measures 0 with 0 lines and 0 spacing, giving a 16 × 8 box.
    app_hover_tip_layout layout = app_hover_tip_geometry(
        ui.mouse.ui_x, ui.mouse.ui_y, area, font ? font->measure_string(text) : 0.0f,
        [&](float width) { return font ? font->count_string_lines(text, width) : 0; },
        font ? font->get_line_spacing() : 0.0f);
    services.gui_floating_window_mgr_set_window_bounds(record.tip, layout.left, layout.bottom, layout.right,
                                                       layout.top);
    services.gui_floating_window_mgr_set_window_bounds(
        record.tip_anchor, static_cast<int>(layout.anchor_left), static_cast<int>(layout.anchor_bottom),
        static_cast<int>(layout.anchor_left + 10.0f), static_cast<int>(layout.anchor_bottom + 4.0f));
    services.help_tip_anchor_set_direction(record.tip_anchor, layout.direction);
}

bool app_read_cursor_image(const std::string& path, app_cursor_image& image)
{
    xmap_class file(path);
    if (!file.is_open())
        return false;
    TEX_pixel_destination rgba;
    TEX_image_desc desc;
    if (!TEX_read_png(path, file, rgba, gfx_render_surface_format::rgba8, 0, false, TEX_png_match_asked, desc,
                      nullptr, true))
        return false;
    image.width = desc.width;
    image.height = desc.height;
    // The product is taken in size_t so large dimensions do not overflow int.
    image.pixels.resize(static_cast<std::size_t>(desc.width) * static_cast<std::size_t>(desc.height));
    const std::uint8_t* in = rgba.data();
    for (std::uint32_t& word : image.pixels) {
        // Each RGBA8 pixel's bytes R, G, B, A are repacked into one 0xAARRGGBB word.
        word = std::uint32_t(in[3]) << 24 | std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
        in += 4;
    }
    return true;
}
