/*
 * Unit tests of the logical device's pieces, run through the recording device and adapter. They
 * cover check results and their acceptance under --force_run, the minimum VRAM rule, the process
 * and per-thread current device, the order of backend calls during come-to-life, fatal start-up
 * assertions, adapter naming, transfer flushes at frame boundaries, bridge format resolution and
 * format picking. The recording device logs each backend call as a string in calls, and several
 * tests compare that list with an expected one. Tests that touch the per-process current device
 * run in death-test children, so each starts with none set.
 */
#include "core/gfx/gfx_logical_device.h"

#include "core/gfx/gfx_physical_device.h"
#include "core/gfx/gfx_test_support.h"
#include "core/gfx/gfx_transfer_coordinator.h"

#include "core/gfx/gfx_recording_device.h"
#include "support/log_capture.h"
#include "core/utils/option_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using format = gfx_render_surface_format;

TEST(GfxDeviceCheckResult, LinesLevelsAndTexts)
{
    // The test expects add_message to join lines with a newline and raise_level to keep the
    // maximum. get_text(true) should prefer the user message and fall back to the message while
    // the user message is empty.
    gfx_device_check_result result;
    result.add_message("first");
    result.add_message("second");
    EXPECT_EQ(result.message, "first\nsecond");
    result.raise_level(2);
    result.raise_level(1);
    EXPECT_EQ(result.level, 2) << "the highest level wins";
    EXPECT_EQ(result.get_text(true), "first\nsecond") << "no user message: the message stands in";
    result.user_message = "Update your drivers.";
    EXPECT_EQ(result.get_text(true), "Update your drivers.");
    EXPECT_EQ(result.get_text(false), "first\nsecond");
}

TEST(GfxDeviceCheckResult, AcceptableLevelsDependOnForceRun)
{
    struct {
        int level;
        bool force_run;
        bool acceptable;
    } const cases[] = {{0, false, true}, {1, false, true}, {2, false, false}, {2, true, true},
                       {3, true, false}, {3, false, false}, {7, true, false}};
    for (const auto& c : cases) {
        // Declared inside the loop, so each case starts from its own option scope.
        option_scope options;
        if (c.force_run)
            options.set("--force_run");
        gfx_device_check_result result;
        result.level = c.level;
        EXPECT_EQ(result.is_acceptable(), c.acceptable) << "level " << c.level << " force_run " << c.force_run;
    }
}

TEST(GfxPhysicalDevice, MinimumVramRule)
{
    // The threshold is 1800000000 bytes; one byte less fails at level 2. The reported size is
    // printed in binary units: 1799999999 / 2^30 ≈ 1.68 gb, 512 << 20 prints as 512.00 mb, and 0
    // prints as 0.00 b.
    struct {
        std::uint64_t bytes;
        int level;
        const char* message;
    } const cases[] = {
        {1800000000, 0, ""},
        {1799999999, 2,
         "Your graphics card does not have enough VRAM.\n"
         "Skyloom needs a graphics card with at least 2 gb of VRAM, your card reports 1.68 gb"},
        {512ull << 20, 2,
         "Your graphics card does not have enough VRAM.\n"
         "Skyloom needs a graphics card with at least 2 gb of VRAM, your card reports 512.00 mb"},
        {0, 2,
         "Your graphics card does not have enough VRAM.\n"
         "Skyloom needs a graphics card with at least 2 gb of VRAM, your card reports 0.00 b"},
        {8ull << 30, 0, ""},
    };
    gfx_recording_physical_device adapter;
    for (const auto& c : cases) {
        gfx_device_check_result result = adapter.check_minimum_vram(c.bytes);
        EXPECT_EQ(result.level, c.level) << c.bytes;
        EXPECT_EQ(result.message, c.message) << c.bytes;
        // The rule fills only the level and the message; the user message and the link stay empty
        // in every case.
        EXPECT_TRUE(result.user_message.empty() && result.info_link.empty());
    }
}

