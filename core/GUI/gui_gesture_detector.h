#pragma once
// Gesture detectors: recognisers hung on a widget that watch the presses on
// it and may take a press over from the widgets under the pointer once they
// recognise their gesture. The mouse input offers each press, drag and
// release to the detectors of the hit widgets; a detector moves through its
// states only along the allowed steps, and one that begins (or recognises a
// one-shot gesture) claims the input: the pressed widgets get mouse_cancel.
// A detector that fails gives the events it held back to its widget.
// Concrete detectors derive from this class and move their state in
// receive.
// Main thread only.
#include <vector>

class gui_widget;
class gui_gesture_detector;

enum : int {
    gui_gesture_possible = 0,
    gui_gesture_began_watching = 1, // joined a press
    gui_gesture_tracking = 2,
    gui_gesture_began = 3,     // a continuous gesture began: it owns the input
    gui_gesture_changed = 4,
    gui_gesture_recognized = 5, // a one-shot gesture was recognised
    gui_gesture_ended = 6,
    gui_gesture_failed = 7,
};

struct gui_gesture_event {
    enum kind_t { press, drag, release, cancel };
    kind_t kind = press;
    float x = 0, y = 0;
    int button = 0;
    double time = 0;
    int count = 1;
};

// What the owner of a detector decides for it.
class gui_gesture_delegate {
public:
    virtual ~gui_gesture_delegate() = default;
    // The detector may take part in this press at all.
    virtual bool lets_receive(gui_gesture_detector& detector, const gui_gesture_event& event) { return true; }
    virtual bool should_begin(gui_gesture_detector& detector) { return true; }
    // The detector may run while the other one also runs.
    virtual bool may_run_beside(gui_gesture_detector& detector, gui_gesture_detector& other) { return false; }
};

class gui_gesture_detector {
public:
    // Joins the widget's detectors; the delegate (not owned) may be null.
    gui_gesture_detector(gui_widget* widget, gui_gesture_delegate* delegate);
    // Leaves the widget and every press it takes part in.
    virtual ~gui_gesture_detector();
    gui_gesture_detector(const gui_gesture_detector&) = delete;
    gui_gesture_detector& operator=(const gui_gesture_detector&) = delete;

    // Whether the detector wants this event of a press it takes part in.
    virtual bool wants(const gui_gesture_event& event, bool press) { return true; }
    // The recogniser: looks at the event and moves the state.
    virtual void receive(const gui_gesture_event& event) = 0;

    // Moves along the allowed steps; a refused step changes nothing. A step
    // that would begin (or recognise) fails instead while a detector it waits
    // for is still running, its delegate objects, or another running
    // detector on the same buttons may not run beside it. Answers whether
    // the step is one that takes the input.
    bool request_state(int to);
    // This detector cannot begin before the other one has failed (or not started).
    void wait_for(gui_gesture_detector* other) { m_waits_for.push_back(other); }
    // Back to possible; held events are dropped.
    void reset();

    bool delegate_lets_receive(const gui_gesture_event& event);
    int state() const { return m_state; }
    gui_widget* widget() const { return m_widget; }
    bool in_progress() const { return m_state >= gui_gesture_began_watching && m_state <= gui_gesture_changed; }
    bool finished() const { return m_state >= gui_gesture_recognized; }

protected:
    // Keeps an event for the widget, in case this detector fails.
    void hold_back(const gui_gesture_event& event) { m_held.push_back(event); }

private:
    friend class gui_widget; // a widget going away leaves its detectors without one
    bool may_begin();
    void fail();

    gui_widget* m_widget;
    gui_gesture_delegate* m_delegate;
    int m_state = gui_gesture_possible;
    std::vector<gui_gesture_detector*> m_waits_for;
    std::vector<gui_gesture_event> m_held;
};

// The mouse state's side (gui_mouse.cpp): the other detectors taking part in
// the presses that this one takes part in, and forgetting a detector.
std::vector<gui_gesture_detector*> gui_mouse_gestures_beside(const gui_gesture_detector* detector);
void gui_mouse_forget_gesture(const gui_gesture_detector* detector);
