#pragma once
// What the Vulkan device keeps per thread that made it current: the
// thread's streaming buffer allocators (host-written and GPU-only), its
// command pool sets by queue family (made on first use, owned by their
// queues), and its stack of current command buffers.
//
// Threads: used without locking by the owning thread; the device's
// end_frame recycles the allocators of every thread under the device's
// thread-state lock, while those threads do not allocate.
#include "core/gfx/gfx_buffer_allocator.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_object.h"

#include <cstddef>
#include <vector>

class gfx_vk_command_pool_set;
class gfx_vk_logical_device;

struct gfx_vk_thread_state {
    gfx_vk_thread_state(gfx_vk_logical_device* owner, std::size_t family_count,
                        gfx_thread_buffer_allocators::maker host_written, gfx_thread_buffer_allocators::maker gpu_only)
        : allocators(std::move(host_written), std::move(gpu_only)), command_pools(family_count, nullptr),
          device(owner)
    {
    }

    gfx_thread_buffer_allocators allocators;
    std::vector<gfx_vk_command_pool_set*> command_pools; // by queue-family index
    std::vector<gfx_object_handle<gfx_command_buffer>> command_buffers; // the top is the current one
    gfx_vk_logical_device* device;
};
