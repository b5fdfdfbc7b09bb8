#pragma once
// Synchronisation around submissions: a sync point (a semaphore the device
// signals on one submission and waits for on a later one) and GPU events.
//
// Threads: a sync point is used by the thread that records the submissions
// it orders; events may be tested and waited for on any thread.
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_timeline_semaphore.h"

#include <cstdint>

class gfx_command_buffer;

struct gfx_sync_point {
    static constexpr std::uint64_t nothing_to_wait_for = ~std::uint64_t{0};

    bool enabled = false;
    gfx_object_handle<gfx_timeline_semaphore> signal_semaphore;
    gfx_object_handle<gfx_timeline_semaphore> wait_semaphore;
    std::uint64_t wait_value = nothing_to_wait_for;
    std::uint64_t last_signalled = 0;
    bool signalled = false;

    // When enabled and there is a value to wait for: the buffer's next
    // submission waits for the wait semaphore to reach it.
    void wait_on(gfx_command_buffer* command_buffer);
    // When enabled: the buffer's next submission signals the signal
    // semaphore; its value is remembered.
    void signal_on(gfx_command_buffer* command_buffer);
};

class gfx_event : public gfx_resource {
public:
    using gfx_resource::gfx_resource;

    // Backend: set and reset from the host, and the event's state.
    virtual void set() = 0;
    virtual void reset() = 0;
    virtual bool is_set() = 0;
    // True at once when set; else yields and tests again until it is set or
    // `milliseconds` have passed, then answers the state at that moment.
    virtual bool wait(std::uint32_t milliseconds);
};
