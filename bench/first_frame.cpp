// The first frame and the empty frame on Mesa's software driver: a 1920x1080
// window made with its swapchain and its first frame presented, and the
// steady frame time of an empty frame (acquire, clear, present, wait) at
// 1920x1080 with vsync off. Needs an X display (run it under Xvfb) and
// VK_ICD_FILENAMES naming the lavapipe driver.
#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/vk_test_creation_device.h"
#include "core/gfx/Vulkan/vk_test_raw_frame.h"
#include "core/platform/platform_events.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

creation_only_device* device_once()
{
    static const std::unique_ptr<creation_only_device> made = []() -> std::unique_ptr<creation_only_device> {
        if (!gfx_vk_load_runtime_and_instance().is_acceptable() || g_vk_instance == nullptr)
            return nullptr;
        auto device = std::make_unique<creation_only_device>(g_vk_instance->pick_physical_device());
        if (!device->is_created())
            return nullptr;
        return device;
    }();
    return made.get();
}

gfx_vk_window_win32& as_surface(const gfx_object_handle<gfx_window>& window)
{
    return *static_cast<gfx_vk_window_win32*>(window.get());
}

// A window with its swapchain, then its first frame presented and finished.
void BM_WindowToFirstPresentedFrame(benchmark::State& state)
{
    creation_only_device* device = device_once();
    if (!device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    raw_frame_runner frames(*device);
    for (auto _ : state) {
        gfx_object_handle<gfx_window> window = device->create_window(0, 0, 1920, 1080, 0, 0, 0, 0, 2, "Bench");
        frames.run(as_surface(window), 0, 0, 0);
        state.PauseTiming();
        window = {};
        platform::pump_events(0);
        state.ResumeTiming();
    }
    if (frames.failures)
        state.SkipWithError("a Vulkan call failed");
}
BENCHMARK(BM_WindowToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// One empty frame at 1920x1080, vsync off (the surface's ranked mode).
void BM_EmptyFrame1080p(benchmark::State& state)
{
    creation_only_device* device = device_once();
    if (!device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    raw_frame_runner frames(*device);
    gfx_object_handle<gfx_window> window = device->create_window(0, 0, 1920, 1080, 0, 0, 0, 0, 2, "Bench");
    window->set_vsync(0);
    frames.run(as_surface(window), 0, 0, 0); // the swapchain settles
    for (auto _ : state)
        frames.run(as_surface(window), 0, 0, 0);
    state.SetLabel(gfx_vk_swapchain::present_mode_name(as_surface(window).swapchain()->present_mode()));
    if (frames.failures)
        state.SkipWithError("a Vulkan call failed");
}
BENCHMARK(BM_EmptyFrame1080p)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
