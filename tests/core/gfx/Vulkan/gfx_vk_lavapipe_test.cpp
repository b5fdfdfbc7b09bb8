// The backend's start-up on the real driver of the test machine: Mesa's
// software device, chosen with the warning lines of a software device.
#include "core/gfx/Vulkan/vk_gpu_test.h"

#include "core/debug/UTL_alert.h"
#include "core/gfx/Vulkan/gfx_vk_volk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using VulkanOnLavapipe = vk_gpu_test;

// True when part occurs anywhere in text.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(VulkanOnLavapipe, TheSoftwareDeviceIsPickedWithItsWarnings)
{
    const gfx_device_check_result& status = vk_test_gpu::startup_status();
    gfx_vk_instance& instance = vk_test_gpu::instance();
    ASSERT_NE(instance.get_instance(), VK_NULL_HANDLE);
    // Level 1 is acceptable but carries warnings: is_acceptable holds, and the message holds the
    // warning lines checked below.
    EXPECT_EQ(status.level, 1) << status.message;
    EXPECT_TRUE(status.is_acceptable());
    // Mesa's vendor id is not one the program knows; the gaps of a software device are warnings.
    for (const char* line : {"Your graphics card is not known to Skyloom and might not be properly supported.",
                             "\nshaderSampledImageArrayDynamicIndexing\n",
                             "Your graphics card doesn't support required Vulkan features (subgroup operations)"})
        EXPECT_TRUE(has(status.message, line)) << line << "\nin:\n" << status.message;

    gfx_vk_physical_device& device = instance.pick_physical_device();
    // rfind at position 0 can only match at the start, so this checks that the name begins with
    // "llvmpipe".
    EXPECT_EQ(device.get_name().rfind("llvmpipe", 0), 0u) << device.get_name();
    EXPECT_TRUE(device.is_software_device());
    // The device's own status text is the same text as the start-up status.
    EXPECT_EQ(device.status().message, status.message);
    ASSERT_FALSE(device.queue_families().empty());
    EXPECT_EQ(device.queue_families()[0].kind, gfx_vk_queue_generic);
    EXPECT_TRUE(device.queue_families()[0].can_present);

    const std::string& log = vk_test_gpu::creation_log();
    EXPECT_TRUE(has(log, "W/GFX/VK: Software device llvmpipe")) << log;
    EXPECT_TRUE(has(log, "lacks shaderSampledImageArrayDynamicIndexing")) << log;
    EXPECT_TRUE(has(log, "lacks the CLUSTERED subgroup operations")) << log;
    EXPECT_TRUE(has(log, "I/GFX/VK: Vulkan Layers: ")) << log;
    EXPECT_FALSE(has(log, "E/GFX/VK: Vulkan (")) << log;

    std::string list = gfx_vk_instance::device_list_text(instance.physical_devices());
    EXPECT_TRUE(has(list, "Discovered Vulkan devices, in order of preference:\n\t (0) llvmpipe")) << list;
    EXPECT_TRUE(has(list, "\t\tThis device is not officially supported but might run:\n")) << list;
}

TEST_F(VulkanOnLavapipe, TheValidationLayerAndItsMessengerAreOn)
{
    gfx_vk_instance& instance = vk_test_gpu::instance();
    // Validation is the only layer announced at creation.
    EXPECT_EQ(vk_test_gpu::creation_output(), "Enabling Vulkan layers:\n\tVK_LAYER_KHRONOS_validation\n");
    EXPECT_TRUE(instance.has_debug_utils());
    const auto& enabled = instance.enabled_extensions();
    for (const char* extension : {"VK_KHR_surface", "VK_KHR_xcb_surface", "VK_EXT_debug_utils"})
        EXPECT_NE(std::find(enabled.begin(), enabled.end(), extension), enabled.end()) << extension;
}

using VulkanOnLavapipeDeathTest = VulkanOnLavapipe;

TEST_F(VulkanOnLavapipeDeathTest, AValidationErrorReachesTheMessengerAndEndsTheRun)
{
    // A null properties pointer breaks a validation rule. The messenger prints the error with its
    // type and severity lines and then ends the process, so EXPECT_DEATH runs this in a child. The
    // pattern requires the message, then the type line, the severity line and, later, a mention of
    // pProperties.
    EXPECT_DEATH(
        {
            gfx_vk_instance& instance = vk_test_gpu::instance();
            vkGetPhysicalDeviceProperties(instance.pick_physical_device().get_device(), nullptr);
        },
        "Encountered Vulkan validation layer error!\n[^\n]*VALIDATION_BIT_EXT\n[^\n]*SEVERITY_ERROR_BIT_EXT\n"
        ".*pProperties");
}

} // namespace
