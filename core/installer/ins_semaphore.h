#pragma once
// Counting semaphore used by the pipeline queues, stages and the HTTP client.
// Any thread may wait and signal.
#include <chrono>
#include <semaphore>

class ins_semaphore {
public:
    ins_semaphore(int initial_count, const char* debug_name) : m_sem(initial_count) {}
    // -1 waits without limit, 0 only tests, n waits up to n milliseconds; true when a count was taken.
    bool wait(int wait_ms)
    {
        if (wait_ms < 0) {
            m_sem.acquire();
            return true;
        }
        if (wait_ms == 0)
            return m_sem.try_acquire();
        return m_sem.try_acquire_for(std::chrono::milliseconds(wait_ms));
    }
    void signal() { m_sem.release(); }

private:
    std::counting_semaphore<0x7fffffff> m_sem;
};
