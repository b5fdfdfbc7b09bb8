/*
 * Implements the scroll bar, the scrolled viewport and the scroll area that joins them. A
 * gui_scrollbar reads and moves its gui_scroller only through the provider calls. The scroller
 * keeps its own offsets m_x and m_y, where m_y 0 shows the content's top, and turns them into
 * provider positions in which a vertical 0 shows the content's end. The scroll area creates the
 * viewport and both bars as its children, in that order, and gives each child its rectangle by
 * index, so that order must hold. gui_draw_tiled_strip draws the bar thumbs from three image
 * pieces.
 */
#include "core/GUI/gui_scroll.h"

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_skin_images.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_imm_batch.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int cursor_default = 0;
constexpr int cursor_handle = 19;
constexpr int image_colour = 51;

int width_of(const gui_rect& r) { return r.right - r.left; }
int height_of(const gui_rect& r) { return r.top - r.bottom; }

} // namespace

gui_scroll_skin gui_standard_scroll_skin(bool glass)
{
    const std::array<const char*, 7> stems = {"scroll_btn_v",          "scroll_btn_h",          "scrollbar_v",
                                              "scrollbar_h",           "scrollbar_thumb_v",     "scrollbar_thumb_h",
                                              "scrollbar_corner"};
    gui_scroll_skin skin;
    for (std::size_t i = 0; i < stems.size(); ++i)
        skin.names[i] = std::string(stems[i]) + (glass ? "_glass.png" : ".png");
    return skin;
}

// ---- Scroll bar -----------------------------------------------------------------------------------------------

gui_scrollbar::gui_scrollbar(int axis, gui_scrollbar_provider* provider, int provider_axis, gui_widget* parent,
                             const gui_scroll_skin& skin)
    : gui_widget(-1, parent, 0), m_provider(provider), m_skin(skin), m_provider_axis(provider_axis), m_axis(axis)
{
    // Axis 1 is vertical. The arrows image holds two arrows along its length, so one arrow is half
    // of it. m_bar_length is the smallest thumb length, and m_bar_third is its integer third: a
    // 30-pixel track image gives a third of 10.
    if (axis == 1) {
        m_thickness = static_cast<float>(gui_skin_image_width(skin.names[gui_scroll_skin::track_v]));
        m_arrow_length = static_cast<float>(gui_skin_image_height(skin.names[gui_scroll_skin::arrows_v], 2, 2)) * 0.5f;
        m_bar_length = gui_skin_image_height(skin.names[gui_scroll_skin::track_v]);
    } else {
        m_thickness = static_cast<float>(gui_skin_image_height(skin.names[gui_scroll_skin::track_h]));
        m_arrow_length = static_cast<float>(gui_skin_image_width(skin.names[gui_scroll_skin::arrows_h], 2, 2)) * 0.5f;
        m_bar_length = gui_skin_image_width(skin.names[gui_scroll_skin::track_h]);
    }
    m_bar_third = m_bar_length / 3;
}

// The track lies between the two arrows. Positions run from 0 to `most` and are mapped onto the
// free part of the track, which is the track less the thumb's length. For example, a track from 16
// to 184 with a 40-pixel thumb leaves 128 free pixels; position 100 of 300 then puts the thumb's
// start at about 16 + 42.67.
bool gui_scrollbar::get_thumb_geometry(gui_thumb_geometry& out)
{
    const gui_rect& r = rect();
    const float lo = static_cast<float>(m_axis == 1 ? r.bottom : r.left);
    const float hi = static_cast<float>(m_axis == 1 ? r.top : r.right);
    out.track_start = gui_truncate(lo + m_arrow_length);
    out.track_end = gui_truncate(hi - m_arrow_length);
    const float most = m_provider->get_max_scroll(m_provider_axis);
    // This also rejects a NaN maximum. The track ends are set even when false is returned.
    if (!(most > 0.0f))
        return false;
    const float view = m_provider->get_view_size(m_provider_axis);
    const float position = m_provider->get_scroll_position(m_provider_axis);
    const float total = view + most;
    const auto start = static_cast<float>(out.track_start), end = static_cast<float>(out.track_end);
    const int first = gui_truncate(interp_clamped(0.0f, start, total, end, position));
    const int last = gui_truncate(interp_clamped(0.0f, start, total, end, position + view));
    // The thumb takes its length from the view's share of view plus maximum, and is never shorter
    // than the bar image.
    int length = std::max(last - first, m_bar_length);
    // The thumb grows by whole thirds of the bar image, so that its middle
    // piece repeats evenly; an image too short for thirds leaves the length.
    if (m_bar_third > 0)
        length -= (length - m_bar_length) % m_bar_third;
    const int free = (out.track_end - out.track_start) - length;
    out.thumb_start = gui_truncate(position / most * static_cast<float>(free) + start);
    out.thumb_end = out.thumb_start + length;
    return true;
}

