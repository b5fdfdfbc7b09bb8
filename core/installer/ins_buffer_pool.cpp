/*
 * Lends the byte buffers of a fixed-size pool and takes them back. `take` sleeps under the mutex
 * until the capacity-keyed free map holds a buffer, picks one, empties it and wraps it with a back
 * pointer to the pool. Releasing or destroying that wrapper calls `give_back`, which files the
 * buffer under its current capacity and wakes sleeping takers only when the free count reaches
 * `m_wake_at`. Moves pass the back pointer on and null the source, so each buffer returns once.
 */
#include "core/installer/ins_buffer_pool.h"

#include <iterator>
#include <utility>

ins_pooled_buffer::ins_pooled_buffer(ins_pooled_buffer&& other) noexcept
    : m_pool(other.m_pool), m_bytes(std::move(other.m_bytes))
{
    // With its pool nulled, the moved-from object's destructor gives nothing back.
    other.m_pool = nullptr;
}

ins_pooled_buffer& ins_pooled_buffer::operator=(ins_pooled_buffer&& other) noexcept
{
    if (this != &other) {
        // Returns the buffer this object already holds before taking the other's.
        release();
        m_pool = other.m_pool;
        m_bytes = std::move(other.m_bytes);
        other.m_pool = nullptr;
    }
    return *this;
}

void ins_pooled_buffer::release()
{
    if (m_pool) {
        ins_buffer_pool* pool = m_pool;
        // Cleared before `give_back`, so a second `release` cannot return the same buffer twice.
        m_pool = nullptr;
        pool->give_back(std::move(m_bytes));
    }
    // Swapping with a fresh buffer frees an unpooled buffer's memory and leaves a moved-from one
    // empty.
    FILE_byte_buffer().swap(m_bytes);
}

// A quarter of the buffers, at least one: 10 buffers wake at 2, 3 buffers (3 / 4 = 0) wake at 1.
ins_buffer_pool::ins_buffer_pool(std::size_t buffers) : m_wake_at(buffers / 4 > 0 ? buffers / 4 : 1)
{
    for (std::size_t i = 0; i < buffers; ++i)
        m_free.emplace(0, FILE_byte_buffer());
}

ins_pooled_buffer ins_buffer_pool::take(std::size_t wanted)
{
    std::unique_lock guard(m_lock);
    // Counted before sleeping, so `give_back` knows someone needs a notify.
    ++m_waiting;
    m_given_back.wait(guard, [this] { return !m_free.empty(); });
    --m_waiting;
    // Smallest capacity ≥ wanted, else the largest. With free capacities {0, 4096, 65536}, wanted
    // 5000 takes 65536, and wanted 100000 also takes 65536 from the end.
    auto chosen = m_free.lower_bound(wanted);
    if (chosen == m_free.end())
        chosen = std::prev(m_free.end());
    FILE_byte_buffer bytes = std::move(chosen->second);
    m_free.erase(chosen);
    guard.unlock();
    // Emptied outside the lock; `clear` keeps the capacity that chose this buffer.
    bytes.clear();
    return ins_pooled_buffer(this, std::move(bytes));
}

void ins_buffer_pool::give_back(FILE_byte_buffer bytes)
{
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        const std::size_t capacity = bytes.capacity();
        m_free.emplace(capacity, std::move(bytes));
        // Fires only when the count hits `m_wake_at` exactly: with 8 buffers (wake at 2), the
        // second buffer back wakes every waiter.
        wake = m_waiting > 0 && m_free.size() == m_wake_at;
    }
    if (wake)
        m_given_back.notify_all();
}

std::size_t ins_buffer_pool::free_count()
{
    std::lock_guard guard(m_lock);
    return m_free.size();
}
