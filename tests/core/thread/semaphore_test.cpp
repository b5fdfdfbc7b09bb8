#include "core/thread/UTL_semaphore.h"
#include "core/thread/UTL_task_queue.h"
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(Semaphore, UncontendedOperationsNeverReachTheKernel)
{
    UTL_semaphore sem(0);
    EXPECT_FALSE(sem.wait(0)); // try on an empty semaphore
    sem.signal();
    EXPECT_EQ(sem.count(), 1);
    EXPECT_TRUE(sem.wait(0));
    sem.signal();
    EXPECT_TRUE(sem.wait(-1)); // a unit is there: no sleep
    sem.signal();
    EXPECT_TRUE(sem.wait(50));
    EXPECT_EQ(sem.count(), 0);
    EXPECT_EQ(sem.os_wait_count(), 0u);
    EXPECT_EQ(sem.os_release_count(), 0u);
}

TEST(Semaphore, TimedWaitThatTimesOutGivesItsUnitBack)
{
    UTL_semaphore sem(0);
    EXPECT_FALSE(sem.wait(5));
    EXPECT_EQ(sem.count(), 0);
    EXPECT_EQ(sem.os_wait_count(), 1u);
    // The semaphore still works normally afterwards.
    sem.signal();
    EXPECT_EQ(sem.os_release_count(), 0u);
    EXPECT_TRUE(sem.wait(0));
}

TEST(Semaphore, SleepingWaiterAndRacingTimedWaitsKeepTheCountExact)
{
    // A signaller that counted a sleeping waiter owes it a kernel release: the
    // waiter that timed out must take that release instead of returning 0.
    UTL_semaphore sem(0);
    std::atomic<bool> got{false};
    std::thread waiter([&] { got = sem.wait(-1); });
    ASSERT_TRUE(job_test::eventually([&] { return sem.count() < 0; }));
    sem.signal();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(sem.count(), 0);
    EXPECT_EQ(sem.os_release_count(), 1u);

    // Timed waits that run out while signals arrive keep the count exact:
    // every signal is taken exactly once, by a wait or by the final tries.
    UTL_semaphore raced(0);
    std::atomic<int> taken{0};
    std::atomic<bool> producing{true};
    std::thread taker([&] {
        while (producing || raced.count() > 0)
            if (raced.wait(1))
                ++taken;
    });
    for (int i = 0; i < 1000; ++i) {
        // Every eighth signal goes to a taker that has committed to sleep, so
        // the kernel path is taken however the threads are scheduled.
        if (i % 8 == 0) {
            EXPECT_TRUE(job_test::eventually([&] { return raced.count() < 0; }));
        }
        raced.signal();
    }
    producing = false;
    taker.join();
    while (raced.wait(0))
        ++taken;
    EXPECT_EQ(taken.load(), 1000);
    EXPECT_EQ(raced.count(), 0);
    EXPECT_GT(raced.os_wait_count(), 0u);
}

namespace {
UTL_semaphore* signal_on_time_out = nullptr;
} // namespace

TEST(Semaphore, SignalBetweenTimeOutAndGiveBackIsTakenByTheWait)
{
    // The signaller counted this waiter and released the kernel object for it:
    // the wait must consume that release and report a unit, not give back a
    // unit it no longer holds (which would leave a phantom unit behind).
    UTL_semaphore::set_timeout_hook([](UTL_semaphore& s) {
        if (&s == signal_on_time_out)
            s.signal();
    });
    for (bool signal_in_window : {false, true}) {
        UTL_semaphore sem(0);
        signal_on_time_out = signal_in_window ? &sem : nullptr;
        EXPECT_EQ(sem.wait(2), signal_in_window);
        signal_on_time_out = nullptr;
        EXPECT_EQ(sem.count(), 0) << signal_in_window;
        EXPECT_EQ(sem.os_release_count(), signal_in_window ? 1u : 0u);
        EXPECT_FALSE(sem.wait(0)) << signal_in_window;
        EXPECT_FALSE(sem.wait(2)) << "a unit was left in the kernel object";
    }
    UTL_semaphore::set_timeout_hook(nullptr);
}

TEST(Semaphore, BlockedWaitersAreWokenOncePerSignal)
{
    UTL_semaphore sem(0);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            sem.wait(-1);
            ++woken;
        });
    ASSERT_TRUE(job_test::eventually([&] { return sem.count() == -4; }));
    for (int i = 0; i < 3; ++i)
        sem.signal();
    ASSERT_TRUE(job_test::eventually([&] { return woken.load() == 3; }));
    EXPECT_EQ(sem.count(), -1);
    sem.signal();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 4);
}

namespace {
resume_base item_a, item_b, item_c;

std::vector<resume_base*> drain(UTL_task_queue& q)
{
    std::vector<resume_base*> out;
    resume_base* item;
    while (q.try_take(&item))
        out.push_back(item);
    return out;
}
} // namespace

TEST(TaskQueue, PushAtFrontAndBackKeepsArrayOrder)
{
    struct row {
        bool at_front;
        std::vector<resume_base*> expected;
    };
    for (const row& r : {row{true, {&item_a, &item_b, &item_c}}, row{false, {&item_c, &item_a, &item_b}}}) {
        UTL_task_queue q;
        q.push_back(&item_c);
        resume_base* pair[] = {&item_a, &item_b};
        q.push(pair, 2, r.at_front);
        EXPECT_EQ(q.semaphore().count(), 3);
        EXPECT_EQ(drain(q), r.expected) << "at_front=" << r.at_front;
    }
}

TEST(TaskQueue, PopTimeoutsAndNullItems)
{
    UTL_task_queue q;
    EXPECT_EQ(q.pop(0), nullptr);
    EXPECT_EQ(q.semaphore().os_wait_count(), 0u);

    q.push_back(nullptr);
    resume_base* item = &item_a;
    EXPECT_TRUE(q.try_take(&item)); // a null entry is an entry...
    EXPECT_EQ(item, nullptr);
    q.push_back(nullptr);
    EXPECT_EQ(q.pop(0), nullptr); // ...that pop cannot tell from an empty queue
    EXPECT_EQ(q.size(), 0u);

    std::atomic<resume_base*> popped{nullptr};
    std::thread consumer([&] { popped = q.pop(-1); });
    ASSERT_TRUE(job_test::eventually([&] { return q.semaphore().count() < 0; }));
    EXPECT_EQ(popped.load(), nullptr);
    q.push_back(&item_b);
    consumer.join();
    EXPECT_EQ(popped.load(), &item_b);
}
