/*
 * Implements a value slider, the swipe-or-drag detector it can use, and a progress bar. Each reads
 * and writes its value through a gui_controls_provider keyed by widget id. Geometry follows skin
 * image sizes. The track is centred across the widget and inset along it by overhang times the
 * handle size. The handle is placed along the track by interpolating the provider's value, and
 * pointer positions map back to values by the inverse interpolation. A press on the handle or
 * track opens one provider edit and takes the focus; drags then set the value, and release, cancel
 * or a swipe across the slider close the edit and hand the focus back. Drawing paints tick lines
 * and item marks first, then background, fill, handle and focus image.
 */
#include "core/GUI/gui_slider.h"

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_line_painter.h"
#include "core/GUI/gui_skin_images.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/TEX/tman.h"
#include "core/ui/window_mgr.h"
#include "core/ui/xtim_class.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int cursor_handle = 19;
constexpr int image_colour = 51;
constexpr int disabled_handle_colour = 34;
constexpr int tick_colour = 22;
constexpr int item_colour = 23;
constexpr int disabled_item_colour = 24;

// The gesture thresholds of 0.1 below are measured against this simulated clock.
float simulated_now() { return static_cast<float>(app_frame_timer().simulated_elapsed); }

bool inside(const gui_rect& r, float x, float y)
{
    // All four edges are inclusive.
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y <= static_cast<float>(r.top);
}

// Equal within 1 %: relative to the sum of the magnitudes when neither is 0.
bool nearly_equal(float value, float reference)
{
    // For 0.5 against 0.505 the ratio is 0.005 / 1.005, about 0.005, so they count as equal.
    // Against 0 the test is absolute, so 0.009 equals 0.
    const float difference = std::fabs(value - reference);
    if (value != 0.0f && reference != 0.0f)
        return difference / (std::fabs(value) + std::fabs(reference)) < 0.01f;
    return difference < 0.01f;
}

using line = std::array<float, 4>; // x1, y1, x2, y2

// Straight lines `width` UI px wide in a colour of the colour table, through
// the line painter over the "aa-lines" texture. A line that the UI scale
// would make thinner than one physical pixel is drawn one physical pixel
// wide instead, fainter by as much as it was thinner.
void paint_lines(OGL_draw_context& context, const std::vector<line>& lines, int colour, float width)
{
    if (lines.empty())
        return;
    float alpha_factor = 1.0f;
    const float scale = wmgr_get_ui_scale();
    // A 1 UI px line at UI scale 0.5 would be half a physical pixel. It becomes 2 UI px wide,
    // which is 1 physical pixel, at alpha factor 0.5.
    if (scale > 0.0f && width * scale < 1.0f) {
        alpha_factor = width * scale;
        width = 1.0f / scale;
    }
    // colour indexes the palette table directly, so it must be a valid entry.
    const std::array<float, 3>& rgb = OGL_palette_table().entries[static_cast<std::size_t>(colour)];
    context.bind_texture(tman().builtin("aa-lines"));
    context.set_vertex_format(gui_line_painter::vertex_format);
    gui_line_painter painter(context);
    painter.set_half_width(width * 0.5f);
    painter.set_alpha_factor(alpha_factor);
    painter.set_color(rgb[0], rgb[1], rgb[2], 1.0f);
    for (const line& l : lines)
        painter.draw_line(l[0], l[1], l[2], l[3]);
    painter.finish();
}

} // namespace

// ---- Swipe or drag ---------------------------------------------------------------------------------------------

void gui_swipe_drag_gesture_detector::begin(float x, float y, int, int)
{
    // Both the start and current positions are reset, so a new press never sees the previous drag.
    m_start_x = m_x = x;
    m_start_y = m_y = y;
    m_recognised = false;
    m_start_time = simulated_now();
}

void gui_swipe_drag_gesture_detector::move(float x, float y, int)
{
    // Once recognised, the position and angle stay as they were at recognition.
    if (m_recognised)
        return;
    m_x = x;
    m_y = y;
    const float dt = simulated_now() - m_start_time;
    const float distance = std::hypot(x - m_start_x, y - m_start_y);
    // A fast move must go past 15 units within 0.1 of the start, a slower one past 5 units. A move
    // at exactly 0.1 matches neither test.
    if ((dt < 0.1f && distance > 15.0f) || (dt > 0.1f && distance > 5.0f)) {
        m_recognised = true;
        // atan2(dx, dy) measures clockwise from +y: +y is 0, +x is 90, -y is 180, and -x wraps to
        // 270. The factor converts radians to degrees.
        float angle = std::atan2(x - m_start_x, y - m_start_y) * 57.29577951308232f;
        if (angle < 0.0f)
            angle += 360.0f;
        else if (angle >= 360.0f)
            angle -= 360.0f;
        m_angle = angle;
    }
}

