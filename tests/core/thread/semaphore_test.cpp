#include "core/thread/UTL_semaphore.h"
#include "core/thread/UTL_task_queue.h"
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Makes the kernel refuse, with `error`, every futex wait of the calling
// thread on a word inside [begin, begin + size), through a seccomp filter
// of that thread alone (it cannot be lifted: the thread must end after).
// False when the system allows no filter here or the range crosses a
// 4 GiB boundary (the filter compares the address's halves).
bool refuse_futex_waits_in(const void* begin, std::size_t size, int error)
{
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t last = first + size - 1;
    if ((first >> 32) != (last >> 32))
        return false;
    const auto high = static_cast<std::uint32_t>(first >> 32);
    const auto low_first = static_cast<std::uint32_t>(first), low_last = static_cast<std::uint32_t>(last);
    constexpr std::uint32_t arg0_low = offsetof(seccomp_data, args[0]);
    constexpr std::uint32_t arg0_high = offsetof(seccomp_data, args[0]) + 4;
    constexpr std::uint32_t arg1_low = offsetof(seccomp_data, args[1]);
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 10),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 0, 8),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg1_low),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FUTEX_WAIT_PRIVATE, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg0_high),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg0_low),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, low_first, 0, 2),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, low_last, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

} // namespace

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

TEST(Semaphore, AWaitTheKernelRefusesIsReportedAndCountsAsTaken)
{
    // Without a unit, each wait goes to the kernel, which refuses it: the
    // wait without limit and the timed one both print the error and count as
    // taken rather than spin on a wait that cannot work.
    UTL_semaphore sem(0);
    bool filtered = false;
    std::vector<int> taken;
    testing::internal::CaptureStdout();
    std::thread waiter([&] {
        filtered = refuse_futex_waits_in(&sem, sizeof sem, EINVAL);
        if (!filtered)
            return;
        taken.push_back(UTL_semaphore_wait(&sem, -1));
        taken.push_back(UTL_semaphore_wait(&sem, 20));
    });
    waiter.join();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (!filtered)
        GTEST_SKIP() << "no seccomp filter allowed here";
    EXPECT_EQ(taken, (std::vector<int>{1, 1}));
    EXPECT_EQ(printed, "WaitForSingleObject: 22\nWaitForSingleObject: 22\n");
    EXPECT_EQ(sem.os_wait_count(), 2u);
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