void gui_scrollbar::move_to(float position)
{
    const float most = m_provider->get_max_scroll(m_provider_axis);
    // Clamps to 0 through the maximum, so arrow and page steps past either end stop there. The max
    // with 0 keeps the range valid if the provider reports a negative maximum.
    m_provider->set_scroll_position(m_provider_axis, std::clamp(position, 0.0f, std::max(most, 0.0f)));
}

// The press point is stored in m_last so that a following drag can work with deltas.
gui_mouse_result gui_scrollbar::mouse_down(float x, float y, int button, int clicks)
{
    const float c = along(x, y);
    m_last = c;
    gui_thumb_geometry g;
    if (!get_thumb_geometry(g)) {
        // Nothing to scroll: the press is taken and does nothing.
        m_pressed = part_none;
        return gui_handled;
    }
    // Tested from the end down, with strict comparisons, so a point exactly on thumb_end or
    // thumb_start counts as the thumb or the track before it. A point past track_end is the end
    // arrow.
    if (c > static_cast<float>(g.track_end))
        m_pressed = part_end_arrow;
    else if (c > static_cast<float>(g.thumb_end))
        m_pressed = part_page_on;
    else if (c > static_cast<float>(g.thumb_start))
        m_pressed = part_thumb;
    else if (c > static_cast<float>(g.track_start))
        m_pressed = part_page_back;
    else
        m_pressed = part_start_arrow;
    const float view = m_provider->get_view_size(m_provider_axis);
    const float position = m_provider->get_scroll_position(m_provider_axis);
    // Arrows step a tenth of the view and pages a whole view. With a view of 100 at position 50,
    // the start arrow gives 40 and page back gives -50, which move_to clamps to 0. A press on the
    // thumb only starts a drag.
    switch (m_pressed) {
    case part_start_arrow: move_to(position - 0.1f * view); break;
    case part_page_back: move_to(position - view); break;
    case part_page_on: move_to(position + view); break;
    case part_end_arrow: move_to(position + 0.1f * view); break;
    default: break;
    }
    return gui_handled;
}

// Only a press that began on the thumb drags.
gui_mouse_result gui_scrollbar::mouse_drag(float x, float y, int button)
{
    if (m_pressed != part_thumb)
        return gui_handled;
    const float c = along(x, y);
    gui_thumb_geometry g;
    if (get_thumb_geometry(g)) {
        const int free = (g.track_end - g.track_start) - (g.thumb_end - g.thumb_start);
        if (free > 0) {
            const float most = m_provider->get_max_scroll(m_provider_axis);
            // Pixels are turned into scroll units by most / free, so that dragging across the
            // whole free track covers the whole range. With most 300 and free 128, a 32-pixel drag
            // moves 75 units.
            move_to(m_provider->get_scroll_position(m_provider_axis) + most * (c - m_last) / static_cast<float>(free));
        }
    }
    // This is updated even when nothing moved, so the next delta does not include this one.
    m_last = c;
    return gui_handled;
}

gui_mouse_result gui_scrollbar::query_cursor(float x, float y, int& cursor)
{
    if (!is_mouse_over())
        return gui_not_handled;
    gui_thumb_geometry g;
    if (!get_thumb_geometry(g)) {
        cursor = cursor_default;
        return gui_handled;
    }
    const gui_rect& r = rect();
    const float across = m_axis == 1 ? x : y;
    const float low = static_cast<float>(m_axis == 1 ? r.left : r.bottom);
    const float high = static_cast<float>(m_axis == 1 ? r.right : r.top);
    const float c = along(x, y);
    // The point must lie within the bar's thickness across and within the thumb along, ends
    // included.
    if (across >= low && across <= high && c >= static_cast<float>(g.thumb_start) &&
        c <= static_cast<float>(g.thumb_end)) {
        cursor = cursor_handle;
        return gui_handled;
    }
    return gui_not_handled;
}

// The bar is as thick as its track image across and 40 long along its axis.
int gui_scrollbar::measure_width() { return m_axis == 1 ? static_cast<int>(m_thickness) : 40; }

int gui_scrollbar::measure_height(int) { return m_axis == 1 ? 40 : static_cast<int>(m_thickness); }

