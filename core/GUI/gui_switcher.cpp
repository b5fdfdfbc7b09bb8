/*
 * Shows one child at a time, the one whose id equals the control value, laying the children out as
 * side-by-side pages of the widget's width. When animated, layout eases a fractional page position
 * toward the selected page over frames, a drag moves that position with the pointer, and release
 * may pick a neighbouring page by writing its child's id to the control.
 */
#include "core/GUI/gui_switcher.h"

#include "core/ui/xtim_class.h"

#include <algorithm>
#include <cmath>

gui_switcher::gui_switcher(int control, gui_controls_provider* provider, gui_widget* parent, bool animated)
    : gui_widget(control, parent, animated ? gui_flag_clip | gui_flag_takes_cancelled_press : 0),
      m_provider(provider), m_animated(animated)
{
    provider->watch_value(control, this, 0, 0);
}

int gui_switcher::selected_index() const
{
    // With no matching id the result is the child count, so every page slides off to the left and
    // the focus is left alone.
    const int wanted = gui_truncate(m_provider->get_value(id()));
    const std::vector<gui_widget*>& kids = children();
    for (std::size_t i = 0; i < kids.size(); ++i)
        if (kids[i]->id() == wanted)
            return static_cast<int>(i);
    return static_cast<int>(kids.size());
}

int gui_switcher::measure_width()
{
    int w = 0;
    for (gui_widget* child : children())
        w = std::max(w, child->get_measured_width());
    return w;
}

int gui_switcher::measure_height(int width)
{
    int h = 0;
    for (gui_widget* child : children())
        h = std::max(h, child->get_measured_height(width));
    return h;
}

void gui_switcher::layout()
{
    const int selected = selected_index();
    const float target = static_cast<float>(selected);
    if (!m_animated) {
        m_position = target;
    } else if (!m_dragging) {
        if (m_position != target)
            mark_dirty(gui_dirty_layout); // slide on next frame
        // Each frame covers 7 × frame time of the remaining distance, e.g. about 11.7% at 1/60 s,
        // snapping within 0.001.
        if (std::fabs(m_position - target) < 0.001f) {
            m_position = target;
        } else {
            float step = 7.0f * app_frame_timer().frame_time;
            m_position = (1.0f - step) * m_position + step * target;
        }
    }
    const gui_rect& own = rect();
    const int width = own.right - own.left;
    const std::vector<gui_widget*> kids = children();
    for (std::size_t j = 0; j < kids.size(); ++j) {
        // Child j sits (j − position) pages from the left; e.g. width 300, position 0.5: child 1
        // at +150.
        int left = own.left + static_cast<int>(std::round((static_cast<float>(j) - m_position) * static_cast<float>(width)));
        kids[j]->set_rect({left, own.bottom, left + width, own.top});
    }
    if (selected < static_cast<int>(kids.size())) {
        gui_commander* child = kids[static_cast<std::size_t>(selected)];
        if (focused_child() != child)
            set_focused_child(child);
    }
}

gui_mouse_result gui_switcher::mouse_down(float x, float y, int button, int clicks)
{
    if (!m_animated || button != 0 || !m_provider->is_enabled(id()))
        return gui_not_handled;
    m_drag_x = x;
    m_dragging = 1;
    m_last_step = 0.0f;
    return gui_handled;
}

gui_mouse_result gui_switcher::mouse_drag(float x, float y, int button)
{
    if (!m_animated)
        return gui_widget::mouse_drag(x, y, button);
    float step = x - m_drag_x;
    m_last_step = step;
    const float width = static_cast<float>(rect().right - rect().left);
    if (width > 0.0f) {
        // Dragging right lowers the position; a step going beyond 0.2 pages past either end is
        // dropped, not clamped.
        float candidate = m_position - step / width;
        float last = static_cast<float>(children().size()) - 1.0f;
        if (candidate >= -0.2f && candidate <= last + 0.2f)
            m_position = candidate;
    }
    m_drag_x = x;
    mark_dirty(gui_dirty_layout);
    return gui_handled;
}

void gui_switcher::mouse_up(float x, float y, int button)
{
    if (!m_animated)
        return;
    const int n = static_cast<int>(children().size());
    if (n > 0) {
        const int current = selected_index();
        const float offset = m_position - static_cast<float>(current);
        const float width = static_cast<float>(rect().right - rect().left);
        // A flick (a last step of more than 4 pixels) needs a fifth of a
        // 300-pixel page, a slow swipe half a page.
        const float threshold = std::fabs(m_last_step) > 4.0f && width > 0.0f ? 60.0f / width : 0.5f;
        // At most one page per release, never past either end; otherwise the value stays and the
        // page eases back.
        if ((offset < -threshold && current > 0) || (offset > threshold && current < n - 1)) {
            int next = static_cast<int>(std::round(static_cast<float>(current) + (offset < 0 ? -1.0f : 1.0f)));
            m_provider->set_value(id(), static_cast<float>(children()[static_cast<std::size_t>(next)]->id()));
        }
    }
    m_dragging = 0;
    mark_dirty(gui_dirty_layout);
}

void gui_switcher::mouse_cancel(int button)
{
    // The value is unchanged, so layout eases back to the selected page.
    m_dragging = 0;
    mark_dirty(gui_dirty_layout);
}
