#include "core/thread/UTL_threadpool.h"

#include "core/debug/UTL_log.h"
#include "core/platform/platform_thread.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_profiler.h"

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Timing settings of the job system, listed with the other named variables;
// nothing in this program reads them.
UTL_named_var wait_workers_setting("time/wait_workers", 5, 0.0f);
UTL_named_var thread_sync_wait_timing("time/thread_sync_wait", 4, 0.0f);

// Producers announce themselves in the slot of the current epoch before they
// read the pool pointer, and leave after queuing. Shut-down clears the
// pointer, moves to the next epoch and waits until the old epoch's slot is
// empty: only producers that may have read the old pointer are waited for,
// while later ones count in the other slot and see null, so a steady stream
// of producers cannot hold shut-down up. A producer whose epoch changed while
// it announced itself announces itself again. Sequentially consistent on purpose.
std::atomic<UTL_threadpool*> pool_instance{nullptr};
std::atomic<unsigned> producer_epoch{0};
std::atomic<int> producers_inside[2];

class producer_guard {
public:
    producer_guard()
    {
        for (;;) {
            const unsigned epoch = producer_epoch.load();
            m_slot = epoch & 1u;
            producers_inside[m_slot].fetch_add(1);
            if (producer_epoch.load() == epoch)
                return;
            producers_inside[m_slot].fetch_sub(1);
        }
    }
    ~producer_guard() { producers_inside[m_slot].fetch_sub(1); }
    producer_guard(const producer_guard&) = delete;
    producer_guard& operator=(const producer_guard&) = delete;

    UTL_threadpool* pool() const { return pool_instance.load(); }

private:
    unsigned m_slot = 0;
};

// After the pointer was cleared: waits for the producers that may still hold it.
void wait_for_producers_of_old_pool()
{
    const unsigned old_slot = producer_epoch.fetch_add(1) & 1u;
    while (producers_inside[old_slot].load() != 0)
        platform::yield_thread();
}

// Wakes realtime workers out of their 1 ms wait.
resume_base noop_item{[](resume_base*) {}};

// Parked threads wait here for good; nothing signals it, and it outlives
// every pool so that a pool can be freed under its parked workers.
UTL_semaphore& park_release()
{
    static UTL_semaphore* release = new UTL_semaphore(0);
    return *release;
}

thread_local UTL_threadpool* worker_pool = nullptr; // the pool whose worker this thread is
thread_local bool worker_acknowledged = false;

void push_to_pool(resume_base* item, bool realtime, bool at_front)
{
    producer_guard guard;
    UTL_threadpool* pool = guard.pool();
    if (!pool)
        return;
    UTL_task_queue& queue = realtime ? pool->realtime_queue() : pool->background_queue();
    queue.push(&item, 1, at_front);
}

} // namespace

namespace job_system {

void dispatch(resume_base* item, int context)
{
    switch (context) {
    case ctx_immediate:
        if (item)
            item->run(item);
        break;
    case ctx_background_back: push_to_pool(item, false, false); break;
    case ctx_background_front: push_to_pool(item, false, true); break;
    case ctx_realtime_back: push_to_pool(item, true, false); break;
    case ctx_realtime_front: push_to_pool(item, true, true); break;
    case ctx_main_thread: UTL_runloop_post(item); break;
    default: break;
    }
}

namespace {

struct function_item : resume_base {
    explicit function_item(std::function<void()> body) : work(std::move(body))
    {
        run = [](resume_base* self) {
            std::unique_ptr<function_item> item(static_cast<function_item*>(self));
            item->work();
        };
    }
    std::function<void()> work;
};

} // namespace

resume_base* make_function_item(std::function<void()> work) { return new function_item(std::move(work)); }

void switch_to::await_suspend(std::coroutine_handle<> frame) const { post(*this, frame); }

bool post(const switch_to& awaiter, std::coroutine_handle<> frame)
{
    resume_base* item = new job_system::frame_item(frame);
    if (awaiter.context == ctx_main_thread)
        UTL_runloop_post(item);
    else
        push_to_pool(item, false, awaiter.context == ctx_background_front);
    return true;
}

} // namespace job_system

UTL_pool_task::UTL_pool_task()
{
    m_item.run = &UTL_pool_task::resume;
    m_item.task = this;
}

