/*
 * A bounded ring of pointers. m_free counts empty slots (starting at capacity, with a minimum of
 * 1) and m_fill counts filled ones. A push waits on m_free and signals m_fill; a pop does the
 * reverse. The lock guards only the slot and its index.
 */
#include "core/installer/UTL_fifo.h"

UTL_fifo::UTL_fifo(int capacity)
    : m_free(capacity > 0 ? capacity : 1), m_fill(0), m_capacity(capacity > 0 ? capacity : 1),
      m_slots(static_cast<size_t>(m_capacity), nullptr)
{
}

UTL_fifo::~UTL_fifo() = default;

bool UTL_fifo::push(void* item, int wait_ms)
{
    // On a time-out nothing is stored and m_write is unchanged.
    if (!m_free.wait(wait_ms))
        return false;
    {
        std::lock_guard guard(m_lock);
        m_slots[static_cast<size_t>(m_write)] = item;
        m_write = (m_write + 1) % m_capacity;
    }
    m_fill.signal();
    return true;
}

bool UTL_fifo::pop(void** item, int wait_ms)
{
    if (!m_fill.wait(wait_ms))
        return false;
    {
        std::lock_guard guard(m_lock);
        *item = m_slots[static_cast<size_t>(m_read)];
        // The slot is cleared so that a popped pointer no longer lingers in the ring.
        m_slots[static_cast<size_t>(m_read)] = nullptr;
        m_read = (m_read + 1) % m_capacity;
    }
    m_free.signal();
    return true;
}
