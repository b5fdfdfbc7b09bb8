/*
 * Tests the worker pool and the job system built on it: how the pool size follows the processor
 * count and the worker option, how starting and shutting down name the workers and write the log,
 * where each dispatch, post and switch context puts an item and in which order, and how helping
 * from the main thread drains the run loop before the pool and lets realtime workers take
 * background work. Most tests open a job_test::session with a background and a realtime worker
 * count. With both at zero no thread takes anything, so queued items stay where they were put
 * until the test runs them itself with run_one_task, try_take or the run loop.
 */
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_profiler.h"
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using job_test::function_item;

TEST(PoolSizing, FollowsTheProcessorCountAndTheWorkerOption)
{
    struct row {
        int cpu;
        const char* option;
        int background, realtime;
    };
    // Each row is a processor count, the worker option (null for none) and the expected background
    // and realtime counts; for example 16 processors give 11 background and 3 realtime without the
    // option but 4 and 3 with "8", while "0", "1", "many" and negative values all fall to one of
    // each.
    const row rows[] = {
        {1, nullptr, 1, 1},  {2, nullptr, 1, 1},   {3, nullptr, 1, 1},   {4, nullptr, 2, 1},
        {6, nullptr, 3, 2},  {8, nullptr, 5, 2},   {12, nullptr, 9, 2},  {16, nullptr, 11, 3},
        {20, nullptr, 13, 4}, {24, nullptr, 17, 4}, {32, nullptr, 21, 6}, {36, nullptr, 22, 6},
        {64, nullptr, 22, 6}, {16, "8", 4, 3},      {16, "0", 1, 1},      {16, "1", 1, 1},
        {8, "8", 6, 2},      {16, "many", 1, 1},
        // Values beyond any pool clamp T to 32, without overflow.
        {16, "99999999999999999999", 28, 3}, {16, "-99999999999999999999", 1, 1}, {16, "-3", 1, 1},
    };
    for (const row& r : rows) {
        // The sizing is computed from the two inputs alone, without starting a pool.
        UTL_pool_size size = UTL_threadpool_sizing(r.cpu, r.option);
        // The option is printed through the ternary because streaming a null char pointer is
        // undefined.
        EXPECT_EQ(size.background, r.background) << r.cpu << " cpus, option " << (r.option ? r.option : "-");
        EXPECT_EQ(size.realtime, r.realtime) << r.cpu << " cpus, option " << (r.option ? r.option : "-");
    }
    // Between the listed counts the pool never shrinks as processors are added.
    UTL_pool_size previous = UTL_threadpool_sizing(1, nullptr);
    // The sweep also covers the counts between table rows: totals and realtime never drop as
    // processors grow, and realtime stays at most 6 and the total at most 28.
    for (int cpu = 2; cpu <= 64; ++cpu) {
        UTL_pool_size size = UTL_threadpool_sizing(cpu, nullptr);
        EXPECT_GE(size.background + size.realtime, previous.background + previous.realtime) << cpu;
        EXPECT_GE(size.realtime, previous.realtime) << cpu;
        EXPECT_LE(size.realtime, 6) << cpu;
        EXPECT_LE(size.background + size.realtime, 28) << cpu;
        previous = size;
    }
}

