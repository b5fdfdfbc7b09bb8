// The one check of Vulkan results: success codes are logged and the caller goes
// on; error codes end the run with the log lines and the fatal alert.
#include "core/gfx/Vulkan/gfx_vk_check_result.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_recording_device.h"
#include "support/death_test_folder.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The path is cut to start at "core/", even when an earlier "core" directory precedes it, as in
// the second case. A bare file name comes back unchanged.
static_assert(std::string_view(gfx_vk_source_path("/build/src/core/gfx/Vulkan/gfx_vk_queue.cpp")) ==
              "core/gfx/Vulkan/gfx_vk_queue.cpp");
static_assert(std::string_view(gfx_vk_source_path("/home/core/wt/core/gfx/Vulkan/gfx_vk_queue.cpp")) ==
              "core/gfx/Vulkan/gfx_vk_queue.cpp");
static_assert(std::string_view(gfx_vk_source_path("gfx_vk_queue.cpp")) == "gfx_vk_queue.cpp");

// `call_the_driver` returns whatever the test stored, so the check sees both a chosen result and
// the expression text "call_the_driver(7)".
VkResult g_next_result = VK_SUCCESS;
VkResult call_the_driver(int) { return g_next_result; }

TEST(VulkanResultCheck, SuccessCodesAreLoggedAndTheCallerGoesOn)
{
    struct {
        VkResult result;
        std::string line; // empty: nothing is logged
    } const cases[] = {
        {VK_SUCCESS, ""},
        {VK_SUBOPTIMAL_KHR, "Vulkan call (call_the_driver(7)) signaled: 1000001003 (VK_SUBOPTIMAL_KHR)\n"},
        {VK_NOT_READY, "Vulkan call (call_the_driver(7)) signaled: 1 (VK_NOT_READY)\n"},
        {VK_INCOMPLETE, "Vulkan call (call_the_driver(7)) signaled: 5 (VK_INCOMPLETE)\n"},
        {static_cast<VkResult>(77), "Vulkan call (call_the_driver(7)) signaled: 77 (Unhandled VkResult)\n"},
    };
    // Marking graphics usable first lets the test see whether any of these codes marks it
    // unusable.
    gfx_mark_usable();
    for (const auto& c : cases) {
        log_capture log;
        g_next_result = c.result;
        // A success code comes back from the check unchanged.
        EXPECT_EQ(gfx_vk_check_result(call_the_driver(7)), c.result);
        if (c.line.empty()) {
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_TRUE(log.contains("E/GFX/VK: " + c.line)) << log.text();
        }
        EXPECT_FALSE(gfx_is_unusable());
    }
}

// Each case runs in a child that reports the alert on standard error, with the
// graphics-usable state at the moment the alert is raised.
void fail_with(VkResult result, const std::string& log_folder)
{
    // The log goes to files in the given folder, so the parent can read what the child logged
    // after the child dies.
    UTL_log_open_files(log_folder.c_str(), false);
    // The handler prints the alert with the graphics-usable state at that moment, then aborts. The
    // death test matches that line, and `unusable=1` shows that the check marks graphics unusable
    // before it raises the alert.
    fill_hook_for_process(UTL_alert_handler, [](const std::string& t1, const std::string& t2, const std::string& t3,
                                                const std::string& t4, int level, const char* file, int line) -> bool {
        std::fprintf(stderr, "[alert %d unusable=%d] %s / %s / %s / %s at %s:%d\n", level, int(gfx_is_unusable()),
                     t1.c_str(), t2.c_str(), t3.c_str(), t4.c_str(), file, line);
        std::abort();
    });
    gfx_mark_usable();
    g_next_result = result;
    gfx_vk_check_result(call_the_driver(1)); // fail_with_line
}
// The check call sits two lines above, so this constant holds its line. Moving either line breaks
// the expected "file:line" of every alert and log line.
const int fail_with_line = __LINE__ - 2;