UTL_profiler_zone* UTL_pool_task::profiler_zone()
{
    if (!m_zone)
        m_zone = UTL_profiler_zone_id(name(), "pool", 0);
    return m_zone;
}

void UTL_pool_task::resume(resume_base* item)
{
    UTL_pool_task* task = static_cast<task_item*>(item)->task;
    task->profiler_zone();
    const int category = task->profiler_flag() ? 6 : 2;
    UTL_profiler_event* begin = UTL_profiler_record_event(2, category, task->name(), task);
    int remove = task->run();
    if (begin)
        UTL_profiler_record_event(3, category, task->name(), task);
    if (remove)
        delete task;
}

UTL_pool_size UTL_threadpool_sizing(int cpu, const char* num_workers)
{
    // T = n - 1, where n is the processor count or the option's value plus
    // one; taken straight from the value so that a huge one cannot overflow.
    long total = num_workers ? std::atol(num_workers) : static_cast<long>(cpu) - 1;
    total = std::clamp(total, 2L, 32L);
    int wanted_realtime = std::clamp(cpu / 5, 2, 6);
    UTL_pool_size size{1, 1};
    long budget = total - wanted_realtime;
    while (budget > 0) {
        size.background += 1;
        budget -= 1;
        if (budget > 0 && size.realtime < wanted_realtime) {
            size.realtime += 1;
            budget -= 1;
        }
        if (budget > 0) {
            size.background += 1;
            budget -= 1;
        }
    }
    return size;
}

UTL_threadpool::UTL_threadpool(int background_count, int realtime_count, int first_worker_number)
    : m_background_count(background_count), m_realtime_count(realtime_count)
{
    m_park.run = &UTL_threadpool::run_park_item;
    m_park.pool = this;
    const int total = background_count + realtime_count;
    for (int i = 0; i < total; ++i) {
        auto* start = new worker_start{this, first_worker_number + i, i >= background_count};
        UTL_thread_handle handle;
        std::uint32_t id = 0;
        m_live_workers.fetch_add(1, std::memory_order_acq_rel);
        if (!start_thread_wait_started(&UTL_threadpool::worker_main, start, &handle, &id, true)) {
            // Reported by the thread layer; this worker never runs.
            m_live_workers.fetch_sub(1, std::memory_order_acq_rel);
            delete start;
            continue;
        }
        m_threads.push_back(std::move(handle));
        m_thread_ids.push_back(id);
    }
}

UTL_threadpool::~UTL_threadpool() = default;

std::uint64_t UTL_threadpool::worker_main(void* raw)
{
    auto* start = static_cast<worker_start*>(raw);
    UTL_threadpool* pool = start->pool;
    const int number = start->number;
    const bool realtime = start->realtime;
    delete start;

    char name[64];
    std::snprintf(name, sizeof name, "Pool worker (%s - %d)", realtime ? "realtime" : "background", number);
    UTL_thread_set_name(name);
    if (realtime)
        platform::raise_current_thread_priority();
    worker_pool = pool;
    worker_acknowledged = false;

    try {
        for (;;) {
            resume_base* item;
            if (!realtime) {
                item = pool->m_background.pop(-1);
            } else if (pool->m_help.load(std::memory_order_relaxed) == 0) {
                item = pool->m_realtime.pop(1);
            } else {
                item = pool->m_realtime.pop(0);
                if (!item)
                    item = pool->m_background.pop(0);
            }
            if (item)
                item->run(item);
            else
                platform::yield_thread();
        }
    } catch (const exce_class& error) {
        // The task's error goes to the main thread; this worker ends. It is
        // acknowledged only after the record was queued, so that shut-down
        // cannot free the record queues under it.
        error.queue();
        pool->m_live_workers.fetch_sub(1, std::memory_order_acq_rel);
        acknowledge(pool);
        return 0;
    }
}

void UTL_threadpool::acknowledge(UTL_threadpool* pool)
{
    if (!pool || worker_pool != pool || worker_acknowledged)
        return;
    worker_acknowledged = true;
    pool->m_park_acknowledge.signal();
}

void UTL_threadpool::run_park_item(resume_base* item) { park_worker(static_cast<park_item*>(item)->pool); }

