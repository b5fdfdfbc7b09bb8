#include "core/gfx/Vulkan/gfx_vk_backend.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device_win32.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"
#include "core/gfx/gfx_init.h"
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

gfx_device_check_result gfx_vk_start_device(gfx_device_check_result status, gfx_vk_physical_device& adapter,
                                            const gfx_vk_device_maker& make_device)
{
    if (!status.is_acceptable())
        return status;
    std::unique_ptr<gfx_vk_logical_device> device = make_device(adapter);
    if (!device->is_created()) {
        // A device without queues could run nothing; start-up stops here
        // rather than at the first submission.
        status.raise_level(3);
        status.add_message(translate_text(device->queue_failure()));
        return status;
    }
    // The process device lives until the process ends, like the instance.
    gfx_init_current_device(device.release());
    return status;
}

gfx_device_check_result gfx_vk_init_backend()
{
    gfx_device_check_result status = gfx_vk_load_runtime_and_instance();
    if (!status.is_acceptable())
        return status; // no runtime, or no adapter to make the device on
    return gfx_vk_start_device(status, g_vk_instance->pick_physical_device(),
                               [](gfx_vk_physical_device& adapter) -> std::unique_ptr<gfx_vk_logical_device> {
                                   return std::make_unique<gfx_vk_logical_device_win32>(adapter);
                               });
}

void gfx_vk_install_hooks()
{
    gfx_start_backend.install([] { return std::optional<gfx_device_check_result>(gfx_vk_init_backend()); });
}
