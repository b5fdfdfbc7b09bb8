#pragma once
// Bounded queue of owned items between pipeline threads. An item belongs to
// whoever holds it: the producer until the queue takes it, the queue until a
// consumer pops it, the consumer after that. Items still queued when the queue
// goes are freed with it, so an item dropped on an abort path cannot leak.
//
// push and pop may be called from any thread at once; construction and
// destruction belong to the owner, when no other thread uses the queue.
#include "core/thread/UTL_semaphore.h"

#include <memory>
#include <mutex>
#include <vector>

template <class Item>
class UTL_fifo {
public:
    // Waits: -1 without limit, 0 not at all, n milliseconds.
    explicit UTL_fifo(int capacity)
        : m_free(capacity > 0 ? capacity : 1), m_fill(0), m_capacity(capacity > 0 ? capacity : 1),
          m_slots(static_cast<std::size_t>(m_capacity))
    {
    }
    UTL_fifo(const UTL_fifo&) = delete;
    UTL_fifo& operator=(const UTL_fifo&) = delete;

    // Takes the item (which becomes null) when a slot comes free within the
    // wait; otherwise returns false and the item stays with the caller. An
    // empty pointer is an item like any other: the stages' stop item.
    bool push(std::unique_ptr<Item>& item, int wait_ms)
    {
        if (!m_free.wait(wait_ms))
            return false;
        {
            std::lock_guard guard(m_lock);
            m_slots[static_cast<std::size_t>(m_write)] = std::move(item);
            m_write = (m_write + 1) % m_capacity;
        }
        m_fill.signal();
        return true;
    }

    // Pushes a stop item.
    bool push_stop(int wait_ms)
    {
        std::unique_ptr<Item> stop;
        return push(stop, wait_ms);
    }

    // False when nothing came within the wait (the item is then left empty);
    // a stop item pops as an empty pointer with true.
    bool pop(std::unique_ptr<Item>& item, int wait_ms)
    {
        item.reset();
        if (!m_fill.wait(wait_ms))
            return false;
        {
            std::lock_guard guard(m_lock);
            item = std::move(m_slots[static_cast<std::size_t>(m_read)]);
            m_read = (m_read + 1) % m_capacity;
        }
        m_free.signal();
        return true;
    }

    int capacity() const { return m_capacity; }

private:
    std::recursive_mutex m_lock; // guards the indexes and the slots
    UTL_semaphore m_free; // free slots
    UTL_semaphore m_fill; // filled slots
    int m_capacity;
    int m_read = 0;
    int m_write = 0;
    std::vector<std::unique_ptr<Item>> m_slots;
};