void UTL_threadpool::park_worker(UTL_threadpool* pool)
{
    acknowledge(pool);
    for (;;)
        park_release().wait(-1);
}

void UTL_threadpool::post_task(UTL_threadpool* pool, UTL_pool_task* task, int priority)
{
    resume_base* item = task ? task->item() : nullptr;
    // Under the lifetime lock, like dispatch: a task for a pool that is gone
    // (or was never the process's pool) is dropped, never queued into freed memory.
    producer_guard guard;
    if (!pool || pool != guard.pool())
        return;
    switch (priority) {
    case 0: pool->m_background.push(&item, 1, false); break;
    case 1: pool->m_background.push(&item, 1, true); break;
    case 3: pool->m_realtime.push(&item, 1, true); break;
    default: pool->m_realtime.push(&item, 1, false); break;
    }
}

int UTL_threadpool::begin_help(UTL_threadpool* pool)
{
    int previous = pool->m_help.exchange(1);
    for (int i = 0; i < pool->m_realtime_count; ++i) {
        resume_base* item = &noop_item;
        pool->m_realtime.push(&item, 1, true);
    }
    return previous;
}

void UTL_threadpool::end_help(UTL_threadpool* pool) { pool->m_help.exchange(0); }

int UTL_threadpool::run_one_task(UTL_threadpool* pool)
{
    for (UTL_task_queue* queue : {&pool->m_realtime, &pool->m_background}) {
        resume_base* item = nullptr;
        if (queue->try_take(&item) && item) {
            item->run(item);
            return 1;
        }
    }
    return 0;
}

void UTL_threadpool::park_all_workers(UTL_threadpool* pool)
{
    const std::size_t workers = pool->m_threads.size();
    resume_base* park = &pool->m_park;
    for (std::size_t i = 0; i < workers; ++i) {
        pool->m_background.push(&park, 1, true);
        pool->m_realtime.push(&park, 1, true);
    }
    // Every started worker acknowledges exactly once: when it parks, or when
    // it ended because a task threw.
    for (std::size_t i = 0; i < workers; ++i)
        pool->m_park_acknowledge.wait(-1);
}

UTL_threadpool* UTL_threadpool_instance()
{
    return pool_instance.load();
}

void UTL_threadpool_start(int background_count, int realtime_count)
{
    auto* pool = new UTL_threadpool(background_count, realtime_count, 1);
    pool_instance.store(pool);
    UTL_runloop_init();
}

void start_worker_pool(const UTL_cmdline_options& options)
{
    const int cpu = UTL_get_cpu_count();
    UTL_log_write_unprefixed("CPU count        : " + std::to_string(cpu) + "\n");
    const bool has_option = UTL_cmdline_has_option(options, "--num_workers");
    const std::string value = has_option ? UTL_cmdline_get_value(options, "--num_workers") : std::string();
    UTL_pool_size size = UTL_threadpool_sizing(cpu, has_option ? value.c_str() : nullptr);
    UTL_threadpool_start(size.background, size.realtime);
}

void start_worker_pool() { start_worker_pool(UTL_cmdline); }

void UTL_threadpool_shutdown()
{
    UTL_threadpool* pool = UTL_threadpool_instance();
    // Without a pool (a fatal alert before start-up made one) the pool steps
    // are skipped; the rest still runs in order.
    if (pool)
        UTL_threadpool::park_all_workers(pool);
    pool_instance.store(nullptr);
    wait_for_producers_of_old_pool();
    delete pool;
    UTL_runloop_shutdown();
    exce_queues_close();
    UTL_unregister_main_thread();
    UTL_log_write_unprefixed("Clean exit from threads.\n");
}

void UTL_help_until(const std::function<bool()>& predicate)
{
    if (predicate())
        return;
    UTL_threadpool* pool = UTL_threadpool_instance();
    if (pool)
        UTL_threadpool::begin_help(pool);
    for (;;) {
        if (predicate()) {
            if (pool)
                UTL_threadpool::end_help(pool);
            return;
        }
        UTL_thread_poll_graphics();
        exce_drain_queued(1);
        bool ran;
        if (UTL_runloop_size() != 0)
            ran = UTL_runloop_run_one();
        else
            ran = pool && UTL_threadpool::run_one_task(pool);
        if (!ran)
            platform::yield_thread();
    }
}
