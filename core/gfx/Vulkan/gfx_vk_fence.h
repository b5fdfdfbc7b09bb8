#pragma once
// The backend's fence: one VkFence that the queues attach to a submission,
// and a continuable whose continuations run when the queue finds the fence
// signalled. Each pooled command buffer has one ("command buffer fence").
//
// Threads: made on any thread; signalled by the GPU; tested, reset and
// completed by the thread that retires its queue, under the queue's rules.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_continuation.h"

#include <string>

class gfx_vk_logical_device;

class gfx_vk_fence : public gfx_resource, public UTL_continuable {
public:
    // Creates the fence unsignalled.
    gfx_vk_fence(gfx_vk_logical_device* device, std::string name);
    // Destroyed at once: every submission that carries the fence holds a
    // reference, so none can still use it.
    ~gfx_vk_fence() override;

    VkFence get_fence() const { return m_fence; }

private:
    VkDevice m_device;
    VkFence m_fence = VK_NULL_HANDLE;
};
