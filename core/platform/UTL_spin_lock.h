#pragma once
// The spin lock for very short sections. It sits in the platform layer, below
// everything that takes it: the job system, the profiler hooks and the
// graphics layer. Any thread.
#include <atomic>
#include <cstdint>

// One word, 0 free and 1 held. Taken by compare-exchange: 101 attempts with a
// pause after each failure, then a yield, then again. Released by a store.
struct UTL_spin_lock {
    std::atomic<std::int32_t> word{0};

    void lock();
    bool try_lock();
    void unlock() { word.store(0, std::memory_order_release); }
};

// Holds a spin lock until released or until its scope is left.
class UTL_spin_lock_guard {
public:
    explicit UTL_spin_lock_guard(UTL_spin_lock* lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->lock();
    }
    ~UTL_spin_lock_guard() { release(); }
    UTL_spin_lock_guard(const UTL_spin_lock_guard&) = delete;
    UTL_spin_lock_guard& operator=(const UTL_spin_lock_guard&) = delete;

    void release()
    {
        if (m_lock)
            m_lock->unlock();
        m_lock = nullptr;
    }

private:
    UTL_spin_lock* m_lock;
};
