// Command recording through the drawing calls on Mesa's software driver: the
// state records a frame's drawing code sends between its draws (blending,
// depth, culling, vertex layouts, descriptor sets, scissors, stencil)
// executed by the backend's command executor into a real command buffer.
// Each iteration records 1000 groups of ten records into the thread's
// current command buffer; begin, end and submission stay outside the timing.
// Draws themselves are left out: their cost is the draw-time binding's and the
// driver's, not the recording path's. Needs VK_ICD_FILENAMES naming the
// lavapipe driver.
#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device_win32.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_queue.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

gfx_vk_logical_device_win32* device_once()
{
    static const std::unique_ptr<gfx_vk_logical_device_win32> made =
        []() -> std::unique_ptr<gfx_vk_logical_device_win32> {
        if (!gfx_vk_load_runtime_and_instance().is_acceptable() || g_vk_instance == nullptr)
            return nullptr;
        auto device = std::make_unique<gfx_vk_logical_device_win32>(g_vk_instance->pick_physical_device());
        if (!device->is_created())
            return nullptr;
        device->make_current();
        return device;
    }();
    return made.get();
}

constexpr int groups = 1000;

// One group: what a widget's drawing typically changes before its draw.
void record_group(gfx_command_buffer& buffer, int index)
{
    const bool odd = (index & 1) != 0;
    gfx_cmd_set_blend_enable(odd);
    gfx_cmd_set_blend_mode(odd ? 1u : 3u);
    gfx_cmd_set_depth_mode(odd ? 0u : 2u);
    gfx_cmd_set_cull_enable_at(!odd, __FILE__, __LINE__);
    gfx_cmd_bind_vertex_buffer(gfx_vertex_layout{odd ? 0x42u : 0x4302u, 0}, gfx_memory_ref{});
    gfx_cmd_bind_descriptor_set(nullptr, static_cast<std::uint32_t>(index & 7));
    buffer.encode(gfx_cmd_set_scissor_record{{index & 63, 0, 64, 32}});
    buffer.encode(gfx_cmd_enable_scissor_record{odd});
    buffer.encode(gfx_cmd_set_stencil_record{odd ? 1u : 0u, 7, 0xff});
    buffer.encode(gfx_cmd_set_color_mask_record{odd ? 0xfu : 0x7u});
}

void BM_RecordStateRecords(benchmark::State& state)
{
    gfx_vk_logical_device_win32* device = device_once();
    if (!device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        gfx_object_handle<gfx_command_buffer> buffer =
            device->create_command_buffer(gfx_queue_capability::graphics, "Recording bench");
        buffer->begin();
        device->push_command_buffer(buffer.get());
        state.ResumeTiming();
        for (int index = 0; index < groups; ++index)
            record_group(*buffer, index);
        state.PauseTiming();
        device->pop_command_buffer();
        buffer->end();
        buffer->submit();
        device->wait_idle();
        device->poll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * groups * 10);
}
BENCHMARK(BM_RecordStateRecords)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
