#pragma once
// The backend's fence: one VkFence that a queue attaches to a submission or
// a sparse bind, and the waitable on which work can wait for the GPU to reach
// it. The fence is never waited on by the host: the queue polls it, and the
// fence batch that finds it signalled resets it, completes the waitable and
// re-arms it for the next use.
//
// Threads: made on any thread on which the device is current; reset and
// completed only by the thread that retires its queue (outside the queue's
// lock); continuations may be added from any thread.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

#include <string>

class gfx_vk_logical_device;

class gfx_vk_fence : public gfx_resource, public UTL_continuable {
public:
    // An unsignalled fence, named for the debugger when the device names objects.
    gfx_vk_fence(gfx_vk_logical_device* device, std::string name);
    // Destroyed at once: every submission that uses a fence holds a reference.
    ~gfx_vk_fence() override;

    VkFence get_fence() const { return m_fence; }

private:
    VkDevice m_device;
    VkFence m_fence = VK_NULL_HANDLE;
};
