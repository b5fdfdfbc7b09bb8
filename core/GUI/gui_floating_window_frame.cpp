/*
 * Shapes, hit-tests and draws the frame that a floating window's controller wraps around its
 * content widget, the frame's first child. The controller owns the window rectangle; the frame
 * derives its own rectangle from it and carves zones out of that: two buttons, eight edge and
 * corner handles and a move area, each present only under certain flags. A press records a zone,
 * drags shift the edges that zone's row marks and then clamp the size, and the release runs a
 * button only if the pointer still lies on it. Layout may first fit the window to its content,
 * then places the frame and the content.
 */
#include "core/GUI/gui_floating_window_frame.h"

#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_skin_images.h"
#include "core/GUI/gui_text_style.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/window_mgr.h"

#include <algorithm>

namespace {

constexpr int cursor_default = 0;
constexpr int cursor_button = 18;
constexpr int cursor_handle = 19;
// Height added above the window rectangle for the title band while the window is drawn inside the
// desktop rather than in its own window.
constexpr int title_bar = 30;

// Offsets from the grown rectangle, where the sign picks the edge: a and b count from the right
// and top when negative, c from the right when zero or negative, d from the bottom when positive.
struct zone_row {
    int a, b, c, d;
    // Edges a drag moves.
    bool left, bottom, right, top;
};

// Indexed by zone, and zone_at tests the rows in this order, so the buttons beat the handles and
// the move area is tried last. A row of all zeros resolves to the whole grown rectangle.
const zone_row zones[11] = {
    {10, -21, 22, -9, false, false, false, false},   // close button
    {-27, -23, -10, -6, false, false, false, false}, // pop-out button
    {0, 15, 15, -15, true, false, false, false},     // left edge
    {0, -15, 15, 0, true, false, false, true},       // top-left corner
    {15, -5, -15, 0, false, false, false, true},     // top edge
    {-15, -15, 0, 0, false, false, true, true},      // top-right corner
    {-15, 15, 0, -15, false, false, true, false},    // right edge
    {-15, 0, 0, 15, false, true, true, false},       // bottom-right corner
    {15, 0, -15, 15, false, true, false, false},     // bottom edge
    {0, 0, 15, 15, true, true, false, false},        // bottom-left corner
    {0, 0, 0, 0, true, true, true, true},            // the whole window moves
};

// Inclusive on every edge, so a point on a border shared by two zones hits both and the first one
// tested wins.
bool holds(const gui_rect& r, float x, float y)
{
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y <= static_cast<float>(r.top);
}

// Decorations 3 and 4 get a title band and a 10 px outer margin; any other non-zero decoration
// gets a frame 4 px inside the window.
bool titled(int decoration) { return decoration == 3 || decoration == 4; }

} // namespace

gui_floating_window_frame::gui_floating_window_frame(gui_floating_window_controller* owner, int flags)
    : gui_widget(-1, nullptr, flags), m_owner(owner)
{
}

bool gui_floating_window_frame::decorated() const { return m_owner->decoration() != 0; }

bool gui_floating_window_frame::in_own_window() const { return m_owner->own_window() != nullptr; }

// Example: a titled window {100, 100, 300, 200} outside its own window gets its top raised to 230
// and is then grown to {90, 90, 310, 240}. An untitled one shrinks to {104, 104, 296, 196}.
gui_rect gui_floating_window_frame::grown_rect() const
{
    gui_rect g = const_cast<gui_floating_window_controller*>(m_owner)->window_rect();
    if (titled(m_owner->decoration())) {
        if (!in_own_window())
            g.top += title_bar;
        return {g.left - 10, g.bottom - 10, g.right + 10, g.top + 10};
    }
    return {g.left + 4, g.bottom + 4, g.right - 4, g.top - 4};
}

gui_rect gui_floating_window_frame::frame_rect() const
{
    if (!decorated())
        return const_cast<gui_floating_window_controller*>(m_owner)->window_rect();
    return grown_rect();
}

// Worked through for the close row {10, -21, 22, -9} on the grown rectangle {90, 90, 310, 240}:
// left 100, bottom 219, right 112, top 231, which is a 12 px square near the top-left. Handles
// exist only for styles 2 to 4 with the resizable flag, and the move area never exists while the
// window is popped out.
bool gui_floating_window_frame::zone_rect(int zone, gui_rect& out) const
{
    if (!decorated() || zone < 0 || zone > zone_move)
        return false;
    const int flags = m_owner->flags();
    const int style = m_owner->decoration();
    bool exists;
    if (zone == zone_close)
        exists = (flags & gui_window_close_button) != 0;
    else if (zone == zone_pop_out)
        exists = (flags & gui_window_pop_out_button) != 0;
    else if (zone == zone_move)
        exists = (flags & gui_window_drags_to_move) && m_owner->mode() != gui_window_popped_out;
    else
        exists = style >= 2 && style <= 4 && (flags & gui_window_resizable);
    if (!exists)
        return false;
    const gui_rect g = grown_rect();
    const zone_row& z = zones[zone];
    out.left = (z.a < 0 ? g.right : g.left) + z.a;
    out.bottom = (z.b < 0 ? g.top : g.bottom) + z.b;
    out.right = (z.c <= 0 ? g.right : g.left) + z.c;
    out.top = (z.d > 0 ? g.bottom : g.top) + z.d;
    return true;
}

