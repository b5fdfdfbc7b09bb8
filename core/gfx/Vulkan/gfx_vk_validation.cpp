/*
 * Turns Vulkan debug-messenger messages into log lines and, for errors, an alert. Each message is
 * first checked against a list of accepted texts and dropped on a match; otherwise it is logged
 * along with its objects, the log and standard output are flushed, and command-line options decide
 * whether to break into the debugger and whether to alert. The severity and type bit tables turn
 * flag masks into text through gfx_vk_bits_text.
 */
#include "core/gfx/Vulkan/gfx_vk_validation.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/Vulkan/gfx_vk_names.h"
#include "core/platform/platform_os_info.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_string.h"

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Messages that are known and accepted: a message that holds any of these
// texts anywhere (a rule's identifier, a call's name, a part of an object's
// name) is dropped whatever its severity.
constexpr const char* ignored_messages[] = {
    "VUID-VkShaderModuleCreateInfo-pCode-01091",
    "VUID-vkCmdBindDescriptorSets-pDescriptorSets-00358",
    "VUID-vkCmdBindPipeline-pipeline-06194",
    "VUID-vkCmdBindPipeline-pipeline-06195",
    "VUID-vkCmdBindPipeline-pipeline-06196",
    "VUID-vkCmdBindPipeline-pipeline-06197",
    "VUID-vkCmdDrawIndexed-None-07848",
    "vkCmdSetCheckpointNV",
    "Resources/bitmaps/world/water/",
};

// Plain substring search; the first listed text found drops the message.
bool is_ignored(const char* message)
{
    for (const char* text : ignored_messages)
        if (std::strstr(message, text))
            return true;
    return false;
}

// One line to the log and the same line, framed as the log frames it, to standard output.
void report_line(const std::string& line)
{
    UTL_log_printf(UTL_log_error, "GFX/VK", "%s", line.c_str());
    // The printf line repeats the log line on standard output with an "E/GFX/VK" prefix.
    std::printf("E/%s: %s\n", "GFX/VK", line.c_str());
}

// Maps each severity flag bit to the name of its Vulkan constant.
constexpr gfx_vk_bit_name severity_names[] = {
    {0x1, "VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT"},
    {0x10, "VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT"},
    {0x100, "VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT"},
    {0x1000, "VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT"},
};

constexpr gfx_vk_bit_name type_names[] = {
    {0x1, "VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT"},
    {0x2, "VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT"},
    {0x4, "VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT"},
    {0x8, "VK_DEBUG_UTILS_MESSAGE_TYPE_DEVICE_ADDRESS_BINDING_BIT_EXT"},
};

} // namespace

std::string gfx_vk_debug_severity_text(VkDebugUtilsMessageSeverityFlagsEXT severity)
{
    // Bits outside the table produce the unhandled text, and a zero mask produces the second text.
    return gfx_vk_bits_text(severity, severity_names, "Unhandled VkDebugUtilsMessageSeverityFlagBitsEXT",
                            "VkDebugUtilsMessageSeverityFlagsEXT(0)");
}

std::string gfx_vk_debug_type_text(VkDebugUtilsMessageTypeFlagsEXT types)
{
    return gfx_vk_bits_text(types, type_names, "Unhandled VkDebugUtilsMessageTypeFlagBitsEXT",
                            "VkDebugUtilsMessageTypeFlagsEXT(0)");
}

VKAPI_ATTR VkBool32 VKAPI_CALL gfx_vk_debug_messenger_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                               VkDebugUtilsMessageTypeFlagsEXT types,
                                                               const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                               void* /*user_data*/)
{
    // Null callback data or a null message is treated as empty text.
    const char* message = data && data->pMessage ? data->pMessage : "";
    if (is_ignored(message))
        return VK_FALSE;

    std::string severity_text = gfx_vk_debug_severity_text(severity);
    std::string type_text = gfx_vk_debug_type_text(types);
    report_line(string_printf("Vulkan (%s, %s): %s", type_text.c_str(), severity_text.c_str(), message));
    // The loop also checks data, so null callback data reports no objects.
    for (std::uint32_t i = 0; data && i < data->objectCount; ++i) {
        const VkDebugUtilsObjectNameInfoEXT& object = data->pObjects[i];
        report_line(string_printf("\t%p: %s", reinterpret_cast<void*>(static_cast<std::uintptr_t>(object.objectHandle)),
                                  object.pObjectName ? object.pObjectName : "(null)"));
    }
    // Both outputs are flushed before the trap or the alert, so the report is complete even if the
    // process stops.
    UTL_log_flush();
    std::fflush(stdout);

    // Performance messages are only logged: no trap and no alert.
    if (types & VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT)
        return VK_FALSE;
    // Stop in the debugger while the call that broke the rule is still on the
    // stack; without a debugger the trap would only kill the process.
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) &&
        UTL_cmdline_has_option(UTL_cmdline, "--gfx_break_on_validation_error") && platform::debugger_attached())
        std::raise(SIGTRAP);
    // This option suppresses the alert for any severity; a debugger trap can still have happened
    // above.
    if (UTL_cmdline_has_option(UTL_cmdline, "--gfx_failure_is_an_option"))
        return VK_FALSE;
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT)
        UTL_alert("Encountered Vulkan validation layer error!", type_text, severity_text, message, 5, "", 0);
    // Every path returns VK_FALSE, so under the Vulkan rules no reported call is aborted by this
    // callback.
    return VK_FALSE;
}
