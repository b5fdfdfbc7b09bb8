/*
 * Tests continuations, continuable objects and continuation groups against a pool started by
 * job_test::session. A continuation's word holds its item and context. Resuming runs the item on
 * the calling thread or queues it, and run_one_task or UTL_runloop_pump then shows when it ran. A
 * continuable runs its continuations when marked done, and a group runs them when its last
 * operation resumes. Both can be awaited from detached coroutines.
 */
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_runloop.h"
#include "job_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using job_test::function_item;

// Moving leaves the source with only the context bits (3), so resuming it queues nothing. The
// moved continuation queues its item once, and its word drops to 0, so a second resume does
// nothing. With no pool threads, the first run_one_task on this thread runs the item and returns
// 1; the next finds nothing and returns 0.
TEST(Continuation, MoveKeepsTheContextAndResumeClearsTheWord)
{
    job_test::session session(0, 0);
    int runs = 0;
    function_item item([&] { ++runs; });
    UTL_continuation source(&item, job_system::ctx_realtime_back);
    UTL_continuation moved(std::move(source));
    EXPECT_EQ(source.word(), 3u);
    EXPECT_EQ(moved.item(), &item);
    EXPECT_EQ(moved.context(), 3);
    source.resume(); // only context bits: nothing to run
    moved.resume();
    EXPECT_EQ(moved.word(), 0u);
    moved.resume(); // resumed once only
    EXPECT_EQ(UTL_threadpool::run_one_task(UTL_threadpool_instance()), 1);
    EXPECT_EQ(UTL_threadpool::run_one_task(UTL_threadpool_instance()), 0);
    EXPECT_EQ(runs, 1);
}

// ctx_immediate runs the body during resume on this thread. ctx_background_back only queues it
// until run_one_task takes it.
TEST(Continuation, MadeFromAFunctionRunsItOnceInItsContextAndFreesIt)
{
    job_test::session session(0, 0);
    std::vector<std::string> ran;
    // A move-only body: the item owns it and frees it after the run (ASan
    // reports the item or its body when either is left behind).
    auto token = std::make_unique<std::string>("moved");
    UTL_continuation now = UTL_make_continuation(job_system::ctx_immediate,
                                                 [&ran, token = std::move(token)] { ran.push_back(*token); });
    UTL_continuation later =
        UTL_make_continuation(job_system::ctx_background_back, [&ran] { ran.push_back("background"); });
    EXPECT_EQ(later.context(), job_system::ctx_background_back);

    now.resume();
    EXPECT_EQ(ran, (std::vector<std::string>{"moved"}));
    later.resume();
    EXPECT_EQ(ran.size(), 1u); // queued, not run on this thread
    EXPECT_EQ(UTL_threadpool::run_one_task(UTL_threadpool_instance()), 1);
    EXPECT_EQ(ran, (std::vector<std::string>{"moved", "background"}));
}

// Continuations added before mark_done wait and then run in the order added. One added after it
// runs at once, and the moved-from c3 is left with word 0. reset makes the object wait again, so
// first runs a second time only at the next mark_done.
TEST(Continuable, WaitsUntilDoneThenRunsAtOnceUntilReset)
{
    UTL_continuable object;
    std::vector<int> order;
    function_item first([&] { order.push_back(1); });
    function_item second([&] { order.push_back(2); });
    function_item third([&] { order.push_back(3); });

    UTL_continuation c1(&first, 0), c2(&second, 0);
    object.add_continuation(std::move(c1));
    object.add_continuation(std::move(c2));
    EXPECT_TRUE(order.empty());
    object.mark_done();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    UTL_continuation c3(&third, 0);
    object.add_continuation(std::move(c3));
    EXPECT_EQ(c3.word(), 0u); // taken out completely
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    object.reset();
    UTL_continuation again(&first, 0);
    object.add_continuation(std::move(again));
    EXPECT_EQ(order.size(), 3u);
    object.mark_done();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1}));
}

// outer runs inside mark_done and adds inner to the same, already done object. inner must then run
// at once, so mark_done has to allow additions while it runs its list.
TEST(Continuable, ContinuationMayAddToTheSameObjectWhileItIsMarkedDone)
{
    UTL_continuable object;
    int inner_runs = 0;
    function_item inner([&] { ++inner_runs; });
    function_item outer([&] { object.add_continuation(UTL_continuation(&inner, 0)); });
    object.add_continuation(UTL_continuation(&outer, 0));
    object.mark_done();
    EXPECT_EQ(inner_runs, 1);
}