// The current device is per process (made once), so each story runs in a
// child process of its own.
TEST(GfxCurrentDeviceDeathTest, OneProcessDeviceAndOneCurrentDevicePerThread)
{
    EXPECT_EXIT(
        {
            gfx_recording_device first;
            gfx_recording_device second;
            bool ok = gfx_get_current_device() == nullptr && gfx_process_device() == nullptr;
            gfx_init_current_device(&first);
            ok = ok && gfx_get_current_device() == &first && gfx_process_device() == &first;
            gfx_init_current_device(&second);
            ok = ok && gfx_get_current_device() == &first && gfx_process_device() == &first;
            std::thread([&] {
                ok = ok && gfx_get_current_device() == nullptr; // a thread has none of its own
                // make_current and clear_current change only this thread's current device. The
                // main thread still sees the first device after the join.
                second.make_current();
                ok = ok && gfx_get_current_device() == &second;
                second.clear_current();
                ok = ok && gfx_get_current_device() == nullptr;
            }).join();
            ok = ok && gfx_get_current_device() == &first;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

struct life_case {
    const char* name;
    bool coarse_timer;
    bool async_compute;
    // Backend calls expected in order, as the recording device logs them.
    std::vector<std::string> calls;
};

TEST(GfxLogicalDevice, ComesToLifeWithItsQueriesAndSemaphores)
{
    // Every case records these three first, in this order.
    const std::vector<std::string> start = {"detect_capabilities", "get_support_status",
                                            "create_transfer_coordinator"};
    // When the coarse timer is detected, each of the three timer slots gets a 2048-entry timestamp
    // query, which gives three identical calls.
    const std::string query = "create_query 0 2048 GFX device query";
    const life_case cases[] = {
        {"plain device", false, false, start},
        {"with GPU timers", true, false, {start[0], start[1], start[2], query, query, query}},
        {"with async compute",
         false,
         true,
         {start[0], start[1], start[2], "create_timeline_semaphore Async Compute Graphics Semaphore",
          "create_timeline_semaphore Async Compute Semaphore"}},
    };
    for (const life_case& c : cases) {
        gfx_recording_setup setup;
        setup.async_compute_queue = c.async_compute;
        setup.detect = [&](gfx_device_capabilities& caps) {
            caps.coarse_timer_avail = c.coarse_timer;
            caps.shader_cache_avail = true;
        };
        gfx_recording_device device(setup);
        // Created before come_to_life_once so that the capability and diagnostics dumps it writes
        // are captured.
        log_capture log;
        device.come_to_life_once();
        EXPECT_EQ(device.calls, c.calls) << c.name;
        EXPECT_TRUE(device.has_come_to_life());
        EXPECT_TRUE(device.shader_cache_avail) << "the hardware check keeps pipeline-cache files as detected";
        EXPECT_EQ(device.root_queue, device.get_root_queue()) << c.name;
        EXPECT_EQ(device.async_compute_queue, device.get_async_compute_queue()) << c.name;
        // A graphics semaphore exists only when an async compute queue was asked for.
        EXPECT_EQ(static_cast<bool>(device.graphics_semaphore), c.async_compute) << c.name;
        // Three slots, matching the three query calls; with no coarse timer, every slot has no
        // query.
        for (int slot = 0; slot < 3; ++slot) {
            const gfx_gpu_timer_slot& timer = device.get_gpu_timer_slot(slot);
            EXPECT_EQ(static_cast<bool>(timer.query), c.coarse_timer) << c.name;
            if (timer.query) {
                EXPECT_EQ(timer.query->get_kind(), gfx_query_timestamp);
                EXPECT_EQ(timer.query->get_count(), 2048u);
                EXPECT_EQ(timer.query->get_device(), &device);
            }
        }
        EXPECT_TRUE(log.contains("I/GFX: \n")) << "the capability dump";
        EXPECT_TRUE(log.contains("I/GFX: Diagnostics         : none\n")) << "the diagnostics dump";
    }
}

TEST(GfxLogicalDeviceDeathTest, BrokenStartUpsAreFatalAssertions)
{
    struct {
        const char* name;
        gfx_recording_setup setup;
        int life_calls;
        const char* expected;
    } const cases[] = {
        {"twice", {}, 2,
         "ALERT 5 core/gfx/gfx_logical_device:179 unusable=1\n\\[come_to_life_once\\(\\) called multiple times!\\]\n"
         "\\[m_has_come_to_life == false\\]"},
        {"no root queue", {.root_queue = false}, 1,
         "ALERT 5 core/gfx/gfx_logical_device:204 unusable=1\n\\[No root queue created for logical device!\\]\n"
         "\\[m_root_queue\\]"},
        {"no coordinator", {.makes_transfer_coordinator = false}, 1,
         "ALERT 5 core/gfx/gfx_logical_device:206 unusable=1\n"
         "\\[No transfer coordinator created for logical device\\]\n\\[get_transfer_coordinator\\(\\) != nullptr\\]"},
    };
    for (const auto& c : cases) {
        // gfx_test_alerts_to_stderr runs inside the child, so the alert text reaches the stderr
        // that the regex is matched against.
        EXPECT_DEATH(
            {
                gfx_test_alerts_to_stderr();
                gfx_recording_device device(c.setup);
                for (int i = 0; i < c.life_calls; ++i)
                    device.come_to_life_once();
            },
            c.expected)
            << c.name;
    }
}

TEST(GfxLogicalDevice, PicksTheAdapterAndNamesIt)
{
    gfx_recording_physical_device adapter("Example GPU 9000");
    // Standard output is captured around the constructor, which prints the chosen adapter's name.
    testing::internal::CaptureStdout();
    gfx_recording_device device({}, &adapter);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Picking device: Example GPU 9000\n");
    EXPECT_EQ(device.get_physical_device(), &adapter);
    EXPECT_EQ(device.get_backend_kind(), gfx_backend_vulkan);
}

// Frames flush the transfers recorded so far; the end of a frame counts it.
TEST(GfxLogicalDevice, FrameBoundaryFlushesTransfersAndCountsFrames)
{
    gfx_recording_device device;
    device.come_to_life_once();
    // Cleared so that only the frame calls below are compared, not the start-up calls.
    device.calls.clear();
    device.end_frame();
    device.begin_frame();
    device.end_frame();
    // Each begin_frame and end_frame is followed by a transfer flush. Only end_frame advances the
    // counter, so two end_frame calls give 2.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"end_frame", "flush transfers", "begin_frame", "flush transfers",
                                                      "end_frame", "flush transfers"}));
    EXPECT_EQ(device.get_frame_counter(), 2u);
}

