// Graphics pipeline builds per second on Mesa's software driver, through the
// pipeline sets' build tasks (the path start-up and reloads take), with an
// empty pipeline cache (cold: every pipeline compiled) and with a cache that
// already holds every pipeline (warm: what a start after a saved pipeline-cache
// file sees). Each iteration builds 60 pipelines (cull, blend, colour-mask and
// polygon combinations of one program) for one target on a fresh pipeline set.
// Needs an X display (run it under Xvfb), VK_ICD_FILENAMES naming the lavapipe
// driver and glslc on the path.
#include "core/gfx/Vulkan/gfx_vk_backend.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_pipeline_graphics.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/vk_test_creation_device.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "resources/shader_mapping_digests.h"

#include "support/run_program.h"
#include "support/scratch_dir.h"

#include "bench_device.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct bench_setup {
    scratch_dir scratch;
    std::unique_ptr<creation_only_device> device;
    std::unique_ptr<gfx_vk_shader_module> module; // its pipeline counter
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::vector<gfx_graphics_pipeline_desc> keys;
    gfx_rendering_pipeline_info target;

    // Writes the body under a "#version 450" line to `<stage>.glsl` in the scratch folder,
    // compiles it with glslc for that stage into `<stage>.spv`, and wraps the SPIR-V bytes in a
    // shader module; VK_NULL_HANDLE when the write fails or glslc exits non-zero, and a second
    // call with the same stage overwrites the same two files.
    VkShaderModule compile(const std::string& stage, const std::string& body)
    {
        const std::string source = scratch.path() + stage + ".glsl";
        const std::string output = scratch.path() + stage + ".spv";
        if (!scratch_write_file(source, "#version 450\n" + body + "\n") ||
            run_program_status({"glslc", "-fshader-stage=" + stage, source, "-o", output}) != 0)
            return VK_NULL_HANDLE;
        const std::string code = scratch_read_file(output);
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = code.size();
        info.pCode = reinterpret_cast<const std::uint32_t*>(code.data());
        VkShaderModule made = VK_NULL_HANDLE;
        vkCreateShaderModule(device->get_device(), &info, g_vk_allocation_callbacks, &made);
        return made;
    }
};

// The lambda runs once on the first call, so both benchmarks share one device, module, shader pair
// and key list; a failed setup answers nullptr to every later call too, and each benchmark then
// skips.
bench_setup* setup_once()
{
    static bench_setup* made = []() -> bench_setup* {
        auto* s = new bench_setup;
        s->device = bench_make_device<creation_only_device>(s->scratch);
        if (!s->device) {
            delete s;
            return nullptr;
        }
        s->device->shader_cache_avail = false; // the bench makes its own caches
        UTL_register_main_thread();
        UTL_threadpool_start(1, 1);

        // The program's description: its name, its 16-byte mapping digest and the specialization
        // names with their counts of values.
        gfx_shader_module_desc d;
        d.name = "gstack";
        std::memcpy(d.mapping_hash.data(), k_shader_mapping_digest_gstack, 16);
        d.specializations = {{"GSTACK_MODE", 3}, {"FORMAT", 3}, {"COLOR", 2}, {"OUTPUT_FORMAT", 2}, {"GAMMA", 2},
                             {"FILTER_NAN", 2}};
        s->module = std::make_unique<gfx_vk_shader_module>(s->device.get(), d, nullptr);
        s->vertex = s->compile("vert", "layout(location=0) in vec2 a_vertex; layout(location=6) in vec2 a_uv;"
                                       "layout(location=0) out vec2 v_uv;"
                                       "void main() { v_uv = a_uv; gl_Position = vec4(a_vertex, 0.0, 1.0); }");
        s->fragment = s->compile("frag", "layout(location=0) in vec2 v_uv; layout(location=0) out vec4 o_color;"
                                         "void main() { o_color = vec4(v_uv, 0.5, 1.0); }");
        VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        vkCreatePipelineLayout(s->device->get_device(), &layout_info, g_vk_allocation_callbacks, &s->layout);
        // The caller checks only for nullptr, so any failed compile or layout creation must stop
        // here before keys are enumerated.
        if (!s->vertex || !s->fragment || !s->layout)
            return nullptr;

        // Each allowed set holds one value except cull (3), blend (5), polygon mode (2) and colour
        // mask (2), so enumerate gives 3×5×2×2 = 60 keys, the 60 pipelines per iteration.
        gfx_graphics_pipeline_allowed_state allowed;
        allowed.allow_primitive_type(3);
        for (std::uint8_t cull : {0, 1, 2})
            allowed.allow_cull_face(cull);
        for (std::uint8_t blend : {0, 1, 2, 3, 5})
            allowed.allow_blend_mode(blend);
        allowed.allow_depth_mode(0);
        allowed.allow_stencil_op(0);
        allowed.allow_polygon_mode(0);
        allowed.allow_polygon_mode(1);
        allowed.allow_color_mask(15);
        allowed.allow_color_mask(7);
        allowed.allow_alpha_mode(0);
        allowed.enumerate(s->keys);
        // The single render target every key is built for; queue_pipelines below gets it as a
        // one-element span.
        s->target.color_formats[0] = static_cast<std::uint8_t>(gfx_render_surface_format::rgba8);
        s->target.flags = 1 << 1;
        return s;
    }();
    return made;
}

