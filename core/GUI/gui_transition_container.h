#pragma once
// A container with a transition that runs until an end time of the frame
// timer; the command interface waits until no such container in the live
// tree is still moving.
// Main thread only.
#include "core/GUI/gui_unary_container.h"

#include <vector>

class gui_transition_container : public gui_unary_container {
public:
    gui_transition_container(int id, gui_widget* parent, int flags) : gui_unary_container(id, parent, flags) {}
    // A transition from now until `seconds` later.
    void begin_transition(float seconds);
    void end_transition() { m_in_progress = false; }
    // No transition, or the frame timer has reached its end time.
    bool is_transition_done() const;

private:
    bool m_in_progress = false;
    float m_end_time = 0.0f;
};

// The containers of the root tree whose transition is not done.
std::vector<gui_transition_container*> gui_running_transitions();