TEST(GfxLogicalDevice, BridgeFormatsResolveToTheirStorageFormats)
{
    gfx_recording_device device;
    struct {
        format in, out;
    } const cases[] = {{format::bridge_rgba, format::rgba8},
                       {format::bridge_srgba, format::srgba8},
                       {format::rg11b10f, format::rg11b10f},
                       {format::alpha8, format::alpha8}};
    // Bridge formats resolve to their 8-bit storage formats; other formats resolve to themselves.
    for (const auto& c : cases)
        EXPECT_EQ(device.resolve_bridge_format(c.in), c.out) << gfx_render_surface_format_name(c.in);
}

TEST(GfxTextureFactory, PickFormatTakesTheFirstCandidateWithEveryWantedBit)
{
    constexpr std::uint32_t target = gfx_texture_capability::render_target;
    constexpr std::uint32_t sampled = gfx_texture_capability::sampling;
    gfx_recording_setup setup;
    setup.formats = {{.format = format::depth24_stencil8, .capabilities = target},
                     {.format = format::depth32f_stencil8, .capabilities = target | sampled},
                     {.format = format::depth16, .capabilities = target | sampled}};
    gfx_recording_device device(setup);
    const format depth_formats[] = {format::depth24_stencil8, format::depth32f_stencil8, format::depth16};
    // Candidates are tried in order, and the first whose capabilities include every wanted bit
    // wins. render_target alone gives depth24_stencil8; render_target|sampling skips it and gives
    // depth32f_stencil8, even though depth16 also fits. storage_image, which no candidate has, and
    // an empty list both give none.
    EXPECT_EQ(device.pick_format(depth_formats, target), format::depth24_stencil8);
    EXPECT_EQ(device.pick_format(depth_formats, target | sampled), format::depth32f_stencil8);
    EXPECT_EQ(device.pick_format(depth_formats, gfx_texture_capability::storage_image), format::none);
    EXPECT_EQ(device.pick_format({}, target), format::none);
}

} // namespace
