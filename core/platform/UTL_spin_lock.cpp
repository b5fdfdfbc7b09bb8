/*
 * Takes the one-word lock by compare-exchanging 0 to 1, in rounds of attempts with a CPU pause
 * after each failure and a thread yield between rounds; try_lock makes one attempt.
 */
#include "core/platform/UTL_spin_lock.h"

#include "core/platform/platform_thread.h"

void UTL_spin_lock::lock()
{
    for (;;) {
        for (int attempt = 0; attempt < 101; ++attempt) {
            std::int32_t expected = 0;
            // Acquire on success pairs with the release store in unlock.
            if (word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            platform::cpu_pause();
        }
        platform::yield_thread();
    }
}

bool UTL_spin_lock::try_lock()
{
    std::int32_t expected = 0;
    return word.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}
