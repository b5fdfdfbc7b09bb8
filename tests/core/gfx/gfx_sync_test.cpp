/*
 * Tests the graphics layer's synchronisation pieces against a recording device. An event's wait
 * keeps testing is_set until the event is set or the time runs out. A sync point records semaphore
 * waits and signals on a command buffer only while it is enabled. Continuations queued for a frame
 * number run as end_frame advances the device's frame counter.
 */
#include "core/gfx/gfx_sync.h"

#include "core/thread/job_test_support.h"
#include "core/gfx/gfx_recording_device.h"

#include <gtest/gtest.h>

namespace {

TEST(GfxEvent, WaitTestsAgainUntilSetOrTimedOut)
{
    gfx_recording_device device;
    // Each case gives the event's state before the wait, the test count at which the recording
    // event turns set (0 for never), the timeout, and the expected answer and number of tests. In
    // "set while waiting" the event turns set on its fourth test, so wait answers true after
    // exactly four.
    struct {
        const char* name;
        bool set_before;
        int set_after;
        std::uint32_t milliseconds;
        bool result;
        int tests; // how often is_set was asked
    } const cases[] = {
        {"already set", true, 0, 0, true, 1},
        {"0 ms: once more after one yield", false, 0, 0, false, 2},
        {"set while waiting", false, 4, 10000, true, 4},
    };
    for (const auto& c : cases) {
        gfx_recording_event event(&device, "event");
        if (c.set_before)
            event.set();
        event.set_after = c.set_after;
        EXPECT_EQ(event.wait(c.milliseconds), c.result) << c.name;
        EXPECT_EQ(event.tests, c.tests) << c.name;
    }
}

TEST(GfxEvent, ATimedOutWaitAnswersTheStateAtThatMoment)
{
    gfx_recording_device device;
    gfx_recording_event event(&device, "never");
    // A 5 ms wait on an event nobody sets still tests at least twice, the last test coming when
    // the time is up.
    EXPECT_FALSE(event.wait(5));
    EXPECT_GE(event.tests, 2);
}

TEST(GfxSyncPoint, WaitsAndSignalsOnlyWhenEnabled)
{
    gfx_recording_device device;
    gfx_object_handle<gfx_command_buffer> command_buffer =
        device.create_command_buffer(gfx_queue_capability::graphics, "frame");
    auto& recorded = static_cast<gfx_recording_command_buffer&>(*command_buffer.get());

    gfx_sync_point point;
    point.signal_semaphore = device.create_timeline_semaphore("present");
    point.wait_semaphore = device.create_timeline_semaphore("acquire");
    point.wait_value = 7;
    point.wait_on(command_buffer.get());
    point.signal_on(command_buffer.get());
    // With enabled left false, neither call records anything, even though both semaphores and a
    // wait value are set.
    EXPECT_TRUE(recorded.sync_calls.empty()) << "disabled";

    point.enabled = true;
    point.wait_on(command_buffer.get());
    point.signal_on(command_buffer.get());
    EXPECT_EQ(recorded.sync_calls, (std::vector<std::string>{"wait acquire 7", "signal present"}));
    EXPECT_TRUE(point.signalled);
    EXPECT_EQ(point.last_signalled, 101u);

    // With nothing_to_wait_for as the wait value, wait_on records no wait, so the list keeps its
    // two entries.
    point.wait_value = gfx_sync_point::nothing_to_wait_for;
    point.wait_on(command_buffer.get());
    EXPECT_EQ(recorded.sync_calls.size(), 2u);
}

TEST(GfxFrames, ContinuationsRunAtTheEndOfTheirFrame)
{
    gfx_recording_device device;
    std::vector<std::string> ran;
    job_test::function_item now([&] { ran.push_back("now"); });
    job_test::function_item next([&] { ran.push_back("next"); });
    // The frame 0 continuation runs during this call. The frame 1 continuation waits and runs only
    // after the second end_frame, when the counter is 2.
    device.when_frame_reached(0, UTL_continuation(&now, job_system::ctx_immediate));
    device.when_frame_reached(1, UTL_continuation(&next, job_system::ctx_immediate));
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    device.end_frame();
    EXPECT_EQ(ran.size(), 1u) << "frame 0 ended; frame 1 has not";
    device.end_frame();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "next"}));
    EXPECT_EQ(device.get_frame_counter(), 2u);
}

} // namespace
