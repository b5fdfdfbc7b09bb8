#pragma once
// Work items and the locked, waitable FIFO of pointers that every queue of the
// job system is made of. Any thread may push and pop.
#include "core/thread/UTL_semaphore.h"

#include <cstddef>
#include <list>
#include <mutex>

// A runnable work item: its first field is the function that runs it, called
// with the item's own address. Queuing transfers no ownership; each kind of
// item decides in its run function whether it frees itself.
struct alignas(8) resume_base {
    void (*run)(resume_base* self) = nullptr;

    void resume() { run(this); }
};

// Locked list of pointers whose semaphore counts the entries a consumer may
// take. Destroying it never touches the entries still in it. Null is a legal
// entry; to pop() it looks the same as an empty queue.
template <class T>
class UTL_pointer_queue {
public:
    UTL_pointer_queue() = default;
    UTL_pointer_queue(const UTL_pointer_queue&) = delete;
    UTL_pointer_queue& operator=(const UTL_pointer_queue&) = delete;

    // Links the n items, in array order, before the first entry or after the
    // last; the semaphore is signalled after the lock was left, so a woken
    // consumer never blocks on its producer's lock.
    void push(T* const* items, int n, bool at_front)
    {
        {
            std::lock_guard guard(m_lock);
            auto where = at_front ? m_items.begin() : m_items.end();
            m_items.insert(where, items, items + n);
        }
        for (int i = 0; i < n; ++i)
            m_count.signal();
    }

    void push_back(T* item) { push(&item, 1, false); }

    // Waits on the semaphore (0 tries, -1 without limit, n ms); returns the
    // first entry, or null when nothing was taken.
    T* pop(int timeout_ms)
    {
        if (!m_count.wait(timeout_ms))
            return nullptr;
        for (;;) {
            {
                std::lock_guard guard(m_lock);
                if (!m_items.empty()) {
                    T* item = m_items.front();
                    m_items.pop_front();
                    return item;
                }
            }
            if (timeout_ms != -1)
                return nullptr;
            m_count.wait(-1);
        }
    }

    // Takes one unit (waiting as pop() does), then the first entry. False when
    // no unit was taken or the list was empty; `item` may come back null.
    bool take(T** item, int timeout_ms)
    {
        if (!m_count.wait(timeout_ms))
            return false;
        std::lock_guard guard(m_lock);
        if (m_items.empty())
            return false;
        *item = m_items.front();
        m_items.pop_front();
        return true;
    }

    bool try_take(T** item) { return take(item, 0); }

    std::size_t size() const
    {
        std::lock_guard guard(m_lock);
        return m_items.size();
    }

    // Hands every remaining entry to `drop` (used by owners that own them).
    template <class F>
    void drain(F&& drop)
    {
        std::list<T*> items;
        {
            std::lock_guard guard(m_lock);
            items.swap(m_items);
        }
        for (T* item : items)
            drop(item);
    }

    const UTL_semaphore& semaphore() const { return m_count; }

private:
    mutable std::recursive_mutex m_lock;
    UTL_semaphore m_count{0, "&q->count"};
    std::list<T*> m_items;
};

using UTL_task_queue = UTL_pointer_queue<resume_base>;

inline UTL_task_queue* UTL_task_queue_create() { return new UTL_task_queue; }
inline void UTL_task_queue_push(UTL_task_queue* q, resume_base* const* items, int n, bool at_front)
{
    q->push(items, n, at_front);
}
inline void UTL_task_queue_push_back(UTL_task_queue* q, resume_base* item) { q->push_back(item); }
inline resume_base* UTL_task_queue_pop(UTL_task_queue* q, int timeout_ms) { return q->pop(timeout_ms); }
inline void UTL_task_queue_destroy(UTL_task_queue* q) { delete q; }
