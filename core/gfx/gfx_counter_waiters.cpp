/*
 * Tracks continuations waiting for a counter number. add, in the header, files a continuation
 * under the lock through waitable_for. run_up_to moves every entry at or below the reached number
 * out under the lock, then marks them done after the lock is released, lowest number first.
 */
#include "core/gfx/gfx_counter_waiters.h"

#include <algorithm>
#include <iterator>

UTL_continuable& gfx_counter_waiters::waitable_for(std::uint64_t number)
{
    for (waiting& entry : m_waiting) {
        if (entry.number == number)
            return *entry.done;
    }
    m_waiting.push_back({number, std::make_unique<UTL_continuable>()});
    return *m_waiting.back().done;
}

void gfx_counter_waiters::run_up_to(std::uint64_t number)
{
    std::vector<waiting> reached;
    {
        UTL_spin_lock_guard guard(&m_lock);
        // stable_partition keeps the numbers still ahead at the front in their order; waiting [7,
        // 3, 5] with 5 reached keeps [7] and moves out [3, 5].
        auto first_reached = std::stable_partition(m_waiting.begin(), m_waiting.end(),
                                                   [number](const waiting& entry) { return entry.number > number; });
        std::move(first_reached, m_waiting.end(), std::back_inserter(reached));
        m_waiting.erase(first_reached, m_waiting.end());
    }
    // Lower numbers first, as they would have been reached one by one.
    std::stable_sort(reached.begin(), reached.end(),
                     [](const waiting& a, const waiting& b) { return a.number < b.number; });
    for (waiting& entry : reached)
        entry.done->mark_done();
}

std::size_t gfx_counter_waiters::size()
{
    UTL_spin_lock_guard guard(&m_lock);
    return m_waiting.size();
}
