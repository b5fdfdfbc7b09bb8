#pragma once
// Counting semaphore that stays out of the kernel while nobody must sleep,
// and the spin lock for very short sections (from the platform layer). Any
// thread.
#include "core/platform/UTL_spin_lock.h"

#include <atomic>
#include <cstdint>

// A positive count is the number of units that can be taken without waiting;
// a negative count is minus the number of takers that committed to sleep in
// the kernel. The kernel object (a futex word counting released units) is
// touched only when the count goes below zero.
class UTL_semaphore {
public:
    // The debug name is the one the maker gives it (the member it lives in);
    // like the system semaphore it stands for, it is not kept.
    explicit UTL_semaphore(int initial_count = 0, const char* debug_name = nullptr);
    UTL_semaphore(const UTL_semaphore&) = delete;
    UTL_semaphore& operator=(const UTL_semaphore&) = delete;

    // Timeout 0 only tries, -1 waits without limit, n > 0 waits up to n ms.
    // Returns true when a unit was taken.
    bool wait(int timeout_ms);
    void signal();

    // The blocking step: takes one released unit of the kernel object,
    // sleeping up to timeout_ms (-1: without limit). True when taken. A wait
    // that the kernel refuses prints "WaitForSingleObject: <errno>" on
    // standard output and counts as taken.
    bool os_wait(int timeout_ms);

    int count() const { return m_count.load(std::memory_order_relaxed); }

    // Test seam: how often this semaphore went to the kernel to sleep, and
    // how often a signal had to release a sleeper.
    std::uint32_t os_wait_count() const { return m_os_waits.load(std::memory_order_relaxed); }
    std::uint32_t os_release_count() const { return m_os_releases.load(std::memory_order_relaxed); }

    // Test seam: called on the waiting thread when a timed wait has run out,
    // just before it gives its unit back (null: nothing), so that a test can
    // land a signal in that window.
    using timeout_hook = void (*)(UTL_semaphore& semaphore);
    static void set_timeout_hook(timeout_hook hook);

private:
    void os_release();

    std::atomic<std::int32_t> m_count;
    std::atomic<std::uint32_t> m_released{0}; // the kernel object's units
    std::atomic<std::uint32_t> m_os_waits{0};
    std::atomic<std::uint32_t> m_os_releases{0};
};

// Thin functional forms used across the program.
UTL_semaphore* UTL_semaphore_create(int initial_count, const char* debug_name);
int UTL_semaphore_wait(UTL_semaphore* semaphore, int timeout_ms);
void UTL_semaphore_signal(UTL_semaphore* semaphore);
void UTL_semaphore_destroy(UTL_semaphore* semaphore);
