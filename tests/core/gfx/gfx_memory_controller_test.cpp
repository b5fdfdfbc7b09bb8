// The memory front end (thresholds, pressure) and the generic back end's
// request task, over a scripted back end.
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_memory_controller_backend.h"
#include "core/gfx/gfx_perf_report.h"

#include "core/gfx/gfx_test_support.h"
#include "core/CLI/UTL_dev_command.h"

#include "core/gfx/gfx_recording_device.h"
#include "support/log_capture.h"
#include "core/utils/option_scope.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Two to the thirtieth bytes; the cases below mix it with MiB to write budgets and usages.
constexpr std::uint64_t GiB = 1ull << 30;

TEST(gfx_memory_size, texts)
{
    // Each case pins where the unit changes. A value moves to the next unit only once it is above
    // 1024 of the current one, so 1024 stays "1024.00 b" while 1025 becomes "1.00 kb". pb is the
    // last unit, so 2^62 bytes (2^12 pb) prints as "4096.00 pb" rather than moving on.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0.00 b"},          {1024, "1024.00 b"},        {1025, "1.00 kb"},
        {1536 * MiB, "1.50 gb"}, {3 * GiB / 2 * 1024, "1.50 tb"}, {std::uint64_t(1) << 62, "4096.00 pb"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(gfx_format_memory_size(bytes), text) << bytes;
    // The signed form prints the sign in front of the same text the unsigned form gives for the
    // magnitude.
    EXPECT_EQ(gfx_format_signed_memory_size(-2048), "-2.00 kb");
    EXPECT_EQ(gfx_format_signed_memory_size(2048), "2.00 kb");
}

TEST(gfx_memory_pressure, names)
{
    EXPECT_STREQ(gfx_memory_pressure_name(0), "negative_pressure");
    EXPECT_STREQ(gfx_memory_pressure_name(1), "no_pressure");
    EXPECT_STREQ(gfx_memory_pressure_name(2), "slight_pressure");
    EXPECT_STREQ(gfx_memory_pressure_name(3), "heavy_pressure");
    // Codes outside 0..3 fall back to "Unknown", whether they are above or below that range.
    EXPECT_STREQ(gfx_memory_pressure_name(4), "Unknown");
    EXPECT_STREQ(gfx_memory_pressure_name(-1), "Unknown");
}

TEST(gfx_memory_pressure, thresholds_follow_the_budget_and_stop_at_zero)
{
    struct threshold_case {
        std::uint64_t budget;
        gfx_memory_thresholds expected; // negative, none, slight, heavy, hysteresis
    };
    // Every expected row is the budget minus a margin per level, clamped at zero. At 1 GiB the
    // margins are 448, 320, 192 and 128 MiB (1024 − 448 = 576 and so on). At 300 MiB the first two
    // margins would go below zero and give 0, while slight is 300 − 192 = 108 MiB.
    const threshold_case cases[] = {
        {8 * GiB, {6 * GiB + 256 * MiB, 6 * GiB + 768 * MiB, 7 * GiB + 256 * MiB, 7 * GiB + 512 * MiB, 256 * MiB}},
        {6 * GiB, {4 * GiB + 256 * MiB, 4 * GiB + 768 * MiB, 5 * GiB + 256 * MiB, 5 * GiB + 512 * MiB, 256 * MiB}},
        {5 * GiB, {3 * GiB + 768 * MiB, 4 * GiB, 4 * GiB + 256 * MiB, 4 * GiB + 768 * MiB, 128 * MiB}},
        {1 * GiB, {576 * MiB, 704 * MiB, 832 * MiB, 896 * MiB, 64 * MiB}},
        {448 * MiB, {0, 128 * MiB, 256 * MiB, 320 * MiB, 64 * MiB}},
        // Below 448 MiB the thresholds stop at 0 instead of wrapping around.
        {300 * MiB, {0, 0, 108 * MiB, 172 * MiB, 64 * MiB}},
        {100 * MiB, {0, 0, 0, 0, 64 * MiB}},
    };
    for (const threshold_case& c : cases) {
        gfx_memory_thresholds t = gfx_memory_thresholds_for(c.budget);
        // The budget is streamed into each failure so the failing row can be found.
        EXPECT_EQ(t.negative, c.expected.negative) << c.budget;
        EXPECT_EQ(t.none, c.expected.none) << c.budget;
        EXPECT_EQ(t.slight, c.expected.slight) << c.budget;
        EXPECT_EQ(t.heavy, c.expected.heavy) << c.budget;
        EXPECT_EQ(t.hysteresis, c.expected.hysteresis) << c.budget;
    }
}

TEST(gfx_memory_pressure, levels_move_with_hysteresis)
{
    struct step {
        std::uint64_t usage;
        std::int32_t level;
    };
    struct walk {
        std::uint64_t budget;
        std::vector<step> steps;
    };
    // Each step is read after the one before it. At 8 GiB, climbing out of level 0 takes none +
    // hysteresis (7 GiB), so 6 GiB + 922 MiB stays 0. Falling back to 0 takes the negative mark of
    // 6.25 GiB, so 6 GiB + 900 MiB on the way down stays 1.
    const walk walks[] = {
        // 8 GiB: negative 6.25, none 6.75 (+ 0.25 hysteresis), slight 7.25, heavy 7.5 GiB.
        {8 * GiB,
         {{6 * GiB + 512 * MiB, 0},
          {6 * GiB + 922 * MiB, 0},
          {7 * GiB, 1}, // none + hysteresis
          {7 * GiB + 300 * MiB, 2},
          {7 * GiB + 600 * MiB, 3},
          {7 * GiB + 400 * MiB, 2},
          {7 * GiB + 100 * MiB, 2}, // still above none + hysteresis
          {7 * GiB, 1},
          {6 * GiB + 900 * MiB, 1},
          {6 * GiB + 256 * MiB, 0}}},
        // 300 MiB: heavy pressure is still reached; only an empty heap is negative.
        {300 * MiB, {{0, 0}, {50 * MiB, 0}, {70 * MiB, 1}, {150 * MiB, 2}, {200 * MiB, 3}, {60 * MiB, 1}, {0, 0}}},
    };
    for (const walk& w : walks) {
        gfx_memory_thresholds thresholds = gfx_memory_thresholds_for(w.budget);
        // Each walk starts at level 0 and feeds every returned level into the next call, because
        // the result depends on the previous level as well as the usage.
        std::int32_t level = 0;
        for (const step& s : w.steps) {
            level = gfx_memory_pressure_level(s.usage, level, thresholds);
            EXPECT_EQ(level, s.level) << "budget " << w.budget << " usage " << s.usage;
        }
    }
}

// A back end whose figures a test sets and whose queue holds request sizes;
// a request is served while it fits into `room`.
class scripted_backend : public gfx_memory_controller_backend_generic {
public:
    // Returned by get_usage and raised by each served request, so a later update_pressure sees
    // served requests as usage.
    std::uint64_t usage = 0;
    // Read by update_budget; tests move it to land inside or just outside the recompute tolerance.
    std::uint64_t average_budget = 8 * GiB;
    // Sizes of pending requests; the front one is always the next to be tried.
    std::deque<std::uint64_t> queue;
    // Bytes that can still be served. It starts at the largest value so every request fits until a
    // test lowers it.
    std::uint64_t room = ~std::uint64_t(0);
    // Returned by is_busy; tests set it to stand for memory being freed, which decides whether a
    // stuck request waits or counts as a failure.
    bool busy = false;
    // Counts post() calls, that is, how often the request task asked to be run again.
    int posts = 0;
    // set_defragment_state and on_pressure_changed calls in arrival order, so a test can check the
    // back end hears of a change before the front end.
    std::vector<std::string> calls;

    std::uint64_t get_usage() override { return usage; }
    std::uint64_t get_average_budget() override { return average_budget; }
    std::uint64_t get_device_local_size() override { return 8 * GiB; }
    bool has_pending_requests() override { return !queue.empty(); }
    // Serves at most the front request per call. One that does not fit is left queued, and false
    // reports that no progress was made.
    bool process_requests(UTL_continuation_group*) override
    {
        if (queue.front() > room)
            return false;
        room -= queue.front();
        usage += queue.front();
        queue.pop_front();
        return true;
    }
    bool is_busy() override { return busy; }
    void set_defragment_state(std::int32_t level) override
    {
        calls.push_back("set_defragment_state " + std::to_string(level));
        // Forwards to the base class so its paused state still follows the level.
        gfx_memory_controller_backend_generic::set_defragment_state(level);
    }

    bool paused() const { return m_paused; }

protected:
    // Only counts instead of scheduling a real run, so tests drive each run by calling run()
    // themselves.
    void post() override { ++posts; }
};

// A front end that records each pressure change into the back end's call list and counts
// memory-report requests.
class recording_front_end : public gfx_memory_controller {
public:
    explicit recording_front_end(scripted_backend* backend = nullptr, gfx_logical_device* device = nullptr)
        : gfx_memory_controller(device), m_backend(backend)
    {
    }

    void on_pressure_changed(std::int32_t level) override
    {
        if (m_backend)
            m_backend->calls.push_back("on_pressure_changed " + std::to_string(level));
    }
    // Returns an empty handle, so only the number of requests is observable.
    gfx_object_handle<gfx_perf_report_container> create_memory_report() override
    {
        ++reports;
        return {};
    }

    int reports = 0;

private:
    scripted_backend* m_backend;
};

TEST(gfx_memory_controller, budget_update_recomputes_thresholds_only_when_the_budget_moved_enough)
{
    scripted_backend backend;
    recording_front_end front_end(&backend);
    backend.usage = 6 * GiB;
    // Stdout is captured because attaching prints the new thresholds.
    testing::internal::CaptureStdout();
    // Attaching computes thresholds from the 8 GiB average budget and prints them with the current
    // usage of 6 GiB.
    backend.attach_buffer_policy(&front_end);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Device budget changed to 8.00 gb. Memory thresholds are now: heavy: 7.50 gb, slight: 7.25 gb, "
                       "none: 6.75 gb, negative: 6.25 gb. Current: 6.00 gb\n");
    EXPECT_TRUE(front_end.thresholds_valid());
    EXPECT_EQ(front_end.get_backend(), &backend);

    struct budget_case {
        std::uint64_t budget;
        bool recomputed;
    };
    // Cases run in order against the budget last used for thresholds. The first two differ from 8
    // GiB by 0x7ffffff and keep them. The third differs by 0x8000000 (128 MiB) and recomputes. The
    // fourth is 0x7ffffff above that new base, so it keeps them again.
    const budget_case cases[] = {
        {8 * GiB + 0x7ffffff, false}, // exactly the tolerance: kept
        {8 * GiB - 0x7ffffff, false},
        {8 * GiB + 0x8000000, true}, // one byte more
        {8 * GiB + 0x8000000 + 0x7ffffff, false},
    };
    for (const budget_case& c : cases) {
        backend.average_budget = c.budget;
        testing::internal::CaptureStdout();
        backend.update_budget();
        std::string text = testing::internal::GetCapturedStdout();
        // A recompute is detected only by the printed line; a kept budget prints nothing.
        EXPECT_EQ(!text.empty(), c.recomputed) << c.budget;
    }
    // The thresholds still in force come from the third case, the last one that recomputed.
    EXPECT_EQ(front_end.get_thresholds().heavy, gfx_memory_thresholds_for(8 * GiB + 0x8000000).heavy);
}