// Falls back to the window rectangle (4 px smaller for untitled decorations), so a point inside
// the window that hits no zone gives zone_window. An undecorated frame has no zones and only ever
// answers zone_window or zone_none.
int gui_floating_window_frame::zone_at(float x, float y) const
{
    for (int zone = zone_close; zone <= zone_move; ++zone) {
        gui_rect r;
        if (zone_rect(zone, r) && holds(r, x, y))
            return zone;
    }
    gui_rect inner = const_cast<gui_floating_window_controller*>(m_owner)->window_rect();
    if (decorated() && !titled(m_owner->decoration()))
        inner = {inner.left + 4, inner.bottom + 4, inner.right - 4, inner.top - 4};
    return holds(inner, x, y) ? zone_window : zone_none;
}

// Walks the desktop's list until it reaches this window. Any visible window of the same layer that
// is drawn in the desktop and listed before this one makes the answer true.
bool gui_floating_window_frame::behind_another() const
{
    const gui_desktop_widget* desktop = m_owner->desktop();
    if (!desktop)
        return false;
    for (const gui_floating_window_controller* window : desktop->windows()) {
        if (window == m_owner)
            return false;
        if (window->layer() == m_owner->layer() && !window->own_window() && window->frame()->alpha() > 0.0f)
            return true;
    }
    return false;
}

// A decorated frame claims help lookups with empty text, while an undecorated one passes them on.
gui_mouse_result gui_floating_window_frame::get_help_text(float, float, std::string& out)
{
    if (!decorated())
        return gui_not_handled;
    out.clear();
    return gui_handled;
}

std::string gui_floating_window_frame::get_text() { return m_owner->title(); }

// With only the frame in the list and a count of 1, the content receives nothing from this click.
int gui_floating_window_frame::hit_list(float x, float y, int button, int clicks, std::vector<gui_widget*>& list)
{
    if (decorated() && !in_own_window() && behind_another()) {
        // The first click on a window behind another of its layer only raises it.
        if (get_effective_alpha() > 0.0f && holds(rect(), x, y)) {
            list.push_back(this);
            return 1;
        }
        return 0;
    }
    return gui_widget::hit_list(x, y, button, clicks, list);
}

// Uses the same test as hit_list, so the cursor shown over a covered window is the frame's own.
gui_widget* gui_floating_window_frame::cursor_widget_at(float x, float y, int& cursor)
{
    if (decorated() && !in_own_window() && behind_another()) {
        if (alpha() <= 0.0f || !holds(rect(), x, y))
            return nullptr;
        return query_cursor(x, y, cursor).handled ? this : nullptr;
    }
    return gui_widget::cursor_widget_at(x, y, cursor);
}

// Titled windows in their own window take no presses here.
gui_mouse_result gui_floating_window_frame::mouse_down(float x, float y, int, int)
{
    if (!decorated() || (titled(m_owner->decoration()) && in_own_window()))
        return gui_not_handled;
    // The window is raised before the zone test, so a press anywhere on the frame brings it
    // forward, even one outside every zone.
    m_owner->manager()->bring_to_front(m_owner->wrapped());
    m_pressed = zone_at(x, y);
    if (m_pressed == zone_none)
        return gui_not_handled;
    m_last_x = x;
    m_last_y = y;
    m_on_pressed = true;
    return gui_handled;
}

