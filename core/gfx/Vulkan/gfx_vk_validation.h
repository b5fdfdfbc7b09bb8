#pragma once
// Messages of the validation layers, received through the instance's
// VK_EXT_debug_utils messenger. Known harmless messages are dropped; every
// other one is written to the log and to standard output, and a validation
// error ends the run unless "--gfx_failure_is_an_option" is given. With
// "--gfx_break_on_validation_error" and a debugger attached, a validation
// error first stops in the debugger (SIGTRAP).
// The layers call the callback on whichever thread made the Vulkan call; it
// keeps no state, so any thread.
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <string>

// The messenger's callback; always answers VK_FALSE, so the call that caused
// the message is never aborted by the layer.
VKAPI_ATTR VkBool32 VKAPI_CALL gfx_vk_debug_messenger_callback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                               VkDebugUtilsMessageTypeFlagsEXT types,
                                                               const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                               void* user_data);

// The bit names of the severity and type sets, joined by "|".
std::string gfx_vk_debug_severity_text(VkDebugUtilsMessageSeverityFlagsEXT severity);
std::string gfx_vk_debug_type_text(VkDebugUtilsMessageTypeFlagsEXT types);
