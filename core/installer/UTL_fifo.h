#pragma once
// Bounded queue of item pointers between pipeline threads. push and pop may be
// called from any thread at once; construction and destruction belong to the
// owner, when no other thread uses the queue.
#include "core/thread/UTL_semaphore.h"

#include <memory>
#include <mutex>
#include <vector>

class UTL_fifo {
public:
    // Waits: -1 without limit, 0 not at all, n milliseconds.
    explicit UTL_fifo(int capacity);
    ~UTL_fifo();
    UTL_fifo(const UTL_fifo&) = delete;
    UTL_fifo& operator=(const UTL_fifo&) = delete;

    // False when no slot came free within the wait. The queue never frees items.
    bool push(void* item, int wait_ms);
    // False when nothing came within the wait; a pushed null pointer pops as null with true.
    bool pop(void** item, int wait_ms);

    template <class T>
    bool pop_item(T** item, int wait_ms)
    {
        void* raw = nullptr;
        bool taken = pop(&raw, wait_ms);
        *item = static_cast<T*>(raw);
        return taken;
    }

    int capacity() const { return m_capacity; }

private:
    std::recursive_mutex m_lock; // guards the indexes and the slots
    UTL_semaphore m_free; // free slots
    UTL_semaphore m_fill; // filled slots
    int m_capacity;
    int m_read = 0;
    int m_write = 0;
    std::vector<void*> m_slots;
};
