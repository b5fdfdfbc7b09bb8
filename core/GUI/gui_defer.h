#pragma once
// Deferred calls: work queued to run after the frame's drawing, when the
// objects it touches are no longer being called. Making a gui_defer queues
// it; the queue runs every queued call once, in order, at the next frame
// update that is not suspended (or when gui_run_deferred_calls is called),
// and deletes each after its run. A call queued while the queue runs runs in
// the same pass.
// Main thread only.
#include <functional>

class gui_defer {
public:
    // Appends the new object to the queue, which owns it from then on.
    gui_defer();
    virtual ~gui_defer() = default;
    gui_defer(const gui_defer&) = delete;
    gui_defer& operator=(const gui_defer&) = delete;

    virtual void run() = 0;

private:
    friend class deferred_queue;
    gui_defer* m_next = nullptr;
};

// A deferred function object; made with new and never deleted by its maker.
// An empty function raises std::bad_function_call when it runs.
class gui_deferred_call final : public gui_defer {
public:
    explicit gui_deferred_call(std::function<void()> call) : m_call(std::move(call)) {}
    void run() override { m_call(); }

private:
    std::function<void()> m_call;
};

// Runs the queue now, whatever the suspension count: each call is taken off
// the queue, run, then deleted (also when it throws).
void gui_run_deferred_calls();
