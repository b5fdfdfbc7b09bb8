// Every embedded PNG image (the skin sheets, cursors, backgrounds, world-map
// regions) loaded through the texture manager on Mesa's software driver, as
// the installer's screens ask for them: each iteration asks for all of them
// (find, decode, pad, build the description, create the texture and stage
// its upload), submits the uploads and, outside the timing, waits for them
// and releases the textures. Images per second and the texture bytes made
// per second are reported.
// Needs an X display (run it under Xvfb) and VK_ICD_FILENAMES naming the
// lavapipe driver.
#include "core/TEX/TEX_obj.h"
#include "core/TEX/TEX_utils.h"
#include "core/TEX/tman.h"
#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/platform/platform_resources.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"

#include "support/scratch_dir.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The flags of the manager's built-in interface images: rgba8, full
// resolution, no mips.
constexpr std::uint32_t interface_image = 0x02002802;

struct bench_setup {
    scratch_dir scratch;
    std::unique_ptr<vk_test_device> device;
    std::vector<std::string> names;
};

bench_setup* setup_once()
{
    static bench_setup* made = []() -> bench_setup* {
        auto* s = new bench_setup;
        s->device = bench_make_device<vk_test_device>(s->scratch);
        if (!s->device) {
            delete s;
            return nullptr;
        }
        UTL_register_main_thread();
        UTL_threadpool_start(2, 1);
        s->device->make_current();
        s->device->create_transfer_coordinator();
        s->device->max_texture_size = 16384;
        for (std::size_t i = 0; i < platform::embedded_resource_count(); ++i) {
            std::string name(platform::embedded_resource_name(i));
            if (name.size() > 4 && (name.ends_with(".png") || name.ends_with(".PNG")))
                s->names.push_back("RESOURCE:" + name);
        }
        return s;
    }();
    return made;
}

void BM_LoadEverySkinImage(benchmark::State& state)
{
    bench_setup* s = setup_once();
    if (!s || s->names.empty()) {
        state.SkipWithError("no Vulkan device (needs an X display and lavapipe) or no images");
        return;
    }
    gfx_logical_device& device = *s->device;
    tman_class manager;
    std::vector<TEX_obj*> loaded;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        gfx_object_handle<gfx_command_buffer> commands =
                device.create_command_buffer(gfx_queue_capability::graphics, "uploads");
        commands->begin();
        device.push_command_buffer(commands.get());
        for (const std::string& name : s->names)
            loaded.push_back(manager.get_texture(3, interface_image, 0, name, 1, nullptr, 2));
        device.pop_command_buffer();
        commands->end();
        commands->submit();

        state.PauseTiming();
        device.wait_idle();
        device.poll();
        for (TEX_obj* object : loaded) {
            UTL_spin_lock_guard guard(&object->image_lock());
            bytes += object->image().byte_size;
        }
        for (TEX_obj* object : loaded)
            TEX_release(object);
        loaded.clear();
        device.end_frame();
        device.begin_frame();
        state.ResumeTiming();
    }
    const auto images = static_cast<std::int64_t>(state.iterations() * s->names.size());
    state.SetItemsProcessed(images);
    state.SetBytesProcessed(bytes);
    state.counters["images"] = static_cast<double>(s->names.size());
    state.counters["images_per_second"] = benchmark::Counter(static_cast<double>(images), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadEverySkinImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