void gui_floating_window_frame::drag_to(float x, float y)
{
    // The desktop less a 10-px margin on three sides (not at the top).
    gui_rect d;
    wmgr_total_desktop_bounds(d);
    wmgr_desktop_bounds(d);
    d.left += 10;
    d.bottom += 10;
    d.right -= 10;
    // Tracks whether the pointer is still over the pressed zone; mouse_up and the button drawing
    // both read this.
    m_on_pressed = zone_at(x, y) == m_pressed;
    // std::max keeps the upper bound at or above the lower one, which std::clamp requires, even on
    // a desktop narrower than its margins.
    const float cx = std::clamp(x, static_cast<float>(d.left), std::max(static_cast<float>(d.left), static_cast<float>(d.right)));
    const float cy = std::clamp(y, static_cast<float>(d.bottom), std::max(static_cast<float>(d.bottom), static_cast<float>(d.top)));
    // The deltas are truncated to whole pixels, and the last position is stored as the clamped
    // point, so a pointer held beyond the margin moves the window no further.
    const int dx = static_cast<int>(cx - m_last_x);
    const int dy = static_cast<int>(cy - m_last_y);
    m_last_x = cx;
    m_last_y = cy;
    if (m_pressed >= 0 && m_pressed <= zone_move) {
        const zone_row& z = zones[m_pressed];
        gui_rect& w = m_owner->window_rect();
        if (z.left)
            w.left += dx;
        if (z.right)
            w.right += dx;
        if (z.bottom)
            w.bottom += dy;
        if (z.top)
            w.top += dy;
        // Clamps a span to [least, most] and keeps the edge that was not dragged fixed. Example:
        // left 100, right 300, minimum 200, left edge dragged +50 gives left 150 and size 150, so
        // left becomes 300 - 200 = 100. A move drags both edges, so the size is unchanged and
        // nothing happens.
        auto limit = [](int& low, int& high, bool moves_low, int least, int most) {
            const int size = high - low;
            const int wanted = size < least ? least : size > most ? most : size;
            if (wanted == size)
                return;
            if (moves_low)
                low = high - wanted;
            else
                high = low + wanted;
        };
        limit(w.left, w.right, z.left, m_owner->min_width(), m_owner->max_width());
        limit(w.bottom, w.top, z.bottom, m_owner->min_height(), m_owner->max_height());
    }
    if (!(m_owner->flags() & gui_window_may_leave_screen))
        m_owner->keep_on_screen(false);
    m_owner->mark_for_layout();
}

gui_mouse_result gui_floating_window_frame::mouse_drag(float x, float y, int)
{
    drag_to(x, y);
    return gui_handled;
}

void gui_floating_window_frame::mouse_up(float x, float y, int)
{
    if (m_pressed != zone_none)
        drag_to(x, y);
    const int pressed = m_pressed;
    // The pressed zone is cleared before close or pop-out runs, so those calls never see a press
    // still in progress.
    m_pressed = zone_none;
    if (pressed == zone_close && m_on_pressed) {
        m_owner->close();
    } else if (pressed == zone_pop_out && m_on_pressed) {
        // Toggles the window: from its own window back to free positioning, otherwise out into its
        // own window, staying on the same monitor.
        m_owner->set_positioning_mode(m_owner->own_window() ? gui_window_free : gui_window_popped_out,
                                      m_owner->monitor());
    }
}

// A decorated frame reports the wheel as handled, while an undecorated one lets it pass.
gui_mouse_result gui_floating_window_frame::mouse_wheel(float, float, int)
{
    return decorated() ? gui_handled : gui_not_handled;
}

gui_mouse_result gui_floating_window_frame::query_cursor(float x, float y, int& cursor)
{
    if (!decorated())
        return gui_not_handled;
    cursor = cursor_default;
    if (in_own_window())
        return gui_handled;
    // Tests the edges before the corners and leaves out the move area, so that area keeps the
    // default cursor.
    for (int zone : {0, 1, 2, 6, 8, 4, 7, 9, 5, 3}) {
        gui_rect r;
        if (zone_rect(zone, r) && holds(r, x, y)) {
            cursor = zone <= zone_pop_out ? cursor_button : cursor_handle;
            break;
        }
    }
    return gui_handled;
}

void gui_floating_window_frame::layout()
{
    gui_rect& w = m_owner->window_rect();
    gui_widget* content = children().empty() ? nullptr : children().front();
    if ((m_owner->flags() & gui_window_fits_content) && content) {
        // The upper bound is raised to the minimum when the maximum is smaller, which keeps
        // std::clamp's precondition. The height is measured at the width chosen here.
        const int width =
                std::clamp(content->get_measured_width(), m_owner->min_width(), std::max(m_owner->min_width(), m_owner->max_width()));
        const int height = std::clamp(content->get_measured_height(width), m_owner->min_height(),
                                      std::max(m_owner->min_height(), m_owner->max_height()));
        const bool changed = width != w.right - w.left || height != w.top - w.bottom;
        w.right = w.left + width;
        // The size is applied from the top-left corner, which stays where it was.
        w.bottom = w.top - height;
        const int mode = m_owner->mode();
        // In these modes the window's position depends on its size, so a size change makes the
        // parent redo its layout.
        if (changed && (mode == gui_window_centred || mode == gui_window_covers_desktop || mode == gui_window_full_screen))
            if (gui_widget* desktop = parent())
                desktop->mark_dirty(gui_dirty_layout);
    }
    set_rect(frame_rect());
    if (content)
        content->set_rect(w);
}

