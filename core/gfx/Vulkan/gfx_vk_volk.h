#pragma once
// The Vulkan API as the backend calls it. Every Vulkan function is one of
// volk's process-wide function pointers, resolved at run time in three steps:
// the global entry points when the runtime is loaded (volkInitialize), the
// instance and device entry points once the instance exists (volkLoadInstance),
// and the device entry points again once the logical device exists
// (volkLoadDevice). Windows are X11 windows, so the xcb surface extension is
// declared; every file of the backend includes Vulkan through this header so
// that all of them see the same set of entry points.
//
// The pointers are written on the main thread during start-up, before any other
// thread calls Vulkan, and only read afterwards. Tests replace single pointers
// with recording fakes while no other thread calls Vulkan.
#ifndef VK_USE_PLATFORM_XCB_KHR
#define VK_USE_PLATFORM_XCB_KHR 1
#endif
#include <volk.h>