// ---- Slider ----------------------------------------------------------------------------------------------------

gui_slider::gui_slider(int id, gui_controls_provider* provider, const gui_slider_images& images,
                       const std::string& focus_image, bool vertical, float length, float overhang,
                       bool gesture_mode, gui_widget* parent, bool owns_provider)
    : gui_widget(id, parent, 0), m_images(images), m_vertical(vertical), m_gesture_mode(gesture_mode),
      m_provider(provider), m_length(length), m_owns_provider(owns_provider), m_overhang(overhang)
{
    set_focus_image(focus_image);
}

gui_slider::~gui_slider()
{
    // The provider is deleted only when the constructor was told the slider owns it.
    if (m_owns_provider)
        delete m_provider;
}

gui_slider::sizes gui_slider::image_sizes()
{
    // The handle sheet has two rows, so its height is halved to one cell. Every width is a
    // whole-sheet width.
    return {static_cast<float>(gui_skin_image_width(m_images.handle, 1, 2)),
            static_cast<float>(gui_skin_image_height(m_images.handle, 1, 2)) * 0.5f,
            static_cast<float>(gui_skin_image_width(m_images.background)),
            static_cast<float>(gui_skin_image_height(m_images.background))};
}

gui_rect gui_slider::get_track_rect()
{
    const sizes s = image_sizes();
    const gui_rect& r = rect();
    const float k = m_overhang;
    gui_rect t;
    if (!m_vertical) {
        // Take rect 0..200 x 0..30, handle 20 wide, overhang 0.5 and background 10 high. The track
        // runs from 10 to 190 and, centred, from 10 to 20 in height.
        t.left = gui_truncate(static_cast<float>(r.left) + k * s.handle_width);
        t.right = gui_truncate(static_cast<float>(r.right) - k * s.handle_width);
        t.bottom = gui_truncate(static_cast<float>(gui_truncate(static_cast<float>(r.top - r.bottom) -
                                                               s.background_height)) *
                                        0.5f +
                                static_cast<float>(r.bottom));
        t.top = gui_truncate(static_cast<float>(t.bottom) + s.background_height);
    } else {
        t.bottom = gui_truncate(static_cast<float>(r.bottom) + k * s.handle_height);
        t.top = gui_truncate(static_cast<float>(r.top) - k * s.handle_height);
        t.left = gui_truncate(static_cast<float>(gui_truncate(static_cast<float>(r.right - r.left) -
                                                             s.background_width)) *
                                      0.5f +
                              static_cast<float>(r.left));
        t.right = gui_truncate(static_cast<float>(t.left) + s.background_width);
    }
    return t;
}

gui_rect gui_slider::get_handle_rect()
{
    const sizes s = image_sizes();
    const gui_rect t = get_track_rect();
    float low = 0.0f, high = 0.0f;
    m_provider->get_range(id(), low, high);
    const float value = m_provider->get_value(id());
    const float k = m_overhang;
    gui_rect h;
    if (!m_vertical) {
        // The handle's leading edge moves from start to end. In the example start is 0 and end is
        // 190 - 10 = 180, so at mid-range the handle covers 90..110, centred on the widget.
        const float start = static_cast<float>(t.left) - k * s.handle_width;
        const float end = static_cast<float>(t.right) - (1.0f - k) * s.handle_width;
        // Equal limits would divide by zero in the interpolation, so the handle rests at start.
        const float at = low != high ? interp_clamped(low, start, high, end, value) : start;
        h.left = gui_truncate(at);
        h.right = gui_truncate(static_cast<float>(h.left) + s.handle_width);
        const float middle = static_cast<float>(t.bottom + t.top) * 0.5f;
        h.bottom = gui_truncate(middle - s.handle_height * 0.5f);
        h.top = gui_truncate(middle - s.handle_height * 0.5f + s.handle_height);
    } else {
        const float start = static_cast<float>(t.bottom) - k * s.handle_height;
        const float end = static_cast<float>(t.top) - (1.0f - k) * s.handle_height;
        const float at = low != high ? interp_clamped(low, start, high, end, value) : start;
        h.bottom = gui_truncate(at);
        h.top = gui_truncate(static_cast<float>(h.bottom) + s.handle_height);
        const float middle = static_cast<float>(t.left + t.right) * 0.5f;
        h.left = gui_truncate(middle - s.handle_width * 0.5f);
        h.right = gui_truncate(middle - s.handle_width * 0.5f + s.handle_width);
    }
    return h;
}

