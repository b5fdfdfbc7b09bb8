// The benchmarks' Vulkan device: made on the device the loader picks (Mesa's
// software driver where VK_ICD_FILENAMES names it), with its pipeline caches
// under `data_home`. Main thread only, once per benchmark program.
#pragma once

#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"

#include "support/scratch_dir.h"

#include <cstdlib>
#include <memory>

// None when there is no driver, no display or the device cannot be made.
template <class Device>
std::unique_ptr<Device> bench_make_device(const scratch_dir& data_home)
{
    if (!gfx_vk_load_runtime_and_instance().is_acceptable() || g_vk_instance == nullptr)
        return nullptr;
    setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    auto device = std::make_unique<Device>(g_vk_instance->pick_physical_device());
    if (!device->is_created())
        return nullptr;
    return device;
}
