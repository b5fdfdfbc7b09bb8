#pragma once
// The graphics start-up: the backend makes the device, the verdict is judged,
// and a usable device is brought to life once. Main thread, once, before any
// worker uses graphics.
#include "core/gfx/gfx_device_check_result.h"
#include "core/platform/UTL_hook.h"

#include <optional>

// The backend's start-up: loads the runtime, checks and picks an adapter and,
// when its verdict is acceptable, makes the device and hands it to
// gfx_init_current_device. The verdict carries the failure texts and level.
// The backend sits above this layer and installs it (the program's entry
// chooses the backend); uninstalled, there is no backend in this build.
extern UTL_hook<std::optional<gfx_device_check_result>()> gfx_start_backend;

// The graphics layer's fills of the folders below it: the thread start
// (threads started with graphics access get the process device, helping
// threads poll it) and the native message box (window input is ignored while
// one is up). Called once by the program's entry before start-up
// (app_install_hooks).
void gfx_install_hooks();

// Starts the backend.
//
// With a verdict that is not acceptable, or no current device after it, it
// logs "Failed to initialize Vulkan" with the verdict (tag "GFX"), shows
// "Skyloom failed to initialize Vulkan and can't run." with the verdict's
// text in the native message box (in a run without a user: the log and
// standard output, without waiting) and ends the process with status 1.
// Otherwise it flushes the log and brings the device to life
// (gfx_logical_device::come_to_life_once).
//
// A build without a backend logs so and returns without a device. A second
// call is a fatal assertion.
void gfx_init_or_fail();

// Options the backend asks when it sets up its layers, instance and queues:
// "--gfx_printf" given, "--gfx_validation" given, "--gfx_no_async_compute" not given.
bool gfx_option_printf();
bool gfx_option_validation();
bool gfx_async_compute_allowed();
