#pragma once
// The entry of the Vulkan backend: the graphics layer's start-up calls
// gfx_vk_init_backend once, on the main thread, before any window, texture or
// shader exists. Nothing else outside the backend calls into it directly.
#include "core/gfx/gfx_device_check_result.h"

// Loads the runtime, creates the instance (which checks, ranks and picks the
// physical devices) and returns the start-up status: whether the graphics
// layer may go on and, when not, the user-facing lines that say why.
gfx_device_check_result gfx_vk_init_backend();

// The first two steps of start-up: loads the runtime, creates the instance
// once and returns a copy of the instance's status.
gfx_device_check_result gfx_vk_load_runtime_and_instance();
