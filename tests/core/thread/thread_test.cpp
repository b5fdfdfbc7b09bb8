/*
 * Threads are created and joined, and their exit values checked. A started thread is held until
 * the test releases it, to show that the starter returns only after the graphics attach hook has
 * run and that the thread then has a profiler buffer. A record thrown out of a thread body is
 * queued for the main thread rather than raised where it was thrown. Refused thread creation is
 * reported by an alert, or ends the process when no alert handler exists. Thread names are kept in
 * full while the kernel gets a cut copy. Random engines and TLS slot values are per thread.
 */
#include "core/platform/platform_thread.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_profiler.h"
#include "job_test_support.h"

#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <set>

namespace {

// Hands its argument back as the exit value, so 1234 passed in is 1234 from join.
std::uint64_t return_argument(void* data) { return reinterpret_cast<std::uintptr_t>(data); }

// Shared by the test and the started thread, so every field is atomic.
struct started_state {
    std::atomic<bool> graphics_ready{false};
    std::atomic<bool> saw_graphics_before_run{false};
    std::atomic<bool> profiler_buffer{false};
    std::atomic<bool> release{false};
};

// The attach hook's lambda captures nothing, so it reaches the state through this pointer.
started_state* current_state = nullptr;

std::uint64_t observe_start(void* data)
{
    auto* s = static_cast<started_state*>(data);
    // True only if the attach hook had already run when the body began.
    s->saw_graphics_before_run = s->graphics_ready.load();
    s->profiler_buffer = UTL_profiler_thread_buffer() != nullptr &&
                         UTL_profiler_thread_buffer()->capacity == 2048;
    // Keeps the thread alive until the test has checked graphics_ready after the starter returned.
    while (!s->release)
        UTL_sleep_ms(1);
    return 7;
}

// Two refusals: one gives EAGAIN, the other gives -1 with no error number, and both must still
// produce an alert whose text2 is not "err=0.000000".
int refuse_creation(platform::thread_entry, void*, pthread_t*) { return EAGAIN; }
int refuse_without_number(platform::thread_entry, void*, pthread_t*) { return -1; }

std::uint64_t throw_record(void*)
{
    // Throws out of the thread body; join is then expected to return 0 and the record to wait in
    // the queue.
    throw exce_class("worker failed", "details", "", "", "thread_test.cpp", 42, 2);
}

} // namespace

TEST(Thread, CreateAndJoinReturnsTheExitValue)
{
    UTL_thread_handle handle;
    std::uint32_t id = 0;
    ASSERT_TRUE(UTL_thread_create(&return_argument, reinterpret_cast<void*>(1234), &handle, &id));
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, UTL_current_thread_id());
    EXPECT_EQ(UTL_thread_join(handle), 1234u);
    EXPECT_FALSE(handle.valid());
}

TEST(Thread, StartWaitsForTheAnnouncementAfterGraphicsSetUp)
{
    started_state state;
    current_state = &state;
    std::atomic<int> detached{0};
    hook_fills graphics;
    graphics.fill(UTL_thread_attach_graphics, [] { current_state->graphics_ready = true; });
    graphics.fill(UTL_thread_detach_graphics, [&] { ++detached; });
    UTL_thread_handle handle;
    std::uint32_t id = 0;
    ASSERT_TRUE(start_thread_wait_started(&observe_start, &state, &handle, &id, true));
    // By the time the starter returns, the new thread set up its graphics.
    EXPECT_TRUE(state.graphics_ready.load());
    state.release = true;
    EXPECT_EQ(UTL_thread_join(handle), 7u);
    EXPECT_TRUE(state.saw_graphics_before_run.load());
    EXPECT_TRUE(state.profiler_buffer.load());
    // The detach hook ran exactly once, when the thread ended.
    EXPECT_EQ(detached.load(), 1);
}

TEST(Thread, ErrorRecordThrownOutOfAThreadIsQueuedForTheMainThread)
{
    job_test::alert_recorder alerts;
    UTL_register_main_thread();
    UTL_thread_handle handle;
    ASSERT_TRUE(start_thread_wait_started(&throw_record, nullptr, &handle, nullptr, false));
    EXPECT_EQ(UTL_thread_join(handle), 0u);
    EXPECT_TRUE(alerts.alerts().empty()); // queued, not raised on that thread
    // Running the queued records on the main thread is what raises the alert.
    exce_drain_queued(1);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].text1, "worker failed");
    UTL_threadpool_shutdown();
}

TEST(Thread, FailedCreationIsAlwaysReportedAndNeverWaitedFor)
{
    for (auto refuse : {&refuse_creation, &refuse_without_number}) {
        job_test::alert_recorder alerts;
        platform::set_thread_create_function(refuse);
        UTL_thread_handle handle;
        EXPECT_FALSE(start_thread_wait_started(&return_argument, nullptr, &handle, nullptr, false));
        platform::set_thread_create_function(nullptr);
        EXPECT_FALSE(handle.valid());
        auto seen = alerts.alerts();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text1, "\"CreateThread\" OS error");
        EXPECT_EQ(seen[0].level, 5);
        EXPECT_EQ(seen[0].source_file, "core/thread/UTL_thread");
        EXPECT_EQ(seen[0].line, 132);
        EXPECT_EQ(seen[0].text2.rfind("err=", 0), 0u);
        EXPECT_NE(seen[0].text2, "err=0.000000");
    }
}

TEST(ThreadDeathTest, FailedCreationWithoutAnAlertHandlerEndsTheProcess)
{
    // No alert recorder is active here, so the refused creation has no handler and the process
    // must die with a message containing CreateThread.
    EXPECT_DEATH(
        {
            platform::set_thread_create_function(&refuse_creation);
            UTL_thread_handle handle;
            UTL_thread_create(&return_argument, nullptr, &handle, nullptr);
        },
        "CreateThread");
}

TEST(Thread, NameKeepsTheFullTextWhileTheKernelGetsFifteenBytes)
{
    std::string full, kernel;
    std::thread t([&] {
        // The name has 29 characters; the kernel keeps only the first 15, "Pool worker (ba".
        UTL_thread_set_name("Pool worker (background - 12)");
        full = UTL_thread_name();
        kernel = platform::current_thread_kernel_name();
    });
    t.join();
    EXPECT_EQ(full, "Pool worker (background - 12)");
    EXPECT_EQ(kernel, "Pool worker (ba");
}

TEST(Thread, RandomEngineAndSlotsArePerThread)
{
    std::mt19937* main_engine = &UTL_thread_random_engine();
    std::mt19937* other_engine = nullptr;
    // Allocated on the main thread; the other thread reads null until it sets its own value, and
    // its set leaves the main thread's value as it was.
    UTL_tls_slot slot = UTL_tls_alloc();
    int here = 1, there = 2;
    UTL_tls_set(slot, &here);
    void* seen_there = &here;
    std::thread t([&] {
        other_engine = &UTL_thread_random_engine();
        seen_there = UTL_tls_get(slot);
        UTL_tls_set(slot, &there);
    });
    t.join();
    EXPECT_NE(main_engine, other_engine);
    EXPECT_EQ(&UTL_thread_random_engine(), main_engine);
    EXPECT_EQ(seen_there, nullptr);
    EXPECT_EQ(UTL_tls_get(slot), &here);
    EXPECT_GE(UTL_get_cpu_count(), 1);
}
