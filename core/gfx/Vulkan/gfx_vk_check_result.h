#pragma once
// The one check of Vulkan results. Every Vulkan call of the backend that
// returns a VkResult goes through gfx_vk_check_result:
//
//     gfx_vk_check_result(vkEndCommandBuffer(m_command_buffer));
//
// VK_SUCCESS passes silently. Another success code (VK_NOT_READY,
// VK_SUBOPTIMAL_KHR, ...) is logged and the caller goes on. An error code ends
// the process with a fatal alert after writing what is known to the log; a lost
// device first gets the device's own report. The macro hands the check the text
// of the call and the call site (the source path from "core/" on, and the line).
// The expression keeps its value, so a caller may still look at a success code.
//
// Any thread: it runs on whatever thread made the failing call and takes no lock
// of its own.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <string_view>

// The part of a source path from its last "core/" folder on ("core/gfx/Vulkan/x.cpp");
// the whole path when it has none.
constexpr const char* gfx_vk_source_path(const char* path)
{
    std::string_view text(path);
    std::size_t at = text.rfind("/core/");
    if (at != std::string_view::npos)
        return path + at + 1;
    return path;
}

// The check for a result other than VK_SUCCESS. Returns only for success
// codes (zero or above). Sites that treat some codes themselves call it
// directly with the rest.
void gfx_vk_report_result(VkResult result, const char* expression, const char* file, int line);

inline VkResult gfx_vk_check_result_at(VkResult result, const char* expression, const char* file, int line)
{
    if (result != VK_SUCCESS)
        gfx_vk_report_result(result, expression, file, line);
    return result;
}

#define gfx_vk_check_result(expression)                                                                              \
    gfx_vk_check_result_at((expression), #expression, gfx_vk_source_path(__FILE__), __LINE__)

// The alert of a critical Vulkan error ("Encountered critical Vulkan error!",
// the result's name, the expression). Does not return.
[[noreturn]] void gfx_vk_report_critical_error(VkResult result, const char* expression, const char* file, int line);

// The alert of a lost device without diagnostics ("Encountered Vulkan device
// loss error!", the expression). Does not return.
[[noreturn]] void gfx_vk_report_device_loss_alert(const char* expression, const char* file, int line);

// What the check asks of the Vulkan device that is current on the failing
// thread when the device was lost. The Vulkan logical device implements it.
class gfx_vk_device_loss_reporter {
public:
    // The GPU-crash diagnostics when the device has checkpoints, then the
    // device-loss alert. Does not return.
    [[noreturn]] virtual void report_device_loss(VkResult result, const char* expression, const char* file,
                                                 int line) = 0;

protected:
    ~gfx_vk_device_loss_reporter() = default;
};