TEST(Pool, StartLogsTheProcessorCountAndNamesItsWorkers)
{
    job_test::log_capture log;
    // The main thread is registered before the pool starts; shutdown clears that registration
    // again, which the end of the test checks.
    UTL_register_main_thread();
    // The worker option is set only around start_worker_pool and restored at once, so later tests
    // read the saved command line.
    UTL_cmdline_options saved = UTL_cmdline;
    UTL_cmdline.options["--num_workers"] = "3";
    start_worker_pool();
    UTL_cmdline = saved;
    UTL_threadpool* pool = UTL_threadpool_instance();
    ASSERT_NE(pool, nullptr);
    // The expectation comes from the same sizing function with the machine's real processor count,
    // so the test holds on any machine.
    UTL_pool_size expected = UTL_threadpool_sizing(UTL_get_cpu_count(), "3");
    EXPECT_EQ(pool->background_count(), expected.background);
    EXPECT_EQ(pool->realtime_count(), expected.realtime);
    // One thread id is kept per worker, background and realtime together.
    EXPECT_EQ(pool->thread_ids().size(), static_cast<std::size_t>(expected.background + expected.realtime));
    EXPECT_TRUE(UTL_runloop_is_ready());

    // Each worker runs one task at a time: block all of them at once to see every name.
    const int workers = expected.background + expected.realtime;
    std::mutex lock;
    std::set<std::string> names;
    std::atomic<int> arrived{0};
    std::atomic<bool> release{false};
    std::vector<std::unique_ptr<function_item>> items;
    for (int i = 0; i < workers; ++i) {
        // Each item records its thread's name, counts its arrival and then spins until released; a
        // spinning worker cannot take a second item, so all items arrive only when every worker
        // holds one.
        items.push_back(std::make_unique<function_item>([&] {
            {
                std::lock_guard guard(lock);
                names.insert(UTL_thread_name());
            }
            ++arrived;
            while (!release)
                UTL_sleep_ms(1);
        }));
    }
    // The first background-count items go to the background queue and the rest to the realtime
    // queue, so each kind of worker gets exactly as many items as it has workers.
    for (int i = 0; i < expected.background; ++i)
        job_system::dispatch(items[i].get(), job_system::ctx_background_back);
    for (int i = expected.background; i < workers; ++i)
        job_system::dispatch(items[i].get(), job_system::ctx_realtime_back);
    // eventually bounds the wait, so a worker that never picks up an item fails the test instead
    // of hanging it.
    ASSERT_TRUE(job_test::eventually([&] { return arrived.load() == workers; }));
    // Release comes before shutdown so the spinning items return and the workers can stop.
    release = true;
    UTL_threadpool_shutdown();

    // Worker names are numbered from 1 across the whole pool: background workers come first and
    // realtime numbering continues after them, so with 2 background workers the first realtime one
    // is number 3.
    EXPECT_TRUE(names.count("Pool worker (background - 1)"));
    EXPECT_TRUE(names.count("Pool worker (realtime - " + std::to_string(expected.background + 1) + ")"));
    std::string text = log.text();
    EXPECT_NE(text.find("CPU count        : " + std::to_string(UTL_get_cpu_count()) + "\n"), std::string::npos);
    EXPECT_NE(text.find("Clean exit from threads.\n"), std::string::npos);
    EXPECT_EQ(main_thread_registered(), 0);
    EXPECT_FALSE(UTL_runloop_is_ready());
}

TEST(Dispatch, ImmediateRunsInsideTheCallAndUnusedContextsDoNothing)
{
    job_test::session session(0, 0);
    std::thread::id ran_on;
    function_item item([&] { ran_on = std::this_thread::get_id(); });
    // ctx_immediate runs the item on the calling thread before dispatch returns.
    job_system::dispatch(&item, job_system::ctx_immediate);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    // Contexts 6 and 7 drop the item: after each dispatch neither pool queue nor the run loop
    // holds anything.
    for (int context : {6, 7}) {
        job_system::dispatch(&item, context);
        EXPECT_EQ(UTL_threadpool_instance()->background_queue().size() +
                      UTL_threadpool_instance()->realtime_queue().size() + UTL_runloop_size(),
                  0u);
    }
}

TEST(Dispatch, FunctionItemsRunOnceWhereverDispatchedAndFreeThemselves)
{
    // A pool without workers: queued items run when the main thread takes them.
    job_test::session session(0, 0);
    std::vector<std::string> ran;
    job_system::dispatch(job_system::make_function_item([&] { ran.push_back("immediate"); }), job_system::ctx_immediate);
    job_system::dispatch(job_system::make_function_item([&] { ran.push_back("pool"); }), job_system::ctx_background_back);
    job_system::dispatch(job_system::make_function_item([&] { ran.push_back("run loop"); }), job_system::ctx_main_thread);
    // Only the immediate item has run when the three dispatches return; the other two wait in the
    // pool and the run loop.
    EXPECT_EQ(ran, std::vector<std::string>{"immediate"});
    // Because of the short-circuit, the run loop is tried only once the pool has nothing left, and
    // the loop ends when both report that nothing ran.
    while (UTL_threadpool::run_one_task(UTL_threadpool_instance()) || UTL_runloop_run_one()) {
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"immediate", "pool", "run loop"}));
}

