// Graphics pipeline keys: enumeration of allowed states, adaptation to a
// target, the key and vertex-layout texts, and the module's pipeline builds,
// build hooks, reload command and pipeline counts.
#include "core/gfx/gfx_graphics_pipeline.h"

#include "core/CLI/CLI_base.h"
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_recording_shader_module.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"

#include <gtest/gtest.h>

#include <optional>

#include <atomic>

namespace {

// Packs the fields at the shifts the keys use: primitive at bit 0, cull at 3, blend at 5, depth at
// 10, stencil at 12, polygon at 16, colour mask at 17 and alpha at 21. For example, state(3, 2, 1,
// 0, 0, 0, 15, 0) = 3 + 16 + 32 + (15 << 17) = 0x1E0033.
constexpr std::uint32_t state(std::uint32_t primitive, std::uint32_t cull, std::uint32_t blend, std::uint32_t depth,
                              std::uint32_t stencil, std::uint32_t polygon, std::uint32_t mask, std::uint32_t alpha)
{
    return primitive | cull << 3 | blend << 5 | depth << 10 | stencil << 12 | polygon << 16 | mask << 17 | alpha << 21;
}

// The colour format goes in slot 0 and the sample count is stored shifted left by one, so four
// samples give flags 8 and bit 0 stays clear.
gfx_rendering_pipeline_info target(std::uint8_t color, std::uint8_t depth_stencil, std::uint8_t samples)
{
    gfx_rendering_pipeline_info info;
    info.color_formats[0] = color;
    info.depth_stencil = depth_stencil;
    info.flags = static_cast<std::uint8_t>(samples << 1);
    return info;
}

} // namespace

// Legacy 2D allows blend {1, 2}, depth {0, 1} and stencil {0, 7, 8}, giving 2 × 2 × 3 = 12 keys.
// The nesting of the loops below states the enumeration order, with blend outermost and stencil
// innermost.
TEST(PipelineEnumeration, LegacyStateGivesTwelveKeysBlendSlowestStencilFastest)
{
    const gfx_graphics_pipeline_allowed_state allowed = legacy_2d_allowed_state();
    EXPECT_EQ(allowed.count_combinations(), 12u);
    std::vector<gfx_graphics_pipeline_desc> keys;
    allowed.enumerate(keys);
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(keys[0].state, 0x1e0033u);
    std::size_t i = 0;
    for (std::uint32_t blend : {1u, 2u})
        for (std::uint32_t depth : {0u, 1u})
            for (std::uint32_t stencil : {0u, 7u, 8u}) {
                EXPECT_EQ(keys[i].state, state(3, 2, blend, depth, stencil, 0, 15, 0)) << i;
                EXPECT_EQ(keys[i].vertex_formats, 0u);
                ++i;
            }

    // Appends; word 8 rides along in every key.
    gfx_graphics_pipeline_allowed_state with_formats = allowed;
    with_formats.words[8] = 0x10;
    with_formats.enumerate(keys);
    ASSERT_EQ(keys.size(), 24u);
    EXPECT_EQ(keys[12], (gfx_graphics_pipeline_desc{0x1e0033u, 0x10}));
}

TEST(PipelineEnumeration, AnEmptyWordEnumeratesNothing)
{
    // With word 5 zero, a single empty word leaves no combination, even though every other field
    // word allows something.
    gfx_graphics_pipeline_allowed_state allowed;
    for (std::size_t w = 0; w < 8; ++w)
        if (w != 5)
            allowed.words[w] = 1;
    EXPECT_EQ(allowed.count_combinations(), 0u);
    std::vector<gfx_graphics_pipeline_desc> keys;
    allowed.enumerate(keys);
    EXPECT_TRUE(keys.empty());
}

TEST(PipelineEnumeration, FilteredEnumerationKeepsOrderAndReservesEveryCombination)
{
    const gfx_graphics_pipeline_allowed_state allowed = legacy_2d_allowed_state();
    // Five placeholder keys, to show that enumerate_filtered empties its output first, unlike
    // enumerate.
    std::vector<gfx_graphics_pipeline_desc> keys(5); // emptied first
    // Bits 12-15 hold the stencil field. Dropping stencil 7 leaves stencil 0 and 8 for each of the
    // four blend/depth pairs, so 8 keys remain, still in enumeration order.
    allowed.enumerate_filtered(keys, [](const gfx_graphics_pipeline_desc& key) {
        return ((key.state >> 12) & 0xF) != 7; // drop stencil op 7
    });
    // Capacity is reserved for all 12 unfiltered combinations even though only 8 are kept.
    EXPECT_GE(keys.capacity(), 12u);
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[0].state, state(3, 2, 1, 0, 0, 0, 15, 0));
    EXPECT_EQ(keys[1].state, state(3, 2, 1, 0, 8, 0, 15, 0));
    EXPECT_EQ(keys[7].state, state(3, 2, 2, 1, 8, 0, 15, 0));
}

