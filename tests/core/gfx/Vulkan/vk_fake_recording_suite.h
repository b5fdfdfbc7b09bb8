#pragma once
// A device of the given kind on the recording fake of the Vulkan calls, with
// the command recorder installed, made current on the test thread, and a
// command-pool set on its generic queue for the command buffers a test
// begins. Test thread only.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/vk_fake.h"
#include "core/gfx/Vulkan/vk_fake_commands.h"
#include "core/thread/job_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

template <class Device>
class vk_fake_recording_suite : public ::testing::Test {
protected:
    // The device on one adapter; the recorder goes in after the device
    // loaded the fake's entry points (which record nothing).
    void make()
    {
        const vk_fake_adapter adapter;
        make(adapter);
    }
    void make(const vk_fake_adapter& adapter)
    {
        device = fake.make_logical_device<Device>(adapter, physical);
        ASSERT_TRUE(device->is_created());
        commands.reinstall();
        device->make_current();
        pool_set = std::make_unique<gfx_vk_command_pool_set>(*device->generic_queue(), 0);
    }

    // A begun buffer on the generic queue; the calls of begin are dropped.
    gfx_vk_command_buffer& begin_buffer(const gfx_vk_recording_options& options = {})
    {
        gfx_vk_command_buffer& buffer = begin_buffer_keeping_calls(options);
        commands.calls.clear();
        return buffer;
    }
    // The same with the calls its begin recorded.
    gfx_vk_command_buffer& begin_buffer_keeping_calls(const gfx_vk_recording_options& options = {})
    {
        buffers.emplace_back(new gfx_vk_command_buffer(*pool_set, "fake recording", options));
        buffers.back()->begin();
        return *buffers.back();
    }

    // Ends and submits the buffers still recording, lets the GPU finish
    // everything and retires it all.
    void finish_buffers()
    {
        for (auto& buffer : buffers) {
            if (buffer->get_recording_state() == gfx_recording_state::recording) {
                buffer->end();
                buffer->submit_with(false);
            }
        }
        fake.finish_everything(*device);
        buffers.clear();
    }

    job_test::session session{1, 1};
    vk_fake fake;
    vk_fake_commands commands;
    std::unique_ptr<gfx_vk_physical_device> physical;
    std::unique_ptr<Device> device;
    std::unique_ptr<gfx_vk_command_pool_set> pool_set;
    std::vector<gfx_object_handle<gfx_vk_command_buffer>> buffers;
};
