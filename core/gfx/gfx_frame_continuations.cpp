/*
 * Resumes continuations once the frame counter reaches their frame. Waiters share one entry per
 * frame number in a spin-locked list. end_frame pulls out every entry at or below the ended number
 * and completes them after the lock is released.
 */
#include "core/gfx/gfx_frame_continuations.h"

#include <algorithm>

void gfx_frame_continuations::when_frame_reached(std::uint64_t frame, UTL_continuation&& continuation)
{
    if (get_frame_counter() >= frame) {
        continuation.resume();
        return;
    }
    UTL_spin_lock_guard guard(&m_lock);
    auto entry = std::find_if(m_waiting.begin(), m_waiting.end(),
                              [frame](const waiting_frame& waiting) { return waiting.frame == frame; });
    if (entry == m_waiting.end()) {
        m_waiting.push_back({frame, std::make_unique<UTL_continuable>()});
        entry = m_waiting.end() - 1;
    }
    entry->done->add_continuation(std::move(continuation));
}

std::uint64_t gfx_frame_continuations::end_frame()
{
    // fetch_add returns the old value, so with the counter at 5 the frame numbered 5 ends and the
    // counter becomes 6.
    std::uint64_t ended = m_frame_counter.fetch_add(1, std::memory_order_acq_rel);
    std::vector<waiting_frame> reached;
    {
        UTL_spin_lock_guard guard(&m_lock);
        auto first_reached = std::stable_partition(m_waiting.begin(), m_waiting.end(),
                                                   [ended](const waiting_frame& waiting) { return waiting.frame > ended; });
        std::move(first_reached, m_waiting.end(), std::back_inserter(reached));
        m_waiting.erase(first_reached, m_waiting.end());
    }
    for (waiting_frame& waiting : reached)
        waiting.done->mark_done();
    return ended;
}