TEST(PipelineAdaptation, KeysLoseWhatTheTargetCannotUse)
{
    // The starting key sets every adaptable field: depth test_and_write, stencil 7, polygon 1 and
    // alpha 1.
    const std::uint32_t full = state(3, 2, 1, 2, 7, 1, 15, 1);
    const struct {
        const char* what;
        std::uint32_t key;
        std::uint8_t color, depth;
        bool read_only, multisampled, no_vertex_input;
        gfx_graphics_pipeline_desc expected;
    } cases[] = {
        {"depth32f read-only: test_and_write becomes test", full, 1, 3, true, true, false,
         {state(3, 2, 1, 1, 0, 1, 15, 1), 0x11}},
        {"depth32f writable keeps test_and_write", full, 1, 3, false, true, false, {state(3, 2, 1, 2, 0, 1, 15, 1), 0x11}},
        {"no depth: depth none, stencil none", full, 1, 0, false, true, false, {state(3, 2, 1, 0, 0, 1, 15, 1), 0x11}},
        {"stencil8: stencil survives, depth none", full, 1, 6, false, true, false,
         {state(3, 2, 1, 0, 7, 1, 15, 1), 0x11}},
        {"depth24_stencil8 keeps both", full, 1, 4, false, true, false, {state(3, 2, 1, 2, 7, 1, 15, 1), 0x11}},
        {"lines lose cull face and polygon mode", state(1, 2, 1, 0, 0, 1, 15, 0), 1, 0, false, false, false,
         {state(1, 0, 1, 0, 0, 0, 15, 0), 0x11}},
        {"single-sampled loses alpha to coverage", full, 1, 4, false, false, false,
         {state(3, 2, 1, 2, 7, 1, 15, 0), 0x11}},
        {"no colour loses blend and colour mask", full, 0, 4, false, true, false, {state(3, 2, 0, 2, 7, 1, 0, 1), 0x11}},
        {"no vertex input drops the formats", full, 1, 4, false, true, true, {state(3, 2, 1, 2, 7, 1, 15, 1), 0}},
    };
    // Each case starts from vertex formats 0x11. Those formats survive unless the target has no
    // vertex input.
    for (const auto& c : cases) {
        const gfx_graphics_pipeline_desc adapted = gfx_graphics_pipeline_desc::adapt_to_target(
            {c.key, 0x11}, c.color, c.depth, c.read_only, c.multisampled, c.no_vertex_input);
        EXPECT_EQ(adapted.state, c.expected.state) << c.what;
        EXPECT_EQ(adapted.vertex_formats, c.expected.vertex_formats) << c.what;
    }
}

TEST(PipelineTexts, KeyPrinterNamesEveryField)
{
    // 0x1E0033 is state(3, 2, 1, 0, 0, 0, 15, 0). Vertex formats 0 print as float32 for all five
    // components.
    EXPECT_EQ((gfx_graphics_pipeline_desc{0x1e0033u, 0}.to_string()),
              "primitive_type: triangles\ncull_face: back\nblend_mode: blend\ndepth_mode: none\nstencil_op: none\n"
              "polygon_mode: fill\ncolor_mask: rgba\nalpha_mask: none\n"
              "vertex_components: v=float32/n=float32/c=float32/t0=float32/t1=float32\n");
    // Colour mask 0xA sets bits 1 and 3, which print as "ga". Formats 0x10101 set the nibbles for
    // v, c and t1, which become int16.
    EXPECT_EQ((gfx_graphics_pipeline_desc{state(7, 1, 7, 2, 8, 1, 0xA, 1), 0x10101}.to_string()),
              "primitive_type: quad_strip\ncull_face: front\nblend_mode: replace_alpha\ndepth_mode: test_and_write\n"
              "stencil_op: test_ref_is_neq\npolygon_mode: line\ncolor_mask: ga\nalpha_mask: alpha_to_coverage\n"
              "vertex_components: v=int16/n=float32/c=int16/t0=float32/t1=int16\n");
    const std::string additive = gfx_graphics_pipeline_desc{state(0, 0, 3, 0, 0, 0, 0, 0), 0}.to_string();
    EXPECT_NE(additive.find("blend_mode: additive\ndepth_mode: none\n"), std::string::npos);
    EXPECT_NE(additive.find("color_mask: none\n"), std::string::npos);
}

