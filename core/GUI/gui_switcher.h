#pragma once
// Shows the child whose id equals a control value. The children sit side by
// side one switcher-width apart and only the selected one lies inside; an
// animated switcher slides to a new selection over a few frames and can be
// swiped with the pointer (a short, slow swipe slides back; a longer one or a
// flick changes the page). The selected child gets the keyboard focus path.
// Main thread only.
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"

class gui_switcher : public gui_widget, public UTL_listener {
public:
    // The widget's id is the control's; an animated switcher clips its
    // children and takes over presses that they give up.
    gui_switcher(int control, gui_controls_provider* provider, gui_widget* parent, bool animated);

    int measure_width() override;
    int measure_height(int width) override;
    void layout() override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override;
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override;

    void receive(std::int64_t message, std::int64_t parameter) override { mark_dirty(gui_dirty_layout); }

    // The shown child's index, fractional while sliding.
    float position() const { return m_position; }

private:
    // The index of the first child whose id is the control value, else the child count.
    int selected_index() const;

    gui_controls_provider* m_provider;
    bool m_animated;
    float m_position = 0.0f;
    int m_dragging = 0;
    float m_drag_x = 0.0f;
    float m_last_step = 0.0f;
};
