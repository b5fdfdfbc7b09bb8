#include "core/GUI/gui_frame.h"

#include "core/GUI/gui_defer.h"
#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_timer.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/skyloom_window.h"
#include "core/utils/UTL_profiler.h"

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

namespace {

// Whether the tree below `top` (each node's children listed by `children`)
// holds the address, compared without being followed.
template <class Node, class Children>
bool tree_holds(const Node* top, const void* address, Children children)
{
    if (!top || !address)
        return false;
    std::vector<const Node*> pending{top};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (node == address)
            return true;
        const auto& below = children(node);
        pending.insert(pending.end(), below.begin(), below.end());
    }
    return false;
}

} // namespace

bool gui_is_live_widget(const void* address)
{
    return tree_holds<gui_widget>(root_controller ? root_controller->root_widget() : nullptr, address,
                                  [](const gui_widget* w) -> const auto& { return w->children(); });
}

bool gui_is_live_controller(const void* address)
{
    return tree_holds<gui_widget_controller>(
        root_controller, address, [](const gui_widget_controller* c) -> const auto& { return c->child_controllers(); });
}

void gui_suspend_updates() { ++suspension_count; }

void gui_resume_updates() { --suspension_count; }

int gui_suspension_count() { return suspension_count; }

std::uint8_t gui_frame_counter() { return frame_counter; }
