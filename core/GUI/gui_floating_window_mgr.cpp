/*
 * Manages floating windows on one desktop widget. The lazily made manager owns the desktop, and
 * the desktop keeps a front-to-back list of window controllers sorted by descending layer. Draw
 * order, keyboard focus and the dimming barrier behind the frontmost visible layer-2 window all
 * follow that list. Each window controller wraps a widget controller in a frame and keeps the
 * window rectangle in UI coordinates; in popped-out or full-screen mode it also owns an OS window.
 * Desktop layout first moves free windows with their OS windows, then places windows by
 * positioning mode, then records OS window bounds for the next pass. Hiding keeps a window in the
 * list; removal takes it out and deletes it later.
 */
#include "core/GUI/gui_floating_window_mgr.h"

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_floating_window_frame.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse_catcher.h"
#include "core/GUI/gui_palette.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/debug/UTL_log.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/utils/UTL_named_var.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Peak darkness of the barrier. The drawn alpha is this times the barrier's effective alpha, and
// before_child_draw sets that alpha to the modal coverage on each draw.
UTL_named_var modal_opacity("window_mgr/modal_opacity", 5, 0.3f);

constexpr int cursor_default = 0;

// Rectangles have y growing upward, so the height is top minus bottom; an inverted or zero-size
// rectangle counts as empty.
int width_of(const gui_rect& r) { return r.right - r.left; }
int height_of(const gui_rect& r) { return r.top - r.bottom; }
bool empty(const gui_rect& r) { return r.left >= r.right || r.bottom >= r.top; }
// Decoration styles 3 and 4 carry a 10-px margin on each side. OS window sizes and size limits
// include it, and place_by_mode strips it off again.
bool titled(int decoration) { return decoration == 3 || decoration == 4; }

// Stays default-constructed when there is no main window.
gui_rect main_window_bounds()
{
    gui_rect bounds;
    if (skyloom_window* main = wmgr_main_window())
        main->get_ui_bounds(bounds);
    return bounds;
}

// Halves away from zero.
int nearest(double value) { return static_cast<int>(std::lround(value)); }

// Moves the rectangle so its left edge is at the given x while keeping its width; shift_y does the
// same vertically with the bottom edge.
void shift_x(gui_rect& r, int left)
{
    r.right += left - r.left;
    r.left = left;
}

void shift_y(gui_rect& r, int bottom)
{
    r.top += bottom - r.bottom;
    r.bottom = bottom;
}

} // namespace

// ---- Window ----------------------------------------------------------------------------------------------------

gui_floating_window_controller::gui_floating_window_controller(gui_floating_window_mgr* manager,
                                                               gui_desktop_widget* desktop,
                                                               gui_widget_controller* wrapped, int layer,
                                                               int decoration)
    : gui_widget_controller("Floating window frame"), m_manager(manager), m_desktop(desktop), m_wrapped(wrapped),
      m_decoration(decoration), m_layer(layer)
{
    // Only decorated windows get gui_flag_hit_barrier; undecorated overlays and popups leave it
    // off.
    const int flags = decoration != 0 ? gui_flag_hit_barrier | gui_flag_flush_text_per_child
                                      : gui_flag_flush_text_per_child;
    m_frame = new gui_floating_window_frame(this, flags);
    m_frame->add_decorator(std::make_unique<gui_decorator_window_buttons>());
    set_root_widget(m_frame);
    // A 1x1 placeholder rectangle until the first desktop layout places the frame at m_rect.
    m_frame->set_rect({0, 0, 1, 1});
    // The wrapped controller becomes a child of this controller with the frame as its parent
    // widget, so its root widget sits inside the frame.
    add_child_controller(wrapped, false, m_frame);
    // The keyboard focus that reaches the window passes on into its content.
    set_focused_child(m_frame);
    m_frame->set_focused_child(wrapped);
}

gui_floating_window_controller::~gui_floating_window_controller()
{
    // m_own_window is cleared before the OS window is destroyed, so anything reached during
    // destruction sees no OS window.
    if (m_own_window) {
        skyloom_window* own = m_own_window;
        m_own_window = nullptr;
        wmgr_destroy_window(own);
    }
    // m_desktop is null once the manager's remove or the desktop's destructor has detached the
    // window; that skips take_out on a list that no longer holds it.
    if (m_desktop)
        m_desktop->take_out(this);
}

void gui_floating_window_controller::child_removed(gui_widget_controller* child)
{
    gui_widget_controller::child_removed(child);
    // Only the loss of the wrapped controller ends the window. While still on a desktop, the whole
    // window is removed without deleting anything more. Once remove has cleared m_desktop this is
    // skipped, which stops remove from being entered again.
    if (child != m_wrapped)
        return;
    m_wrapped_gone = true;
    if (m_desktop)
        m_manager->remove(this, false);
    m_wrapped = nullptr;
}