TEST(Dispatch, FrontContextsReverseAndBackContextsKeepTheOrder)
{
    // A pool without workers: items wait until the main thread runs them.
    job_test::session session(0, 0);
    UTL_threadpool* pool = UTL_threadpool_instance();
    struct row {
        int context;
        bool reversed;
    };
    // Contexts 2 and 4 put items at the front, so two dispatches come out reversed; contexts 1 and
    // 3 put them at the back and keep the order.
    for (row r : {row{1, false}, row{2, true}, row{3, false}, row{4, true}}) {
        std::vector<int> order;
        function_item first([&] { order.push_back(1); });
        function_item second([&] { order.push_back(2); });
        job_system::dispatch(&first, r.context);
        job_system::dispatch(&second, r.context);
        // run_one_task drains whichever queue the context used, background or realtime.
        while (UTL_threadpool::run_one_task(pool)) {
        }
        EXPECT_EQ(order, (r.reversed ? std::vector<int>{2, 1} : std::vector<int>{1, 2})) << "context " << r.context;
    }
}

TEST(Help, PredicateAlreadyTrueTouchesNothing)
{
    job_test::session session(0, 1);
    UTL_threadpool* pool = UTL_threadpool_instance();
    bool ran = false;
    function_item item([&] { ran = true; });
    job_system::dispatch(&item, job_system::ctx_main_thread);
    // A predicate that is already true returns at its first check, before helping starts or any
    // queued item runs.
    UTL_help_until([] { return true; });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(pool->helping());
    EXPECT_EQ(UTL_runloop_size(), 1u);
    // The queued item is run here so it does not stay in the run loop after the stack item goes
    // out of scope.
    UTL_runloop_pump(1, 0);
}

TEST(Help, EachPassRunsOneRunLoopItemBeforeAnyPoolItem)
{
    job_test::session session(0, 0);
    int pass = 0;
    std::vector<std::pair<char, int>> runs;
    std::vector<std::unique_ptr<function_item>> items;
    // kind is copied into each item while runs and pass are shared by reference; the vector keeps
    // the items alive until they run.
    auto add = [&](char kind, int context) {
        items.push_back(std::make_unique<function_item>([&runs, &pass, kind] { runs.push_back({kind, pass}); }));
        job_system::dispatch(items.back().get(), context);
    };
    add('p', job_system::ctx_background_back);
    add('m', job_system::ctx_main_thread);
    add('p', job_system::ctx_realtime_back);
    add('m', job_system::ctx_main_thread);
    add('m', job_system::ctx_main_thread);
    // The predicate counts its own calls, so the pass stored with each run is the number of checks
    // made before that item ran.
    UTL_help_until([&] {
        ++pass;
        return runs.size() == 5;
    });
    // Pass 1 is the check before helping starts.
    std::vector<std::pair<char, int>> expected = {{'m', 2}, {'m', 3}, {'m', 4}, {'p', 5}, {'p', 6}};
    // The three run-loop items take passes 2 to 4 although a pool item was dispatched first; the
    // pool items follow only once the run loop is empty, background before realtime in dispatch
    // order.
    EXPECT_EQ(runs, expected);
    // The helping state is cleared when help_until returns.
    EXPECT_FALSE(UTL_threadpool_instance()->helping());
}

TEST(Help, RealtimeWorkersTakeBackgroundWorkOnlyWhileTheMainThreadHelps)
{
    // No background worker: only the realtime one can run a background item.
    job_test::session session(0, 1);
    UTL_threadpool* pool = UTL_threadpool_instance();
    std::atomic<bool> ran{false};
    std::thread::id ran_on;
    function_item background([&] {
        ran_on = std::this_thread::get_id();
        ran = true;
    });
    job_system::dispatch(&background, job_system::ctx_background_back);
    UTL_sleep_ms(20); // the realtime worker polls every millisecond meanwhile
    // Outside helping the realtime worker leaves the background queue alone, so the item is still
    // waiting after 20 ms.
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(UTL_threadpool::begin_help(pool), 0);
    // Once the main thread begins helping, the realtime worker may take the background item.
    ASSERT_TRUE(job_test::eventually([&] { return ran.load(); }));
    // end_help is paired with begin_help so the pool leaves the helping state before the next
    // test.
    UTL_threadpool::end_help(pool);
    // The item ran on the worker: begin_help itself does not run it on the main thread.
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(Help, RaisesQueuedErrorRecordsUrgentFirst)
{
    job_test::session session(0, 0);
    job_test::alert_recorder alerts;
    // The record built with 4 as its last argument is expected to be raised before the one built
    // with 3, although it is queued second.
    exce_class("three", "", "", "", "f", 1, 3).queue();
    exce_class("four", "", "", "", "f", 2, 4).queue();
    bool done = false;
    function_item finish([&] { done = true; });
    job_system::dispatch(&finish, job_system::ctx_main_thread);
    // Helping raises the queued records, and the finish item in the run loop makes the predicate
    // true so helping ends.
    UTL_help_until([&] { return done; });
    auto seen = alerts.alerts();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text1, "four");
    EXPECT_EQ(seen[1].text1, "three");
}

