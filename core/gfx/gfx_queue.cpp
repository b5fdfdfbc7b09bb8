#include "core/gfx/gfx_queue.h"

#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_fatal.h"

#include <algorithm>

namespace {

const char* const source_name = "core/gfx/gfx_queue";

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
    std::uint64_t generation = m_submission_counter.fetch_add(1, std::memory_order_acq_rel) + 1;
    gfx_object::retain(command_buffer);
    m_registered.emplace_back(command_buffer);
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
    while (!m_registered.empty() &&
           m_registered.front()->get_recording_state() == gfx_recording_state::completed) {
        std::uint64_t next = m_registered.front()->get_generation();
        if (next != committed + 1)
            gfx_assert("next == committed + 1", source_name, __LINE__);
        committed = next;
        retired.push_back(std::move(m_registered.front()));
        m_registered.pop_front();
    }
    if (!m_committed.compare_exchange_strong(committed_before, committed, std::memory_order_acq_rel))
        gfx_abort(source_name, __LINE__, "Queue generation changed under us, what happened?");
    guard.release();
    retired.clear();

    std::vector<continuation_point> reached;
    {
        UTL_spin_lock_guard continuation_guard(&m_continuation_lock);
        auto first_reached = std::stable_partition(
            m_continuation_points.begin(), m_continuation_points.end(),
            [committed](const continuation_point& point) { return point.generation > committed; });
        std::move(first_reached, m_continuation_points.end(), std::back_inserter(reached));
        m_continuation_points.erase(first_reached, m_continuation_points.end());
    }
    for (continuation_point& point : reached)
        point.done->mark_done();
}

void gfx_queue::when_work_retired(UTL_continuation&& continuation)
{
    std::uint64_t generation = get_submission_counter();
    if (get_committed_generation() >= generation) {
        continuation.resume();
        return;
    }
    UTL_spin_lock_guard guard(&m_continuation_lock);
    // Retirement commits before it takes this lock: a generation committed
    // meanwhile is seen here, so no point is added after its drain.
    if (get_committed_generation() >= generation) {
        guard.release();
        continuation.resume();
        return;
    }
    auto point = std::find_if(m_continuation_points.begin(), m_continuation_points.end(),
                              [generation](const continuation_point& p) { return p.generation == generation; });
    if (point == m_continuation_points.end()) {
        m_continuation_points.push_back({generation, std::make_unique<UTL_continuable>()});
        point = m_continuation_points.end() - 1;
    }
    point->done->add_continuation(std::move(continuation));
}

bool gfx_queue::has_submitted_command_buffer()
{
    UTL_spin_lock_guard guard(&m_buffer_lock);
    return std::any_of(m_registered.begin(), m_registered.end(), [](const auto& buffer) {
        return buffer->get_recording_state() == gfx_recording_state::submitted;
    });
}

std::size_t gfx_queue::registered_count()
{
    UTL_spin_lock_guard guard(&m_buffer_lock);
    return m_registered.size();
}

std::size_t gfx_queue::continuation_point_count()
{
    UTL_spin_lock_guard guard(&m_continuation_lock);
    return m_continuation_points.size();
}