void gui_slider::set_value_from_point(float x, float y)
{
    const sizes s = image_sizes();
    const gui_rect t = get_track_rect();
    float low = 0.0f, high = 0.0f;
    m_provider->get_range(id(), low, high);
    const float k = m_overhang;
    float value;
    // This inverts the handle mapping: the pointer minus m_grab is where the leading edge should
    // be. With start 0, end 180, range 0..1 and x 100 with grab 10, the value is 90 / 180 = 0.5.
    if (!m_vertical)
        value = interp_clamped(static_cast<float>(t.left) - k * s.handle_width, low,
                               static_cast<float>(t.right) - (1.0f - k) * s.handle_width, high, x - m_grab);
    else
        value = interp_clamped(static_cast<float>(t.bottom) - k * s.handle_height, low,
                               static_cast<float>(t.top) - (1.0f - k) * s.handle_height, high, y - m_grab);
    m_provider->set_value(id(), value);
}

gui_mouse_result gui_slider::mouse_down(float x, float y, int button, int clicks)
{
    // A disabled slider passes the press on. In gesture mode the detector starts before the range
    // test below.
    if (!m_provider->is_enabled(id()))
        return gui_not_handled;
    if (m_gesture_mode)
        m_detector.begin(x, y, button, clicks);
    float low = 0.0f, high = 0.0f;
    m_provider->get_range(id(), low, high);
    if (low == high)
        return gui_not_handled;
    const gui_rect handle = get_handle_rect();
    const bool on_handle = inside(handle, x, y);
    if (!on_handle && !inside(get_track_rect(), x, y))
        return gui_not_handled;
    // One edit from the press to the release or cancel, also for a track
    // click that a drag follows.
    m_provider->begin_edit(id());
    // m_edit_open records that end_edit is still owed, so finish_drag sends it exactly once.
    m_edit_open = true;
    m_dragging = true;
    // The focus holder from before the press is saved so finish_drag can give the focus back.
    m_focus_to_restore = gui_get_focus_holder();
    gui_commander::take_focus(this);
    if (on_handle) {
        // Keeping the grab offset stops the handle from jumping under the pointer when a drag
        // starts on it.
        m_grab = m_vertical ? y - static_cast<float>(handle.bottom) : x - static_cast<float>(handle.left);
    } else {
        // The handle's centre jumps to the pointer.
        m_grab = m_vertical ? static_cast<float>(handle.top - handle.bottom) * 0.5f
                            : static_cast<float>(handle.right - handle.left) * 0.5f;
        // On a track click the value is set at once, putting the handle's centre under the
        // pointer.
        set_value_from_point(x, y);
    }
    return gui_handled;
}

gui_mouse_result gui_slider::mouse_drag(float x, float y, int button)
{
    // Without gesture mode, every drag moves the value.
    if (!m_gesture_mode) {
        set_value_from_point(x, y);
        return gui_handled;
    }
    m_detector.move(x, y, button);
    // Until the movement is recognised, the drag changes nothing but still counts as handled.
    if (!m_detector.recognised())
        return gui_handled;
    // The angle off the slider's axis, folded into -90..90.
    float off = m_vertical ? m_detector.angle() : 90.0f - m_detector.angle();
    while (off > 90.0f)
        off -= 180.0f;
    while (off < -90.0f)
        off += 180.0f;
    // A swipe counts as along the axis within 22.5 degrees. On a horizontal slider, a +x swipe
    // (90) gives off 0 and drags. A +y swipe (0) gives off 90, and a 60 degree swipe gives 30;
    // both count as across.
    if (std::fabs(off) > 22.5f) {
        // A swipe across the slider: the press is left to others. The mouse
        // input sends this widget nothing more for it, so the edit ends and
        // the focus goes back here.
        m_detector.forget();
        finish_drag();
        return gui_not_handled;
    }
    set_value_from_point(x, y);
    return gui_handled;
}

void gui_slider::finish_drag()
{
    // end_edit is guarded, so it is sent once even when a cross swipe and a later release or
    // cancel both reach finish_drag.
    if (m_edit_open) {
        m_edit_open = false;
        m_provider->end_edit(id());
    }
    // The commander that had the focus gets it back, if it still exists.
    gui_commander* previous = m_focus_to_restore;
    m_focus_to_restore = nullptr;
    // If the focus already moved away during the drag, it is left where it went.
    if (has_focus() && previous && previous != this &&
        (gui_is_live_widget(previous) || gui_is_live_controller(previous)))
        gui_commander::take_focus(previous);
    m_dragging = false;
    m_grab = 0.0f;
}

