/*
 * Names a Vulkan object through vkSetDebugUtilsObjectNameEXT, and does nothing when the device
 * lacks debug names or the name is empty. A failing result goes to gfx_vk_check_result.
 */
#include "core/gfx/Vulkan/gfx_vk_debug_name.h"

#include "core/gfx/Vulkan/gfx_vk_check_result.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

void gfx_vk_set_debug_name(const gfx_vk_logical_device& device, VkObjectType type, std::uint64_t handle,
                           const std::string& name)
{
    if (!device.has_debug_names() || name.empty())
        return;
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name.c_str();
    gfx_vk_check_result(vkSetDebugUtilsObjectNameEXT(device.get_device(), &info));
}
