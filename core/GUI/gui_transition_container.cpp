/*
 * Keeps one end time per container against the frame timer. gui_running_transitions finds the
 * containers still inside theirs by a depth-first walk of the root controller's tree.
 */
#include "core/GUI/gui_transition_container.h"

#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/xtim_class.h"

void gui_transition_container::begin_transition(float seconds)
{
    m_in_progress = true;
    m_end_time = static_cast<float>(app_frame_timer().elapsed) + seconds;
}

bool gui_transition_container::is_transition_done() const
{
    // Time passing never clears the in-progress flag; only end_transition does, so the end time
    // alone decides when a running transition is done.
    return !m_in_progress || app_frame_timer().elapsed >= static_cast<double>(m_end_time);
}

namespace {

void collect_running(gui_widget* w, std::vector<gui_transition_container*>& out)
{
    if (auto* container = dynamic_cast<gui_transition_container*>(w); container && !container->is_transition_done())
        out.push_back(container);
    for (gui_widget* child : w->children())
        collect_running(child, out);
}

} // namespace

std::vector<gui_transition_container*> gui_running_transitions()
{
    std::vector<gui_transition_container*> out;
    gui_widget_controller* root = gui_get_root_controller();
    if (root && root->root_widget())
        collect_running(root->root_widget(), out);
    return out;
}