TEST(VulkanResultCheckDeathTest, ErrorCodesEndTheRunWithTheirAlert)
{
    // The source path as `gfx_vk_source_path` shortens it.
    const std::string file = "core/gfx/Vulkan/gfx_vk_check_result_test.cpp";
    const int line = fail_with_line;
    struct {
        VkResult result;
        const char* name;
        std::string alert;
    } const cases[] = {
        {VK_ERROR_OUT_OF_DEVICE_MEMORY, "VK_ERROR_OUT_OF_DEVICE_MEMORY",
         "Encountered critical Vulkan error! / VK_ERROR_OUT_OF_DEVICE_MEMORY / call_the_driver\\(1\\) / "
         "Please report this to Quillon Research."},
        {VK_ERROR_OUT_OF_HOST_MEMORY, "VK_ERROR_OUT_OF_HOST_MEMORY",
         "Encountered critical Vulkan error! / VK_ERROR_OUT_OF_HOST_MEMORY / call_the_driver\\(1\\) / "
         "Please report this to Quillon Research."},
        {VK_ERROR_INITIALIZATION_FAILED, "VK_ERROR_INITIALIZATION_FAILED",
         "Encountered critical Vulkan error! / VK_ERROR_INITIALIZATION_FAILED / call_the_driver\\(1\\) / "
         "Please report this to Quillon Research."},
        {static_cast<VkResult>(-1000999000), "Unhandled VkResult",
         "Encountered critical Vulkan error! / Unhandled VkResult / call_the_driver\\(1\\) / "
         "Please report this to Quillon Research."},
        // No device is current here: the device-loss alert comes without diagnostics.
        {VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST",
         "Encountered Vulkan device loss error! / Skyloom cannot continue running and will now quit. / "
         "call_the_driver\\(1\\) / Please report this to Quillon Research."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        death_test_folder folder;
        // Level 5 and unusable=1 for every error code, followed by the shortened file and the
        // check's line.
        std::string expected = "\\[alert 5 unusable=1\\] " + c.alert + " at " + file + ":" + std::to_string(line);
        EXPECT_DEATH(fail_with(c.result, folder.path()), expected);
        std::string log = scratch_read_file(folder.path() + "Skyloom Installer Log.txt");
        // Before the alert, the check logs the code's name, the expression and where it was
        // called.
        std::string logged = std::string("E/GFX/VK: Encountered Vulkan error ") + c.name +
                             ". Expression: call_the_driver(1). " + file + ":" + std::to_string(line) + "\n";
        EXPECT_NE(log.find(logged), std::string::npos) << log;
    }
}

// A device current on the failing thread: the check asks it for its memory
// report, and a Vulkan device for its own device-loss report.
class memory_reporting_device : public gfx_recording_device {
public:
    // Prints a marker, so the death test can see that the memory report ran before the alert.
    void save_memory_report() override { std::fprintf(stderr, "[memory report]\n"); }
};

// Being both a device and a device-loss reporter is what gives this device its own device-loss
// report.
class vulkan_device : public memory_reporting_device, public gfx_vk_device_loss_reporter {
public:
    // The report ends the process itself, so nothing after it runs.
    [[noreturn]] void report_device_loss(VkResult result, const char* expression, const char* file, int line) override
    {
        std::fprintf(stderr, "[device loss report %d %s %s:%d]\n", int(result), expression, file, line);
        std::abort();
    }
};

template <typename Device>
void fail_on_device(VkResult result, const std::string& log_folder)
{
    gfx_init_current_device(new Device()); // the child ends with the device current
    fail_with(result, log_folder);
}

TEST(VulkanResultCheckDeathTest, TheCurrentDeviceReportsWhatItKnows)
{
    const std::string at = " at core/gfx/Vulkan/gfx_vk_check_result_test.cpp:" + std::to_string(fail_with_line);
    death_test_folder folder;
    // The memory report comes first, and then the usual critical-error alert.
    EXPECT_DEATH(fail_on_device<memory_reporting_device>(VK_ERROR_OUT_OF_DEVICE_MEMORY, folder.path()),
                 "\\[memory report\\]\n\\[alert 5 unusable=1\\] Encountered critical Vulkan error! / "
                 "VK_ERROR_OUT_OF_DEVICE_MEMORY / call_the_driver\\(1\\) / Please report this to Quillon Research." +
                     at);
    // `VK_ERROR_DEVICE_LOST` is -4. The anchored pattern shows the device's report is the only
    // output, so no alert follows it. `at.substr(3)` drops " at", keeping " core/...:line".
    EXPECT_DEATH(fail_on_device<vulkan_device>(VK_ERROR_DEVICE_LOST, folder.path()),
                 "^\\[device loss report -4 call_the_driver\\(1\\)" + at.substr(3) + "\\]\n$");
    // A device that is not a Vulkan one has no device-loss report: the alert comes at once, without a memory report.
    EXPECT_DEATH(fail_on_device<memory_reporting_device>(VK_ERROR_DEVICE_LOST, folder.path()),
                 "^\\[alert 5 unusable=1\\] Encountered Vulkan device loss error!");
}

} // namespace