void gui_floating_window_controller::set_size_limits(int min_width, int min_height, int max_width, int max_height)
{
    m_min_width = min_width;
    m_min_height = min_height;
    m_max_width = max_width;
    m_max_height = max_height;
}

void gui_floating_window_controller::mark_for_layout()
{
    m_frame->mark_dirty(gui_dirty_layout);
    if (m_desktop)
        m_desktop->mark_dirty(gui_dirty_layout);
}

// Registered in make_own_window with the controller itself as the reference, so the cast gets back
// the window whose OS window was closed.
void gui_floating_window_controller::on_os_close(skyloom_window*, void* reference)
{
    static_cast<gui_floating_window_controller*>(reference)->close_requested();
}

void gui_floating_window_controller::close_requested()
{
    // OS close events are ignored while the application is quitting.
    if (app_quit_requested())
        return;
    // Returning to free mode first destroys the OS window and puts the window back at its saved
    // in-app position before it is hidden.
    set_positioning_mode(gui_window_free, m_monitor);
    close();
}

void gui_floating_window_controller::close()
{
    // With gui_window_close_deletes the wrapped controller is deleted later; its removal then
    // reaches child_removed, which removes the whole window.
    if ((m_flags & gui_window_close_deletes) && m_wrapped)
        m_wrapped->delete_later();
    m_manager->show(this, false);
}

void gui_floating_window_controller::make_own_window(int kind, int monitor, const gui_rect& rect, int detached,
                                                     bool limits, int os_flag)
{
    gfx_window_rect screen{};
    wmgr_ui_rect_to_screen(rect, screen);
    int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
    if (limits) {
        // Limits are given for the content, so a titled window adds its two 10-px margins and the
        // result is scaled to screen pixels. For example, a minimum width of 300 at UI scale 1.5
        // gives (300 + 20) * 1.5 = 480.
        const int grow = titled(m_decoration) ? 20 : 0;
        const float scale = wmgr_get_ui_scale();
        min_w = static_cast<int>(static_cast<float>(m_min_width + grow) * scale);
        min_h = static_cast<int>(static_cast<float>(m_min_height + grow) * scale);
        max_w = static_cast<int>(static_cast<float>(m_max_width + grow) * scale);
        max_h = static_cast<int>(static_cast<float>(m_max_height + grow) * scale);
    }
    // The controller's address serves as the OS window's identifier. Minimum sizes are clamped to
    // at least 0; maximum sizes are passed as computed.
    m_own_window = wmgr_create_window(kind, wmgr_usage_misc_popout, screen, monitor,
                                      reinterpret_cast<std::uintptr_t>(this), detached, std::max(min_w, 0),
                                      std::max(min_h, 0), max_w, max_h, os_flag != 0, m_title);
    m_own_window->set_close_callback(&on_os_close, this);
    // m_rect is read back from the OS window, which may have adjusted the requested rectangle.
    m_own_window->get_ui_bounds(m_rect);
}

