// Calls whose processor faults come back as a result: the fault of a guarded
// call returns false on its thread, again and again, nested and on several
// threads at once; a fault outside any guarded call still ends the process.
#include "core/platform/platform_fault_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace {

// A write into a page no one may touch: a real SIGSEGV (a page per thread,
// so that the writes that never happen are no race either).
void fault()
{
    thread_local void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

} // namespace

TEST(FaultGuard, AFaultingCallReturnsFalseAndTheThreadGoesOn)
{
    int ran = 0;
    EXPECT_TRUE(platform::run_fault_guarded([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(platform::run_fault_guarded([&] {
            ++ran;
            fault();
            ran += 100; // never reached
        })) << i;
    }
    EXPECT_EQ(ran, 4);
    EXPECT_TRUE(platform::run_fault_guarded([&] { ++ran; })) << "a fault leaves nothing blocked";
}

TEST(FaultGuard, AnInnerFaultEndsOnlyTheInnerCall)
{
    bool inner = true, after_inner = false;
    EXPECT_TRUE(platform::run_fault_guarded([&] {
        inner = platform::run_fault_guarded([] { fault(); });
        after_inner = true;
    }));
    EXPECT_FALSE(inner);
    EXPECT_TRUE(after_inner);
    // The outer guard is the thread's again once the inner call is over.
    bool outer = true;
    outer = platform::run_fault_guarded([] {
        EXPECT_TRUE(platform::run_fault_guarded([] {}));
        fault();
    });
    EXPECT_FALSE(outer);
}

TEST(FaultGuard, EachThreadCatchesItsOwnFaults)
{
    std::atomic<int> caught{0}, clean{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const bool faulting = (i + t) % 2 == 0;
                const bool finished = platform::run_fault_guarded([&] {
                    if (faulting)
                        fault();
                });
                (finished ? clean : caught).fetch_add(1);
                EXPECT_EQ(finished, !faulting);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(caught, 100);
    EXPECT_EQ(clean, 100);
}

TEST(FaultGuardDeathTest, AFaultOutsideAGuardedCallStillEndsTheProcess)
{
    EXPECT_DEATH(
        {
            EXPECT_TRUE(platform::run_fault_guarded([] {}));
            fault();
        },
        "");
}
