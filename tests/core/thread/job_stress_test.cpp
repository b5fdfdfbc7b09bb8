// A long run of dispatches through every execution context, joined by groups
// of 1,000 items, with work that posts more work from wherever it runs.
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_serial_queue.h"
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int group_size = 1000;
constexpr int group_count = 100; // 100,000 dispatches in all

// One item of a group: counts itself, then (for every fourth) passes the
// group's reference on through a second dispatch before releasing it.
struct stress_item : resume_base {
    std::atomic<int>* counter = nullptr;
    UTL_continuation done;
    int hops = 0;

    stress_item()
    {
        run = [](resume_base* self) {
            auto* item = static_cast<stress_item*>(self);
            item->counter->fetch_add(1, std::memory_order_relaxed);
            if (item->hops > 0) {
                --item->hops;
                job_system::dispatch(item, job_system::ctx_background_front);
                return;
            }
            item->done.resume();
        };
    }
};

} // namespace

TEST(JobStress, HundredThousandDispatchesOverEveryContextInGroupsOfAThousand)
{
    job_test::session session(3, 2);
    std::atomic<int> counter{0};
    std::vector<stress_item> items(group_size);
    long dispatched = 0;
    for (int g = 0; g < group_count; ++g) {
        auto group = UTL_continuation_group::create();
        std::atomic<int> continuation_runs{0};
        job_test::function_item after([&] { ++continuation_runs; });
        group->add_continuation(UTL_continuation(&after, job_system::ctx_immediate));
        for (int i = 0; i < group_size; ++i) {
            stress_item& item = items[static_cast<std::size_t>(i)];
            item.counter = &counter;
            item.hops = (i % 4 == 0) ? 1 : 0;
            item.done = group->as_continuation();
            dispatched += 1 + item.hops;
        }
        for (int i = 0; i < group_size; ++i)
            job_system::dispatch(&items[static_cast<std::size_t>(i)], (i + g) % 6);
        UTL_drain_until_group_done_and_release(std::move(group));
        ASSERT_EQ(continuation_runs.load(), 1) << "group " << g;
    }
    EXPECT_GE(dispatched, 100000);
    EXPECT_EQ(counter.load(), dispatched);

    // The same volume through one serial queue never overlaps.
    auto queue = UTL_serial_queue::create();
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> serial_runs{0};
    job_test::function_item serial_work([&] {
        if (running.fetch_add(1) != 0)
            overlapped = true;
        ++serial_runs;
        running.fetch_sub(1);
    });
    for (int i = 0; i < group_size; ++i)
        UTL_serial_queue::post(queue.get(), UTL_continuation(&serial_work, 1 + i % 5));
    auto group = UTL_continuation_group::create();
    UTL_continuation finished = group->as_continuation();
    job_test::function_item last([&] { finished.resume(); });
    UTL_serial_queue::post(queue.get(), UTL_continuation(&last, job_system::ctx_realtime_back));
    queue.reset();
    UTL_drain_until_group_done_and_release(std::move(group));
    EXPECT_EQ(serial_runs.load(), group_size);
    EXPECT_FALSE(overlapped.load());
}
