#include "core/GUI/gui_frame.h"

#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_timer.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/ui/skyloom_window.h"
#include "core/utils/UTL_profiler.h"

#include <algorithm>
#include <vector>

namespace {

gui_widget_controller* root_controller = nullptr;
int root_mode = gui_root_mode_desktop;
int suspension_count = 0;
std::uint8_t frame_counter = 0;

const UTL_profiler_zone* frame_zone(const char* name)
{
    static const char category[] = "GUI";
    return UTL_profiler_zone_id(name, category, 0);
}

// The clip rectangle as the context takes it: origin and size, an empty
// rectangle as size 0.
void set_clip(OGL_draw_context& context, const gui_rect& r)
{
    context.set_clip_rect(static_cast<float>(r.left), static_cast<float>(r.bottom),
                          static_cast<float>(std::max(0, r.right - r.left)),
                          static_cast<float>(std::max(0, r.top - r.bottom)));
}

// Draws the widget and its subtree: its backgrounds, itself, its children
// from the last to the first (so that child 0 ends on top), then what its
// decorators draw over them. `visible` is what every ancestor leaves of the
// screen, `clip` the scissor the ancestors set (a clipping widget narrows it
// to its own rectangle for itself and its subtree).
void draw_widget_tree(OGL_draw_context& context, gui_widget& widget, float inherited_alpha, const gui_rect& visible,
                      const gui_rect& clip)
{
    if (widget.alpha() <= 0.0f)
        return;
    const gui_rect& rect = widget.rect();
    const gui_rect shown = gui_rect_intersect(rect, visible);
    if (!gui_rect_is_empty(shown)) {
        const gui_rect own_clip = (widget.flags() & gui_flag_clip) ? gui_rect_intersect(clip, rect) : clip;
        set_clip(context, own_clip);
        const float alpha = inherited_alpha * widget.alpha();
        for (const auto& decorator : widget.decorators())
            if (decorator->is_shown())
                decorator->draw_under(context, alpha, rect, shown);
        widget.draw(context, rect, shown);
        const std::vector<gui_widget*>& children = widget.children();
        for (std::size_t i = children.size(); i-- > 0;) {
            gui_widget* child = children[i];
            if (gui_rect_is_empty(gui_rect_intersect(child->rect(), shown)))
                continue;
            if (widget.flags() & gui_flag_child_draw_hook)
                widget.before_child_draw(context, static_cast<int>(i), child, child->rect());
            draw_widget_tree(context, *child, alpha, shown, own_clip);
            if (widget.flags() & gui_flag_flush_text_per_child)
                context.flush_text();
        }
        for (const auto& decorator : widget.decorators())
            if (decorator->is_shown())
                decorator->draw_over(context, alpha, rect, shown);
    }
    set_clip(context, clip);
}

} // namespace

gui_widget_controller* gui_get_root_controller() { return root_controller; }

int gui_get_root_mode() { return root_mode; }

void gui_set_root_controller(gui_widget_controller* controller, int mode)
{
    if (controller == root_controller)
        return;
    gui_widget_controller* old = root_controller;
    // A main-window root over a desktop root leaves the desktop tree active
    // beneath it; putting the desktop root back does not activate it twice.
    bool keep_old = root_mode == gui_root_mode_desktop && mode == gui_root_mode_main_window;
    bool skip_activate = root_mode == gui_root_mode_main_window && mode == gui_root_mode_desktop;
    if (old && !keep_old)
        old->deactivate_tree(true);
    if (controller != gui_get_focus_root()) {
        if (gui_commander* holder = gui_get_focus_holder())
            holder->focus_lost();
        gui_set_focus_root(controller);
    }
    root_controller = controller;
    root_mode = mode;
    if (controller && !skip_activate)
        controller->activate_tree(true);
}

void gui_forget_root_controller(gui_widget_controller* controller)
{
    if (root_controller == controller)
        root_controller = nullptr;
}

void gui_layout_frame(const gui_rect& rect)
{
    static const UTL_profiler_zone* zone = frame_zone("gui_layout_frame");
    UTL_profiler_zone_scope scope(zone);
    if (suspension_count == 0)
        gui_run_timers();
    ++frame_counter;
    if (!root_controller)
        return;
    root_controller->prepare_tree();
    // The prepare step may have changed the root.
    if (root_controller)
        if (gui_widget* root = root_controller->root_widget())
            root->update_layout(&rect);
}