// Default create info with no initial data, so the cache starts empty and the first build of each
// key compiles it.
VkPipelineCache new_cache(const bench_setup& s)
{
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    VkPipelineCache cache = VK_NULL_HANDLE;
    vkCreatePipelineCache(s.device->get_device(), &info, g_vk_allocation_callbacks, &cache);
    return cache;
}

// Builds every key on a fresh set through the set's build task and waits.
void build_all(bench_setup& s, VkPipelineCache cache)
{
    // Only the pipeline cache differs between calls; shaders and layout come from the shared
    // setup.
    gfx_vk_pipeline_sources sources;
    sources.cache = cache;
    sources.layout = s.layout;
    sources.vertex = s.vertex;
    sources.fragment = s.fragment;
    sources.layout_word = 0x2002;
    // A new set per call, so no pipeline carries over between iterations except through `cache`.
    gfx_vk_pipeline_set set(s.device.get(), s.module.get(), sources, {});
    UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
    set.queue_pipelines(0, s.keys, {&s.target, 1}, group.get());
    // Waits until the group's builds are done, so each timed iteration covers all 60 builds and
    // not just their queuing.
    UTL_drain_until_group_done_and_release(std::move(group));
}

void BM_PipelineBuildsColdCache(benchmark::State& state)
{
    bench_setup* s = setup_once();
    if (!s) {
        state.SkipWithError("no Vulkan device (needs an X display and lavapipe) or no glslc");
        return;
    }
    // Creating and destroying the cache sit inside the timed loop, so their cost is counted with
    // the compiles.
    for (auto _ : state) {
        VkPipelineCache cache = new_cache(*s);
        build_all(*s, cache);
        vkDestroyPipelineCache(s->device->get_device(), cache, g_vk_allocation_callbacks);
    }
    // Items are iterations times keys: 10 iterations give 600 pipelines, and kIsRate divides that
    // by the elapsed time to give pipelines per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s->keys.size()));
    state.counters["pipelines_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * s->keys.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PipelineBuildsColdCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PipelineBuildsWarmCache(benchmark::State& state)
{
    bench_setup* s = setup_once();
    if (!s) {
        state.SkipWithError("no Vulkan device (needs an X display and lavapipe) or no glslc");
        return;
    }
    // Creating and priming happen before the timed loop, so every timed build finds its pipeline
    // already in the cache.
    VkPipelineCache cache = new_cache(*s);
    build_all(*s, cache); // primes the cache with every pipeline
    for (auto _ : state)
        build_all(*s, cache);
    // Destroyed only after the loop because all iterations share this one primed cache.
    vkDestroyPipelineCache(s->device->get_device(), cache, g_vk_allocation_callbacks);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s->keys.size()));
    state.counters["pipelines_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * s->keys.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PipelineBuildsWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Defines main, which runs both registered benchmarks; each calls setup_once, so the device is
// made on the first run.
BENCHMARK_MAIN();
