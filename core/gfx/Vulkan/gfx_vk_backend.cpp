#include "core/gfx/Vulkan/gfx_vk_backend.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/utils/UTL_translation.h"

gfx_device_check_result gfx_vk_load_runtime_and_instance()
{
    if (volkInitialize() != VK_SUCCESS) {
        UTL_log_printf(UTL_log_error, "GFX/VK", "Failed to find Vulkan runtime.");
        gfx_device_check_result missing;
        missing.raise_level(3);
        missing.add_message(translate_text("Failed to find Vulkan runtime."));
        return missing;
    }
    if (!g_vk_instance)
        g_vk_instance = new gfx_vk_instance(); // lives until the process ends
    return g_vk_instance->status();
}

gfx_device_check_result gfx_vk_init_backend()
{
    gfx_device_check_result status = gfx_vk_load_runtime_and_instance();
    return status;
}