TEST(gfx_memory_controller, pressure_changes_tell_the_back_end_then_the_front_end)
{
    scripted_backend backend;
    recording_front_end front_end(&backend);
    testing::internal::CaptureStdout();
    backend.attach_buffer_policy(&front_end);
    // The threshold line printed by attaching is discarded.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(backend.calls.empty()); // usage 0 is negative pressure, the start level

    // 7 GiB + 600 MiB is above the 7.5 GiB heavy mark of an 8 GiB budget, so the level becomes 3
    // and the back end pauses.
    backend.usage = 7 * GiB + 600 * MiB;
    backend.update_pressure();
    EXPECT_EQ(front_end.get_pressure(), gfx_memory_pressure_heavy);
    EXPECT_TRUE(backend.paused());
    backend.update_pressure(); // no change, no calls
    // 7 GiB is level 1 on the way down (see the walk above). Leaving heavy pressure unpauses the
    // back end and posts its request task once.
    backend.usage = 7 * GiB;
    backend.update_pressure();
    EXPECT_FALSE(backend.paused());
    EXPECT_EQ(backend.posts, 1); // leaving heavy pressure starts the idle request task
    // Each change reaches the back end first and the front end second; the repeated update at
    // level 3 added nothing.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"set_defragment_state 3", "on_pressure_changed 3",
                                                       "set_defragment_state 1", "on_pressure_changed 1"}));
}