void gui_floating_window_controller::set_positioning_mode(int mode, int monitor)
{
    // Repeating the current mode and monitor does nothing, so no OS window is recreated.
    if (mode == m_mode && monitor == m_monitor)
        return;
    // VR mode is never entered here. The warning is logged only when the window is not already in
    // VR mode, and the mode is left unchanged either way.
    if (mode == gui_window_vr) {
        if (m_mode != gui_window_vr)
            UTL_log_printf(3, "VR", "Warning: a plugin tried to put a window into VR mode when VR is disabled.\n");
        return;
    }
    if (mode == gui_window_popped_out) {
        // The popped-out window is grown to the minimum size first, keeping its left and bottom
        // edges.
        if (width_of(m_rect) < m_min_width)
            m_rect.right = m_rect.left + m_min_width;
        if (height_of(m_rect) < m_min_height)
            m_rect.top = m_rect.bottom + m_min_height;
        auto mapped = [this](gfx_window_rect& out) {
            gui_rect r = m_rect;
            if (titled(m_decoration))
                r = {r.left - 10, r.bottom - 10, r.right + 10, r.top + 10};
            return wmgr_ui_rect_to_screen(r, out);
        };
        gfx_window_rect screen{};
        const gui_rect in_app = m_rect;
        // wmgr_ui_rect_to_screen fails when no screen shows the rectangle; the margin-grown
        // rectangle is what is tested.
        if (!mapped(screen)) {
            // Pulled towards the main window until 200 px of it overlap.
            const gui_rect main = main_window_bounds();
            // Example: the main window's right edge is at 1920 and the window's left edge at 2500,
            // so the window is shifted to left = 1720, leaving 200 px over the main window.
            // Vertically the rectangle is shifted so 200 px stay over the main window's top or
            // bottom.
            if (m_rect.left > main.right - 200)
                shift_x(m_rect, main.right - 200);
            else if (m_rect.right < main.left + 200)
                shift_x(m_rect, main.left + 200 - width_of(m_rect));
            if (m_rect.top < main.bottom + 200)
                shift_y(m_rect, main.bottom + 200 - height_of(m_rect));
            else if (m_rect.bottom > main.top - 200)
                shift_y(m_rect, main.top - 200);
            if (!mapped(screen)) {
                // No screen shows it: only the mode is kept, without an OS
                // window; the window stays where it was.
                m_rect = in_app;
                m_mode = mode;
                m_monitor = monitor < 0 ? -1 : monitor;
                mark_for_layout();
                return;
            }
        }
        // The in-app position is saved so leaving the mode can put the window back; only the size
        // is taken from the rectangle at that time.
        m_saved_left = m_rect.left;
        m_saved_bottom = m_rect.bottom;
        gui_rect rect = m_rect;
        if (titled(m_decoration))
            rect = {rect.left - 10, rect.bottom - 10, rect.right + 10, rect.top + 10};
        // A titled window's OS window is made 10 px larger on each side so the decoration fits
        // around the content.
        make_own_window(wmgr_mode_window, 0, rect, 1, true, m_flags & gui_window_os_flag);
    } else if (mode == gui_window_full_screen) {
        m_saved_left = m_rect.left;
        m_saved_bottom = m_rect.bottom;
        // Full screen uses the given monitor, is not detached and has no size limits or grown
        // margin.
        make_own_window(wmgr_mode_fullscreen, monitor, m_rect, 0, false, 0);
    } else if ((m_mode == gui_window_popped_out || m_mode == gui_window_full_screen)) {
        if (m_own_window) {
            skyloom_window* own = m_own_window;
            m_own_window = nullptr;
            wmgr_destroy_window(own);
        }
        // The window returns to its saved position with its current size. m_mode is set before
        // keep_on_screen, because keep_on_screen acts only in free mode.
        m_rect = {m_saved_left, m_saved_bottom, m_saved_left + width_of(m_rect), m_saved_bottom + height_of(m_rect)};
        m_mode = mode;
        keep_on_screen(true);
        m_frame->mark_dirty(gui_dirty_layout);
        // The frame is laid out at once instead of waiting for the next pass, so it shows the
        // restored rectangle immediately.
        m_frame->update_layout(nullptr);
    }
    m_mode = mode;
    // Any negative monitor is stored as -1.
    m_monitor = monitor < 0 ? -1 : monitor;
    mark_for_layout();
}

void gui_floating_window_controller::keep_on_screen(bool force)
{
    // Only free windows are corrected; the other modes are placed by the desktop's place_by_mode.
    if (m_mode != gui_window_free)
        return;
    gui_rect bounds;
    // Bounds come from the OS window or target that holds the frame rectangle, else from the main
    // window.
    const wmgr_target target = wmgr_find_target_for_rect(m_frame->frame_rect(), bounds);
    if (!target.window && !target.target)
        bounds = main_window_bounds();
    const bool margins = titled(m_decoration);
    // A titled window keeps 20 px spare across the width, 50 px over the height, and 40 px above
    // its top, which leaves room for the title bar.
    const int side = margins ? 20 : 0, vertical = margins ? 50 : 0, top_margin = margins ? 40 : 0;
    const gui_rect before = m_rect;
    // How much of the window must stay inside the bounds: 50 px, or less when the window is
    // smaller. For example, a 400 x 30 window needs 30 px.
    const int visible = std::min({height_of(m_rect), 50, width_of(m_rect)});
    gui_rect& r = m_rect;
    if (m_flags & gui_window_resizable) {
        // Only resizable windows shrink. Example: bounds 1000 wide and a titled window 1200 wide,
        // so the window becomes 980 wide, keeping its left edge. A too-tall window keeps its top
        // and gets a height of the bounds height minus 50.
        if (width_of(bounds) < width_of(r))
            r.right = r.left + width_of(bounds) - side;
        if (height_of(bounds) < height_of(r))
            r.bottom = r.top - (height_of(bounds) - vertical);
        else if (r.top + top_margin > bounds.top)
            shift_y(r, bounds.top - top_margin - height_of(r));
    }
    // Example: bounds from 0 to 1920 with visible = 50 and a window whose left edge is at 1900, so
    // the window is shifted to left = 1870 and 50 px of it stay on screen.
    if (force) {
        if (r.left > bounds.right - visible)
            shift_x(r, bounds.right - visible);
        else if (r.right < bounds.left + visible)
            shift_x(r, bounds.left + visible - width_of(r));
        if (r.top < bounds.bottom + visible)
            shift_y(r, bounds.bottom + visible - height_of(r));
        else if (r.bottom > bounds.top - visible)
            shift_y(r, bounds.top - visible);
    }
    // Layout is requested only when the rectangle changed.
    if (!(r == before))
        mark_for_layout();
}

