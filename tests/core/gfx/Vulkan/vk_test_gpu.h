#pragma once
// The GPU of a test program: Mesa's software driver (lavapipe) under the X
// display of the test run, with the validation layer on. The instance is made
// once per process through the backend's own start-up step, so every GPU test
// of the program shares it. Any validation message fails the test that caused
// it (vk_validation_watch). Test thread only.
#include "core/gfx/Vulkan/gfx_vk_instance.h"

#include "support/log_capture.h"

#include <string>

namespace vk_test_gpu {

// False without an X display: GPU tests skip then.
bool available();

// The process's instance and its start-up status, made on the first call.
gfx_vk_instance& instance();
const gfx_device_check_result& startup_status();
// Log and standard output written while the instance was made.
const std::string& creation_log();
const std::string& creation_output();

} // namespace vk_test_gpu

// Fails the current test when a validation message reached the log while the
// watch lived.
class vk_validation_watch {
public:
    ~vk_validation_watch();

private:
    log_capture m_log;
};
