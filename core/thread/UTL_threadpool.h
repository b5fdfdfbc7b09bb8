#pragma once
// The worker pool and job dispatch. dispatch(), post() and post_task() may be
// called from any thread; start, help and shut-down run on the main thread.
#include "core/thread/UTL_task_queue.h"
#include "core/thread/UTL_thread.h"
#include "core/utils/UTL_cmdline.h"

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

struct UTL_profiler_zone;

namespace job_system {

// Where a dispatched item runs; the value rides in the low 3 bits of a
// continuation. Values 6 and 7 are not used: dispatching with them does nothing.
enum execution_context : std::uint8_t {
    ctx_immediate = 0,        // at once, inside dispatch, on the calling thread
    ctx_background_back = 1,  // background queue, at the back
    ctx_background_front = 2, // background queue, at the front
    ctx_realtime_back = 3,    // realtime queue, at the back
    ctx_realtime_front = 4,   // realtime queue, at the front
    ctx_main_thread = 5,      // main-thread run loop, at the back
};

// Runs or queues one item. Items for the pool or the run loop that arrive
// while that queue does not exist (before start-up or after shut-down) are
// dropped without running.
void dispatch(resume_base* item, int context);

// A work item that runs `work` once and then frees itself, for dispatch or a
// continuation. An item dispatched to a queue that does not exist is dropped
// and never freed: post only where the queue exists.
resume_base* make_function_item(std::function<void()> work);

// Work item that resumes a suspended coroutine, then frees itself.
struct frame_item : resume_base {
    explicit frame_item(std::coroutine_handle<> suspended) : frame(suspended)
    {
        run = [](resume_base* self) {
            auto* item = static_cast<frame_item*>(self);
            std::coroutine_handle<> resumed = item->frame;
            delete item;
            resumed.resume();
        };
    }
    std::coroutine_handle<> frame;
};

// Awaitable that moves a coroutine to another context: co_await switch_to{ctx}.
struct switch_to {
    execution_context context;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> frame) const;
    void await_resume() const noexcept {}
};

// Return type of a coroutine that nobody awaits: it starts at once, runs
// until its first suspension inside the call and frees its frame when it ends.
struct detached_coroutine {
    struct promise_type {
        detached_coroutine get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
};

// The suspend step of switch_to: context 5 appends the frame to the run
// loop, 2 inserts it at the front of the background queue, any other value
// appends it to the background queue. Always true.
bool post(const switch_to& awaiter, std::coroutine_handle<> frame);

} // namespace job_system

// Objects a worker runs. The item queued for a task is its item(), never the
// object itself. run() returning non-zero deletes the task after the run.
class UTL_pool_task {
public:
    UTL_pool_task();
    virtual ~UTL_pool_task() = default;
    UTL_pool_task(const UTL_pool_task&) = delete;
    UTL_pool_task& operator=(const UTL_pool_task&) = delete;

    virtual int run() = 0;
    virtual const char* name() const = 0;
    // Selects the profiler category of the task's events (6 when true, 2 when false).
    virtual bool profiler_flag() const { return false; }

    resume_base* item() { return &m_item; }
    // Run function of the item: profiler zone and events around run().
    static void resume(resume_base* item);
    // Registers the task's zone in the category "pool" on first use.
    UTL_profiler_zone* profiler_zone();

private:
    struct task_item : resume_base {
        UTL_pool_task* task;
    };
    task_item m_item;
    UTL_profiler_zone* m_zone = nullptr;
};

struct UTL_pool_size {
    int background;
    int realtime;
};

// Worker counts for `cpu` processors and the "--num_workers" value (null when
// the option is absent): T = n - 1 in [2, 32], R = cpu / 5 in [2, 6], and the
// budget T - R shared out between background and realtime workers.
UTL_pool_size UTL_threadpool_sizing(int cpu, const char* num_workers);

class UTL_threadpool {
public:
    // Starts background workers numbered first.., then realtime workers, one
    // at a time, each announced (graphics state set up) before the next.
    UTL_threadpool(int background_count, int realtime_count, int first_worker_number);
    // Frees the queues; only after park_all_workers.
    ~UTL_threadpool();
    UTL_threadpool(const UTL_threadpool&) = delete;
    UTL_threadpool& operator=(const UTL_threadpool&) = delete;

    // Priority 0 background back, 1 background front, 2 realtime back,
    // 3 realtime front, other values realtime back. A null task queues a null
    // item. Dropped when `pool` is not the process's pool (e.g. after shut-down).
    static void post_task(UTL_threadpool* pool, UTL_pool_task* task, int priority);

    // Sets the help flag (realtime workers then also take background items)
    // and wakes every realtime worker; returns the previous flag.
    static int begin_help(UTL_threadpool* pool);
    static void end_help(UTL_threadpool* pool);
    // Runs one item of the realtime, else the background queue; 1 when one ran.
    static int run_one_task(UTL_threadpool* pool);

    // Parks the calling thread for good. A worker of `pool` first acknowledges
    // (it will run nothing more); any other thread, such as one parked by an
    // alert, is not counted, so shut-down never mistakes it for a worker.
    static void park_worker(UTL_threadpool* pool);
    // Queues one park item per worker at the front of both queues and waits
    // until every worker has parked or ended.
    static void park_all_workers(UTL_threadpool* pool);

    UTL_task_queue& background_queue() { return m_background; }
    UTL_task_queue& realtime_queue() { return m_realtime; }
    int background_count() const { return m_background_count; }
    int realtime_count() const { return m_realtime_count; }
    int live_workers() const { return m_live_workers.load(std::memory_order_acquire); }
    const std::vector<std::uint32_t>& thread_ids() const { return m_thread_ids; }
    bool helping() const { return m_help.load(std::memory_order_relaxed) != 0; }

private:
    struct park_item : resume_base {
        UTL_threadpool* pool;
    };
    struct worker_start {
        UTL_threadpool* pool;
        int number;
        bool realtime;
    };
    static std::uint64_t worker_main(void* start);
    static void run_park_item(resume_base* item);
    static void acknowledge(UTL_threadpool* pool);

    park_item m_park;
    std::vector<UTL_thread_handle> m_threads;
    std::vector<std::uint32_t> m_thread_ids;
    int m_background_count;
    int m_realtime_count;
    UTL_task_queue m_background;
    UTL_task_queue m_realtime;
    std::atomic<std::int32_t> m_help{0};
    UTL_semaphore m_park_acknowledge{0};
    std::atomic<int> m_live_workers{0};
};

// The pool of the process, or null before start-up and after shut-down.
UTL_threadpool* UTL_threadpool_instance();

// Start-up: logs the processor count, sizes the pool from it and the option
// "--num_workers" of the process's option map, creates the pool, then the run loop.
void start_worker_pool();
// The same with a given option map.
void start_worker_pool(const UTL_cmdline_options& options);
// Creates and publishes a pool of the given size, then the run loop.
void UTL_threadpool_start(int background_count, int realtime_count);

// Shut-down: parks every worker, frees the pool, the run loop and the
// error-record queues, clears the main-thread record and writes "Clean exit
// from threads." to the log. Steps whose object does not exist are skipped.
void UTL_threadpool_shutdown();

// Main thread only: runs queued work (error records, one run-loop item or one
// pool item per pass) until the predicate is true.
void UTL_help_until(const std::function<bool()>& predicate);