void gui_scrollbar::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&)
{
    gui_thumb_geometry g;
    if (!get_thumb_geometry(g))
        return;
    const float alpha = get_effective_alpha();
    // Only the arrows image is split into 2 x 2 cells; every other image is one cell.
    auto cell = [&](const std::string& name, const gui_rect& into, int column, int row, int h_mode, int v_mode) {
        gui_sliced_image image = gui_skin_image_over(name, into, h_mode, v_mode);
        image.column = column;
        image.row = row;
        image.across = image.down = name == m_skin.names[gui_scroll_skin::arrows_v] ||
                                                    name == m_skin.names[gui_scroll_skin::arrows_h]
                                            ? 2
                                            : 1;
        image.alpha = alpha;
        gui_draw_skin_image(context, image);
    };
    if (m_axis == 1) {
        const std::string& arrows = m_skin.names[gui_scroll_skin::arrows_v];
        // In the vertical arrows image, the column picks pressed or not, and the row picks the
        // start arrow or the end arrow. The horizontal case below swaps the two.
        cell(arrows, {r.left, r.bottom, r.right, g.track_start}, m_pressed == part_start_arrow ? 1 : 0, 0, 1, 1);
        cell(arrows, {r.left, g.track_end, r.right, r.top}, m_pressed == part_end_arrow ? 1 : 0, 1, 1, 1);
        cell(m_skin.names[gui_scroll_skin::track_v], {r.left, g.track_start, r.right, g.track_end}, 0, 0, 1, 3);
        gui_draw_tiled_strip(context, m_skin.names[gui_scroll_skin::thumb_v], 1,
                             {r.left, g.thumb_start, r.right, g.thumb_end}, alpha);
    } else {
        const std::string& arrows = m_skin.names[gui_scroll_skin::arrows_h];
        cell(arrows, {r.left, r.bottom, g.track_start, r.top}, 0, m_pressed == part_start_arrow ? 1 : 0, 1, 1);
        cell(arrows, {g.track_end, r.bottom, r.right, r.top}, 1, m_pressed == part_end_arrow ? 1 : 0, 1, 1);
        cell(m_skin.names[gui_scroll_skin::track_h], {g.track_start, r.bottom, g.track_end, r.top}, 0, 0, 3, 1);
        gui_draw_tiled_strip(context, m_skin.names[gui_scroll_skin::thumb_h], 0,
                             {g.thumb_start, r.bottom, g.thumb_end, r.top}, alpha);
    }
}

