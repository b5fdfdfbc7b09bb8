/*
 * Tests the GPU-timer bookkeeping: merging of busy intervals, handing out timestamp indices to
 * passes, the ring of three query sets across frames, and the reports that turn results into busy
 * time and optional printed rows. The fixture makes a recording device with an async compute
 * queue, creates the timer queries, and begins a graphics command buffer on the root queue. Each
 * test notes passes on that buffer, which takes ranges from the current write slot's query set. It
 * then fakes returned results with results_arrive and drives end_frame or report directly. The
 * last two tests cover a device without timer queries and the fatal read of a missing result.
 */
#include "core/gfx/gfx_gpu_timers.h"

#include "core/gfx/gfx_busy_intervals.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_test_support.h"
#include "core/utils/UTL_named_var.h"
#include "core/gfx/gfx_recording_device.h"

#include <gtest/gtest.h>

namespace {

// One merge case: the intervals passed to add in order, the expected flattened start/end boundary
// list after merging, and the total covered length.
struct interval_case {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> added;
    std::vector<std::uint64_t> boundaries;
    std::uint64_t total;
};

TEST(GfxBusyIntervals, OverlappingAndTouchingIntervalsMerge)
{
    // Worked case "bridging some": [30,40] and [35,45] merge into [30,45], while [10,20] and
    // [50,60] stay apart, so the total is 10 + 15 + 10 = 35. The "touching" case shows that an end
    // equal to the next start merges. The "empty interval" case shows that a zero-length interval
    // is still kept as a boundary pair.
    const interval_case cases[] = {
        {"disjoint, added out of order", {{50, 60}, {10, 20}, {30, 40}}, {10, 20, 30, 40, 50, 60}, 30},
        {"overlapping", {{10, 20}, {15, 30}}, {10, 30}, 20},
        {"touching", {{10, 20}, {20, 25}}, {10, 25}, 15},
        {"contained", {{10, 40}, {15, 20}}, {10, 40}, 30},
        {"bridging several", {{10, 20}, {30, 40}, {50, 60}, {15, 55}}, {10, 60}, 50},
        {"bridging some", {{10, 20}, {30, 40}, {50, 60}, {35, 45}}, {10, 20, 30, 45, 50, 60}, 35},
        {"empty interval", {{5, 5}}, {5, 5}, 0},
    };
    for (const interval_case& c : cases) {
        // A fresh instance per case, so no interval leaks from one case into the next.
        gfx_busy_intervals busy;
        for (auto [start, end] : c.added)
            busy.add(start, end);
        EXPECT_EQ(busy.boundaries(), c.boundaries) << c.name;
        EXPECT_EQ(busy.total(), c.total) << c.name;
    }
}

// Returns a reference to the named variable's float, so tests can read global counters and also
// write request flags such as gfx/dump_queries.
float& named_float_ref(const char* name) { return UTL_named_var_find(name)->float_value(); }

// A device whose GPU timing is on (the three query sets exist), with a
// command buffer on its root queue.
class GfxGpuTimers : public testing::Test {
protected:
    // The async compute queue gives a second queue for the not-timed check. create_queries must
    // run before any pass is noted, because GfxGpuTimersOff shows that without it no ranges are
    // handed out.
    GfxGpuTimers()
    {
        gfx_recording_setup setup;
        setup.async_compute_queue = true;
        device = std::make_unique<gfx_recording_device>(setup);
        timers().create_queries(*device);
        root = device->create_command_buffer(gfx_queue_capability::graphics, "root");
        root->begin();
    }

    gfx_gpu_timers& timers() { return device->get_gpu_timers(); }
    // The query set held by ring slot `slot`.
    gfx_query& query(int slot) { return *timers().slot(slot).query.get(); }

    // Marks the first `count` results of a set as written and back from the GPU.
    void results_arrive(int slot, const std::vector<std::uint64_t>& values)
    {
        // Indices start at 0, in the order ranges were taken. Each entry gets its value and has
        // both its written and available flags set.
        auto& results = query(slot).results();
        for (std::size_t i = 0; i < values.size(); ++i)
            results[i] = {values[i], true, true};
    }

