// The 2D draw context on Mesa's software driver: frames of 4,000 widget-sized
// quads (40 x 20 pixels, textured, the colour changing every 8 quads) drawn
// through the draw context into an 800 x 700 "ui" target, as the widget
// toolkit draws a busy screen. Each frame records, flushes (replays into a
// real command buffer), submits and ends the graphics frame; the GPU's own
// rasterising is waited for outside the timing. Quads per second and the draw
// calls a frame's command buffer recorded are reported, for quads drawn as
// triangle strips (each its own draw, as widget backgrounds are) and as
// indexed triangle lists (which the batch merges between colour changes
// where one quad's indices follow the last one's).
// Needs an X display (run it under Xvfb) and VK_ICD_FILENAMES naming the
// lavapipe driver.
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_drawing_state.h"
#include "core/OGL/OGL_legacy.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/environment.h"
#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/vk_test_device.h"
#include "core/gfx/gfx_commands.h"
#include "core/gfx/gfx_init.h"
#include "core/gfx/gfx_storage_provider.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"

#include "support/scratch_dir.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int width = 800, height = 700;
constexpr int quads_per_frame = 4000;
constexpr int quads_per_colour = 8;

struct bench_setup {
    scratch_dir scratch;
    std::unique_ptr<vk_test_device> device;
    gfx_object_handle<gfx_render_pass> pass;
    gfx_object_handle<gfx_framebuffer> framebuffer;
    gfx_object_handle<gfx_texture> white;
};

bench_setup* setup_once()
{
    static bench_setup* made = []() -> bench_setup* {
        // The program's entry installs these before start-up: the
        // backend reads each draw's transforms through the drawing state.
        gfx_install_hooks();
        OGL_install_hooks();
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
        OGL_thread_state_create();

        gfx_render_pass_format_desc pass;
        pass.color[0] = {gfx_render_surface_format::bridge_rgba, gfx_load_op_clear, gfx_store_op_store, 0};
        pass.depth_stencil_format = s->device->get_depth_format();
        pass.depth_load_op = gfx_load_op_clear;
        s->pass = s->device->create_render_pass(pass, "ui target");
        gfx_render_pass_desc images;
        images.color[0].image.format = gfx_render_surface_format::bridge_rgba;
        images.depth.image.format = s->device->get_depth_format();
        for (gfx_texture_desc* image : {&images.color[0].image, &images.depth.image}) {
            image->width = width;
            image->height = height;
            image->usage = gfx_texture_usage::render_target;
        }
        gfx_object_handle<gfx_storage_provider> provider = s->device->create_storage_provider();
        s->framebuffer = s->device->create_framebuffer(images, provider.get(), "ui target");
        provider->commit_immediately();

        // The window manager's part: the one "ui" target.
        gfx_render_pass* ui = s->pass.get();
        OGL_subscribe_render_passes.install(
                [ui](int mask, OGL_render_pass_builder builder, const std::string&, UTL_continuation_group* group) {
                    if (mask & OGL_pass_category::ui)
                        builder(OGL_pass_category::ui, {&ui, 1}, group);
                });
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        OGL_legacy_shaders_queue_build(group.get());
        UTL_drain_until_group_done_and_release(std::move(group));

        gfx_texture_desc white;
        white.format = gfx_render_surface_format::rgba8;
        white.width = white.height = 1;
        white.usage = gfx_texture_usage::sampled;
        s->white = s->device->create_texture(white, {}, "white", nullptr, 0);
        const std::uint32_t texel = 0xffffffffu;
        s->white->begin_specify(gfx_specify_in_band);
        s->white->specify_level(&texel, 0, 0, gfx_render_surface_format::rgba8);
        s->white->end_specify();
        OGL_draw_context::init(OGL_ui_draw_context());
        // Every draw binds the environment constants, as after start-up.
        environment_ubo_init_once();
        return s;
    }();
    return made;
}

// One quad of 40 x 20 at grid place i, as a strip or as an indexed list.
void quad(OGL_draw_context& dc, int i, bool indexed)
{
    const float x0 = static_cast<float>((i % 19) * 42), y0 = static_cast<float>((i / 19) % 33 * 21);
    const float x1 = x0 + 40, y1 = y0 + 20;
    const float v[16] = {x0, y0, 0, 0, x0, y1, 0, 1, x1, y0, 1, 0, x1, y1, 1, 1};
    if (!indexed) {
        float* out = dc.begin_vertices(gfx_primitive_type::triangle_strip, 4);
        std::copy(v, v + 16, out);
        dc.end_vertices(0);
        return;
    }
    OGL_indexed_reservation r = dc.begin_indexed(gfx_primitive_type::triangles, 4, 6);
    std::copy(v, v + 16, r.vertices);
    const std::uint32_t b = static_cast<std::uint32_t>(r.base_vertex);
    const std::uint32_t indices[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
    std::copy(indices, indices + 6, r.indices);
    dc.end_indexed(0, 0);
}

// One frame; the draw calls its command buffer recorded.
std::uint32_t frame(bench_setup& s, bool indexed)
{
    gfx_logical_device& device = *s.device;
    gfx_object_handle<gfx_command_buffer> commands =
            device.create_command_buffer(gfx_queue_capability::graphics, "frame");
    commands->begin();
    device.push_command_buffer(commands.get());
    gfx_render_pass_begin_desc begin;
    gfx_cmd_begin_render_pass(s.pass.get(), s.framebuffer.get(), begin, "frame");
    OGL_set_ortho(0, width, 0, height, -1, 1);
    OGL_reset_transforms();

    OGL_draw_context& dc = OGL_ui_draw_context();
    dc.set_drawing_state(OGL_current_state());
    dc.reset_to_default_state();
    dc.bind_texture(s.white.get());
    for (int i = 0; i < quads_per_frame; ++i) {
        if (i % quads_per_colour == 0)
            dc.set_color_index(22 + (i / quads_per_colour) % 26, 1.0f);
        quad(dc, i, indexed);
    }
    dc.clear_clip_rect();
    dc.flush_all();

    gfx_cmd_end_render_pass();
    device.pop_command_buffer();
    commands->end();
    // Counted by the command buffer itself: the draws that reached Vulkan,
    // whichever of the context's flushes replayed them.
    const std::uint32_t draws = static_cast<gfx_vk_command_buffer&>(*commands).draw_count();
    commands->submit();
    device.end_frame();
    device.begin_frame();
    return draws;
}

void BM_DrawContextQuads(benchmark::State& state)
{
    bench_setup* s = setup_once();
    if (!s) {
        state.SkipWithError("no Vulkan device (needs an X display and lavapipe)");
        return;
    }
    const bool indexed = state.range(0) != 0;
    std::uint32_t draws = 0;
    for (auto _ : state) {
        draws = frame(*s, indexed);
        state.PauseTiming();
        s->device->wait_idle();
        s->device->poll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * quads_per_frame);
    state.counters["quads_per_second"] =
            benchmark::Counter(static_cast<double>(state.iterations() * quads_per_frame), benchmark::Counter::kIsRate);
    state.counters["draw_calls_per_frame"] = static_cast<double>(draws);
}
BENCHMARK(BM_DrawContextQuads)->ArgName("indexed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
