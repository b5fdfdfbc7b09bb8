#pragma once
// The graphics start-up: the backend makes the device, the verdict is judged,
// and a usable device is brought to life once. Main thread, once, before any
// worker uses graphics.
#include "core/gfx/gfx_device_check_result.h"

// The backend's start-up: loads the runtime, checks and picks an adapter and,
// when its verdict is acceptable, makes the device and hands it to
// gfx_init_current_device. The verdict carries the failure texts and level.
using gfx_backend_start = gfx_device_check_result (*)();

// The program's entry installs its backend before start-up.
void gfx_install_backend(gfx_backend_start start);
bool gfx_backend_installed();

// Installs the graphics layer's part of the thread start (threads started with
// graphics access get the process device) and of the native message box,
// then starts the backend.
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