    std::unique_ptr<gfx_recording_device> device;
    gfx_object_handle<gfx_command_buffer> root;
};

// A render pass takes four consecutive indices (0-3) and a compute pass takes two (4, 5), so
// next_query ends at 6.
TEST_F(GfxGpuTimers, PassesAreCountedAndTimedOnTheRootQueueOnly)
{
    // The counters are process-wide, so the checks at the end compare against these earlier values
    // rather than against absolutes.
    float render_before = named_float_ref("gfx/stat/num_render_passes");
    float compute_before = named_float_ref("gfx/stat/num_compute_passes");

    gfx_render_pass_begin_desc pass;
    root->note_render_pass("scene", pass);
    std::vector<gfx_compute_timer_slot> compute_slots;
    root->note_compute_pass("cull", compute_slots);
    ASSERT_EQ(pass.timer_slots.size(), 1u);
    EXPECT_EQ(pass.timer_slots[0].query, &query(0));
    EXPECT_EQ(std::vector<std::uint32_t>(pass.timer_slots[0].indices, pass.timer_slots[0].indices + 4),
              (std::vector<std::uint32_t>{0, 1, 2, 3}));
    ASSERT_EQ(compute_slots.size(), 1u);
    EXPECT_EQ(compute_slots[0].begin_index, 4u);
    EXPECT_EQ(compute_slots[0].end_index, 5u);
    EXPECT_EQ(timers().slot(0).next_query, 6u);
    // The label stays "scene" after the compute pass "cull" is noted.
    EXPECT_EQ(root->get_label(), "scene");

    // Another queue's passes are counted but not timed.
    gfx_object_handle<gfx_command_buffer> compute = device->create_command_buffer(gfx_queue_capability::compute, "c");
    ASSERT_NE(compute->get_queue(), root->get_queue());
    gfx_render_timer_slots untimed;
    compute->note_named_pass("async", untimed);
    EXPECT_TRUE(untimed.empty());
    // Still two ranges, "scene" and "cull": the async queue's pass took none.
    EXPECT_EQ(timers().slot(0).ranges.size(), 2u);

    // The named pass on the compute queue counts as a render pass here, so render passes go up by
    // 2 and compute passes by 1.
    EXPECT_EQ(named_float_ref("gfx/stat/num_render_passes"), render_before + 2.0f);
    EXPECT_EQ(named_float_ref("gfx/stat/num_compute_passes"), compute_before + 1.0f);
}

// 1023 compute passes take 2 indices each, 2046 in all. Only 2046 and 2047 remain, so a render
// pass is refused. The compute pass "last" fits exactly, and "full" gets nothing, leaving 1023 + 1
// = 1024 slots.
TEST_F(GfxGpuTimers, AFullSetTakesNoRangeThatWouldNotFit)
{
    std::vector<gfx_compute_timer_slot> compute_slots;
    for (int i = 0; i < 1023; ++i)
        root->note_compute_pass("c", compute_slots);
    EXPECT_EQ(timers().slot(0).next_query, 2046u);
    gfx_render_pass_begin_desc pass;
    root->note_render_pass("too late", pass);
    EXPECT_TRUE(pass.timer_slots.empty()) << "four timestamps do not fit in the last two";
    root->note_compute_pass("last", compute_slots);
    ASSERT_FALSE(compute_slots.empty());
    EXPECT_EQ(compute_slots.back().end_index, 2047u);
    root->note_compute_pass("full", compute_slots);
    EXPECT_EQ(compute_slots.size(), 1024u);
}

// Three sets form the ring. end_frame advances the write slot only when something was recorded. It
// advances the read slot only when the read slot's results are all in.
TEST_F(GfxGpuTimers, TheRingReportsEachFrameOnceItsResultsAreIn)
{
    gfx_render_pass_begin_desc pass;
    root->note_render_pass("frame 0", pass);
    timers().end_frame();
    EXPECT_TRUE(timers().slot(0).pending);
    EXPECT_EQ(timers().write_index(), 1);

    timers().end_frame(); // nothing recorded: the write slot stays; results missing: no report
    EXPECT_EQ(timers().write_index(), 1);
    EXPECT_EQ(timers().read_index(), 0);

    // Frames 1 and 2 fill slots 1 and 2, so the write index wraps back to 0, and slot 0 is still
    // pending.
    for (int frame = 1; frame <= 2; ++frame) {
        gfx_render_pass_begin_desc next;
        root->note_render_pass("frame", next);
        timers().end_frame();
    }
    EXPECT_EQ(timers().write_index(), 0);
    gfx_render_pass_begin_desc refused;
    root->note_render_pass("fourth frame in flight", refused);
    EXPECT_TRUE(refused.timer_slots.empty()) << "all three sets are pending";

    // Vertex 100-150 and fragment 110-200 overlap, so the busy union is [100, 200].
    results_arrive(0, {100, 150, 110, 200});
    timers().end_frame();
    EXPECT_EQ(timers().read_index(), 1);
    EXPECT_FALSE(timers().slot(0).pending);
    // The report resets the slot so the next frame can take ranges from index 0 again.
    EXPECT_EQ(timers().slot(0).next_query, 0u);
    EXPECT_TRUE(timers().slot(0).ranges.empty());
    EXPECT_FALSE(query(0).results()[0].written || query(0).results()[0].available) << "the report used them up";
    EXPECT_DOUBLE_EQ(timers().get_busy_seconds(), 100e-9) << "[100, 200] with the tick period 1 ns";
}

TEST_F(GfxGpuTimers, AReportMergesOverlapsAndPrintsWhenAsked)
{
    gfx_render_pass_begin_desc first, backwards, second;
    std::vector<gfx_compute_timer_slot> compute_slots;
    // Printed rows are numbered over kept ranges only, so the skipped "backwards" and "empty"
    // passes leave no gaps.
    root->note_render_pass("shadow", first);        // 0-3
    root->note_render_pass("backwards", backwards); // 4-7
    root->note_compute_pass("blur", compute_slots); // 8-9
    root->note_compute_pass("empty", compute_slots); // 10-11
    root->note_render_pass("ui", second);           // 12-15
    results_arrive(0, {1000, 1400, 1100, 1500,      // vertex 1000-1400, fragment 1100-1500
                       2000, 2100, 2050, 1900,      // its fourth precedes its first: skipped
                       1450, 1800,                  // overlaps the shadow pass
                       3000, 3000,                  // no time passed: skipped
                       4000, 4100, 4050, 4200});
    // The tick period scales only the busy time. The printed values are tick offsets from the
    // first kept start (1000), for example 1400 - 1000 = 400 and 1450 - 1000 = 450.
    query(0).set_tick_period(2.0f);
    // Asks the next report to print its rows.
    named_float_ref("gfx/dump_queries") = 1.0f;

    testing::internal::CaptureStdout();
    EXPECT_TRUE(timers().report(0));
    std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed,
              "  0:               0 ->             400,             100 ->             500 (          400/          400 ns) shadow\n"
              "  1:             450 ->             800                                     (          350               ns) blur\n"
              "  2:            3000 ->            3100,            3050 ->            3200 (          100/          150 ns) ui\n");
    EXPECT_EQ(named_float_ref("gfx/dump_queries"), 0.0f) << "one report per request";
    // Busy: [1000, 1800] and [4000, 4200] = 1000 ticks of 2 ns.
    EXPECT_DOUBLE_EQ(timers().get_busy_seconds(), 2000e-9);