namespace {

// Counts its runs and destructions through shared atomics; run returns m_remove, and the pool
// deletes the task after a run that returns 1 but keeps one that returns 0.
struct counting_task : UTL_pool_task {
    counting_task(std::atomic<int>* runs, std::atomic<int>* destroyed, int remove)
        : m_runs(runs), m_destroyed(destroyed), m_remove(remove)
    {
    }
    ~counting_task() override { ++*m_destroyed; }
    int run() override
    {
        // The flag is read into a local first because once the run count goes up the object may
        // already be deleted.
        int remove = m_remove;
        ++*m_runs; // last touch: the test may delete a kept task once it sees the count
        return remove;
    }
    const char* name() const override { return "Counting Task"; }

    std::atomic<int>* m_runs;
    std::atomic<int>* m_destroyed;
    int m_remove;
};

} // namespace

TEST(PoolTask, RunsOnAWorkerAndIsDeletedWhenItAsks)
{
    job_test::session session(1, 1);
    UTL_threadpool* pool = UTL_threadpool_instance();
    std::atomic<int> runs{0}, destroyed{0};
    auto* kept = new counting_task(&runs, &destroyed, 0);
    // One deletable task is posted at each priority 0 to 4, so both queues are used.
    for (int priority = 0; priority <= 4; ++priority)
        UTL_threadpool::post_task(pool, new counting_task(&runs, &destroyed, 1), priority);
    UTL_threadpool::post_task(pool, kept, 0);
    UTL_threadpool::post_task(pool, nullptr, 2); // a null item is skipped by the worker
    // Six runs are the five deletable tasks and the kept one; the null item adds none.
    ASSERT_TRUE(job_test::eventually([&] { return runs.load() == 6; }));
    // Only the five tasks that returned 1 are destroyed; the kept one is still alive for the
    // checks below.
    EXPECT_TRUE(job_test::eventually([&] { return destroyed.load() == 5; }));
    // The task's profiler zone carries the task's name() and is the same object on each call.
    UTL_profiler_zone* zone = kept->profiler_zone();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->name, "Counting Task");
    EXPECT_EQ(zone->domains, 0x01);
    EXPECT_EQ(kept->profiler_zone(), zone);
    // The kept task returned 0 from run, so the test owns it and deletes it.
    delete kept;
}

TEST(PoolTask, PriorityChoosesTheQueueAndItsEnd)
{
    // A pool without workers: the posted items stay where they were put.
    job_test::session session(0, 0);
    UTL_threadpool* pool = UTL_threadpool_instance();
    struct row {
        int priority;
        bool realtime, at_front;
    };
    // Priority 0 goes to the background back and 1 to its front, 2 to the realtime back and 3 to
    // its front; 4 and -1 both fall to the realtime back.
    const row rows[] = {{0, false, false}, {1, false, true}, {2, true, false},
                        {3, true, true},   {4, true, false}, {-1, true, false}};
    std::atomic<int> runs{0}, destroyed{0};
    // The same two tasks are posted in every row; each row takes them out again with try_take, so
    // none is ever run and the run count stays 0.
    counting_task first(&runs, &destroyed, 0), second(&runs, &destroyed, 0);
    for (const row& r : rows) {
        UTL_threadpool::post_task(pool, &first, r.priority);
        UTL_threadpool::post_task(pool, &second, r.priority);
        UTL_task_queue& used = r.realtime ? pool->realtime_queue() : pool->background_queue();
        UTL_task_queue& other = r.realtime ? pool->background_queue() : pool->realtime_queue();
        EXPECT_EQ(other.size(), 0u) << "priority " << r.priority;
        std::vector<resume_base*> order;
        resume_base* item = nullptr;
        // try_take removes items in queue order until the queue is empty, leaving it clear for the
        // next row.
        while (used.try_take(&item))
            order.push_back(item);
        // item() is the queued element that post_task puts in the queue for the task.
        std::vector<resume_base*> expected = {first.item(), second.item()};
        if (r.at_front)
            std::swap(expected[0], expected[1]);
        EXPECT_EQ(order, expected) << "priority " << r.priority;
    }
    EXPECT_EQ(runs.load(), 0);
}

