/*
 * Implements waiting objects, which keep continuations in a list under a spin lock. mark_done
 * swaps the list out and dispatches it; once done, new continuations are dispatched at once. A
 * group is reference-counted. Each as_continuation hands out the group's embedded item, whose run
 * drops one reference. The last release deletes the group, and its destructor marks it done, so
 * the waiting continuations run on that thread. The drain adds a flag-setting continuation, drops
 * its own reference, and helps until the flag is set.
 */
#include "core/thread/UTL_continuation.h"

#include "core/thread/exce_class.h"

namespace {

// Sets a flag by atomic exchange, then frees itself.
struct set_flag_item : resume_base {
    // The flag is set last, after the item is freed: once it is set, the waiter may return and
    // destroy the flag's storage.
    explicit set_flag_item(std::atomic<std::int32_t>* f) : flag(f)
    {
        run = [](resume_base* self) {
            auto* item = static_cast<set_flag_item*>(self);
            std::atomic<std::int32_t>* flag = item->flag;
            delete item;
            flag->exchange(1, std::memory_order_acq_rel);
        };
    }
    std::atomic<std::int32_t>* flag;
};

} // namespace

void UTL_continuable::add_continuation(UTL_continuation&& continuation)
{
    lock();
    // The continuation is resumed outside the lock. Moving leaves the context bits in the source,
    // and take clears them.
    if (m_done_flag) {
        unlock();
        UTL_continuation now(std::move(continuation));
        continuation.take();
        now.resume();
        return;
    }
    m_continuations.push_back(std::move(continuation));
    unlock();
}

void UTL_continuable::mark_done()
{
    lock();
    // The lock is released before the fatal assertion.
    if (m_done_flag) {
        unlock();
        assert_failed("m_done_flag == false", "core/thread/UTL_continuation", 120);
    }
    // The list is swapped out under the lock and resumed after unlocking, so a resumed
    // continuation may add more; those run at once because the done flag is already set.
    std::vector<UTL_continuation> waiting;
    waiting.swap(m_continuations);
    m_done_flag = true;
    unlock();
    for (UTL_continuation& continuation : waiting)
        continuation.resume();
}

void UTL_continuable::reset()
{
    lock();
    m_done_flag = false;
    unlock();
}

bool UTL_continuable::is_done() const
{
    lock();
    bool done = m_done_flag;
    unlock();
    return done;
}

bool UTL_continuable::add_object_callback(const awaiter& awaiter, std::coroutine_handle<> frame)
{
    // Allocates a frame item for the coroutine; returning true keeps it suspended until the object
    // is done.
    awaiter.object->add_continuation(UTL_continuation(new job_system::frame_item(frame), awaiter.context));
    return true;
}

UTL_continuation_group::UTL_continuation_group()
{
    // The embedded item is reused for every as_continuation, so handing one out allocates nothing.
    m_item.run = &UTL_continuation_group::release_ref;
    m_item.group = this;
}

UTL_continuation_group::~UTL_continuation_group() { mark_done(); }

UTL_counted_handle<UTL_continuation_group> UTL_continuation_group::create()
{
    // The count starts at 1, and the returned handle adopts that reference.
    return UTL_counted_handle<UTL_continuation_group>(new UTL_continuation_group);
}

UTL_continuation UTL_continuation_group::as_continuation()
{
    // Each continuation holds a reference until it is resumed; one never resumed keeps the group
    // alive.
    retain(this);
    return UTL_continuation(&m_item, job_system::ctx_immediate);
}

void UTL_continuation_group::retain(UTL_continuation_group* group)
{
    group->m_refs.fetch_add(1, std::memory_order_relaxed);
}

void UTL_continuation_group::release(UTL_continuation_group* group)
{
    // Only the release that sees the count at 1 deletes the group; acq_rel makes the other
    // holders' writes visible to the destructor.
    if (group->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete group;
}

void UTL_continuation_group::release_ref(resume_base* item) { release(static_cast<group_item*>(item)->group); }

bool UTL_continuation_group::add_object_callback_and_release(awaiter& awaiter, std::coroutine_handle<> frame)
{
    // The continuation is registered before the reference is dropped. If that was the last
    // reference, the coroutine is dispatched from inside reset.
    awaiter.group->add_continuation(UTL_continuation(new job_system::frame_item(frame), awaiter.context));
    awaiter.group.reset();
    return true;
}

void UTL_continuation_group_create(UTL_counted_handle<UTL_continuation_group>* handle)
{
    *handle = UTL_continuation_group::create();
}

void UTL_drain_until_group_done_and_release(UTL_counted_handle<UTL_continuation_group>&& handle)
{
    std::atomic<std::int32_t> flag{0};
    handle->add_continuation(UTL_continuation(new set_flag_item(&flag), job_system::ctx_immediate));
    UTL_counted_handle<UTL_continuation_group> released(std::move(handle));
    // If this was the last reference, the group is destroyed here and the flag is set before the
    // check, so no helping is needed.
    released.reset();
    if (flag.load(std::memory_order_acquire) == 0)
        UTL_help_until([&flag] { return flag.load(std::memory_order_acquire) != 0; });
}