// ---- Barrier ---------------------------------------------------------------------------------------------------

gui_barrier_widget::gui_barrier_widget(gui_desktop_widget* desktop, float opacity)
    : gui_widget(-1, desktop, 0), m_opacity(opacity)
{
}

// Reports empty help text as handled so no help from widgets behind the barrier shows through.
gui_mouse_result gui_barrier_widget::get_help_text(float, float, std::string& out)
{
    out.clear();
    return gui_handled;
}

gui_mouse_result gui_barrier_widget::query_cursor(float, float, int& cursor)
{
    cursor = cursor_default;
    return gui_handled;
}

void gui_barrier_widget::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect& visible)
{
    const float alpha = m_opacity * get_effective_alpha();
    // The negated test also skips drawing when alpha is NaN.
    if (!(alpha > 0.0f))
        return;
    // The windows in front are drawn after the barrier; the modal window
    // often covers all of it (the installer's main window fills the OS
    // window with its opaque backdrop), and then the dimming could not show
    // in any pixel: a full-window pass saved in each frame.
    if (hidden_by_siblings_in_front(visible))
        return;
    gui_fill_rect_rgba(context, r, 0.0f, 0.0f, 0.0f, alpha);
}

// The check is only as good as each sibling's draws_opaque_over; an empty area or a barrier
// without a parent is never reported as hidden.
bool gui_barrier_widget::hidden_by_siblings_in_front(const gui_rect& area) const
{
    if (!parent() || gui_rect_is_empty(area))
        return false;
    // Child 0 is drawn last, on top.
    for (gui_widget* sibling : parent()->children()) {
        // Reaching the barrier itself means no sibling in front covers the area; siblings behind
        // it are never looked at.
        if (sibling == this)
            return false;
        if (sibling->draws_opaque_over(area))
            return true;
    }
    return false;
}

// ---- Desktop ---------------------------------------------------------------------------------------------------

gui_desktop_widget::gui_desktop_widget()
    : gui_widget(-1, nullptr, gui_flag_child_draw_hook)
{
}

gui_desktop_widget::~gui_desktop_widget()
{
    // The list is moved out first so take_out calls made during teardown cannot change the list
    // being walked.
    std::list<gui_floating_window_controller*> windows = std::move(m_windows);
    m_windows.clear();
    for (gui_floating_window_controller* window : windows) {
        // The wrapped root widget and the frame are unparented before this widget dies, and
        // m_desktop is cleared so the window's destructor skips take_out.
        if (gui_widget_controller* wrapped = window->m_wrapped)
            if (gui_widget* root = wrapped->root_widget())
                root->set_parent(nullptr);
        window->m_frame->set_parent(nullptr);
        window->m_desktop = nullptr;
        window->delete_later();
    }
}

void gui_desktop_widget::take_out(gui_floating_window_controller* window)
{
    m_windows.remove(window);
}

// The list is sorted by descending layer. Inserting before the first window whose layer is not
// higher puts the window in front of its layer. For example, a layer-2 window goes into layers [6,
// 4, 2, 2, 0] just before the first 2.
void gui_desktop_widget::to_front_of_layer(gui_floating_window_controller* window)
{
    take_out(window);
    auto at = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](const gui_floating_window_controller* w) { return w->layer() <= window->layer(); });
    m_windows.insert(at, window);
}

// Inserting before the first window whose layer is lower puts the window behind all others of its
// layer, which is right after the last 2 in [6, 4, 2, 2, 0].
void gui_desktop_widget::to_back_of_layer(gui_floating_window_controller* window)
{
    take_out(window);
    auto at = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](const gui_floating_window_controller* w) { return w->layer() < window->layer(); });
    m_windows.insert(at, window);
}

// Walks only the layer-2 block, front to back, and combines alphas the way stacked translucent
// layers cover. Two windows at alpha 0.5 give 0.5, then 0.5 * 0.5 + 0.5 = 0.75. The walk stops
// once coverage reaches 1.
float gui_desktop_widget::modal_coverage() const
{
    float coverage = 0.0f;
    for (const gui_floating_window_controller* window : m_windows) {
        if (window->layer() > 2)
            continue;
        if (window->layer() < 2 || coverage >= 1.0f)
            break;
        const float a = window->frame()->get_effective_alpha();
        coverage = (1.0f - a) * coverage + a;
    }
    return std::min(coverage, 1.0f);
}

