#include "core/thread/UTL_semaphore.h"

#include "core/platform/platform_clock.h"
#include "core/platform/platform_thread.h"

#include <cerrno>
#include <cstdio>

namespace {
std::atomic<UTL_semaphore::timeout_hook> timed_out_hook{nullptr};
} // namespace

UTL_semaphore::UTL_semaphore(int initial_count, const char*) : m_count(initial_count) {}

void UTL_semaphore::set_timeout_hook(timeout_hook hook) { timed_out_hook.store(hook, std::memory_order_release); }

bool UTL_semaphore::wait(int timeout_ms)
{
    if (timeout_ms == 0) {
        std::int32_t current = m_count.load(std::memory_order_relaxed);
        while (current > 0) {
            if (m_count.compare_exchange_weak(current, current - 1, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    if (m_count.fetch_sub(1, std::memory_order_acquire) > 0)
        return true;

    if (timeout_ms < 0) {
        os_wait(-1);
        return true;
    }
    if (os_wait(timeout_ms))
        return true;
    if (timeout_hook hook = timed_out_hook.load(std::memory_order_acquire))
        hook(*this);

    // Timed out: give the unit back, unless a signaller has already counted
    // this waiter and is about to release the kernel object for it.
    std::int32_t current = m_count.load(std::memory_order_relaxed);
    while (current < 0) {
        if (m_count.compare_exchange_weak(current, current + 1, std::memory_order_relaxed))
            return false;
    }
    os_wait(-1);
    return true;
}

void UTL_semaphore::signal()
{
    if (m_count.fetch_add(1, std::memory_order_release) < 0)
        os_release();
}

bool UTL_semaphore::os_wait(int timeout_ms)
{
    m_os_waits.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t deadline =
        timeout_ms < 0 ? 0 : platform::monotonic_usec() + static_cast<std::uint64_t>(timeout_ms) * 1000u;
    for (;;) {
        std::uint32_t units = m_released.load(std::memory_order_acquire);
        while (units > 0) {
            if (m_released.compare_exchange_weak(units, units - 1, std::memory_order_acquire,
                                                 std::memory_order_acquire))
                return true;
        }
        int sleep_ms = -1;
        if (timeout_ms >= 0) {
            std::uint64_t now = platform::monotonic_usec();
            if (now >= deadline)
                return false;
            sleep_ms = static_cast<int>((deadline - now + 999) / 1000);
        }
        const int result = platform::futex_wait(&m_released, 0, sleep_ms);
        if (result != 0 && result != ETIMEDOUT && result != EINTR) {
            // A wait the kernel refuses would refuse again: it is reported
            // and counted as taken, so that the waiter does not spin on it.
            std::printf("WaitForSingleObject: %d\n", result);
            return true;
        }
    }
}

void UTL_semaphore::os_release()
{
    // After the unit is published a woken waiter may free the semaphore; the
    // wake below passes the word's address to the kernel only.
    m_os_releases.fetch_add(1, std::memory_order_relaxed);
    m_released.fetch_add(1, std::memory_order_release);
    platform::futex_wake(&m_released, 1);
}

UTL_semaphore* UTL_semaphore_create(int initial_count, const char* debug_name)
{
    return new UTL_semaphore(initial_count, debug_name);
}

int UTL_semaphore_wait(UTL_semaphore* semaphore, int timeout_ms) { return semaphore->wait(timeout_ms) ? 1 : 0; }

void UTL_semaphore_signal(UTL_semaphore* semaphore) { semaphore->signal(); }

void UTL_semaphore_destroy(UTL_semaphore* semaphore) { delete semaphore; }