void gui_slider::mouse_up(float x, float y, int button)
{
    if (m_gesture_mode)
        m_detector.end(x, y, button);
    finish_drag();
}

void gui_slider::mouse_cancel(int button)
{
    if (m_gesture_mode)
        m_detector.cancel();
    finish_drag();
}

gui_mouse_result gui_slider::query_cursor(float x, float y, int& cursor)
{
    // The handle cursor shows only for an enabled slider under the mouse, with the pointer on the
    // handle.
    if (m_provider->is_enabled(id()) && is_mouse_over() && inside(get_handle_rect(), x, y)) {
        cursor = cursor_handle;
        return gui_handled;
    }
    return gui_not_handled;
}

bool gui_slider::accepts_gesture(gui_gesture_detector* detector)
{
    // The toolkit's detectors carry no kind or direction yet: every one is
    // let through, as the kinds a slider does not refuse are.
    return true;
}

int gui_slider::measure_width()
{
    const sizes s = image_sizes();
    // Along the axis the size is the length (at least one handle) plus the overhang at both ends.
    // Length 100, handle 20 and overhang 0.5 give 120.
    if (!m_vertical)
        return static_cast<int>(2.0f * m_overhang * s.handle_width + std::max(m_length, s.handle_width));
    // Across the axis the size is the wider of the handle and the background.
    return static_cast<int>(std::max(s.handle_width, s.background_width));
}

int gui_slider::measure_height(int)
{
    const sizes s = image_sizes();
    if (!m_vertical)
        return static_cast<int>(std::max(s.handle_height, s.background_height));
    return static_cast<int>(2.0f * m_overhang * s.handle_height + std::max(m_length, s.handle_height));
}

void gui_slider::draw(OGL_draw_context& context, const gui_rect&, const gui_rect&)
{
    const bool enabled = m_provider->is_enabled(id());
    float low = 0.0f, high = 0.0f;
    m_provider->get_range(id(), low, high);
    const float value = m_provider->get_value(id());
    m_provider->get_items(id(), m_items);
    // The slider is hot while hovered, dragged or focused, and only when enabled. An empty hot
    // image falls back to the plain one.
    const bool hot = (is_mouse_over() || m_dragging || has_focus()) && enabled;
    const std::string& background =
            hot && !m_images.hot_background.empty() ? m_images.hot_background : m_images.background;
    const std::string& fill = hot && !m_images.hot_fill.empty() ? m_images.hot_fill : m_images.fill;
    // Along the axis the images nine-slice to the track's length; across it they keep their own
    // size, centred.
    const int h_mode = m_vertical ? 1 : 3, v_mode = m_vertical ? 3 : 1;
    const gui_rect track = get_track_rect();
    const gui_rect handle = get_handle_rect();
    // Ticks and marks come first, so the track images paint over them where they overlap.
    draw_step_ticks(context, track, low, high);
    draw_item_marks(context, track, low, high, enabled);
    gui_draw_skin_image(context, gui_skin_image_over(background, track, h_mode, v_mode));
    // The fill is skipped when disabled or when the value is within 1 % of low, so an empty slider
    // shows no sliver.
    if (!fill.empty() && enabled && !nearly_equal(value, low)) {
        gui_rect filled = track;
        // The fill runs from the track start to the handle's centre, floored.
        if (m_vertical)
            filled.top = static_cast<int>(std::floor(static_cast<float>(handle.bottom + handle.top) * 0.5f));
        else
            filled.right = static_cast<int>(std::floor(static_cast<float>(handle.left + handle.right) * 0.5f));
        gui_draw_skin_image(context, gui_skin_image_over(fill, filled, h_mode, v_mode));
    }
    // An empty range draws no handle.
    if (low != high) {
        gui_rect limited = handle;
        // The handle keeps its own size and is centred, so narrowing the rectangle moves the
        // image. Handle 0..20 against track left 10 gives 10..20, and the 20-wide cell is drawn at
        // 5..25. Only the horizontal extent is limited.
        limited.left = std::max(limited.left, track.left);
        limited.right = std::min(limited.right, track.right);
        gui_sliced_image cell = gui_skin_image_over(m_images.handle, limited, 1, 1);
        cell.down = 2;
        // Row 1 of the two-row handle sheet is drawn while dragging, row 0 otherwise.
        cell.row = m_dragging ? 1 : 0;
        cell.colour = enabled ? image_colour : disabled_handle_colour;
        gui_draw_skin_image(context, cell);
    }
    if (has_focus() && !focus_image().empty()) {
        // The focus image surrounds the handle, not the whole widget, 6 units out on each side.
        const gui_rect around{handle.left - 6, handle.bottom - 6, handle.right + 6, handle.top + 6};
        gui_draw_skin_image(context, gui_skin_image_over(focus_image(), around, 1, 1));
    }
}