void gui_desktop_widget::update_barrier()
{
    // The modal window is the frontmost layer-2 window whose effective alpha is not zero; layers
    // above 2 are skipped and the walk stops at layer 1.
    gui_floating_window_controller* modal = nullptr;
    for (gui_floating_window_controller* window : m_windows) {
        if (window->layer() > 2)
            continue;
        if (window->layer() < 2)
            break;
        if (window->frame()->get_effective_alpha() != 0.0f) {
            modal = window;
            break;
        }
    }
    // The barrier exists only while a modal window does. It is unparented before it is deleted.
    if (!modal && m_barrier) {
        gui_barrier_widget* barrier = m_barrier;
        m_barrier = nullptr;
        barrier->set_parent(nullptr);
        delete barrier;
    } else if (modal && !m_barrier) {
        m_barrier = new gui_barrier_widget(this, modal_opacity.get_float());
        m_barrier->set_rect(rect());
    }
    // Front to back: the barrier right behind the modal window.
    std::vector<gui_widget*> order;
    // Child order follows the list, front first. Only frames that are parented here and not fully
    // transparent take part, and the barrier goes right after the modal window, so it is drawn
    // just behind it.
    for (gui_floating_window_controller* window : m_windows) {
        gui_floating_window_frame* frame = window->frame();
        if (frame->parent() == this && frame->alpha() > 0.0f)
            order.push_back(frame);
        if (window == modal)
            order.push_back(m_barrier);
    }
    set_children_order(order);
    // The keyboard goes to the frontmost window that may take it.
    gui_floating_window_controller* focused = nullptr;
    for (gui_floating_window_controller* window : m_windows)
        if (window->layer() < 5 && window->frame()->parent() == this && window->frame()->alpha() > 0.0f) {
            focused = window;
            break;
        }
    if (focused)
        set_focused_child(focused);
    else if (on_focus_path())
        gui_commander::take_focus(this);
}

int gui_desktop_widget::before_child_draw(OGL_draw_context&, int, gui_widget* child, const gui_rect&)
{
    // Coverage is read again on each draw, so the dimming follows windows that fade in or out.
    if (child == m_barrier && m_barrier)
        m_barrier->set_alpha(modal_coverage());
    return 1;
}

void gui_desktop_widget::follow_os_windows()
{
    const int count = wmgr_window_count();
    for (gui_floating_window_controller* window : m_windows) {
        // Needs the bounds saved by the previous layout; windows in any other mode are left to
        // place_by_mode.
        if (window->m_mode != gui_window_free || m_saved_bounds.empty())
            continue;
        gui_rect& r = window->m_rect;
        std::size_t best = 0;
        long best_area = -1;
        // Picks the saved OS window bounds that overlap the window most, taking the first on ties.
        // With no overlap at all, index 0 wins, because an area of 0 beats -1.
        for (std::size_t i = 0; i < m_saved_bounds.size(); ++i) {
            const gui_rect overlap = gui_rect_intersect(m_saved_bounds[i], r);
            const long area = empty(overlap) ? 0 : static_cast<long>(width_of(overlap)) * height_of(overlap);
            if (area > best_area) {
                best_area = area;
                best = i;
            }
        }
        // The recorded OS window may no longer exist.
        if (static_cast<int>(best) >= count)
            continue;
        const gui_rect old = m_saved_bounds[best];
        gui_rect now;
        wmgr_window_at(static_cast<int>(best))->get_ui_bounds(now);
        const double dw = width_of(now) - width_of(old), dh = height_of(now) - height_of(old);
        const double dx = now.left - old.left, dy = now.bottom - old.bottom;
        // Each edge moves by the OS window's shift plus its size change times that edge's weight.
        // With weights {0, 0, 1, 1} the window stretches with the OS window. With {1, 0, 1, 0} and
        // a width change of 100, both side edges move 100 px, so the window follows the right
        // edge. A move of 50.5 rounds to 51.
        const std::array<float, 4>& weight = window->m_anchors;
        const gui_rect before = r;
        r.left += nearest(dw * weight[0] + dx);
        r.bottom += nearest(dh * weight[1] + dy);
        r.right += nearest(dw * weight[2] + dx);
        r.top += nearest(dh * weight[3] + dy);
        if (!(r == before)) {
            // After following, the window is kept on screen unless gui_window_may_leave_screen is
            // set.
            if (!(window->m_flags & gui_window_may_leave_screen))
                window->keep_on_screen(true);
            window->m_frame->mark_dirty(gui_dirty_layout);
        }
    }
}