using job_system::detached_coroutine;

// Coroutine that records where each of its steps ran.
detached_coroutine hop(std::vector<std::thread::id>* where, std::atomic<bool>* finished)
{
    where->push_back(std::this_thread::get_id());
    // switch_to suspends the coroutine and queues its frame in the given context; the next step
    // resumes wherever that context runs it.
    co_await job_system::switch_to{job_system::ctx_background_back};
    where->push_back(std::this_thread::get_id());
    co_await job_system::switch_to{job_system::ctx_main_thread};
    where->push_back(std::this_thread::get_id());
    *finished = true;
}

// Counts one step before the switch and one after, so the count shows whether the resumed half has
// run.
detached_coroutine hop_once(job_system::execution_context context, int* steps)
{
    ++*steps;
    co_await job_system::switch_to{context};
    ++*steps;
}

TEST(Post, RunLoopForContextFiveFrontForTwoBackgroundBackForEveryOtherValue)
{
    // Unlike dispatch, post never runs the frame at once and never uses the
    // realtime queue. A pool without workers keeps the frames where they went.
    job_test::session session(0, 0);
    UTL_threadpool* pool = UTL_threadpool_instance();
    enum where { run_loop, background_front, background_back };
    const std::pair<int, where> rows[] = {{0, background_back}, {1, background_back}, {2, background_front},
                                          {3, background_back}, {4, background_back}, {5, run_loop},
                                          {6, background_back}, {7, background_back}};
    for (const auto& [context, expected] : rows) {
        // The marker is queued at the background back first, so whether the frame lands before or
        // after it shows which end post used.
        resume_base marker{[](resume_base*) {}};
        job_system::dispatch(&marker, job_system::ctx_background_back);
        int steps = 0;
        // hop_once returns at its suspension point after the first step.
        hop_once(static_cast<job_system::execution_context>(context), &steps);
        EXPECT_EQ(steps, 1) << "context " << context; // suspended, not run inside post
        EXPECT_EQ(pool->realtime_queue().size(), 0u) << "context " << context;
        if (expected == run_loop) {
            EXPECT_EQ(pool->background_queue().size(), 1u); // the marker alone
            // The pump runs the frame from the run loop and reports one item; run_one_task then
            // clears the marker from the pool.
            EXPECT_EQ(UTL_runloop_pump(15, 5000), 1);
            EXPECT_EQ(UTL_threadpool::run_one_task(pool), 1);
        } else {
            EXPECT_EQ(UTL_runloop_size(), 0u) << "context " << context;
            resume_base* first = nullptr;
            // The first item taken is the marker when the frame went to the back and the frame
            // itself when it went to the front.
            ASSERT_TRUE(pool->background_queue().try_take(&first));
            EXPECT_EQ(first == &marker, expected == background_back) << "context " << context;
            // The taken item is run by calling its run with itself, and the loop then runs
            // whatever is left.
            first->run(first);
            while (UTL_threadpool::run_one_task(pool)) {
            }
        }
        // Both halves of the coroutine have run and the background queue is empty again for the
        // next row.
        EXPECT_EQ(steps, 2) << "context " << context;
        EXPECT_EQ(pool->background_queue().size(), 0u);
    }
}

TEST(Post, MovesACoroutineToAWorkerAndBackToTheMainThread)
{
    job_test::session session(1, 0);
    std::vector<std::thread::id> where;
    std::atomic<bool> finished{false};
    // hop runs its first step on the calling thread and returns at its first switch.
    hop(&where, &finished);
    // Not helping yet: the middle step can only run on the worker, and the
    // last one waits in the run loop.
    ASSERT_TRUE(job_test::eventually([&] { return UTL_runloop_size() == 1; }));
    EXPECT_FALSE(finished.load());
    // The pump runs the last step on the main thread, which sets finished.
    EXPECT_EQ(UTL_runloop_pump(15, 5000), 1);
    ASSERT_TRUE(finished.load());
    ASSERT_EQ(where.size(), 3u);
    EXPECT_EQ(where[0], std::this_thread::get_id());
    EXPECT_NE(where[1], std::this_thread::get_id());
    EXPECT_EQ(where[2], std::this_thread::get_id());
}
