/*
 * Four threads each add to a shared counter 20,000 times, every increment inside a
 * UTL_spin_lock_guard, so a final 80,000 shows no increment was lost. After the join the lock is
 * free: try_lock succeeds once and then fails while held. A guard built from nullptr is accepted.
 */
#include "core/platform/UTL_spin_lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(SpinLock, KeepsSectionsExclusive)
{
    UTL_spin_lock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                UTL_spin_lock_guard guard(&lock);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    UTL_spin_lock_guard none(nullptr); // a guard without a lock does nothing
}