void gui_desktop_widget::place_by_mode()
{
    for (gui_floating_window_controller* window : m_windows) {
        gui_rect& r = window->m_rect;
        const int monitor = window->m_monitor;
        gui_rect bounds;
        const bool has_monitor = monitor >= 0 && wmgr_fullscreen_bounds_for_monitor(monitor, bounds);
        switch (window->m_mode) {
        // Without a monitor, the window fills the main window. A monitor that is not found falls
        // back to the main window only for monitor 0; any other such monitor empties the
        // rectangle.
        case gui_window_fills_monitor: {
            if (monitor < 0) {
                bounds = main_window_bounds();
            } else if (!has_monitor) {
                if (monitor != 0) {
                    r = {0, 0, 0, 0};
                    break;
                }
                bounds = main_window_bounds();
            }
            // The size is clamped between the minimum and the larger of minimum and maximum, then
            // centred. Example: bounds 1920 wide with a minimum of 800 and a maximum of 1200 give
            // w = 1200 and left = bounds.left + 360.
            const int w = std::clamp(width_of(bounds), window->m_min_width,
                                     std::max(window->m_min_width, window->m_max_width));
            const int h = std::clamp(height_of(bounds), window->m_min_height,
                                     std::max(window->m_min_height, window->m_max_height));
            r.left = bounds.left + (width_of(bounds) - w) / 2;
            r.bottom = bounds.bottom + (height_of(bounds) - h) / 2;
            r.right = r.left + w;
            r.top = r.bottom + h;
            break;
        }
        case gui_window_covers_desktop: wmgr_total_desktop_bounds(r); break;
        case gui_window_centred:
        // Keeps the window size and centres it on the monitor, or on the main window when the
        // monitor is not found.
        case gui_window_full_screen: {
            if (!has_monitor)
                bounds = main_window_bounds();
            const int w = width_of(r), h = height_of(r);
            r.left = bounds.left + (width_of(bounds) - w) / 2;
            r.bottom = bounds.bottom + (height_of(bounds) - h) / 2;
            r.right = r.left + w;
            r.top = r.bottom + h;
            break;
        }
        case gui_window_popped_out:
            // Without an OS window (no screen could show it) the window
            // keeps its rectangle.
            if (window->m_own_window) {
                window->m_own_window->get_ui_bounds(r);
                // Undoes the 10-px margin that the OS window of a titled window was grown by.
                if (titled(window->m_decoration))
                    r = {r.left + 10, r.bottom + 10, r.right - 10, r.top - 10};
            }
            break;
        // The continue leaves the switch and moves to the next window, so free windows are not
        // marked dirty here.
        default: continue;
        }
        window->m_frame->mark_dirty(gui_dirty_layout);
    }
}

void gui_desktop_widget::layout()
{
    // No OS window bounds have been recorded before the first layout, so there is nothing to
    // follow yet.
    if (!empty(m_previous))
        follow_os_windows();
    place_by_mode();
    m_previous = rect();
    const int count = wmgr_window_count();
    // Bounds are stored by OS window index for the next follow_os_windows. Popped-out windows' own
    // OS windows are skipped, so their entries are not updated and a window never follows its own
    // OS window.
    for (int i = 0; i < count; ++i) {
        skyloom_window* os = wmgr_window_at(i);
        if (os->get_usage() == wmgr_usage_misc_popout)
            continue;
        if (static_cast<int>(m_saved_bounds.size()) <= i)
            m_saved_bounds.resize(static_cast<std::size_t>(i) + 1);
        os->get_ui_bounds(m_saved_bounds[static_cast<std::size_t>(i)]);
    }
    // The barrier always covers the whole desktop.
    if (m_barrier)
        m_barrier->set_rect(rect());
}

// ---- Manager ---------------------------------------------------------------------------------------------------

gui_floating_window_mgr::gui_floating_window_mgr() : gui_widget_controller("Floating window mgr")
{
    set_root_widget(new gui_desktop_widget());
}

gui_floating_window_mgr::~gui_floating_window_mgr() = default;

namespace {
// Never destroyed: windows may be shown until the process ends.
gui_floating_window_mgr* the_window_mgr = nullptr;
} // namespace

// Made on first use; gui_window_mgr_if_made returns null until then and never makes the manager.
gui_floating_window_mgr& gui_window_mgr()
{
    if (!the_window_mgr)
        the_window_mgr = new gui_floating_window_mgr();
    return *the_window_mgr;
}

gui_floating_window_mgr* gui_window_mgr_if_made() { return the_window_mgr; }

gui_desktop_widget* gui_floating_window_mgr::desktop() const
{
    return static_cast<gui_desktop_widget*>(root_widget());
}

void gui_floating_window_mgr::child_removed(gui_widget_controller* child)
{
    gui_widget_controller::child_removed(child);
    gui_desktop_widget* d = desktop();
    // A window controller leaving as a child is dropped from the list. Hiding calls only the base
    // child_removed, so hidden windows stay in the list.
    for (gui_floating_window_controller* window : d->windows())
        if (window == child) {
            d->take_out(window);
            d->update_barrier();
            return;
        }
}