void gui_draw_frame(const gui_rect& rect, const gui_rect&, int)
{
    static const UTL_profiler_zone* zone = frame_zone("gui_draw_frame");
    UTL_profiler_zone_scope scope(zone);
    if (!root_controller)
        return;
    OGL_draw_context& context = OGL_ui_draw_context();
    OGL_draw_context::init(context);
    context.reset_to_default_state();
    if (gui_widget* root = root_controller->root_widget())
        draw_widget_tree(context, *root, 1.0f, rect, rect);
    // The end of the interface's pass: whatever the context holds is drawn.
    context.clear_clip_rect();
    context.flush_all();
}

void gui_frame_update()
{
    static const UTL_profiler_zone* zone = frame_zone("gui_frame_update");
    UTL_profiler_zone_scope scope(zone);
    if (root_controller)
        root_controller->update_tree();
    if (suspension_count != 0)
        return;
    gui_run_deferred_calls();
    // An image stays cached only while some drawing looks it up every frame.
    gui_evict_unused_images();
    gui_widget_controller::delete_queued_controllers();
}

void gui_relayout_root()
{
    gui_widget* root = root_controller ? root_controller->root_widget() : nullptr;
    if (!root)
        return;
    gui_rect bounds;
    if (root_mode == gui_root_mode_main_window) {
        if (skyloom_window* main_window = wmgr_main_window())
            main_window->get_ui_bounds(bounds);
    } else {
        wmgr_total_desktop_bounds(bounds);
    }
    root->update_layout(&bounds);
}

bool gui_walk_widgets(gui_widget* top, const std::function<gui_walk(gui_widget*)>& visit)
{
    if (!top)
        return true;
    if (visit(top) == gui_walk::stop)
        return false;
    for (gui_widget* child : top->children())
        if (!gui_walk_widgets(child, visit))
            return false;
    return true;
}

namespace {

bool walk_controllers(gui_widget_controller* top, const std::function<gui_walk(gui_widget_controller*)>& visit)
{
    if (visit(top) == gui_walk::stop)
        return false;
    const std::vector<gui_widget_controller*>& children = top->child_controllers();
    for (gui_widget_controller* child : children)
        if (!walk_controllers(child, visit))
            return false;
    auto* manager = dynamic_cast<gui_floating_window_mgr*>(top);
    if (gui_desktop_widget* desktop = manager ? manager->desktop() : nullptr)
        for (gui_floating_window_controller* window : desktop->windows())
            if (std::find(children.begin(), children.end(), window) == children.end() &&
                !walk_controllers(window, visit))
                return false;
    return true;
}

// A hidden floating window leaves the desktop's widgets and the manager's
// child controllers, yet still belongs to the running interface: each
// window's frame and wrapped root widget are walked besides the root's tree.
std::vector<gui_widget*> live_widget_tops()
{
    std::vector<gui_widget*> tops{root_controller ? root_controller->root_widget() : nullptr};
    if (gui_floating_window_mgr* manager = gui_window_mgr_if_made())
        for (gui_floating_window_controller* window : manager->desktop()->windows()) {
            tops.push_back(window->root_widget());
            if (window->wrapped())
                tops.push_back(window->wrapped()->root_widget());
        }
    return tops;
}

} // namespace

bool gui_walk_controllers(const std::function<gui_walk(gui_widget_controller*)>& visit)
{
    // The window manager hangs below the root in the program; where it does
    // not (a root of its own), its windows are walked after the root's tree.
    gui_floating_window_mgr* manager = gui_window_mgr_if_made();
    bool manager_seen = false;
    const auto noting_visit = [&](gui_widget_controller* c) {
        if (c == manager)
            manager_seen = true;
        return visit(c);
    };
    if (root_controller && !walk_controllers(root_controller, noting_visit))
        return false;
    return !manager || manager_seen || walk_controllers(manager, visit);
}

// The address is compared with the live nodes, never followed.
bool gui_is_live_widget(const void* address)
{
    if (!address)
        return false;
    for (gui_widget* top : live_widget_tops())
        if (!gui_walk_widgets(top, [address](gui_widget* w) { return w == address ? gui_walk::stop : gui_walk::go_on; }))
            return true;
    return false;
}

bool gui_is_live_controller(const void* address)
{
    if (!address)
        return false;
    return !gui_walk_controllers(
        [address](gui_widget_controller* c) { return c == address ? gui_walk::stop : gui_walk::go_on; });
}

void gui_suspend_updates() { ++suspension_count; }

void gui_resume_updates() { --suspension_count; }

int gui_suspension_count() { return suspension_count; }

std::uint8_t gui_frame_counter() { return frame_counter; }
