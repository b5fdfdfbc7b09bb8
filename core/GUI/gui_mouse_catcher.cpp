/*
 * Widgets that steer mouse input: a catcher relays each event to its client, treating a client
 * that leaves the result untouched as declining, while the perpetual denier handles everything and
 * refuses all gestures. A click-forwarding widget takes press and drag, and on release hides its
 * window, reports the point and schedules the window's removal.
 */
#include "core/GUI/gui_mouse_catcher.h"

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_floating_window_mgr.h"

#include <algorithm>

gui_mouse_catcher_provider_perpetual_denier& gui_mouse_catcher_provider_perpetual_denier::instance()
{
    static gui_mouse_catcher_provider_perpetual_denier denier;
    return denier;
}

gui_mouse_catcher::gui_mouse_catcher(gui_mouse_catcher_provider* client, gui_widget* parent)
    : gui_widget(-1, parent, 0), m_client(client)
{
}

// Starts from gui_not_handled, so a null client or one that leaves the result untouched declines
// the press.
gui_mouse_result gui_mouse_catcher::mouse_down(float x, float y, int button, int clicks)
{
    gui_mouse_result result = gui_not_handled;
    if (m_client)
        m_client->catcher_press(result, x, y, button, clicks);
    return result;
}

gui_mouse_result gui_mouse_catcher::mouse_drag(float x, float y, int button)
{
    gui_mouse_result result = gui_not_handled;
    if (m_client)
        m_client->catcher_drag(result, x, y, button);
    return result;
}

void gui_mouse_catcher::mouse_up(float x, float y, int button)
{
    if (m_client)
        m_client->catcher_release(x, y, button);
}

void gui_mouse_catcher::mouse_cancel(int button)
{
    if (m_client)
        m_client->catcher_cancel(button);
}

gui_mouse_result gui_mouse_catcher::mouse_wheel(float x, float y, int clicks)
{
    gui_mouse_result result = gui_not_handled;
    if (m_client)
        m_client->catcher_wheel(result, x, y, clicks);
    return result;
}

// Answers from is_mouse_over alone, setting kind 0; the client's catcher_cursor is not asked.
gui_mouse_result gui_mouse_catcher::query_cursor(float, float, int& cursor)
{
    if (!is_mouse_over())
        return gui_not_handled;
    cursor = 0;
    return gui_handled;
}

// Without a client every gesture is allowed.
bool gui_mouse_catcher::accepts_gesture(gui_gesture_detector*)
{
    return m_client ? m_client->catcher_allows_gestures() : true;
}

// Only the first child is laid out.
void gui_mouse_catcher::layout()
{
    if (!children().empty())
        children().front()->set_rect(rect());
}

int gui_mouse_catcher::measure_width()
{
    int width = 0;
    for (gui_widget* child : children())
        width = std::max(width, child->get_measured_width());
    return width;
}

int gui_mouse_catcher::measure_height(int width)
{
    int height = 0;
    for (gui_widget* child : children())
        height = std::max(height, child->get_measured_height(width));
    return height;
}

gui_click_barrier_container::gui_click_barrier_container(gui_widget* parent)
    : gui_unary_container(-1, parent, gui_flag_hit_barrier)
{
}

click_fwd_widget::click_fwd_widget(std::function<void(int x, int y)> click, gui_widget* parent)
    : gui_widget(-1, parent, 0), m_click(std::move(click))
{
}

// Hides the window before the callback and defers removal through gui_deferred_call, so the widget
// is not removed while its own mouse_up is still running.
void click_fwd_widget::mouse_up(float x, float y, int)
{
    gui_widget_controller* owner = get_controller();
    gui_floating_window_mgr& manager = gui_window_mgr();
    if (owner)
        manager.show_window(owner, false);
    m_click(static_cast<int>(x), static_cast<int>(y));
    if (owner)
        new gui_deferred_call([owner] { gui_window_mgr().remove_window(owner, true); });
}

click_fwd_widget_controller::click_fwd_widget_controller(std::function<void(int x, int y)> click)
    : gui_widget_controller("click fwd")
{
    set_root_widget(new click_fwd_widget(std::move(click), nullptr));
}
