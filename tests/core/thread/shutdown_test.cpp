// Shut-down of the worker pool, including the faults it must survive. A hang
// here fails through the test's time limit.
#include "core/platform/platform_thread.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "core/thread/exce_class.h"
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <thread>

using job_test::function_item;

namespace {

struct throwing_task : UTL_pool_task {
    int run() override { throw exce_class("task failed", "", "", "", "shutdown_test.cpp", 1, 3); }
    const char* name() const override { return "Throwing Task"; }
};

resume_base counted_item{[](resume_base*) {}};

// Thread creation that succeeds only while creations are left.
std::atomic<int> creations_left{0};
int create_while_allowed(platform::thread_entry entry, void* parameter, pthread_t* out)
{
    if (creations_left.fetch_sub(1) <= 0)
        return EAGAIN;
    return pthread_create(out, nullptr, entry, parameter);
}

} // namespace

TEST(Shutdown, WorkersThatCouldNotBeCreatedAreReportedAndNeverWaitedFor)
{
    job_test::log_capture log;
    job_test::alert_recorder alerts;
    UTL_register_main_thread();
    creations_left = 1;
    platform::set_thread_create_function(&create_while_allowed);
    UTL_threadpool_start(2, 1);
    platform::set_thread_create_function(nullptr);
    UTL_threadpool* pool = UTL_threadpool_instance();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->thread_ids().size(), 1u);
    EXPECT_EQ(pool->live_workers(), 1);
    auto seen = alerts.alerts();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& alert : seen) {
        EXPECT_EQ(alert.text1, "\"CreateThread\" OS error");
        EXPECT_EQ(alert.text2, "err=" + std::to_string(EAGAIN) + ".000000");
        EXPECT_EQ(alert.level, 5);
    }

    // The worker that started runs work; shut-down waits for it alone.
    std::atomic<bool> ran{false};
    function_item item([&] { ran = true; });
    job_system::dispatch(&item, job_system::ctx_background_back);
    ASSERT_TRUE(job_test::eventually([&] { return ran.load(); }));
    UTL_threadpool_shutdown();
    EXPECT_NE(log.text().find("Clean exit from threads.\n"), std::string::npos);
}

TEST(Shutdown, WorkerEndedByAThrowingTaskIsNotWaitedFor)
{
    job_test::log_capture log;
    job_test::alert_recorder alerts;
    UTL_register_main_thread();
    UTL_threadpool_start(2, 0);
    UTL_threadpool* pool = UTL_threadpool_instance();
    throwing_task task;
    UTL_threadpool::post_task(pool, &task, 0);
    ASSERT_TRUE(job_test::eventually([&] { return pool->live_workers() == 1; }));

    // The other worker still runs work.
    std::atomic<bool> ran{false};
    function_item item([&] { ran = true; });
    job_system::dispatch(&item, job_system::ctx_background_back);
    ASSERT_TRUE(job_test::eventually([&] { return ran.load(); }));

    exce_drain_queued(1);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].text1, "task failed");

    UTL_threadpool_shutdown();
    EXPECT_NE(log.text().find("Clean exit from threads.\n"), std::string::npos);
    UTL_threadpool::post_task(pool, &task, 0); // the pool is gone: dropped
}

TEST(Shutdown, WithoutAPoolSkipsThePoolStepsAndEndsInOrder)
{
    // A fatal alert between recording the main thread and starting the pool.
    job_test::log_capture log;
    UTL_register_main_thread();
    ASSERT_EQ(UTL_threadpool_instance(), nullptr);
    job_system::dispatch(&counted_item, job_system::ctx_background_back); // dropped, no pool
    job_system::dispatch(&counted_item, job_system::ctx_main_thread);     // dropped, no run loop
    UTL_threadpool_shutdown();
    EXPECT_EQ(main_thread_registered(), 0);
    EXPECT_NE(log.text().find("Clean exit from threads.\n"), std::string::npos);
    // Records queued after the queues are gone are dropped.
    exce_class("late", "", "", "", "f", 1, 4).queue();
}

