#pragma once
// Devices of the Vulkan tests. vk_test_device is the program's own device
// class, shared by the GPU tests of a program (vk_gpu_test). vk_runtime_device
// serves the tests of the recording fake: the program's device with the
// factories of objects that other parts of the backend make (buffers,
// transfers) left fatal, streaming allocators that never get a block, and a
// command buffer that submits nothing but a fence.
// Test thread only, unless a test says otherwise.
#include "core/gfx/Vulkan/gfx_vk_fence.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device_win32.h"
#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_transfer_coordinator.h"
#include "core/thread/UTL_runloop.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Waits until the memory requests and frees the device handed to workers
// have run, and runs what they posted to the main thread's run loop, until
// nothing is left. Nothing polls: the wait sleeps until the last such job
// ends. Main (test) thread only.
inline void vk_test_run_background_work(gfx_vk_logical_device& device)
{
    do {
        while (UTL_runloop_run_one()) {
        }
        if (gfx_vk_memory_controller* memory = device.memory_controller())
            memory->wait_for_background_jobs();
    } while (UTL_runloop_size() != 0);
}

// The same, and every deferred release and pool recycling handed over so
// far. A release waits for the GPU work begun before it: call this once the
// queues have retired that work (after wait_idle and two polls), or it would
// wait for ever. Main (test) thread only.
inline void vk_test_wait_for_releases(gfx_vk_logical_device& device)
{
    do {
        while (UTL_runloop_run_one()) {
        }
        device.deferred_releases().wait_until_none();
        if (gfx_vk_memory_controller* memory = device.memory_controller())
            memory->wait_for_background_jobs();
    } while (UTL_runloop_size() != 0);
}

// The device that start-up makes, with what tests observe of it: how many
// streaming allocators it made, and a way to put a test's transfer
// coordinator in place of its own for a while.
class vk_test_device final : public gfx_vk_logical_device_win32 {
public:
    using gfx_vk_logical_device_win32::gfx_vk_logical_device_win32;

    std::atomic<int> allocators_made{0};

    // Installs `replacement` and returns the coordinator it replaces; the
    // test installs that one again before it ends.
    std::unique_ptr<gfx_transfer_coordinator> swap_transfer_coordinator(
        std::unique_ptr<gfx_transfer_coordinator> replacement)
    {
        std::unique_ptr<gfx_transfer_coordinator> held = std::move(m_transfer_coordinator);
        install_transfer_coordinator(std::move(replacement));
        return held;
    }

protected:
    gfx_object_handle<gfx_buffer_allocator> make_buffer_allocator(std::uint32_t usage, bool host_written) override
    {
        allocators_made.fetch_add(1);
        return gfx_vk_logical_device_win32::make_buffer_allocator(usage, host_written);
    }
};

// Allocators whose blocks are never asked for in these tests.
class vk_test_allocator : public gfx_buffer_allocator {
public:
    vk_test_allocator(gfx_logical_device* device, std::uint32_t usage, bool host_written)
        : gfx_buffer_allocator(device, usage), host_written(host_written)
    {
    }
    const bool host_written;

protected:
    block_handle create_block(std::uint64_t) override { return block_handle(); }
    void destroy_block(block_handle) override {}
};

class vk_runtime_device : public gfx_vk_logical_device {
public:
    using gfx_vk_logical_device::gfx_vk_logical_device;

    std::atomic<int> allocators_made{0};

    void create_transfer_coordinator() override { unused(); }
    // Tests that need a transfer coordinator give their own.
    void set_transfer_coordinator(std::unique_ptr<gfx_transfer_coordinator> coordinator)
    {
        install_transfer_coordinator(std::move(coordinator));
    }

    // What create_buffer asked for: the memory usage of a static buffer, or 0 for a managed one.
    std::vector<std::uint32_t> buffers_asked;

protected:
    gfx_object_handle<gfx_buffer_static> make_static_buffer(std::uint64_t, std::uint32_t, std::uint32_t,
                                                            const std::string&, std::uint32_t memory_usage) override
    {
        buffers_asked.push_back(memory_usage);
        return {};
    }
    gfx_object_handle<gfx_buffer_static> make_managed_buffer(std::uint64_t, VkBufferUsageFlags, const std::string&) override
    {
        buffers_asked.push_back(0);
        return {};
    }
    gfx_object_handle<gfx_buffer_allocator> make_buffer_allocator(std::uint32_t usage, bool host_written) override
    {
        allocators_made.fetch_add(1);
        return gfx_object_handle<gfx_buffer_allocator>(new vk_test_allocator(this, usage, host_written));
    }

private:
    [[noreturn]] static void unused() { gfx_abort("test", 0, "not used by the runtime tests"); }
};

// A command buffer submitted without Vulkan commands: only its fence (and
// any semaphores of the submit info) reach the queue. It records nothing:
// a record or any other recording call ends the test.
class vk_test_command_buffer : public gfx_vk_submitted_buffer {
public:
    vk_test_command_buffer(gfx_vk_queue* queue, gfx_vk_logical_device* device)
        : gfx_vk_submitted_buffer(queue, device, "test command buffer"),
          fence(new gfx_vk_fence(device, "test fence"))
    {
    }

    // Nothing is cached (begin resets the recording state through this).
    void invalidate_state(std::uint32_t) override {}
    void submit() override { submit_empty(); }
    std::unique_ptr<gfx_command_buffer_state> create_state() override { unused("create_state"); }
    void acquire_ownership(gfx_bindable_image*, gfx_queue*) override { unused("acquire_ownership"); }
    void release_ownership(gfx_bindable_image*, gfx_queue*) override { unused("release_ownership"); }
    void wait_timeline_semaphore(gfx_timeline_semaphore*, std::uint64_t) override { unused("wait_timeline_semaphore"); }
    std::uint64_t signal_timeline_semaphore(gfx_timeline_semaphore*) override { unused("signal_timeline_semaphore"); }
    void set_event(gfx_event*) override { unused("set_event"); }
    void reset_event(gfx_event*) override { unused("reset_event"); }
    void clear_texture(gfx_bindable_image*, float, float, float, float) override { unused("clear_texture"); }

    // Begins, ends and submits the buffer on its queue with `info`, as the
    // program's command buffers do: a reference for the flight, state 3.
    void submit_with(const VkSubmitInfo& info, gfx_vk_submission_pool* pool = nullptr)
    {
        begin();
        end();
        gfx_object::retain(this);
        gfx_vk_submission submission{VK_NULL_HANDLE, fence.get(), pool, nullptr, this};
        static_cast<gfx_vk_queue*>(get_queue())->submit(info, submission);
        set_recording_state(gfx_recording_state::submitted);
        signal_submitted();
    }
    void submit_empty()
    {
        VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit_with(info);
    }

    gfx_object_handle<gfx_vk_fence> fence;

protected:
    void encode_command(const gfx_command_record&) override { unused("a command record"); }

private:
    [[noreturn]] static void unused(const char* what)
    {
        gfx_abort("test", 0, "%s on a command buffer that records nothing", what);
    }
};

// Something a sparse bind keeps alive.
class vk_test_bound_object : public gfx_object {
public:
    vk_test_bound_object() : gfx_object("bound") {}
};