float gui_slider::track_position(float value, const gui_rect& track, float low, float high) const
{
    // Ticks and marks sit 4 units in from each track end and are rounded to whole units,
    // independent of where the handle goes.
    const float start = static_cast<float>(m_vertical ? track.bottom : track.left) + 4.0f;
    const float end = static_cast<float>(m_vertical ? track.top : track.right) - 4.0f;
    return std::round(interp_clamped(low, start, high, end, value));
}

void gui_slider::draw_step_ticks(OGL_draw_context& context, const gui_rect& track, float low, float high)
{
    const float step = m_provider->get_step(id());
    if (step == 0.0f)
        return;
    const int length = m_vertical ? track.top - track.bottom : track.right - track.left;
    // Compared before it becomes a count: a step of the wrong sign or one
    // that is not a number draws nothing, as do ticks closer than 10 px.
    const float steps = (high - low) / step;
    // A 200-long track allows fewer than 21 steps. Range 0..100 with step 10 gives 10 steps and 11
    // ticks, while step 4 gives 25 and no ticks. Fewer than 2 steps also draw nothing.
    if (!(steps >= 2.0f) || steps >= static_cast<float>(length / 10 + 1))
        return;
    // Truncation drops a partial last step; the loop still draws both ends, from i = 0 to count.
    const int count = static_cast<int>(steps);
    std::vector<line> lines;
    for (int i = 0; i <= count; ++i) {
        const float value = low + static_cast<float>(i) * step;
        // This stops a tick that float steps would push past high.
        if (value > high)
            break;
        const float at = track_position(value, track, low, high);
        if (m_vertical)
            lines.push_back({static_cast<float>(track.left - 5), at, static_cast<float>(track.right + 5), at});
        else
            lines.push_back({at, static_cast<float>(track.bottom - 5), at, static_cast<float>(track.top + 5)});
    }
    paint_lines(context, lines, tick_colour, 1.0f);
}

void gui_slider::draw_item_marks(OGL_draw_context& context, const gui_rect& track, float low, float high,
                                 bool enabled)
{
    const gui_rect& r = rect();
    std::vector<line> lines;
    for (float value : m_items) {
        const float at = track_position(value, track, low, high);
        // Item marks span the whole widget across, 2 units wide; paint_lines skips an empty list.
        if (m_vertical)
            lines.push_back({static_cast<float>(r.left), at, static_cast<float>(r.right), at});
        else
            lines.push_back({at, static_cast<float>(r.bottom), at, static_cast<float>(r.top)});
    }
    paint_lines(context, lines, enabled ? item_colour : disabled_item_colour, 2.0f);
}

// ---- Progress bar ----------------------------------------------------------------------------------------------

gui_graph_slider::gui_graph_slider(gui_controls_provider* value, std::string background, std::string fill,
                                   gui_widget* parent)
    : gui_widget(-1, parent, 0), m_value(value), m_background(std::move(background)), m_fill(std::move(fill))
{
}

// The fill edge follows the value, but the fill is never narrower than its own image. For rect
// 0..200 and a 12-wide fill, a 3 % value gives an edge of 6, which becomes 12.
int gui_graph_slider::fill_right()
{
    const gui_rect& r = rect();
    float low = 0.0f, high = 0.0f;
    m_value->get_range(id(), low, high);
    const float edge = interp_clamped(low, static_cast<float>(r.left), high, static_cast<float>(r.right),
                                      m_value->get_value(id()));
    const int fill_width = gui_skin_image_width(m_fill);
    if (edge - static_cast<float>(r.left) < static_cast<float>(fill_width))
        return r.left + fill_width;
    return gui_truncate(edge);
}

void gui_graph_slider::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&)
{
    // Both images nine-slice across and keep their own height, centred.
    gui_draw_skin_image(context, gui_skin_image_over(m_background, r, 3, 1));
    gui_rect filled = r;
    filled.right = fill_right();
    gui_draw_skin_image(context, gui_skin_image_over(m_fill, filled, 3, 1));
}

// The bar measures as the larger whole-sheet size of its two images.
int gui_graph_slider::measure_width() { return std::max(gui_skin_image_width(m_fill), gui_skin_image_width(m_background)); }

int gui_graph_slider::measure_height(int)
{
    return std::max(gui_skin_image_height(m_fill), gui_skin_image_height(m_background));
}
