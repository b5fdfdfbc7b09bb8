/*
 * Hands out generations, keeps command buffers alive while registered and retires them in order.
 * Registering takes the buffer lock, bumps the submission counter and retains the buffer. Retiring
 * pops completed buffers from the front, advances the committed generation, drops their references
 * outside the lock and then runs the continuation points up to that generation. when_work_retired
 * attaches work to the current submission counter.
 */
#include "core/gfx/gfx_queue.h"

#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_fatal.h"

#include <algorithm>

namespace {

const char* const source_name = "core/gfx/gfx_queue";

// Generic gives 2 | 4 | 8 = 14. A value outside the three kinds, such as one cast from an integer,
// aborts.
std::uint32_t capabilities_of(gfx_queue_kind kind)
{
    switch (kind) {
    case gfx_queue_generic:
        return gfx_queue_capability::transfer | gfx_queue_capability::graphics | gfx_queue_capability::compute;
    case gfx_queue_compute: return gfx_queue_capability::compute;
    case gfx_queue_transfer: return gfx_queue_capability::transfer;
    }
    gfx_abort(source_name, __LINE__, "Unknown queue kind %d", static_cast<int>(kind));
}

} // namespace

gfx_queue::gfx_queue(gfx_queue_kind kind) : m_kind(kind), m_capabilities(capabilities_of(kind)) {}

gfx_queue::~gfx_queue() = default;

std::uint64_t gfx_queue::register_command_buffer(gfx_command_buffer* command_buffer)
{
    UTL_spin_lock_guard guard(&m_buffer_lock);
    // fetch_add returns the old value, so the first generation is 1, one past the starting
    // committed value of 0.
    std::uint64_t generation = m_submission_counter.fetch_add(1, std::memory_order_acq_rel) + 1;
    gfx_object::retain(command_buffer);
    m_registered.emplace_back(command_buffer);
    // The size is checked under the lock, but the wait happens after it is left, so other threads
    // can still register and retire meanwhile. The 60th registered buffer is the first to wait.
    bool throttle = m_registered.size() >= gfx_queue_throttle;
    guard.release();
    if (throttle)
        wait_idle();
    return generation;
}

void gfx_queue::retire_completed()
{
    // Retired buffers are released after the lock was left: a buffer's
    // destruction releases what it kept alive, which may reach this queue.
    std::vector<gfx_object_handle<gfx_command_buffer>> retired;
    UTL_spin_lock_guard guard(&m_buffer_lock);
    std::uint64_t committed_before = m_committed.load(std::memory_order_acquire);
    std::uint64_t committed = committed_before;
    // Stops at the first buffer not yet completed, so a completed buffer behind it stays until
    // every older one has completed.
    while (!m_registered.empty() &&
           m_registered.front()->get_recording_state() == gfx_recording_state::completed) {
        std::uint64_t next = m_registered.front()->get_generation();
        // Generations must retire consecutively: committed 5 accepts only 6 next.
        if (next != committed + 1)
            gfx_assert("next == committed + 1", source_name, __LINE__);
        committed = next;
        retired.push_back(std::move(m_registered.front()));
        m_registered.pop_front();
    }
    // Checks that nothing changed the committed value while the buffers were popped.
    if (!m_committed.compare_exchange_strong(committed_before, committed, std::memory_order_acq_rel))
        gfx_abort(source_name, __LINE__, "Queue generation changed under us, what happened?");
    guard.release();
    // The references are dropped here, after the lock was left.
    retired.clear();

    // Runs after both locks were left, for every point whose generation is at or below the
    // committed one.
    m_continuation_points.run_up_to(committed);
}

void gfx_queue::when_work_retired(UTL_continuation&& continuation)
{
    // When every buffer so far has retired, the committed value equals this counter, so the check
    // passes at once.
    std::uint64_t generation = get_submission_counter();
    // Retirement commits before it runs the points, so asking again under the
    // points' lock never keeps a continuation after its generation was run.
    m_continuation_points.add(generation, std::move(continuation),
                              [this, generation] { return get_committed_generation() >= generation; });
}

bool gfx_queue::has_submitted_command_buffer()
{
    UTL_spin_lock_guard guard(&m_buffer_lock);
    // A buffer that is completed but not yet retired does not count.
    return std::any_of(m_registered.begin(), m_registered.end(), [](const auto& buffer) {
        return buffer->get_recording_state() == gfx_recording_state::submitted;
    });
}

std::size_t gfx_queue::registered_count()
{
    UTL_spin_lock_guard guard(&m_buffer_lock);
    return m_registered.size();
}

std::size_t gfx_queue::continuation_point_count() { return m_continuation_points.size(); }