void gui_draw_tiled_strip(OGL_draw_context& context, const std::string& image, int axis, const gui_rect& r,
                          float alpha)
{
    // The image's length along the axis is cut into a start cap, a middle piece of n / 3 and an
    // end cap. For n = 31, middle is 10, start_cap is 10 and end_cap is 11.
    const int n = axis == 1 ? gui_skin_image_height(image) : gui_skin_image_width(image);
    const int length = axis == 1 ? height_of(r) : width_of(r);
    TEX_obj* texture = gui_skin_image_texture(image);
    const int middle = n / 3;
    // One textured quad from `from` to `to` along the axis, cut from the
    // image between the fractions `u0` and `u1` along it.
    struct quad {
        float from, to, u0, u1;
    };
    std::vector<quad> quads;
    // The fallback is a single quad covering the whole length, with white bound and a colour index
    // instead of the texture.
    if (middle <= 0 || !texture || length <= 0) {
        // No pieces to cut: a plain thumb of the length.
        if (length <= 0)
            return;
        context.bind_white_texture();
        context.set_color_index(image_colour, alpha);
        quads.push_back({0.0f, static_cast<float>(length), 0.0f, 1.0f});
    } else {
        const int start_cap = (n - middle) / 2;
        const int end_cap = n - middle - start_cap;
        const float nf = static_cast<float>(n);
        float at = 0.0f;
        quads.push_back({at, at + static_cast<float>(start_cap), 0.0f, static_cast<float>(start_cap) / nf});
        at += static_cast<float>(start_cap);
        // Only whole middle pieces are drawn, so the strip can fall short of the rectangle. For n
        // = 30 and length 47, copies = 27 / 10 = 2, and the quads end at 40.
        const int copies = std::max(0, (length - start_cap - end_cap) / middle);
        for (int i = 0; i < copies; ++i) {
            quads.push_back({at, at + static_cast<float>(middle), static_cast<float>(start_cap) / nf,
                             static_cast<float>(start_cap + middle) / nf});
            at += static_cast<float>(middle);
        }
        quads.push_back({at, at + static_cast<float>(end_cap), static_cast<float>(start_cap + middle) / nf, 1.0f});
        context.bind_texture(texture);
        context.set_color(1.0f, 1.0f, 1.0f, alpha);
    }
    // The stride is counted in floats. Each vertex is zero-filled first, so fields past x, y, u
    // and v are 0.
    const std::uint32_t stride = OGL_format_stride(context.batch().format()) / 4;
    float* out = context.begin_vertices(gfx_primitive_type::triangles, static_cast<std::int32_t>(quads.size() * 6));
    const auto left = static_cast<float>(r.left), bottom = static_cast<float>(r.bottom);
    const auto right = static_cast<float>(r.right), top = static_cast<float>(r.top);
    for (const quad& q : quads) {
        // Corners (x, y, u, v); v runs down the image, y up the screen.
        float corners[4][4];
        if (axis == 1) {
            const float y0 = bottom + q.from, y1 = bottom + q.to;
            // The strip's start is its bottom: the image's last rows.
            const float v0 = 1.0f - q.u0, v1 = 1.0f - q.u1;
            const float c[4][4] = {{left, y0, 0, v0}, {right, y0, 1, v0}, {right, y1, 1, v1}, {left, y1, 0, v1}};
            std::copy(&c[0][0], &c[0][0] + 16, &corners[0][0]);
        } else {
            const float x0 = left + q.from, x1 = left + q.to;
            const float c[4][4] = {{x0, bottom, q.u0, 1}, {x1, bottom, q.u1, 1}, {x1, top, q.u1, 0}, {x0, top, q.u0, 0}};
            std::copy(&c[0][0], &c[0][0] + 16, &corners[0][0]);
        }
        // Each quad is two triangles over its corners, 0-1-2 and 0-2-3, which is the 6 vertices
        // per quad counted in begin_vertices.
        for (int index : {0, 1, 2, 0, 2, 3}) {
            std::fill(out, out + stride, 0.0f);
            std::copy(corners[index], corners[index] + 4, out);
            out += stride;
        }
    }
    context.end_vertices(0);
}

// ---- Containers ------------------------------------------------------------------------------------------------

void gui_container::layout()
{
    // Each child gets the rectangle that get_child_rect computes for its index within this
    // widget's rectangle.
    const std::vector<gui_widget*>& all = children();
    for (std::size_t i = 0; i < all.size(); ++i) {
        gui_rect placed;
        get_child_rect(rect(), static_cast<int>(i), placed);
        // set_rect lays a resized child out again and moves a moved one.
        all[i]->set_rect(placed);
    }
}

// ---- Viewport --------------------------------------------------------------------------------------------------

gui_scroller::gui_scroller(gui_widget* parent, gui_scroll_controller* owner, bool scroll_x, bool scroll_y,
                           std::string background)
    : gui_container(-1, parent, gui_flag_clip | gui_flag_takes_cancelled_press), m_scroll_x(scroll_x),
      m_scroll_y(scroll_y), m_background(std::move(background)), m_owner(owner)
{
}

int gui_scroller::content_width()
{
    const int view = width_of(rect());
    gui_widget* child = content();
    if (!m_scroll_x || !child)
        return view;
    // The content is never narrower than the view, so a short content still fills the viewport.
    return std::max(child->get_measured_width(), view);
}

int gui_scroller::content_height(int content_width)
{
    const int view = height_of(rect());
    gui_widget* child = content();
    if (!m_scroll_y || !child)
        return view;
    return std::max(child->get_measured_height(content_width), view);
}

float gui_scroller::get_view_size(int axis)
{
    return static_cast<float>(axis == 0 ? width_of(rect()) : height_of(rect()));
}

float gui_scroller::get_max_scroll(int axis)
{
    // An axis that does not scroll reports no range, and bars for it show no thumb.
    if (!scrolls(axis))
        return 0.0f;
    const int width = content_width();
    if (axis == 0)
        return static_cast<float>(std::max(0, width - width_of(rect())));
    // Height is measured at the content width because the content's height can depend on it. For
    // content 600 high in a 200-high view, the maximum is 400.
    return static_cast<float>(std::max(0, content_height(width) - height_of(rect())));
}

float gui_scroller::clamp_axis(int axis, float offset) { return std::clamp(offset, 0.0f, get_max_scroll(axis)); }

