#pragma once
// Continuations, objects that can be waited on, and continuation groups.
// Any thread may add continuations, mark done, resume and release; only the
// main thread drains a group (UTL_drain_until_group_done_and_release).
#include "core/thread/UTL_task_queue.h"
#include "core/thread/UTL_threadpool.h"

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <utility>
#include <vector>

// One word: a work item's address with its execution context in the low 3
// bits; 0 is empty. Move-only: the source keeps only its context bits.
// Resuming clears it and dispatches the item once.
class UTL_continuation {
public:
    UTL_continuation() = default;
    UTL_continuation(resume_base* item, int context)
        : m_word(reinterpret_cast<std::uintptr_t>(item) | (static_cast<std::uintptr_t>(context) & 7u))
    {
    }
    UTL_continuation(UTL_continuation&& other) noexcept : m_word(other.m_word) { other.m_word &= 7u; }
    UTL_continuation& operator=(UTL_continuation&& other) noexcept
    {
        m_word = other.m_word;
        other.m_word &= 7u;
        return *this;
    }
    UTL_continuation(const UTL_continuation&) = delete;
    UTL_continuation& operator=(const UTL_continuation&) = delete;

    void resume()
    {
        std::uintptr_t word = take();
        if (auto* item = reinterpret_cast<resume_base*>(word & ~std::uintptr_t{7}))
            job_system::dispatch(item, static_cast<int>(word & 7u));
    }

    // Hands out the word and leaves the continuation empty.
    std::uintptr_t take() { return std::exchange(m_word, 0); }

    std::uintptr_t word() const { return m_word; }
    resume_base* item() const { return reinterpret_cast<resume_base*>(m_word & ~std::uintptr_t{7}); }
    int context() const { return static_cast<int>(m_word & 7u); }

private:
    std::uintptr_t m_word = 0;
};

// Base of everything that can be waited on: continuations added before it is
// done wait in order; mark_done dispatches them (after the lock was left, so
// they may add more); continuations added later are dispatched at once.
class UTL_continuable {
public:
    UTL_continuable() = default;
    // Continuations still waiting are dropped without running.
    virtual ~UTL_continuable() = default;
    UTL_continuable(const UTL_continuable&) = delete;
    UTL_continuable& operator=(const UTL_continuable&) = delete;

    void add_continuation(UTL_continuation&& continuation);
    // Marking an object that is already done is a fatal assertion.
    void mark_done();
    // Continuations added after a reset wait for the next mark_done.
    void reset();
    bool is_done() const;

    // co_await UTL_continuable::awaiter{context, &object}: resumes the
    // coroutine in `context` once the object is done.
    struct awaiter {
        std::uint8_t context;
        UTL_continuable* object;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> frame) const { add_object_callback(*this, frame); }
        void await_resume() const noexcept {}
    };
    static bool add_object_callback(const awaiter& awaiter, std::coroutine_handle<> frame);

private:
    void lock() const
    {
        while (m_lock.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void unlock() const { m_lock.store(0, std::memory_order_release); }

    std::vector<UTL_continuation> m_continuations;
    mutable std::atomic<std::int32_t> m_lock{0};
    bool m_done_flag = false;
};

// Holds one reference of a counted object (T::retain / T::release). Copying
// takes another reference (T::retain); moving hands the reference over.
template <class T>
class UTL_counted_handle {
public:
    UTL_counted_handle() = default;
    // Takes over a reference the caller already holds.
    explicit UTL_counted_handle(T* adopted) : m_object(adopted) {}
    UTL_counted_handle(const UTL_counted_handle& other) : m_object(other.m_object)
    {
        if (m_object)
            T::retain(m_object);
    }
    UTL_counted_handle& operator=(const UTL_counted_handle& other)
    {
        T* object = other.m_object; // read first: `other` may be this handle
        if (object)
            T::retain(object);
        reset();
        m_object = object;
        return *this;
    }
    UTL_counted_handle(UTL_counted_handle&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    UTL_counted_handle& operator=(UTL_counted_handle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ~UTL_counted_handle() { reset(); }

    void reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            T::release(object);
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// A counted join: every operation the group waits for holds a reference
// (as_continuation); when the last one goes, the group's continuations are
// dispatched in the order they were added, on that thread, and it is freed.
class UTL_continuation_group : public UTL_continuable {
public:
    static UTL_counted_handle<UTL_continuation_group> create();

    // A continuation (context 0) that drops one reference when resumed.
    UTL_continuation as_continuation();

    static void retain(UTL_continuation_group* group);
    static void release(UTL_continuation_group* group);
    // Run function of the group's own item.
    static void release_ref(resume_base* item);

    // Resumes the coroutine in `context` once the group is done, and drops the
    // handle's reference. Await it as a named variable: GCC 12 destroys the
    // members of a temporary awaiter twice, which would drop a second reference.
    struct awaiter {
        std::uint8_t context;
        UTL_counted_handle<UTL_continuation_group> group;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> frame) { add_object_callback_and_release(*this, frame); }
        void await_resume() const noexcept {}
    };
    static bool add_object_callback_and_release(awaiter& awaiter, std::coroutine_handle<> frame);

    int reference_count() const { return m_refs.load(std::memory_order_acquire); }

private:
    UTL_continuation_group();
    ~UTL_continuation_group() override;

    struct group_item : resume_base {
        UTL_continuation_group* group;
    };
    group_item m_item;
    std::atomic<std::int32_t> m_refs{1};
};

void UTL_continuation_group_create(UTL_counted_handle<UTL_continuation_group>* handle);

// Main thread only: releases the handle and helps (UTL_help_until) until the
// group is done. A group whose last reference was the handle completes at once.
void UTL_drain_until_group_done_and_release(UTL_counted_handle<UTL_continuation_group>&& handle);
