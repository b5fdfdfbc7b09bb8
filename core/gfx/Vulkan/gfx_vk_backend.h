#pragma once
// The entry of the Vulkan backend: the graphics layer's start-up calls
// gfx_vk_init_backend once, on the main thread, before any window, texture or
// shader exists. Nothing else outside the backend calls into it directly.
#include "core/gfx/gfx_device_check_result.h"

#include <functional>
#include <memory>

class gfx_vk_logical_device;
class gfx_vk_physical_device;

// Loads the runtime and creates the instance (which checks, ranks and picks
// the physical devices), then makes the program's device on the picked
// adapter (gfx_vk_start_device). Returns the start-up status: whether the
// graphics layer may go on and, when not, the user-facing lines that say why.
gfx_device_check_result gfx_vk_init_backend();

// Makes this backend the graphics layer's (gfx_start_backend). Called once by
// the program's entry before start-up (app_install_hooks).
void gfx_vk_install_hooks();

// The first two steps of start-up: loads the runtime, creates the instance
// once and returns a copy of the instance's status.
gfx_device_check_result gfx_vk_load_runtime_and_instance();

// Makes a logical device on the adapter the instance picked.
using gfx_vk_device_maker = std::function<std::unique_ptr<gfx_vk_logical_device>(gfx_vk_physical_device&)>;

// The last step of start-up, given the status so far: on an acceptable status
// the device made by `make_device` on `adapter` becomes the process device
// (gfx_init_current_device) and lives until the process ends. A device whose
// queues could not be selected is refused: it is destroyed, nothing is
// registered and the status becomes unusable (level 3) with the reason.
gfx_device_check_result gfx_vk_start_device(gfx_device_check_result status, gfx_vk_physical_device& adapter,
                                            const gfx_vk_device_maker& make_device);
