#include "core/GUI/gui_unary_container.h"

#include "core/GUI/gui_widget_controller.h"

int gui_unary_container::measure_width()
{
    gui_widget* child = last_child();
    return child ? child->get_measured_width() : 0;
}

int gui_unary_container::measure_height(int width)
{
    gui_widget* child = last_child();
    return child ? child->get_measured_height(width) : 0;
}

void gui_unary_container::layout()
{
    if (gui_widget* child = last_child())
        child->set_rect(rect());
}

void gui_wc_placeholder::child_added(gui_widget* child)
{
    // The child's own controller: a plain child found by walking up would
    // name this slot's controller, which is no commander child of the slot.
    gui_widget_controller* owner = child->owning_controller();
    set_focused_child(owner ? static_cast<gui_commander*>(owner) : child);
}