TEST(gfx_memory_controller, without_a_back_end_the_pressure_stays_negative)
{
    recording_front_end front_end;
    // With no back end, updates leave the thresholds invalid and the pressure at its negative
    // start.
    front_end.update_budget();
    front_end.update_pressure();
    EXPECT_FALSE(front_end.thresholds_valid());
    EXPECT_EQ(front_end.get_pressure(), gfx_memory_pressure_negative);
    front_end.clear_pool(5); // nothing to forward to
}

TEST(gfx_memory_controller, buffer_placement_follows_the_gpu_kind_and_options)
{
    struct placement_case {
        std::int32_t gpu_kind;
        bool obj_in_vram;
        bool dsf_in_vram;
        bool objects_in_host;
        bool scenery_in_host;
    };
    // Rows read gpu kind, the two options, then the expected placement. Only discrete without
    // --gfx_obj_in_vram keeps object buffers in host memory, and only integrated with
    // --gfx_dsf_in_vram moves scenery out of it.
    const placement_case cases[] = {
        {gfx_gpu_discrete, false, false, true, true},
        {gfx_gpu_external, false, false, false, true},
        {gfx_gpu_discrete, true, false, false, true},
        {gfx_gpu_integrated, false, true, true, false},
    };
    for (const placement_case& c : cases) {
        // Options are set on a scope object made anew for each case, so one case's options do not
        // carry into the next.
        option_scope options;
        if (c.obj_in_vram)
            options.set("--gfx_obj_in_vram");
        if (c.dsf_in_vram)
            options.set("--gfx_dsf_in_vram");
        gfx_recording_physical_device physical;
        physical.gpu_kind = c.gpu_kind;
        gfx_recording_device device({}, &physical);
        scripted_backend backend;
        recording_front_end front_end(&backend, &device);
        testing::internal::CaptureStdout();
        backend.attach_buffer_policy(&front_end);
        testing::internal::GetCapturedStdout();
        // Placement is read only after attaching, against the recorded gpu kind.
        EXPECT_EQ(front_end.object_buffers_in_host_memory(), c.objects_in_host) << c.gpu_kind;
        EXPECT_EQ(front_end.scenery_buffers_in_host_memory(), c.scenery_in_host) << c.gpu_kind;
    }
}

