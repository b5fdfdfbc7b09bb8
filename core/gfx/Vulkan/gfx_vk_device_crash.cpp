/*
 * Reports a lost device. On devices with buffer markers, it first logs, for each queue, the
 * checkpoints of the first pending command buffer that has diagnostics. If any queue had them, it
 * raises a crash alert and aborts. Otherwise, or without markers, only the device-loss alert is
 * raised.
 */
#include "core/gfx/Vulkan/gfx_vk_checkpoint.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/utils/UTL_translation.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Printed in place of an id when the top or bottom of pipe points at no checkpoint.
constexpr std::uint32_t no_checkpoint = std::numeric_limits<std::uint32_t>::max();

std::uint32_t id_of(const gfx_vk_checkpoint* checkpoint) { return checkpoint ? checkpoint->id : no_checkpoint; }

// The diagnostics of the first pending buffer of the queue that has any.
gfx_vk_checkpoint_diagnostics first_diagnostics(const gfx_vk_queue& queue)
{
    // Walks the pending buffers in submission order and skips any that are not command buffers or
    // have no checkpoint allocator. The first non-empty diagnostics found is returned; if there
    // are none, the result is empty.
    for (gfx_vk_submitted_buffer* buffer : queue.pending_buffers_unlocked()) {
        const auto* command_buffer = dynamic_cast<const gfx_vk_command_buffer*>(buffer);
        const gfx_vk_checkpoint_allocator* checkpoints = command_buffer ? command_buffer->checkpoints() : nullptr;
        if (!checkpoints)
            continue;
        gfx_vk_checkpoint_diagnostics diagnostics = checkpoints->get_diagnostics();
        if (!diagnostics.empty())
            return diagnostics;
    }
    return {};
}

} // namespace

void gfx_vk_logical_device::report_device_loss(VkResult result, const char* expression, const char* file, int line)
{
    // report_gpu_crash aborts when it reports anything, so the device-loss alert below runs only
    // when it found no diagnostics or the device has no markers.
    if (has_amd_buffer_markers())
        report_gpu_crash(result, expression, file, line);
    gfx_vk_report_device_loss_alert(expression, file, line);
}

void gfx_vk_logical_device::report_gpu_crash(VkResult, const char*, const char* file, int line)
{
    bool reported = false;
    // Each queue is handled on its own; a queue without diagnostics logs an error and does not
    // count as reported.
    for (const gfx_vk_queue* queue : queue_list()) {
        const int family = static_cast<int>(queue->get_queue_family_index());
        gfx_vk_checkpoint_diagnostics diagnostics = first_diagnostics(*queue);
        if (diagnostics.empty()) {
            UTL_log_printf(UTL_log_error, "GFX", "No diagnostics for queue %i!", family);
            continue;
        }
        reported = true;
        UTL_log_printf(UTL_log_error, "GFX", "Diagnostics for queue %i:", family);
        UTL_log_printf(UTL_log_error, "GFX", "Top of pipe: %u, bottom of pipe: %u", id_of(diagnostics.top),
                       id_of(diagnostics.bottom));
        for (const gfx_vk_checkpoint* checkpoint : diagnostics.checkpoints)
            UTL_log_printf(UTL_log_error, "GFX", "%s", checkpoint->describe().c_str());
        UTL_log_printf(UTL_log_error, "GFX", "-----------------------------");
    }
    UTL_log_flush();
    // With nothing logged, control returns to report_device_loss, which raises the general
    // device-loss alert.
    if (!reported)
        return;
    UTL_alert(translate_text("Encountered a GPU crash!"),
              translate_text("Skyloom cannot continue running and will now quit."), "",
              translate_text("Please report this to Quillon Research."), 5, file, line);
    std::abort(); // a fatal alert does not come back
}