    // Not asked again: the next report prints nothing.
    root->note_render_pass("quiet", first);
    results_arrive(0, {10, 20, 15, 30});
    testing::internal::CaptureStdout();
    timers().report(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(GfxGpuTimers, AReportWaitsForEveryResult)
{
    gfx_render_pass_begin_desc pass;
    root->note_render_pass("scene", pass);
    // Three of the four timestamps are in, so report returns false and consumes nothing.
    results_arrive(0, {1, 2, 3});
    EXPECT_FALSE(timers().report(0));
    EXPECT_TRUE(query(0).results()[0].available) << "nothing used up yet";
    results_arrive(0, {1, 2, 3, 4});
    EXPECT_TRUE(timers().report(0));
}

// Without create_queries the device has no query sets: passes get no slots, and end_frame leaves
// the write index at 0.
TEST(GfxGpuTimersOff, NoQueriesNoRanges)
{
    gfx_recording_device device;
    gfx_object_handle<gfx_command_buffer> root = device.create_command_buffer(gfx_queue_capability::graphics, "r");
    root->begin();
    gfx_render_pass_begin_desc pass;
    root->note_render_pass("scene", pass);
    EXPECT_TRUE(pass.timer_slots.empty());
    device.get_gpu_timers().end_frame();
    EXPECT_EQ(device.get_gpu_timers().write_index(), 0);
}

TEST(GfxQueryDeathTest, ReadingAMissingResultIsFatal)
{
    // Alerts go to stderr so the death matcher can see the alert text. Index 2 of a fresh set has
    // no result.
    EXPECT_DEATH(
        {
            gfx_test_alerts_to_stderr();
            gfx_recording_device device;
            device.create_query(gfx_query_timestamp, 4, "q")->read_result(2);
        },
        "\\[Query needs to have a result to be read\\]\n\\[m_results\\[index\\].available\\]");
}

} // namespace
