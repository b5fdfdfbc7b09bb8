/*
 * Carries out a sync point's semaphore wait and signal on a command buffer, and waits for a GPU
 * event by yielding and polling until it is set or a timeout expires.
 */
#include "core/gfx/gfx_sync.h"

#include "core/gfx/gfx_command_buffer.h"
#include "core/types/UTL_time.h"

#include <thread>

void gfx_sync_point::wait_on(gfx_command_buffer* command_buffer)
{
    // The sentinel `nothing_to_wait_for` lets an enabled point skip the wait until a real value
    // has been set.
    if (enabled && wait_value != nothing_to_wait_for)
        command_buffer->wait_timeline_semaphore(wait_semaphore.get(), wait_value);
}

void gfx_sync_point::signal_on(gfx_command_buffer* command_buffer)
{
    if (!enabled)
        return;
    // The value that the buffer's signal will reach is kept in `last_signalled`, so a later
    // submission can wait for that value.
    last_signalled = command_buffer->signal_timeline_semaphore(signal_semaphore.get());
    signalled = true;
}

bool gfx_event::wait(std::uint32_t milliseconds)
{
    if (is_set())
        return true;
    std::uint64_t start = time_now_usec();
    // Milliseconds are turned into microseconds to match `time_now_usec`; for example, 5 ms gives
    // a limit of 5000.
    std::uint64_t limit = std::uint64_t{milliseconds} * 1000;
    for (;;) {
        std::this_thread::yield();
        // A timeout of 0 gives up after one yield and reports the event's state at that moment.
        if (time_now_usec() - start >= limit)
            return is_set();
        if (is_set())
            return true;
    }
}
