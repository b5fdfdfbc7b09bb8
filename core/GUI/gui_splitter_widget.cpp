/*
 * Lays out two child panes along one axis with a draggable bar between them, the bar's place being
 * the position control's value in the controls provider. Measuring and layout both go through
 * pane_shown, so a hidden pane gives up its space and the bar goes with it. Layout clamps the
 * position to the pane limits and writes a corrected value back. hit_list claims presses on the
 * bar before the panes see them, then mouse_down, mouse_drag and mouse_up move the position and
 * mark the layout dirty.
 */
#include "core/GUI/gui_splitter_widget.h"

#include "core/GUI/gui_skin_images.h"
#include "core/GUI/gui_sliced_image.h"

#include <algorithm>

namespace {

// A press this many pixels before the bar's start or after its end still counts as on the bar.
constexpr float bar_band = 3.0f; // pixels either side of the bar that still grab it

} // namespace

gui_splitter_widget::gui_splitter_widget(int orientation, int pane1_control, int pane2_control, int position_control,
                                         gui_widget* parent, const gui_skin_table* skin,
                                         gui_controls_provider* provider)
    : gui_widget(position_control, parent, 0), m_skin(skin), m_orientation(orientation),
      m_pane_controls{pane1_control, pane2_control}, m_position_control(position_control), m_bar_thickness(0),
      m_provider(provider)
{
    const std::string& image = bar_image();
    // std::max keeps the thickness at 0 or more whatever the image lookup returns.
    if (!image.empty())
        m_bar_thickness = std::max(0, m_orientation == side_by_side
                                              ? gui_skin_image_width(image, 1, 1, 0, gui_report_always)
                                              : gui_skin_image_height(image, 1, 1, 0, gui_report_always));
    // Pane control 0 means always shown, so there is nothing to watch for it.
    for (int control : m_pane_controls)
        if (control != 0)
            provider->watch_value(control, this, 0, 0);
    provider->watch_value(position_control, this, 0, 0);
}

void gui_splitter_widget::set_pane_limits(int pane1_min, int pane1_max, int pane2_min, int pane2_max)
{
    m_pane1_min = pane1_min, m_pane1_max = pane1_max, m_pane2_min = pane2_min, m_pane2_max = pane2_max;
    // The limits are read only by clamp_position, so they take effect at the next layout.
    mark_dirty(gui_dirty_layout);
}

const std::string& gui_splitter_widget::bar_image() const
{
    // A function-local static, so the returned reference stays valid when there is no skin.
    static const std::string none;
    if (!m_skin)
        return none;
    return (*m_skin)[m_orientation == side_by_side ? gui_skin_splitter_v : gui_skin_splitter_h];
}

bool gui_splitter_widget::pane_shown(int index) const
{
    // A pane without a child counts as hidden, so with fewer than two children the bar neither
    // draws nor takes presses.
    if (children().size() <= static_cast<std::size_t>(index))
        return false;
    int control = m_pane_controls[index];
    return control == 0 || m_provider->get_value(control) != 0.0f; // NaN shows
}

int gui_splitter_widget::clamp_position(bool mark_layout)
{
    const gui_rect& r = rect();
    int size = m_orientation == side_by_side ? r.right - r.left : r.top - r.bottom;
    // lo keeps pane 1 at its minimum and pane 2 at its maximum at most; hi keeps pane 1 at its
    // maximum at most and pane 2 at its minimum. If the widget is too small for both, hi is raised
    // to lo and pane 1's minimum wins. Example: size 500, bar 6, pane 1 at least 100, pane 2 at
    // least 50, maxima 999999: lo 100, hi 444, so 600 is kept as 444.
    int lo = std::max(m_pane1_min, size - m_pane2_max - m_bar_thickness);
    int hi = std::min(m_pane1_max, size - m_pane2_min - m_bar_thickness);
    hi = std::max(hi, lo);
    float value = m_provider->get_value(m_position_control);
    float kept = value;
    if (value < static_cast<float>(lo))
        kept = static_cast<float>(lo);
    else if (value > static_cast<float>(hi))
        kept = static_cast<float>(hi);
    else if (value != value)
        kept = static_cast<float>(lo);
    if (kept != value || value != value) {
        m_provider->set_value(m_position_control, kept);
        // Layout passes false because it is laying out already; a drag passes true.
        if (mark_layout)
            mark_dirty(gui_dirty_layout);
    }
    // Laid out with the kept value even when the provider does not store it.
    return gui_truncate(kept);
}

int gui_splitter_widget::measure_width()
{
    const std::vector<gui_widget*>& kids = children();
    bool first = pane_shown(0), second = pane_shown(1);
    int w1 = first ? kids[0]->get_measured_width() : 0;
    int w2 = second ? kids[1]->get_measured_width() : 0;
    // Side by side the widths add up, plus the bar only when both panes show; stacked, the wider
    // pane sets the width.
    if (m_orientation == side_by_side)
        return w1 + w2 + (first && second ? m_bar_thickness : 0);
    return std::max(w1, w2);
}

int gui_splitter_widget::measure_height(int width)
{
    const std::vector<gui_widget*>& kids = children();
    bool first = pane_shown(0), second = pane_shown(1);
    if (m_orientation == stacked) {
        int h = (first ? kids[0]->get_measured_height(width) : 0) + (second ? kids[1]->get_measured_height(width) : 0);
        return h + (first && second ? m_bar_thickness : 0);
    }
    // Each pane's height is measured at the width it will get: pane 1 the stored (unclamped)
    // position, pane 2 what is left after the bar, or the whole width when it is alone.
    int p = position();
    int w1 = first && second ? p : width;
    int w2 = first && second ? width - m_bar_thickness - p : width;
    return std::max(first ? kids[0]->get_measured_height(w1) : 0, second ? kids[1]->get_measured_height(w2) : 0);
}