float gui_scroller::get_scroll_position(int axis)
{
    // The offsets are clamped again because the content or the view may have changed size since
    // they were set. A change relayouts.
    const float x = clamp_axis(0, m_x), y = clamp_axis(1, m_y);
    if (x != m_x || y != m_y) {
        m_x = x;
        m_y = y;
        mark_dirty(gui_dirty_layout);
    }
    // The vertical position is flipped. With a maximum of 300, m_y 0 (the top shown) reads as 300,
    // and m_y 300 reads as 0.
    return axis == 0 ? m_x : get_max_scroll(1) - m_y;
}

void gui_scroller::set_scroll_position(int axis, float position)
{
    // This is not clamped here; get_scroll_position, get_child_rect and move_to clamp.
    if (axis == 0)
        m_x = position;
    else
        m_y = get_max_scroll(1) - position;
    mark_dirty(gui_dirty_layout);
}

// dy is negated because it is given with y up the screen, while m_y grows as the content moves up.
void gui_scroller::scroll_by(float dx, float dy) { scroll_to(m_x + dx, m_y - dy); }

void gui_scroller::scroll_to(float x, float y)
{
    m_x = clamp_axis(0, x);
    m_y = clamp_axis(1, y);
    mark_dirty(gui_dirty_layout);
}

bool gui_scroller::scroll_rect_into_view(const gui_rect_f64& target, float margin)
{
    const gui_rect& r = rect();
    // The margin is a fraction of the target's own size. A 20-pixel-high target with margin 0.5
    // must stay 10 pixels inside the view.
    const int mx = static_cast<int>((target.max_x - target.min_x) * margin);
    const int my = static_cast<int>((target.max_y - target.min_y) * margin);
    double dx = 0, dy = 0;
    if (target.max_x > r.right - mx)
        dx = target.max_x - (r.right - mx);
    else if (target.min_x < r.left + mx)
        dx = target.min_x - (r.left + mx);
    // For example, with r.top 200 and my 10, a target whose top is at 195 gives dy = 5, and m_y
    // drops by 5 to move the content down.
    if (target.max_y > r.top - my)
        dy = target.max_y - (r.top - my);
    else if (target.min_y < r.bottom + my)
        dy = target.min_y - (r.bottom + my);
    if (dx == 0 && dy == 0)
        return false;
    const float x = clamp_axis(0, static_cast<float>(m_x + dx));
    const float y = clamp_axis(1, static_cast<float>(m_y - dy));
    const bool changed = x != m_x || y != m_y;
    m_x = x;
    m_y = y;
    if (changed)
        mark_dirty(gui_dirty_layout);
    // The result is false when the target is already in view or the offsets are already at their
    // limits.
    return changed;
}

void gui_scroller::set_id(int id)
{
    if (m_owner)
        m_owner->set_id(id);
    else
        gui_container::set_id(id);
}

void gui_scroller::get_child_rect(const gui_rect& r, int, gui_rect& out)
{
    const int width = content_width();
    const int height = content_height(width);
    // The offsets are clamped against the given rectangle, not rect(), so a layout in a new size
    // never places the content past its ends.
    m_x = std::clamp(m_x, 0.0f, static_cast<float>(std::max(0, width - width_of(r))));
    m_y = std::clamp(m_y, 0.0f, static_cast<float>(std::max(0, height - height_of(r))));
    // For example, a view at left 0 and top 200 with offsets 30 and 50 places 500 x 600 content at
    // left -30, right 470, top 250 and bottom -350.
    out.left = gui_truncate(static_cast<float>(r.left) - m_x);
    out.right = out.left + width;
    out.top = gui_truncate(static_cast<float>(r.top) + m_y);
    out.bottom = out.top - height;
}

gui_mouse_result gui_scroller::mouse_wheel(float, float, int clicks)
{
    const float old_y = m_y;
    // Each wheel click moves 50 pixels; positive clicks lower m_y, toward the content's top.
    m_y = std::clamp(m_y - 50.0f * static_cast<float>(clicks), 0.0f, get_max_scroll(1));
    // Nothing moved: an enclosing area may take the wheel.
    if (m_y == std::trunc(old_y) && m_x == std::trunc(m_x))
        return gui_not_handled;
    mark_dirty(gui_dirty_layout);
    return gui_handled;
}

int gui_scroller::measure_width()
{
    gui_widget* child = content();
    return child ? child->get_measured_width() : 0;
}

int gui_scroller::measure_height(int width)
{
    gui_widget* child = content();
    if (!child)
        return 0;
    // When scrolling sideways, the content is measured at least at its natural width, so its
    // height is not taken at a squeezed width.
    return child->get_measured_height(m_scroll_x ? std::max(width, child->get_measured_width()) : width);
}

