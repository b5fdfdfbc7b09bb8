#include "core/gfx/gfx_frame_continuations.h"

#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A continuation that appends `name` to `ran` at once on the thread that resumes it.
struct recorded_continuations {
    std::vector<std::unique_ptr<job_test::function_item>> items;
    std::vector<std::string> ran;

    UTL_continuation make(const std::string& name)
    {
        items.push_back(std::make_unique<job_test::function_item>([this, name] { ran.push_back(name); }));
        return UTL_continuation(items.back().get(), job_system::ctx_immediate);
    }
};

TEST(FrameContinuations, RunWhenTheirFrameEndsInTheOrderAdded)
{
    gfx_frame_continuations frames;
    recorded_continuations calls;

    frames.when_frame_reached(0, calls.make("now"));
    EXPECT_EQ(calls.ran, (std::vector<std::string>{"now"}));

    frames.when_frame_reached(2, calls.make("frame 2 a"));
    frames.when_frame_reached(1, calls.make("frame 1"));
    frames.when_frame_reached(2, calls.make("frame 2 b"));

    EXPECT_EQ(frames.end_frame(), 0u); // frame 0 ends
    EXPECT_EQ(calls.ran.size(), 1u);
    EXPECT_EQ(frames.end_frame(), 1u);
    ASSERT_FALSE(calls.ran.empty());
    EXPECT_EQ(calls.ran.back(), "frame 1");
    EXPECT_EQ(frames.get_frame_counter(), 2u);

    // The counter has reached 2: a new request for 2 runs at once, ahead of
    // the ones that wait for frame 2 to end.
    frames.when_frame_reached(2, calls.make("frame 2 late"));
    EXPECT_EQ(calls.ran.back(), "frame 2 late");

    frames.end_frame();
    EXPECT_EQ(calls.ran, (std::vector<std::string>{"now", "frame 1", "frame 2 late", "frame 2 a", "frame 2 b"}));
}

TEST(FrameContinuations, FramesEndedOnOneThreadWhileOthersWait)
{
    gfx_frame_continuations frames;
    std::atomic<int> done{0};
    std::vector<std::unique_ptr<job_test::function_item>> items;
    for (int i = 0; i < 400; ++i)
        items.push_back(std::make_unique<job_test::function_item>([&done] { done.fetch_add(1); }));

    std::thread waiter([&] {
        for (int i = 0; i < 400; ++i)
            frames.when_frame_reached(static_cast<std::uint64_t>(i % 50),
                                      UTL_continuation(items[i].get(), job_system::ctx_immediate));
    });
    for (int frame = 0; frame < 60; ++frame)
        frames.end_frame();
    waiter.join();
    for (int frame = 0; frame < 60; ++frame)
        frames.end_frame();
    EXPECT_EQ(done.load(), 400);
}

// At shut-down no frame follows: what waits for a later frame runs then, in
// the order of the frames, and a wait asked afterwards runs at once.
TEST(FrameContinuations, EndedForGoodTheyRunAtOnce)
{
    gfx_frame_continuations frames;
    recorded_continuations calls;
    frames.when_frame_reached(5, calls.make("frame 5"));
    frames.when_frame_reached(3, calls.make("frame 3"));
    frames.end_frame();
    EXPECT_TRUE(calls.ran.empty());

    frames.end_for_good();
    EXPECT_EQ(calls.ran, (std::vector<std::string>{"frame 3", "frame 5"}));
    frames.when_frame_reached(1000, calls.make("asked after"));
    ASSERT_FALSE(calls.ran.empty());
    EXPECT_EQ(calls.ran.back(), "asked after");
    EXPECT_EQ(frames.get_frame_counter(), 1u);
}

} // namespace