TEST(gfx_memory_controller, thread_scopes_nest_per_thread)
{
    recording_front_end front_end;
    {
        auto outer = front_end.enter_thread_scope();
        auto inner = front_end.enter_thread_scope();
        // Two live scope objects on this thread give depth 2, while a fresh thread still sees 0,
        // so the count is kept per thread.
        EXPECT_EQ(front_end.thread_scope_depth(), 2);
        std::thread([&] { EXPECT_EQ(front_end.thread_scope_depth(), 0); }).join();
    }
    // Leaving the block drops both scope objects and the depth returns to 0.
    EXPECT_EQ(front_end.thread_scope_depth(), 0);
}

TEST(gfx_memory_backend_task, serves_up_to_fifty_requests_per_run)
{
    scripted_backend backend;
    // Sixty 1 MiB requests with unlimited room, so every one is servable and only the per-run cap
    // stops a run.
    backend.queue.assign(60, MiB);
    backend.schedule();
    EXPECT_EQ(backend.posts, 1);
    // While a run is queued, schedule does not post again.
    backend.schedule(); // already queued
    EXPECT_EQ(backend.posts, 1);

    // One run serves 50 requests, leaving 10, and reposts itself because requests remain.
    backend.run();
    EXPECT_EQ(backend.queue.size(), 10u);
    EXPECT_EQ(backend.posts, 2); // posted itself again
    EXPECT_TRUE(backend.task_queued());
    // The second run empties the queue and does not repost, so the task counts as idle until the
    // next schedule.
    backend.run();
    EXPECT_TRUE(backend.queue.empty());
    EXPECT_FALSE(backend.task_queued()); // idle: the next schedule posts again
    EXPECT_EQ(backend.posts, 2);
    backend.schedule();
    EXPECT_EQ(backend.posts, 3);
}

TEST(gfx_memory_backend_task, a_request_that_cannot_be_served_waits_while_memory_is_being_freed)
{
    scripted_backend backend;
    recording_front_end front_end(&backend);
    testing::internal::CaptureStdout();
    backend.attach_buffer_policy(&front_end);
    testing::internal::GetCapturedStdout();
    // With 2 MiB of room, the 1 MiB request is served and the 4 MiB one then does not fit.
    backend.queue = {MiB, 4 * MiB};
    backend.room = 2 * MiB;
    backend.busy = true; // the defragmenter runs
    log_capture log;
    // The run stalls on 4 MiB. Because the back end is busy it only reposts and logs no failure.
    backend.run();
    EXPECT_EQ(backend.queue.size(), 1u);
    EXPECT_EQ(backend.posts, 1);
    EXPECT_FALSE(log.contains("Decided that forward progress is no longer possible"));

    // Enough room for the waiting 4 MiB request on the next run.
    backend.room = 8 * MiB; // the defragmenter made room
    backend.run();
    EXPECT_TRUE(backend.queue.empty());
    // No memory report is asked for, since no failure happened.
    EXPECT_EQ(front_end.reports, 0);
}

