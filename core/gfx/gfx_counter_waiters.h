#pragma once
// Continuations waiting for a counter (a frame number, a queue generation) to
// reach a number: one waitable per number, in the order the numbers were
// first asked for. Any thread adds; the thread that advances the counter
// runs the ones reached. Continuations run after the lock was left.
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_semaphore.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class gfx_counter_waiters {
public:
    // Resumes the continuation at once when `reached()` is true, else keeps it
    // with the others waiting for `number`. `reached` is asked again under the
    // lock, so a continuation is never kept after run_up_to passed its number.
    template <class Reached>
    void add(std::uint64_t number, UTL_continuation&& continuation, Reached reached)
    {
        if (!reached()) {
            UTL_spin_lock_guard guard(&m_lock);
            if (!reached()) {
                waitable_for(number).add_continuation(std::move(continuation));
                return;
            }
        }
        continuation.resume();
    }

    // Runs every continuation waiting for a number up to `number`, lower
    // numbers first, each number's in the order added.
    // The counter must already have been advanced.
    void run_up_to(std::uint64_t number);

    // Numbers that continuations wait for.
    std::size_t size();

private:
    struct waiting {
        std::uint64_t number;
        std::unique_ptr<UTL_continuable> done;
    };

    UTL_continuable& waitable_for(std::uint64_t number); // under m_lock

    UTL_spin_lock m_lock;
    std::vector<waiting> m_waiting; // guarded by m_lock
};
