#pragma once
// Counts work handed to background workers that still uses its owner (a
// device, its memory controller), so that the owner's destructor can wait
// for the last of it instead of freeing what a worker is about to touch.
//
// Threads: begin() and end() on any thread; wait_until_none() on the thread
// that destroys the owner (or settles it, in tests), never from the counted
// work itself; none() on any thread.
#include <atomic>

class gfx_vk_background_work {
public:
    void begin() { m_running.fetch_add(1, std::memory_order_relaxed); }
    void end()
    {
        if (m_running.fetch_sub(1, std::memory_order_acq_rel) == 1)
            m_running.notify_all();
    }
    bool none() const { return m_running.load(std::memory_order_acquire) == 0; }
    // Sleeps until the count is zero; the last end() wakes it.
    void wait_until_none() const
    {
        for (int running = m_running.load(std::memory_order_acquire); running != 0;
             running = m_running.load(std::memory_order_acquire))
            m_running.wait(running, std::memory_order_acquire);
    }

private:
    std::atomic<int> m_running{0};
};
