#pragma once
// The base of every test that runs on the GPU (Mesa's software driver under
// the run's X display, validation layer on). Each test program makes one
// device, the first time a test asks for it, and its GPU tests share it:
// making a device costs more than most tests. Before each test the device is
// made current on the test thread (its entry points loaded again: tests of
// the recording fake replace them), with a worker pool for its deferred
// releases. After each test the base waits for the GPU and for every release
// the test's work handed over (settle(), no polling), then fails the test
// when the validation layer spoke, or device memory allocations or
// descriptor layouts, templates or pool containers are left over. Without an
// X display the tests are skipped.
//
// Pixel tests draw into an offscreen colour target, read it back as RGBA8
// and compare it with a reference PNG in one call:
//
//     vk_offscreen_target target = make_target(64, 32);
//     gfx_vk_command_buffer& commands = begin_commands();
//     begin_pass(target, {0, 0, 0, 1});
//     ... draw ...
//     commands.end_render_pass();
//     EXPECT_TRUE(matches_golden("gfx/Vulkan/my_picture", target));
//
// Test thread only.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/vk_descriptor_counts.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/Vulkan/vk_test_gpu.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/job_test_support.h"
#include "support/golden_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A colour image of the given size and format (rendered to and copied from)
// in a framebuffer, with a render pass that clears and stores it.
struct vk_offscreen_target {
    gfx_object_handle<gfx_render_pass> pass;
    gfx_object_handle<gfx_framebuffer> framebuffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    gfx_render_surface_format format = gfx_render_surface_format::rgba8;

    gfx_bindable_image* colour() const { return framebuffer->get_output_attachment(0); }
};

class vk_gpu_test : public ::testing::Test {
public:
    // The program's device shared by its GPU tests; made on the first call,
    // kept until the process ends. Null without a usable GPU.
    static vk_test_device* shared_device();

protected:
    // The worker pool of each test: `background` and `realtime` workers.
    explicit vk_gpu_test(int background = 1, int realtime = 1) : session(background, realtime) {}

    // Derived fixtures go on only when `device` is set.
    void SetUp() override;
    void TearDown() override;

    // Waits for the GPU, retires every submission and waits until every
    // release that this frees has run, through the main thread's run loop and
    // the workers, until nothing is left.
    void settle() { settle(*device); }
    // The same for the program's device outside a test (a suite's
    // TearDownTestSuite releasing what its tests shared).
    static void settle(vk_test_device& device);
    // Without the GPU: waits until the memory requests and frees handed to
    // workers have run, and runs what they posted to the main thread's run
    // loop, until nothing is left.
    void run_background_work();

    // Device memory allocations now; the base compares them, and the
    // descriptor statistics, after the test with those at its start.
    std::uint32_t live_allocations() const;
    // A test whose work leaves objects on purpose (caches that live as long
    // as the device) takes the counts again after making them.
    void rebase_counts()
    {
        m_allocations_before = live_allocations();
        rebase_descriptor_counts();
    }
    // Programs kept over a suite make descriptor layouts and pools as draws
    // first need them: such a suite takes the descriptor counts again after
    // its draws and checks them once the programs have gone.
    void rebase_descriptor_counts() { m_descriptors_before = vk_descriptor_counts{}; }

    // --- Pixel tests ---------------------------------------------------------
    vk_offscreen_target make_target(std::uint32_t width, std::uint32_t height,
                                    gfx_render_surface_format format = gfx_render_surface_format::rgba8);
    // A graphics command buffer of the device, begun (held in `commands`).
    gfx_vk_command_buffer& begin_commands();
    // Begins the target's render pass on `commands`, clearing to `clear`.
    void begin_pass(const vk_offscreen_target& target, const std::array<float, 4>& clear);
    // Records a copy of one level of an image into a host-visible buffer.
    gfx_object_handle<gfx_transfer_buffer> copy_out(gfx_bindable_image* image, std::uint32_t level = 0);
    // Ends and submits `commands`, waits for the GPU and drops the buffer.
    void finish();
    // The target's colour as RGBA8 (its format converted; blue and red of
    // the BGR formats swapped back). Ends the test's commands when recording.
    rgba_image read_back(const vk_offscreen_target& target);
    // read_back, then golden_matches.
    testing::AssertionResult matches_golden(const std::string& name, const vk_offscreen_target& target,
                                            const golden_tolerance& tolerance = {});

    // The words of a read-back buffer.
    static std::vector<std::uint32_t> words(gfx_transfer_buffer& buffer);

    job_test::session session;
    vk_validation_watch watch;
    vk_test_device* device = nullptr;
    gfx_transfer_coordinator* transfers = nullptr;
    gfx_object_handle<gfx_command_buffer> commands;

private:
    // Whether a queue of the device holds a submission not seen finished.
    static bool submissions_in_flight(vk_test_device& device);

    gfx_logical_device* m_previous_device = nullptr;
    std::uint32_t m_allocations_before = 0;
    vk_descriptor_counts m_descriptors_before;
};
