#pragma once
// Timers of the toolkit, fired by gui_layout_frame against the frame timer's
// time (never the wall clock), so that tests drive them frame by frame. A
// running timer fires at most once per frame, when the frame time has
// reached its start time plus its interval, and then moves its start time
// on by one interval: a timer that fell several intervals behind fires once
// per frame until it has caught up. No timer fires while updates are
// suspended or while the shell draws a modal loop's frame.
// Main thread only.
#include <functional>

class gui_timer {
public:
    // A stopped timer; the interval is in seconds.
    explicit gui_timer(float interval) : m_interval(interval) {}
    // Stops the timer.
    virtual ~gui_timer();
    gui_timer(const gui_timer&) = delete;
    gui_timer& operator=(const gui_timer&) = delete;

    virtual void fire() = 0;

    // Starts the timer at the frame timer's time; a running timer is left
    // as it is, its start time included.
    void start();
    void stop();
    bool is_running() const;

    float interval() const { return m_interval; }
    float start_time() const { return m_start_time; }

private:
    friend void gui_run_timers();
    float m_interval;
    float m_start_time = 0.0f;
};

// A function called once after a delay. It deletes itself after it has
// fired (at the end of that timer pass); its maker does not own it. An empty
// function raises std::bad_function_call when it fires.
class gui_scheduled_call final : public gui_timer {
public:
    gui_scheduled_call(std::function<void()> call, float delay) : gui_timer(delay), m_call(std::move(call)) {}
    void fire() override;

private:
    std::function<void()> m_call;
};

// Makes a scheduled call and starts it.
gui_scheduled_call* gui_schedule_call(std::function<void()> call, float delay);

// One timer pass (gui_layout_frame, unless suspended): fires the timers that
// are due, unless the shell is drawing a modal loop's frame, then deletes the
// scheduled calls that have fired.
void gui_run_timers();