TEST(PipelineTextsDeathTest, ValuesWithoutANameAbort)
{
    // The threadsafe death-test style re-executes the test binary for each death check.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Cull 3, depth 3, blend 4, blend 8 and stencil 9 have no name, so to_string aborts on each.
    for (std::uint32_t bad : {state(0, 3, 0, 0, 0, 0, 0, 0), state(0, 0, 0, 3, 0, 0, 0, 0), state(0, 0, 4, 0, 0, 0, 0, 0),
                              state(0, 0, 8, 0, 0, 0, 0, 0), state(0, 0, 0, 0, 9, 0, 0, 0)})
        EXPECT_DEATH((void)(gfx_graphics_pipeline_desc{bad, 0}.to_string()), "gfx_abort called") << std::hex << bad;
}

TEST(PipelineTexts, VertexLayoutAndFormatNames)
{
    // One nibble per component count, from the low end: v, n, c, t, tt. So 0x12345 reads v5 n4 c3
    // t2 tt1. Zero counts are left out except for v, which 0x400 prints as v0.
    EXPECT_EQ(gfx_vertex_layout_name(0x2002), "v2_t2");
    EXPECT_EQ(gfx_vertex_layout_name(0), "<none>");
    EXPECT_EQ(gfx_vertex_layout_name(0x12345), "v5_n4_c3_t2_tt1");
    EXPECT_EQ(gfx_vertex_layout_name(0x400), "v0_c4");
    // Format names use one nibble per component in the same order: 0x01010 makes n and t0 int16.
    EXPECT_EQ(gfx_vertex_formats_name(0), "v=float32/n=float32/c=float32/t0=float32/t1=float32");
    EXPECT_EQ(gfx_vertex_formats_name(0x01010), "v=float32/n=int16/c=float32/t0=int16/t1=float32");
}

namespace {

// A module of the graphics layer over a small compute mapping.
class ModuleBuilds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writes shader "builds" with an empty compute mapping and one 8-byte SPIR-V file. If that
        // fails, SetUp stops before making the module.
        ASSERT_NO_FATAL_FAILURE(
                f.write("builds", compute_mapping("[]", "[]", "[]", "[]"), {{"builds_0.spv", std::string(8, '\0')}}));
        // The module is cast to the recording type so tests can inspect compiles(), reloads() and
        // finish_pending().
        module.reset(static_cast<gfx_recording_shader_module*>(f.make(device, f.desc("builds")).release()));
    }

    // Members are destroyed in reverse order, so the module goes before the device, the fixture
    // and the data home.
    data_home home;
    tool_fixture f;
    gfx_recording_device device;
    std::unique_ptr<gfx_recording_shader_module> module;
};

} // namespace

// One compile request per target that has an accepted key, each with that
// target alone; the caller's continuation waits for every request.
TEST_F(ModuleBuilds, BuildCompilesPerTargetAndCompletesAfterEveryRequest)
{
    gfx_shader_pipeline_desc desc;
    desc.owner = 77;
    desc.key.specializations = {};
    const gfx_rendering_pipeline_info with_depth = target(1, 4, 1);
    const gfx_rendering_pipeline_info depth_only = target(0, 3, 1);
    const gfx_rendering_pipeline_info refused = target(2, 0, 4);
    desc.targets.push_back(with_depth);
    desc.targets.push_back(refused);
    desc.targets.push_back(depth_only);

    std::atomic<int> done{0};
    // The predicate rejects every key of the refused target. It accepts all 12 keys for
    // with_depth, but only the stencil-0 keys for depth_only, which gives 2 blend × 2 depth = 4.
    module->build_pipelines(legacy_2d_allowed_state(), desc,
                            UTL_make_continuation(job_system::ctx_immediate, [&done] { ++done; }),
                            [&](const gfx_rendering_pipeline_info& t, const gfx_graphics_pipeline_desc& key) {
                                if (t == refused)
                                    return false;
                                return t == with_depth || ((key.state >> 12) & 0xF) == 0;
                            });

    // There is one request per target with accepted keys, in desc.targets order. The refused
    // target makes none.
    const auto compiles = module->compiles();
    ASSERT_EQ(compiles.size(), 2u);
    EXPECT_EQ(compiles[0].targets, std::vector<gfx_rendering_pipeline_info>{with_depth});
    EXPECT_EQ(compiles[0].pipelines.size(), 12u);
    EXPECT_EQ(compiles[1].targets, std::vector<gfx_rendering_pipeline_info>{depth_only});
    EXPECT_EQ(compiles[1].pipelines.size(), 4u);
    EXPECT_EQ(compiles[1].owner, 77u);
    // The caller's desc is left as it was: no pipelines are written back and the targets are kept.
    EXPECT_TRUE(desc.pipelines.empty());
    ASSERT_EQ(desc.targets.size(), 3u);
    EXPECT_EQ(desc.targets[1], refused);

    EXPECT_EQ(done, 0) << "waits for the compile requests";
    // Finishing the two pending requests is what runs the continuation.
    EXPECT_EQ(module->finish_pending(), 2u);
    EXPECT_EQ(done, 1);
}

