/*
 * Entries posted to a serial queue are checked, through a probe that records concurrent runs and
 * finishing order, to run one at a time in post order even when their continuations name different
 * contexts. An idle queue runs an immediate entry inside the post call, and an entry posted from
 * running work waits behind it. A manual entry holds the queue busy until finish_current is
 * called. A busy queue keeps itself alive after its owner's handle is reset. Cancel tokens are
 * shared by retain and release, and a hook list calls each live hook, in add order, with the
 * current value.
 */
#include "core/thread/UTL_serial_queue.h"
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using job_test::function_item;

namespace {

// Work whose runs are checked for overlap.
struct overlap_probe {
    // Concurrent runs of this probe's work; a fetch_add that returns non-zero means another run
    // was already inside.
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::mutex lock;
    std::vector<int> order;

    // The caller owns the returned item and must keep it alive until it has run.
    std::unique_ptr<function_item> work(int id)
    {
        return std::make_unique<function_item>([this, id] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            // Lengthens each run so that two entries running at once would surely be seen as
            // overlapping.
            UTL_sleep_ms(1);
            {
                // Runs may finish on different worker threads, so the order vector is written
                // under the lock.
                std::lock_guard guard(lock);
                order.push_back(id);
            }
            running.fetch_sub(1);
        });
    }
};

} // namespace

TEST(SerialQueue, EntriesRunOneAtATimeInPostOrderOverEveryContext)
{
    job_test::session session(2, 2);
    auto queue = UTL_serial_queue::create();
    overlap_probe probe;
    std::vector<std::unique_ptr<function_item>> items;
    auto group = UTL_continuation_group::create();
    std::vector<int> expected;
    for (int i = 0; i < 30; ++i) {
        items.push_back(probe.work(i));
        // The second argument cycles from 1 to 5 (entry 7 gets 3), so entries are spread over
        // several contexts and must still run serially.
        UTL_serial_queue::post(queue.get(), UTL_continuation(items.back().get(), 1 + i % 5));
        expected.push_back(i);
    }
    // Ends the group after the last entry: the queue keeps order for it too.
    UTL_continuation finished = group->as_continuation();
    // Posted after all 30 entries, so the group is resumed, and the drain below returns, only once
    // every entry has run.
    function_item done([&] { finished.resume(); });
    UTL_serial_queue::post(queue.get(), UTL_continuation(&done, job_system::ctx_background_back));
    queue.reset(); // the queue lives on while it is busy
    UTL_drain_until_group_done_and_release(std::move(group));
    EXPECT_FALSE(probe.overlapped.load());
    EXPECT_EQ(probe.order, expected);
}

TEST(SerialQueue, IdleQueueRunsAnImmediateEntryInsidePost)
{
    auto queue = UTL_serial_queue::create();
    std::vector<int> order;
    function_item inner([&] { order.push_back(2); });
    function_item outer([&] {
        order.push_back(1);
        // Posting to the queue from its own work queues behind itself.
        UTL_serial_queue::post(queue.get(), UTL_continuation(&inner, 0));
        order.push_back(3);
    });
    UTL_serial_queue::post(queue.get(), UTL_continuation(&outer, 0));
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
    EXPECT_FALSE(queue->busy());
}

TEST(SerialQueue, ManualEntryBlocksLaterEntriesUntilFinished)
{
    auto queue = UTL_serial_queue::create();
    UTL_serial_queue* raw = queue.get();
    std::vector<int> order;
    function_item manual([&] { order.push_back(1); });
    function_item later([&] { order.push_back(2); });
    UTL_serial_queue::post_manual(raw, UTL_continuation(&manual, 0));
    UTL_serial_queue::post(raw, UTL_continuation(&later, 0));
    // The manual entry ran inside post_manual but leaves the queue busy, so later stays waiting.
    EXPECT_EQ(order, (std::vector<int>{1}));
    EXPECT_EQ(raw->waiting(), 1u);
    queue.reset(); // the busy queue keeps itself alive
    // Ends the manual entry, lets the waiting entry run, and after it the queue frees itself.
    UTL_serial_queue::finish_current(raw);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // After the last entry the queue freed itself (LeakSanitizer checks).
}

TEST(CancelToken, CancelIsSeenAndTheLastReleaseFrees)
{
    UTL_cancel_token* token = UTL_cancel_token::create();
    EXPECT_FALSE(token->cancelled());
    // Gives the worker thread its own reference, so two are now held.
    UTL_cancel_token::retain(token);
    std::atomic<int> polls{0};
    std::thread work([&] {
        while (!token->cancelled())
            ++polls;
        UTL_cancel_token::release(token);
    });
    // Makes sure the loop is already polling before the cancel, so the cancel is seen by a running
    // check.
    ASSERT_TRUE(job_test::eventually([&] { return polls.load() > 0; }));
    UTL_cancel_token::cancel(token);
    work.join();
    // Returns true because this release drops the last reference, which frees the token.
    EXPECT_TRUE(UTL_cancel_token::release(token));

    UTL_cancel_token embedded; // a token inside its owner is reset by init
    UTL_cancel_token::cancel(&embedded);
    UTL_cancel_token::init(&embedded);
    EXPECT_FALSE(embedded.cancelled());
}

TEST(HookList, RunsEveryHookEachTimeInOrderWithTheCurrentValue)
{
    hook_list<UTL_continuation_group*> hooks;
    // Called once before any hook is added and once after all are removed.
    hooks.run_and_help(); // no hooks: returns at once
    std::vector<std::pair<int, UTL_continuation_group*>> calls;
    auto first = hooks.add_hook([&](UTL_continuation_group* g) { calls.push_back({1, g}); });
    auto second = hooks.add_hook([&](UTL_continuation_group* g) { calls.push_back({2, g}); });
    {
        auto third = hooks.add_hook([&](UTL_continuation_group* g) { calls.push_back({3, g}); });
        EXPECT_EQ(hooks.size(), 3u);
    }
    EXPECT_EQ(hooks.size(), 2u); // a destroyed handle removes its hook

    auto group = UTL_continuation_group::create();
    hooks.set_current(group.get());
    hooks.run_and_help();
    hooks.set_current(nullptr);
    // With the current value set to null, the hooks are still run and receive null.
    hooks.run_and_help();
    std::vector<std::pair<int, UTL_continuation_group*>> expected = {
        {1, group.get()}, {2, group.get()}, {1, nullptr}, {2, nullptr}};
    EXPECT_EQ(calls, expected);
    first.reset();
    second.reset();
    EXPECT_EQ(hooks.size(), 0u);
}