// A second mark_done fails the assertion whose text m_done_flag == false the death test matches.
TEST(ContinuableDeathTest, MarkingDoneTwiceIsFatal)
{
    EXPECT_DEATH(
        {
            UTL_continuable object;
            object.mark_done();
            object.mark_done();
        },
        "m_done_flag == false");
}

// Each as_continuation takes a reference: create's one plus three operations gives 4. After the
// test's handle is dropped, only the operations hold the group. Whichever resumes last, here
// operations[1], runs a and b in the order they were added.
TEST(Group, CompletesWhenTheLastOperationResumesRunningContinuationsInOrder)
{
    job_test::session session(0, 0);
    auto group = UTL_continuation_group::create();
    std::vector<int> order;
    function_item a([&] { order.push_back(1); });
    function_item b([&] { order.push_back(2); });
    group->add_continuation(UTL_continuation(&a, 0));
    group->add_continuation(UTL_continuation(&b, 0));

    std::vector<UTL_continuation> operations;
    for (int i = 0; i < 3; ++i)
        operations.push_back(group->as_continuation());
    EXPECT_EQ(group->reference_count(), 4);
    group.reset();
    operations[0].resume();
    operations[2].resume();
    EXPECT_TRUE(order.empty());
    operations[1].resume(); // the third to finish
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A group with no operations is already complete, so the drain returns without running queued
// work. The main-thread item stays pending until UTL_runloop_pump runs exactly that one. The
// moved-from handle is left empty.
TEST(Group, DrainWithNothingAttachedCompletesWithoutHelping)
{
    job_test::session session(0, 0);
    bool ran = false;
    function_item waiting([&] { ran = true; });
    job_system::dispatch(&waiting, job_system::ctx_main_thread);
    UTL_counted_handle<UTL_continuation_group> group;
    UTL_continuation_group_create(&group);
    UTL_drain_until_group_done_and_release(std::move(group));
    EXPECT_FALSE(ran); // no helping pass ran the run-loop item
    EXPECT_FALSE(group);
    EXPECT_EQ(UTL_runloop_pump(15, 5000), 1);
}

// pending is sized up front because the items hold references into it, and reallocation would
// leave them dangling. Each item resumes its own operation after counting, so done reaching 6
// shows the drain waited for all six contexts.
TEST(Group, DrainHelpsUntilWorkOnOtherContextsFinishes)
{
    job_test::session session(1, 1);
    auto group = UTL_continuation_group::create();
    std::atomic<int> done{0};
    std::vector<std::unique_ptr<function_item>> items;
    std::vector<UTL_continuation> pending(6);
    for (int context = 0; context <= 5; ++context) {
        items.push_back(std::make_unique<function_item>([&, context] {
            ++done;
            pending[static_cast<std::size_t>(context)].resume();
        }));
        pending[static_cast<std::size_t>(context)] = group->as_continuation();
    }
    for (int context = 0; context <= 5; ++context)
        job_system::dispatch(items[static_cast<std::size_t>(context)].get(), context);
    UTL_drain_until_group_done_and_release(std::move(group));
    EXPECT_EQ(done.load(), 6);
}

namespace {

using job_system::detached_coroutine;

// Sets step to 1 and suspends until the object is done. With ctx_immediate, mark_done resumes it
// on the caller's thread, so step is 2 right after that call.
detached_coroutine wait_for(UTL_continuable* object, int* step)
{
    *step = 1;
    co_await UTL_continuable::awaiter{job_system::ctx_immediate, object};
    *step = 2;
}

// The awaiter takes the last group handle. With ctx_main_thread, the rest of the coroutine runs
// only when the run loop is pumped.
detached_coroutine wait_for_group(UTL_counted_handle<UTL_continuation_group> group, int* step)
{
    *step = 1;
    UTL_continuation_group::awaiter until_done{job_system::ctx_main_thread, std::move(group)};
    co_await until_done;
    *step = 2;
}

} // namespace

TEST(Await, CoroutineResumesWhenTheObjectOrGroupIsDone)
{
    job_test::session session(0, 0);
    UTL_continuable object;
    int step = 0;
    wait_for(&object, &step);
    EXPECT_EQ(step, 1);
    object.mark_done();
    EXPECT_EQ(step, 2);

    auto group = UTL_continuation_group::create();
    UTL_continuation operation = group->as_continuation();
    int group_step = 0;
    wait_for_group(std::move(group), &group_step);
    EXPECT_EQ(group_step, 1);
    operation.resume(); // last reference: the coroutine goes to the run loop
    EXPECT_EQ(group_step, 1);
    EXPECT_EQ(UTL_runloop_pump(15, 5000), 1);
    EXPECT_EQ(group_step, 2);
}
