/*
 * Runs the detector's state machine. request_state checks each step against a fixed table; a step
 * out of tracking that would take the input first asks may_begin, which checks the wait list, the
 * delegate and the detectors the mouse state reports beside this one. A step to failed goes
 * through fail, which replays the held-back events to the widget, and only reset returns to
 * possible. The constructor and destructor keep the widget's detector list, and the mouse state,
 * in step with the detector's lifetime.
 */
#include "core/GUI/gui_gesture_detector.h"

#include "core/GUI/gui_widget.h"

#include <algorithm>

gui_gesture_detector::gui_gesture_detector(gui_widget* widget, gui_gesture_delegate* delegate)
    : m_widget(widget), m_delegate(delegate)
{
    if (m_widget)
        m_widget->add_gesture_detector(this);
}

gui_gesture_detector::~gui_gesture_detector()
{
    gui_mouse_forget_gesture(this);
    if (m_widget)
        m_widget->remove_gesture_detector(this);
}

bool gui_gesture_detector::delegate_lets_receive(const gui_gesture_event& event)
{
    // Without a delegate every event is let through.
    return !m_delegate || m_delegate->lets_receive(*this, event);
}

bool gui_gesture_detector::may_begin()
{
    // A detector waited for blocks from began watching through ended; only possible and failed let
    // this one begin.
    for (gui_gesture_detector* other : m_waits_for)
        if (other->m_state != gui_gesture_possible && other->m_state != gui_gesture_failed)
            return false;
    if (m_delegate && !m_delegate->should_begin(*this))
        return false;
    for (gui_gesture_detector* other : gui_mouse_gestures_beside(this)) {
        // Only began, changed and recognized count as running, which the enum's order turns into a
        // range test.
        if (other->m_state < gui_gesture_began || other->m_state > gui_gesture_recognized)
            continue;
        bool mine = m_delegate && m_delegate->may_run_beside(*this, *other);
        bool theirs = other->m_delegate && other->m_delegate->may_run_beside(*other, *this);
        // One consenting side is enough: the pair conflicts only when neither delegate allows it,
        // which is always the case when neither has a delegate.
        if (!mine && !theirs)
            return false;
    }
    return true;
}

bool gui_gesture_detector::request_state(int to)
{
    const int from = m_state;
    bool allowed = false, answer = false;
    switch (from) {
    case gui_gesture_possible: allowed = to == gui_gesture_began_watching; break;
    case gui_gesture_began_watching: allowed = to == gui_gesture_tracking; break;
    case gui_gesture_tracking:
        allowed = to == gui_gesture_began || to == gui_gesture_recognized || to == gui_gesture_failed;
        // From tracking, began and recognized take the input, while failed is allowed but answers
        // false.
        answer = to != gui_gesture_failed;
        break;
    case gui_gesture_began:
    case gui_gesture_changed:
        allowed = to == gui_gesture_changed || to == gui_gesture_recognized || to == gui_gesture_ended;
        answer = allowed;
        break;
    case gui_gesture_recognized: allowed = to == gui_gesture_failed; break;
    default: break;
    }
    if (!allowed)
        return false;
    // Example: a detector asked for recognized from tracking while one it waits for is still
    // tracking is turned to failed, replays its held events and answers false.
    if (from == gui_gesture_tracking && answer && !may_begin()) {
        to = gui_gesture_failed;
        answer = false;
    }
    if (to == gui_gesture_failed) {
        fail();
        return false;
    }
    m_state = to;
    return answer;
}

void gui_gesture_detector::fail()
{
    m_state = gui_gesture_failed;
    // The widget gets what this detector held back, in order.
    std::vector<gui_gesture_event> held = std::move(m_held);
    // Cleared after the move because a moved-from vector is only left valid, not guaranteed empty.
    m_held.clear();
    for (const gui_gesture_event& event : held) {
        // Without a widget the remaining held events are dropped.
        if (!m_widget)
            break;
        switch (event.kind) {
        case gui_gesture_event::press: m_widget->mouse_down(event.x, event.y, event.button, event.count); break;
        case gui_gesture_event::drag: m_widget->mouse_drag(event.x, event.y, event.button); break;
        case gui_gesture_event::release: m_widget->mouse_up(event.x, event.y, event.button); break;
        case gui_gesture_event::cancel: m_widget->mouse_cancel(event.button); break;
        }
    }
    // Detectors waiting for this one may now begin: they ask again on their next event.
}

void gui_gesture_detector::reset()
{
    m_state = gui_gesture_possible;
    m_held.clear();
}
