#pragma once
// The Vulkan event: one VkEvent usable from the host and the GPU. The host
// sets, resets and tests it; command buffers and transfer encoders record
// its GPU set and reset. Destroyed at once: whoever records it keeps it alive.
//
// Threads: any thread.
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_sync.h"

#include <string>

class gfx_vk_logical_device;

class gfx_vk_event : public gfx_event {
public:
    gfx_vk_event(gfx_vk_logical_device* device, std::string name);
    ~gfx_vk_event() override;

    void set() override;
    void reset() override;
    // True exactly when the event is set; other non-error answers count as not set.
    bool is_set() override;

    VkEvent get_event() const { return m_event; }

private:
    VkDevice m_device;
    VkEvent m_event = VK_NULL_HANDLE;
};