// Windows are found by the controller they wrap, not by the window controller; null finds nothing.
gui_floating_window_controller* gui_floating_window_mgr::find_window(gui_widget_controller* controller)
{
    if (!controller)
        return nullptr;
    for (gui_floating_window_controller* window : desktop()->windows())
        if (window->wrapped() == controller)
            return window;
    return nullptr;
}

bool gui_floating_window_mgr::has_window(gui_widget_controller* controller) { return find_window(controller) != nullptr; }

void gui_floating_window_mgr::add_window(gui_widget_controller* controller, int layer, int decoration, bool show_now)
{
    auto* window = new gui_floating_window_controller(this, desktop(), controller, layer, decoration);
    // Windows start hidden at alpha 0. They take their first rectangle from the wrapped root
    // widget, which moves under the frame, and they start at the back of their layer.
    window->frame()->set_alpha(0.0f);
    if (gui_widget* root = controller->root_widget()) {
        window->m_rect = root->rect();
        root->set_parent(window->frame());
    }
    desktop()->to_back_of_layer(window);
    if (show_now)
        show(window, true);
}

void gui_floating_window_mgr::show_window(gui_widget_controller* controller, bool show_it)
{
    if (gui_floating_window_controller* window = find_window(controller))
        show(window, show_it);
}

void gui_floating_window_mgr::show(gui_floating_window_controller* window, bool show_it)
{
    gui_desktop_widget* d = desktop();
    gui_floating_window_frame* frame = window->frame();
    // Shown means both not fully transparent and parented to the desktop; either alone is not
    // enough.
    const bool visible = frame->get_effective_alpha() > 0.0f && frame->parent() == d;
    if (show_it) {
        // A window becomes a child controller only while it is shown.
        if (!visible)
            add_child_controller(window, true, d);
        d->to_front_of_layer(window);
        frame->set_alpha(1.0f);
        if (frame->parent() != d)
            frame->set_parent(d);
        window->mark_for_layout();
        d->update_barrier();
        return;
    }
    // Hiding an already hidden window does nothing.
    if (!visible)
        return;
    d->to_back_of_layer(window);
    frame->release_input(true);
    if (is_below_root())
        window->deactivate_tree(true);
    // Calls the base version, not this class's override, so the window leaves the controller tree
    // but stays in the desktop's list for a later show.
    gui_widget_controller::child_removed(window);
    window->gui_commander::set_parent(nullptr);
    frame->set_alpha(0.0f);
    frame->set_parent(nullptr);
    d->update_barrier();
}

void gui_floating_window_mgr::remove_window(gui_widget_controller* controller, bool delete_controller)
{
    if (gui_floating_window_controller* window = find_window(controller))
        remove(window, delete_controller);
}

void gui_floating_window_mgr::remove(gui_floating_window_controller* window, bool delete_controller)
{
    // Hiding first releases input and detaches the window, then the wrapped controller and the
    // frame are unparented.
    show(window, false);
    gui_widget_controller* wrapped = window->m_wrapped;
    if (delete_controller && wrapped)
        wrapped->delete_later();
    desktop()->take_out(window);
    if (wrapped) {
        if (gui_widget* root = wrapped->root_widget())
            root->set_parent(nullptr);
        wrapped->gui_commander::set_parent(nullptr);
    }
    window->frame()->set_parent(nullptr);
    // Clearing m_desktop before anything further keeps the window's destructor and child_removed
    // from reaching the desktop or calling remove again.
    window->m_desktop = nullptr;
    window->delete_later();
    // The base child_removed is called on the window so the override, which would call remove
    // again, is not reached.
    if (wrapped && wrapped->parent_controller() == window) {
        if (gui_widget* root = wrapped->root_widget())
            root->release_input(true);
        if (window->is_below_root())
            wrapped->deactivate_tree(true);
        window->gui_widget_controller::child_removed(wrapped);
    }
    window->m_wrapped = nullptr;
}

void gui_floating_window_mgr::bring_to_front(gui_widget_controller* controller)
{
    if (gui_floating_window_controller* window = find_window(controller)) {
        desktop()->to_front_of_layer(window);
        desktop()->update_barrier();
    }
}

// Shown by the same test as show uses: parented to the desktop and not fully transparent.
bool gui_floating_window_mgr::is_window_visible(gui_widget_controller* controller)
{
    gui_floating_window_controller* window = find_window(controller);
    return window && window->frame()->parent() == desktop() && window->frame()->get_effective_alpha() > 0.0f;
}