void gui_floating_window_frame::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&)
{
    const int style = m_owner->decoration();
    if (!titled(style))
        return;
    const gui_rect& w = m_owner->window_rect();
    if (style == 3) {
        // Counts as active only when the first layer-1 window in the desktop's list is this one.
        const bool active = m_owner->desktop() && [&] {
            for (const gui_floating_window_controller* window : m_owner->desktop()->windows())
                if (window->layer() == 1)
                    return window == m_owner;
            return false;
        }();
        // An active window casts a wider, softer shadow: 10 px out at the sides and 12 px below
        // instead of 5 and 8.
        const float s = active ? 10.0f : 5.0f, t = active ? 12.0f : 8.0f, u = active ? 15.0f : 10.0f;
        const float left = static_cast<float>(r.left) - s, bottom = static_cast<float>(r.bottom) - t;
        const float right = static_cast<float>(r.right) + s, top = static_cast<float>(r.top) - 5.0f;
        OGL_draw_drop_shadow(left, bottom, right - left, top - bottom, 8.0f, u);
    }
    const float alpha = get_effective_alpha();
    if (in_own_window()) {
        context.draw_rounded_frame({r.left, r.bottom, r.right, r.top}, 0, 33, 1.0f);
        return;
    }
    if (style == 3) {
        context.draw_rounded_frame({r.left, w.top, r.right, r.top}, 8, 31, alpha);
        // The body reaches 10 px up into the title band, so the band's lower rounded corners lie
        // under it.
        context.draw_rounded_frame({r.left, r.bottom, r.right, w.top + 10}, 8, 33, alpha);
    }
}

bool gui_floating_window_frame::draws_opaque_over(const gui_rect& area)
{
    // What the frame draws itself lies under the content. The frame walk
    // draws the content only where it meets the frame's rectangle, and
    // clips it to that rectangle when the frame clips.
    gui_widget* content = children().empty() ? nullptr : children().front();
    // The frame draws nothing of its own that is opaque here, so the answer depends on the content
    // covering the area.
    if (!content || gui_rect_is_empty(gui_rect_intersect(gui_rect_intersect(content->rect(), rect()), area)))
        return false;
    // When clipping, any part of the area outside the frame gets no content, so the area cannot be
    // fully covered.
    if ((flags() & gui_flag_clip) && !gui_rect_contains(rect(), area))
        return false;
    return content->draws_opaque_over(area);
}

void gui_decorator_window_buttons::draw_over(OGL_draw_context& context, float, const gui_rect&, const gui_rect&)
{
    auto* frame = dynamic_cast<gui_floating_window_frame*>(widget());
    if (!frame || !frame->decorated())
        return;
    gui_floating_window_controller* owner = frame->owner();
    const float alpha = frame->get_effective_alpha();
    const bool own = frame->in_own_window();
    if (titled(owner->decoration()) && !own && !owner->title().empty()) {
        // Centred in the title bar: the band from 10 px above the content
        // to the frame's top.
        gui_text_style style;
        // The title is centred across the frame's full width and set at half alpha.
        style.font = 6;
        style.color = 51;
        style.second_color = 22;
        style.alpha = 0.5f;
        if (OGL_font* font = style.get_font()) {
            const gui_rect& r = frame->rect();
            const float baseline = font->baseline_for_center(static_cast<float>(owner->window_rect().top + 10),
                                                             static_cast<float>(r.top));
            gui_draw_styled_string(context, style, static_cast<float>(r.left + r.right) * 0.5f, baseline,
                                   owner->title(), 0.0f, 0.0f, 1, alpha);
            // Drawn now, under whatever lies in front of the window (the
            // modal barrier among them), not with the text of the frame's end.
            context.flush_text();
        }
    }
    // Takes one cell from a sheet of 3 columns by 2 rows laid over the zone's rectangle, and draws
    // nothing if the zone does not exist.
    auto button = [&](int zone, int column, int row) {
        gui_rect r;
        if (!frame->zone_rect(zone, r))
            return;
        gui_sliced_image image = gui_skin_image_over("floating_window.png", r, 1, 1);
        image.column = column;
        image.row = row;
        image.across = 3;
        image.down = 2;
        // A pressed button is dimmed only while the pointer is still on it, which matches when
        // mouse_up will act.
        image.alpha = frame->pressed_zone() == zone && frame->cursor_on_pressed_zone() ? alpha * 0.5f : alpha;
        gui_draw_skin_image(context, image);
    };
    // The close button is hidden in the window's own window, while pop-out is hidden there only
    // for titled decorations.
    if ((owner->flags() & gui_window_close_button) && !own)
        button(gui_floating_window_frame::zone_close, 0, 1);
    if ((owner->flags() & gui_window_pop_out_button) && !(titled(owner->decoration()) && own))
        button(gui_floating_window_frame::zone_pop_out, 1, 0);
}