TEST(Shutdown, ThreadParkedByAnAlertIsNotCountedAsAParkedWorker)
{
    UTL_register_main_thread();
    UTL_threadpool_start(1, 0);
    UTL_threadpool* pool = UTL_threadpool_instance();

    std::atomic<bool> started{false}, release{false}, shutdown_done{false}, finished_before_shutdown{false};
    function_item busy([&] {
        started = true;
        while (!release)
            UTL_sleep_ms(1);
        finished_before_shutdown = !shutdown_done.load();
    });
    job_system::dispatch(&busy, job_system::ctx_background_back);
    ASSERT_TRUE(job_test::eventually([&] { return started.load(); }));

    // A thread that is not a worker raises a fatal alert and parks for good.
    // The parked thread outlives this test: it shares nothing on its stack.
    static std::atomic<bool> parking;
    parking = false;
    std::thread parked([pool] {
        parking = true;
        UTL_threadpool::park_worker(pool);
    });
    parked.detach();
    ASSERT_TRUE(job_test::eventually([] { return parking.load(); }));

    std::thread closer([&] {
        UTL_threadpool_shutdown();
        shutdown_done = true;
    });
    UTL_sleep_ms(30); // room for a wrongly counted acknowledgement to end the wait
    EXPECT_FALSE(shutdown_done.load());
    release = true;
    closer.join();
    EXPECT_TRUE(finished_before_shutdown.load());
}

TEST(Shutdown, WorkerParkedByAnAlertInsideATaskCountsAsParked)
{
    // A level-4 alert raised inside a task parks the worker that runs it; it
    // will run nothing more, so shut-down must not wait for it again.
    UTL_register_main_thread();
    UTL_threadpool_start(2, 0);
    UTL_threadpool* pool = UTL_threadpool_instance();
    std::atomic<bool> parking{false};
    function_item alerting([&parking, pool] {
        UTL_threadpool* own_pool = pool; // nothing of this test's stack is read after the flag
        parking = true;
        UTL_threadpool::park_worker(own_pool);
    });
    job_system::dispatch(&alerting, job_system::ctx_background_back);
    ASSERT_TRUE(job_test::eventually([&] { return parking.load(); }));
    UTL_threadpool_shutdown();
    EXPECT_EQ(UTL_threadpool_instance(), nullptr);
}

TEST(Shutdown, ItemsBehindTheParkItemsNeverRun)
{
    UTL_register_main_thread();
    UTL_threadpool_start(1, 0);
    std::atomic<bool> release{false}, started{false}, later_ran{false};
    function_item busy([&] {
        started = true;
        while (!release)
            UTL_sleep_ms(1);
    });
    function_item later([&] { later_ran = true; });
    job_system::dispatch(&busy, job_system::ctx_background_back);
    ASSERT_TRUE(job_test::eventually([&] { return started.load(); }));
    job_system::dispatch(&later, job_system::ctx_background_back);
    std::thread closer([] { UTL_threadpool_shutdown(); });
    ASSERT_TRUE(job_test::eventually([&] { return UTL_threadpool_instance()->background_queue().size() == 2; }));
    release = true;
    closer.join();
    EXPECT_FALSE(later_ran.load());
    EXPECT_EQ(UTL_threadpool_instance(), nullptr);
}

TEST(Shutdown, WorkPostedDuringAndAfterShutdownIsDroppedSafely)
{
    UTL_register_main_thread();
    UTL_threadpool_start(1, 1);
    std::atomic<bool> stop{false};
    std::atomic<long> posted{0};
    std::vector<std::thread> producers;
    for (int context : {1, 3, 5})
        producers.emplace_back([&, context] {
            while (!stop) {
                job_system::dispatch(&counted_item, context);
                ++posted;
            }
        });
    ASSERT_TRUE(job_test::eventually([&] { return posted.load() > 1000; }));
    UTL_threadpool_shutdown();
    long at_shutdown = posted.load();
    ASSERT_TRUE(job_test::eventually([&] { return posted.load() > at_shutdown + 1000; }));
    stop = true;
    for (auto& t : producers)
        t.join();
    EXPECT_FALSE(UTL_runloop_is_ready());
    EXPECT_EQ(UTL_runloop_pump(15, 5000), 0);
}