bool gui_floating_window_mgr::is_popped_out(gui_widget_controller* controller)
{
    gui_floating_window_controller* window = find_window(controller);
    return window && window->mode() == gui_window_popped_out;
}

bool gui_floating_window_mgr::is_modal_window_shown()
{
    for (gui_floating_window_controller* window : desktop()->windows())
        if (window->layer() == 2 && window->frame()->parent() == desktop() &&
            window->frame()->get_effective_alpha() > 0.0f)
            return true;
    return false;
}

void gui_floating_window_mgr::set_window_bounds(gui_widget_controller* controller, const gui_rect& rect)
{
    gui_floating_window_controller* window = find_window(controller);
    if (!window)
        return;
    gui_rect& r = window->m_rect;
    r.left = rect.left;
    r.bottom = rect.bottom;
    // Left and bottom are taken as given; width and height are clamped between the minimum and the
    // larger of minimum and maximum. Example: left 100, right 150, minimum width 200, maximum 600
    // give right = 300. A maximum below the minimum fixes the width at the minimum.
    r.right = std::clamp(rect.right, r.left + window->m_min_width,
                         std::max(r.left + window->m_min_width, r.left + window->m_max_width));
    r.top = std::clamp(rect.top, r.bottom + window->m_min_height,
                       std::max(r.bottom + window->m_min_height, r.bottom + window->m_max_height));
    window->mark_for_layout();
}

void gui_floating_window_mgr::get_window_bounds(gui_widget_controller* controller, gui_rect& out)
{
    gui_floating_window_controller* window = find_window(controller);
    out = window ? window->m_rect : gui_rect{};
}

void gui_floating_window_mgr::set_window_flags(gui_widget_controller* controller, int flags)
{
    if (gui_floating_window_controller* window = find_window(controller))
        window->m_flags = flags;
}

// In the code shown, the title is read by make_own_window when an OS window is made.
void gui_floating_window_mgr::set_window_title(gui_widget_controller* controller, const std::string& title)
{
    if (gui_floating_window_controller* window = find_window(controller))
        window->m_title = title;
}

void gui_floating_window_mgr::set_window_positioning_mode(gui_widget_controller* controller, int mode, int monitor)
{
    if (gui_floating_window_controller* window = find_window(controller))
        window->set_positioning_mode(mode, monitor);
}

void gui_floating_window_mgr::keep_window_on_screen(gui_widget_controller* controller)
{
    if (gui_floating_window_controller* window = find_window(controller))
        window->keep_on_screen(true);
}

gui_widget_controller* gui_floating_window_mgr::window_at(float x, float y)
{
    // Tested front to back against the wrapped root widget's rectangle, with left and bottom edges
    // inclusive and right and top exclusive. Layer-5 windows, hidden windows and windows without a
    // wrapped controller are passed over.
    for (gui_floating_window_controller* window : desktop()->windows()) {
        if (window->layer() == 5 || !window->wrapped() || window->frame()->get_effective_alpha() <= 0.0f ||
            window->frame()->parent() != desktop())
            continue;
        gui_widget* root = window->wrapped()->root_widget();
        if (!root)
            continue;
        const gui_rect& r = root->rect();
        if (x >= static_cast<float>(r.left) && x < static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
            y < static_cast<float>(r.top))
            return window->wrapped();
    }
    return nullptr;
}

void gui_floating_window_mgr::select_window_by_mouse(std::function<void(gui_widget_controller*)> callback)
{
    auto* overlay = new click_fwd_widget_controller([callback = std::move(callback)](int x, int y) {
        // Queued before the overlay's removal, so it runs first.
        new gui_deferred_call([callback, x, y] {
            callback(gui_window_mgr().window_at(static_cast<float>(x), static_cast<float>(y)));
        });
    });
    // The overlay is an undecorated layer-6 window, shown at once and stretched over the whole
    // desktop, so it catches the next click anywhere.
    add_window(overlay, 6, 0, true);
    set_window_positioning_mode(overlay, gui_window_covers_desktop, -1);
}

void gui_show_popup_window(gui_widget_controller* controller, gui_widget* anchor)
{
    gui_floating_window_mgr& manager = gui_window_mgr();
    // Popups use layer 4 and no decoration; the anchor's rectangle gives the starting bounds.
    manager.add_window(controller, 4, 0, true);
    if (anchor)
        manager.set_window_bounds(controller, anchor->rect());
    // Found right after add_window, so the window exists here.
    gui_floating_window_controller* window = manager.find_window(controller);
    // Passing through free mode first destroys any OS window and restores the saved position.
    if (window->mode() == gui_window_popped_out || window->mode() == gui_window_full_screen)
        window->set_positioning_mode(gui_window_free, window->monitor());
    window->set_positioning_mode(gui_window_covers_desktop, -1);
    manager.show_window(controller, true);
}