TEST(gfx_memory_backend_task, no_progress_with_nothing_under_way_is_the_out_of_memory_failure)
{
    struct failure_case {
        const char* what;
        bool heavy_pressure_before;
    };
    // Two ways to reach the failure: a stall with nothing busy, and a stall after the defragment
    // state was set to heavy and the busy flag then cleared.
    for (const failure_case& c : {failure_case{"failed attempt", false}, failure_case{"stalled under heavy pressure", true}}) {
        scripted_backend backend;
        recording_front_end front_end(&backend);
        testing::internal::CaptureStdout();
        backend.attach_buffer_policy(&front_end);
        testing::internal::GetCapturedStdout();
        // 4 MiB never fits into 1 MiB of room, so no run can make progress.
        backend.queue = {4 * MiB};
        backend.room = MiB;
        if (c.heavy_pressure_before) {
            backend.busy = true;
            // This first stalled run only waits, because the back end is still busy.
            backend.run(); // stalls, waits for the defragmenter
            backend.set_defragment_state(gfx_memory_pressure_heavy);
            backend.busy = false;
        }
        std::vector<std::string> alerts;
        log_capture log;
        int posts_before = backend.posts;
        {
            // Every alert raised during the run is collected as one line of level, file and the
            // four texts, and the handler returns true.
            auto handler = UTL_alert_handler.fill_for_test([&](const std::string& a, const std::string& b,
                                                               const std::string& d, const std::string& e, int level,
                                                               const char* file, int) {
                alerts.push_back(std::to_string(level) + " " + file + "|" + a + "|" + b + "|" + d + "|" + e);
                return true;
            });
            backend.run();
        }
        EXPECT_TRUE(log.contains("E/GFX: Decided that forward progress is no longer possible")) << c.what;
        // The failure asks the front end for exactly one memory report.
        EXPECT_EQ(front_end.reports, 1) << c.what; // the memory report was asked for
        ASSERT_EQ(alerts.size(), 1u) << c.what;
        EXPECT_EQ(alerts[0], "4 core/gfx/gfx_memory_controller_backend|"
                             "Skyloom has failed to allocate sufficent GPU memory.|"
                             "There is not enough VRAM available on your system to run with the current settings.|"
                             "We can not finish loading and will quit.|"
                             "Try running Skyloom with lower rendering settings.")
            << c.what;
        // Even after the failure the task posts itself again once.
        EXPECT_EQ(backend.posts, posts_before + 1) << c.what; // posted again
    }
}

TEST(gfx_memory_backend_task, elapsed_time_restarts_at_each_reading)
{
    scripted_backend backend;
    // The first reading is thrown away; it only restarts the clock.
    backend.elapsed_usec_locked();
    // The second reading counts only from the first, so it stays under one second.
    EXPECT_LT(backend.elapsed_usec_locked(), 1000000u);
}

TEST(GfxMemoryBackendDeathTest, the_main_pool_is_never_cleared)
{
    for (bool release : {false, true}) {
        EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                scripted_backend backend;
                if (release)
                    backend.release_pool(gfx_memory_pool_main);
                else
                    backend.clear_pool(gfx_memory_pool_main);
            },
            "ALERT 5 core/gfx/gfx_memory_controller_backend:4[26] unusable=1\n\\[can't clear the main memory pool\\]\n"
            "\\[pool != gfx_memory_pool_main\\]");
    }
    // Pools other than the main one can be cleared and released without an alert.
    scripted_backend backend;
    backend.clear_pool(1);
    backend.release_pool(7);
}

class reporting_device : public gfx_recording_device {
public:
    // Counts saves so the test can tell which device received the dump.
    void save_memory_report() override { ++saved; }
    int saved = 0;
};

TEST(gfx_memory_controller, dump_command_saves_the_report_of_the_current_device)
{
    UTL_dev_command* dump = nullptr;
    // Registered dev commands form a linked list; the dump command is found by its label.
    for (UTL_dev_command* command = UTL_dev_commands; command != nullptr; command = command->next)
        if (std::string(command->label) == "Dump GFX memory data")
            dump = command;
    ASSERT_NE(dump, nullptr);

    reporting_device device;
    // Whatever device was current is set aside and restored at the end, so the test controls which
    // device is current.
    gfx_logical_device* before = gfx_get_current_device();
    if (before != nullptr)
        before->clear_current();
    // Run with no current device, the command saves nothing.
    dump->action(); // no current device: nothing happens
    device.make_current();
    dump->action();
    device.clear_current();
    if (before != nullptr)
        before->make_current();
    // Only the run made while this device was current saved a report.
    EXPECT_EQ(device.saved, 1);
}

} // namespace