TEST_F(ModuleBuilds, BuildWithNoAcceptedKeyCompletesAtOnce)
{
    gfx_shader_pipeline_desc desc;
    desc.targets.push_back(target(1, 0, 1));
    std::atomic<int> done{0};
    // A default allowed state enumerates no key, so no request is made and the continuation runs
    // during the call.
    gfx_graphics_pipeline_allowed_state nothing;
    module->build_pipelines(nothing, desc, UTL_make_continuation(job_system::ctx_immediate, [&done] { ++done; }));
    EXPECT_TRUE(module->compiles().empty());
    EXPECT_EQ(done, 1);
}

// A hook runs at once with the given group; the module's reload command and
// the reload of all modules run it again with a new group and return only
// once what it started is done.
TEST_F(ModuleBuilds, ReloadCommandRerunsBuildHooksAndWaitsForThem)
{
    // A one-worker pool runs the hooks' background jobs while this thread drains groups.
    UTL_register_main_thread();
    UTL_threadpool_start(1, 1);

    std::vector<UTL_continuation_group*> groups;
    std::atomic<int> finished{0};
    UTL_counted_handle<UTL_continuation_group> startup = UTL_continuation_group::create();
    module->add_build_hook(
        [&](UTL_continuation_group* group) {
            groups.push_back(group);
            // The group's continuation is shared with the job, which resumes it after its 30 ms
            // sleep. The group therefore finishes only once the work is done.
            auto unit = std::make_shared<UTL_continuation>(group->as_continuation());
            job_system::dispatch(job_system::make_function_item([unit, &finished] {
                                     UTL_sleep_ms(30);
                                     ++finished;
                                     unit->resume();
                                 }),
                                 job_system::ctx_background_back);
        },
        startup.get());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], startup.get());
    // Waits for the startup group, so the first hook run has finished its job.
    UTL_drain_until_group_done_and_release(std::move(startup));
    EXPECT_EQ(finished, 1);

    int rebuilds = 0;
    // Held in an optional so the hook override can be ended before the module and the pool are
    // torn down.
    std::optional<UTL_hook<void()>::test_scope> rebuild;
    rebuild.emplace(gfx_force_rebuild_render_passes, [&rebuilds] { ++rebuilds; });
    // The command names the module "builds". It reloads the module, forces a render-pass rebuild
    // and reruns the hook with a new group.
    ASSERT_TRUE(run_registered_command("shader reload builds"));
    EXPECT_EQ(module->reloads(), 1);
    EXPECT_EQ(rebuilds, 1);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_NE(groups[1], nullptr);
    EXPECT_EQ(finished, 2) << "returns after the hook's work";

    gfx_reload_all_shader_modules();
    EXPECT_EQ(module->reloads(), 2);
    ASSERT_EQ(groups.size(), 3u) << "reloading all runs the hooks again";
    EXPECT_EQ(finished, 3) << "and returns after their work";

    // The override is ended first, then the module is released, then the pool is shut down.
    rebuild.reset();
    module.reset();
    UTL_threadpool_shutdown();
}

TEST_F(ModuleBuilds, PipelineCountsPrintEveryModuleAndTheTotals)
{
    // Adds 5 before reading, so the module's count is non-zero when printed.
    gfx_count_built_pipelines(module->get_num_pipelines(), 5);
    const int before = static_cast<int>(module->get_num_pipelines().get_float());
    testing::internal::CaptureStdout();
    gfx_print_pipeline_counts();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("builds: " + std::to_string(before) + " pipelines\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Just in time pipelines: 0\nTotal pipelines: "), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with('\n')) << out;
}