void gui_splitter_widget::layout()
{
    const std::vector<gui_widget*>& kids = children();
    if (kids.empty())
        return;
    const int p = clamp_position(false);
    const gui_rect& r = rect();
    const bool first = pane_shown(0), second = pane_shown(1);
    const bool sides = m_orientation == side_by_side;
    // Both shown: e.g. side by side with left 0, p 200, bar 6, pane 1 spans 0..200 and pane 2
    // 206..right, the gap holding the bar.
    if (first && second) {
        if (sides) {
            kids[0]->set_rect({r.left, r.bottom, r.left + p, r.top});
            kids[1]->set_rect({r.left + p + m_bar_thickness, r.bottom, r.right, r.top});
        } else {
            kids[0]->set_rect({r.left, r.bottom, r.right, r.bottom + p});
            kids[1]->set_rect({r.left, r.bottom + p + m_bar_thickness, r.right, r.top});
        }
    } else if (first) {
        kids[0]->set_rect(r);
        if (kids.size() > 1) // collapsed against the far edge
            kids[1]->set_rect(sides ? gui_rect{r.right, r.bottom, r.right, r.top} : gui_rect{r.left, r.top, r.right, r.top});
    } else if (second) {
        kids[1]->set_rect(r);
        kids[0]->set_rect(sides ? gui_rect{r.left, r.bottom, r.left, r.top} : gui_rect{r.left, r.bottom, r.right, r.bottom});
    }
}

bool gui_splitter_widget::inside_half_open(float x, float y) const
{
    const gui_rect& r = rect();
    // Left and bottom edges count as inside, right and top not, so a point on an edge shared with
    // a neighbour belongs to only one of them.
    return x >= static_cast<float>(r.left) && x < static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y < static_cast<float>(r.top);
}

bool gui_splitter_widget::on_bar(float x, float y) const
{
    // E.g. panes start at 10, position 200, bar 6: coordinates 207 through 219 are on the bar.
    float start = static_cast<float>(axis_start() + position());
    float c = along(x, y);
    return c >= start - bar_band && c <= start + static_cast<float>(m_bar_thickness) + bar_band;
}

int gui_splitter_widget::hit_list(float x, float y, int button, int clicks, std::vector<gui_widget*>& list)
{
    // While dragging the whole widget is claimed, so the drag continues after the pointer leaves
    // the bar's band.
    if (get_effective_alpha() > 0.0f && inside_half_open(x, y) && both_shown() && (m_dragging || on_bar(x, y))) {
        list.push_back(this);
        return 1;
    }
    return gui_widget::hit_list(x, y, button, clicks, list);
}

gui_widget* gui_splitter_widget::cursor_widget_at(float x, float y, int& cursor)
{
    if (get_effective_alpha() > 0.0f && inside_half_open(x, y) && both_shown() && (m_dragging || on_bar(x, y))) {
        cursor = m_orientation == stacked ? cursor_splitter_h : cursor_splitter_v;
        return this;
    }
    return gui_widget::cursor_widget_at(x, y, cursor);
}

gui_mouse_result gui_splitter_widget::mouse_down(float x, float y, int button, int clicks)
{
    if (!both_shown())
        return gui_not_handled;
    // Stored before the band test: the pointer's distance from the bar's start, which mouse_drag
    // subtracts so the grabbed spot stays under the pointer.
    m_grab_offset = along(x, y) - static_cast<float>(axis_start() + position());
    if (!on_bar(x, y))
        return gui_not_handled;
    m_dragging = 1;
    // m_saved_position starts at 0, so the first double click sends the bar to 0, which layout
    // clamps to lo; the next one restores the earlier value.
    if (clicks > 1) {
        // A double click toggles between the lowest place and the place before.
        m_dragging = 0;
        float value = m_provider->get_value(m_position_control);
        m_provider->set_value(m_position_control, m_saved_position);
        m_saved_position = value;
        mark_dirty(gui_dirty_layout);
    }
    return gui_handled;
}

gui_mouse_result gui_splitter_widget::mouse_drag(float x, float y, int button)
{
    if (m_dragging) {
        // The new value may lie outside the limits; clamp_position then writes the kept value
        // back.
        m_provider->set_value(m_position_control, along(x, y) - static_cast<float>(axis_start()) - m_grab_offset);
        clamp_position(true);
        mark_dirty(gui_dirty_layout);
    }
    return gui_handled;
}

void gui_splitter_widget::mouse_up(float x, float y, int button)
{
    // The release point is applied as a last drag step before the drag ends.
    mouse_drag(x, y, button);
    m_dragging = 0;
}

void gui_splitter_widget::draw(OGL_draw_context& context, const gui_rect&, const gui_rect&)
{
    if (!both_shown() || bar_image().empty())
        return;
    // The image stands at its own size where the bar starts: centred across
    // the bar, against its start along the axis.
    const gui_rect& r = rect();
    const int start = axis_start() + position();
    const gui_sliced_image bar =
            m_orientation == side_by_side
                    ? gui_skin_image_over(bar_image(), {start, r.bottom, start, r.top}, gui_slice_start, gui_slice_centre)
                    : gui_skin_image_over(bar_image(), {r.left, start, r.right, start}, gui_slice_centre, gui_slice_start);
    gui_draw_skin_image(context, bar);
}
