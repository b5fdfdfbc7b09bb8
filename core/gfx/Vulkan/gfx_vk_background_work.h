#pragma once
// Counts work handed to background workers that still uses its owner (a
// device, its memory controller), so that the owner's destructor can wait
// for the last of it instead of freeing what a worker is about to touch.
//
// Threads: begin() and end() on any thread; wait_until_none() on the thread
// that destroys the owner, never from the counted work itself; none() on any
// thread.
#include "core/platform/platform_thread.h"

#include <atomic>

class gfx_vk_background_work {
public:
    void begin() { m_running.fetch_add(1, std::memory_order_relaxed); }
    void end() { m_running.fetch_sub(1, std::memory_order_acq_rel); }
    bool none() const { return m_running.load(std::memory_order_acquire) == 0; }
    void wait_until_none() const
    {
        while (!none())
            platform::yield_thread();
    }

private:
    std::atomic<int> m_running{0};
};