void gui_scroller::follow_focus()
{
    if (!on_focus_path())
        return;
    // The innermost widget among the focused commanders below this one.
    gui_widget* innermost = nullptr;
    // The walk goes from the focus holder up the commander chain, stops at this scroller, and
    // takes the first commander that is a widget.
    for (gui_commander* c = gui_get_focus_holder(); c && c != this; c = c->commander_parent())
        if (auto* widget = dynamic_cast<gui_widget*>(c)) {
            innermost = widget;
            break;
        }
    // Remembering the widget makes focus pull the view only when focus moves to a new widget, so
    // the user's own scrolling is kept between draws.
    if (!innermost || innermost == m_last_scrolled_into_view)
        return;
    m_last_scrolled_into_view = innermost;
    scroll_rect_into_view(innermost->get_bounds_f64(), 0.5f);
}

void gui_scroller::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&)
{
    // This runs on every draw, before the background check, so focus is followed even without a
    // background.
    follow_focus();
    if (m_background.empty())
        return;
    // Stretched both ways (its background mode).
    gui_sliced_image image = gui_skin_image_over(m_background, r, 3, 3);
    image.alpha = get_effective_alpha() * m_background_alpha;
    gui_draw_skin_image(context, image);
}

// ---- Scroll area -----------------------------------------------------------------------------------------------

gui_scroll_controller::gui_scroll_controller(bool scroll_x, bool scroll_y, const std::string& background,
                                             gui_widget* parent, const gui_scroll_skin& skin)
    : gui_container(-1, parent, 0), m_skin(skin), m_scroll_x(scroll_x), m_scroll_y(scroll_y)
{
    // When neither axis is asked for, the viewport scrolls both ways. m_scroll_x and m_scroll_y
    // stay false, so get_child_rect then shows no bar.
    const bool neither = !scroll_x && !scroll_y;
    m_scroller = new gui_scroller(this, this, scroll_x || neither, scroll_y || neither, background);
    m_horizontal = new gui_scrollbar(0, m_scroller, 0, this, skin);
    m_vertical = new gui_scrollbar(1, m_scroller, 1, this, skin);
}

void gui_scroll_controller::get_child_rect(const gui_rect& r, int index, gui_rect& out)
{
    int bar_height = m_horizontal->get_measured_height(m_horizontal->get_measured_width());
    int bar_width = m_vertical->get_measured_width();
    // A bar shows only when its axis was asked for and the content does not fit. The vertical test
    // measures the content at the width left beside the bar. For example, a 300 x 200 area with a
    // 16-wide bar and content 500 high at width 284 gets the vertical bar.
    if (!m_scroll_x || width_of(r) >= m_scroller->get_measured_width())
        bar_height = 0;
    if (!m_scroll_y || height_of(r) >= m_scroller->get_measured_height(width_of(r) - bar_width))
        bar_width = 0;
    switch (index) {
    case 0: out = {r.left, r.bottom + bar_height, r.right - bar_width, r.top}; break;
    case 1: out = {r.left, r.bottom, r.right - bar_width, r.bottom + bar_height}; break;
    default: out = {r.right - bar_width, r.bottom + bar_height, r.right, r.top}; break;
    }
    // If the bars are larger than the area, a rectangle is collapsed to zero size instead of being
    // inverted.
    out.right = std::max(out.right, out.left);
    out.top = std::max(out.top, out.bottom);
}

void gui_scroll_controller::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&)
{
    // The bars follow the viewport's background alpha.
    m_horizontal->set_alpha(m_scroller->background_alpha());
    m_vertical->set_alpha(m_scroller->background_alpha());
    // The corner image is stretched over the whole area and is drawn only when both axes were
    // asked for.
    if (!m_scroll_x || !m_scroll_y)
        return;
    gui_draw_skin_image(context, gui_skin_image_over(m_skin.names[gui_scroll_skin::corner], r, 2, 0));
}

int gui_scroll_controller::measure_width()
{
    return m_scroller->get_measured_width() + (m_scroll_y ? m_vertical->get_measured_width() : 0);
}

int gui_scroll_controller::measure_height(int)
{
    const int height = m_scroller->get_measured_height(m_scroller->get_measured_width()) +
                       (m_scroll_x ? m_horizontal->get_measured_height(m_horizontal->get_measured_width()) : 0);
    // The height is capped by set_max_height. The width has no cap.
    return std::min(height, m_max_height);
}
