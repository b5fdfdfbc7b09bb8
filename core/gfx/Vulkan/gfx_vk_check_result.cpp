/*
 * Turns a VkResult other than VK_SUCCESS from a checked Vulkan call into a log line or a fatal
 * end. Success codes are logged and the call returns. Error codes are logged with the expression
 * and call site, and the renderer is marked unusable. On a lost device, a current device that is a
 * gfx_vk_device_loss_reporter reports first. Other errors save the device's memory report and end
 * with the critical-error alert, which aborts.
 */
#include "core/gfx/Vulkan/gfx_vk_check_result.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_names.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/utils/UTL_translation.h"

#include <cstdlib>
#include <string>

namespace {

const char* report_text() { return "Please report this to Quillon Research."; }

} // namespace

void gfx_vk_report_result(VkResult result, const char* expression, const char* file, int line)
{
    const char* name = gfx_vk_result_name(result);
    // Success codes are zero or positive and errors negative, so this test alone decides between
    // logging and ending the process.
    if (result >= 0) {
        UTL_log_printf(UTL_log_error, "GFX/VK", "Vulkan call (%s) signaled: %d (%s)\n", expression, int(result), name);
        UTL_log_flush();
        return;
    }

    std::string line_text = std::to_string(static_cast<unsigned>(line));
    UTL_log_printf(UTL_log_error, "GFX/VK", "Encountered Vulkan error %s. Expression: %s. %s:%s", name, expression,
                   file, line_text.c_str());
    UTL_log_flush();
    // The alert that follows must not be drawn by the renderer that just failed.
    gfx_mark_unusable();

    // May be null when no device is current on this thread, so the uses below check for that.
    gfx_logical_device* device = gfx_get_current_device();
    if (result == VK_ERROR_DEVICE_LOST) {
        // report_device_loss does not return, so the generic alert on the next line is reached
        // only for a device that is not a reporter.
        if (auto* reporter = dynamic_cast<gfx_vk_device_loss_reporter*>(device))
            reporter->report_device_loss(result, expression, file, line);
        gfx_vk_report_device_loss_alert(expression, file, line);
    }
    // Reached only for errors other than device loss, since that branch always ends in an alert
    // that aborts.
    if (device) {
        device->save_memory_report();
        UTL_log_flush();
    }
    gfx_vk_report_critical_error(result, expression, file, line);
}

void gfx_vk_report_critical_error(VkResult result, const char* expression, const char* file, int line)
{
    UTL_alert(translate_text("Encountered critical Vulkan error!"), gfx_vk_result_name(result), expression,
              translate_text(report_text()), 5, file, line);
    std::abort(); // a fatal alert does not come back
}

void gfx_vk_report_device_loss_alert(const char* expression, const char* file, int line)
{
    UTL_alert(translate_text("Encountered Vulkan device loss error!"),
              translate_text("Skyloom cannot continue running and will now quit."), expression,
              translate_text(report_text()), 5, file, line);
    std::abort(); // a fatal alert does not come back
}
