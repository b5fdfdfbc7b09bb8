/*
 * Builds the process's single Vulkan instance lazily in a function-local static, so the first call
 * of any vk_test_gpu accessor runs the backend's start-up once and later calls return the stored
 * status, log and standard output. instance() goes through make_once() first because it returns
 * the global g_vk_instance that start-up fills.
 */
#include "core/gfx/Vulkan/vk_test_gpu.h"

#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/platform/platform_x11_client.h"
#include "core/utils/option_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

struct made_instance {
    gfx_device_check_result status;
    std::string log;
    std::string output;
};

const made_instance& make_once()
{
    static const made_instance made = [] {
        // The only device the tests may pick, also when a test is run by hand.
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        option_scope options;
        options.set("--gfx_validation");
        made_instance m;
        log_capture log;
        // Capture starts just before start-up and is read right after, so only its output is kept.
        testing::internal::CaptureStdout();
        m.status = gfx_vk_load_runtime_and_instance();
        m.output = testing::internal::GetCapturedStdout();
        m.log = log.text();
        return m;
    }();
    return made;
}

} // namespace

namespace vk_test_gpu {

bool available() { return platform::x11_display_available(); }

gfx_vk_instance& instance()
{
    make_once();
    return *g_vk_instance;
}

const gfx_device_check_result& startup_status() { return make_once().status; }
const std::string& creation_log() { return make_once().log; }
const std::string& creation_output() { return make_once().output; }

} // namespace vk_test_gpu

vk_validation_watch::~vk_validation_watch()
{
    std::string text = m_log.text();
    EXPECT_EQ(text.find("E/GFX/VK: Vulkan ("), std::string::npos) << "validation messages:\n" << text;
}
