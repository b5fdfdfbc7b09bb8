/*
 * Holds the main thread's run loop as one heap task queue behind a mutex. Every entry point takes
 * the lock and treats a null queue as absent. The pump takes and runs items one at a time, timing
 * each.
 */
#include "core/thread/UTL_runloop.h"

#include "core/types/UTL_time.h"

#include <mutex>

UTL_named_var UTL_runloop_tasks_per_frame("runloop/tasks_per_frame", 5, 15.0f);
UTL_named_var UTL_runloop_time_per_frame_usec("runloop/time_per_frame_usec", 5, 5000.0f);

namespace {

// The queue pointer is read and swapped under this lock; producers push while
// holding it, so shut-down never frees the queue under a producer.
std::mutex queue_lock;
UTL_task_queue* runloop_queue = nullptr;

// The lock is held across try_take so shutdown cannot delete the queue mid-take, but it is dropped
// before the taken item runs.
bool take_one(resume_base** item)
{
    std::lock_guard guard(queue_lock);
    return runloop_queue && runloop_queue->try_take(item);
}

} // namespace

void UTL_runloop_init()
{
    std::lock_guard guard(queue_lock);
    if (!runloop_queue)
        runloop_queue = new UTL_task_queue;
}

bool UTL_runloop_is_ready()
{
    std::lock_guard guard(queue_lock);
    return runloop_queue != nullptr;
}

void UTL_runloop_shutdown()
{
    UTL_task_queue* queue;
    {
        std::lock_guard guard(queue_lock);
        queue = runloop_queue;
        runloop_queue = nullptr;
    }
    delete queue;
}

void UTL_runloop_post(resume_base* item)
{
    std::lock_guard guard(queue_lock);
    if (runloop_queue)
        runloop_queue->push_back(item);
}

std::size_t UTL_runloop_size()
{
    std::lock_guard guard(queue_lock);
    return runloop_queue ? runloop_queue->size() : 0;
}

bool UTL_runloop_run_one()
{
    resume_base* item = nullptr;
    if (!take_one(&item) || !item)
        return false;
    item->run(item);
    return true;
}

int UTL_runloop_pump(int max_tasks, int budget_usec)
{
    std::uint64_t t0 = time_now_usec();
    if (max_tasks == 0)
        return 0;
    int count = 0;
    std::int64_t total_usec = 0;
    for (;;) {
        resume_base* item = nullptr;
        if (!take_one(&item) || !item)
            return count;
        item->run(item);
        std::uint64_t t1 = time_now_usec();
        // Each interval runs from the previous timestamp. With budget 5000, items taking 3000 then
        // 2500 usec give a total of 5500, so the pump returns 2.
        total_usec += static_cast<std::int64_t>(t1 - t0);
        ++count;
        t0 = t1;
        if (total_usec > budget_usec || count >= max_tasks)
            return count;
    }
}
