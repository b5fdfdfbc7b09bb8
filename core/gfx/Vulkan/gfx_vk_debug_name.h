#pragma once
// Debug names of Vulkan objects: when the device gives debug names, an object
// with a non-empty name is named right after creation, so that validation
// messages and GPU captures show it. Any thread (the call takes no lock).
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <cstdint>
#include <string>

class gfx_vk_logical_device;

void gfx_vk_set_debug_name(const gfx_vk_logical_device& device, VkObjectType type, std::uint64_t handle,
                           const std::string& name);

template <class Handle>
void gfx_vk_set_debug_name(const gfx_vk_logical_device& device, VkObjectType type, Handle handle,
                           const std::string& name)
{
    gfx_vk_set_debug_name(device, type, reinterpret_cast<std::uint64_t>(handle), name);
}
