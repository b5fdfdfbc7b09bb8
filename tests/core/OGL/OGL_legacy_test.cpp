// The legacy programs on the recording device: how a render state picks its
// variant and pipeline state, what each state's pipelines are built for, the
// minify pre-builds and the "aa-lines" texels; the font program's builds.
#include "core/OGL/OGL_legacy.h"

#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_recording_fixture.h"
#include "core/thread/UTL_continuation.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

namespace {

using fmt = gfx_render_surface_format;

// The window manager's part for a test: registered passes by category,
// handed to each subscriber at once; the subscriptions are listed.
class test_pass_registry {
public:
    // Records the subscription as label plus mask, then calls the builder at once for every
    // registered category whose bits overlap the mask, so all compiles exist before the
    // queue_build call returns; for example, mask 17 reaches categories 1 and 16 but not 256.
    void subscribe(int mask, const OGL_render_pass_builder& builder, const std::string& label,
                   UTL_continuation_group* group)
    {
        // The entry is pushed before any builder runs, so the list keeps the order of the
        // subscribe calls even when a builder subscribes again.
        subscriptions.push_back(label + " " + std::to_string(mask));
        for (auto& [category, passes] : registered)
            if (category & mask)
                builder(category, passes, group);
    }

    // Pairs of category bits and their passes; a test fills this before it triggers the builds,
    // because subscribe only sees what is registered at that moment.
    std::vector<std::pair<int, std::vector<gfx_render_pass*>>> registered;
    std::vector<std::string> subscriptions;
};

class OGL_legacy : public OGL_recording_test {
protected:
    // Each test gets its own continuation group, and the queue_build calls add their work to it.
    OGL_legacy() { group = UTL_continuation_group::create(); }

    // A reference dynamic_cast throws std::bad_cast if the module is not a recording module.
    gfx_recording_shader_module& module(gfx_shader_module* made)
    {
        return dynamic_cast<gfx_recording_shader_module&>(*made);
    }
    // Builds a single-colour-target recording pass of the given format; the returned handle owns
    // it, so the pass lives as long as the test's local.
    gfx_object_handle<gfx_recording_render_pass> make_pass(fmt format)
    {
        gfx_rendering_pipeline_info info{};
        info.color_formats[0] = static_cast<std::uint8_t>(format);
        info.flags = 0x2;
        return gfx_object_handle<gfx_recording_render_pass>(new gfx_recording_render_pass(&device, "target", info));
    }

    // The shader of the last bind record (the recording buffer keeps no bound state).
    gfx_shader* last_bound_shader()
    {
        // Walks the records newest first, so the result is the most recent bind.
        const auto& all = recorded().records;
        for (auto r = all.rbegin(); r != all.rend(); ++r)
            if (const auto* bind = std::get_if<gfx_cmd_bind_shader_record>(&*r))
                return bind->shader;
        // No bind recorded yet; callers assert against this.
        return nullptr;
    }

    test_pass_registry registry;
    // Every subscription made while this member lives goes to the local registry instead of the
    // window manager.
    decltype(OGL_subscribe_render_passes)::test_scope subscriptions = OGL_subscribe_render_passes.fill_for_test(
            [this](int mask, OGL_render_pass_builder builder, const std::string& label, UTL_continuation_group* g) {
                registry.subscribe(mask, builder, label, g);
            });
    UTL_counted_handle<UTL_continuation_group> group;
};

// The index is one-based: constant(12) reads values[11].
std::array<float, 4> constant(int index)
{
    const float* v = gfx_env_constants().values[index - 1];
    return {v[0], v[1], v[2], v[3]};
}

TEST_F(OGL_legacy, ApplyPicksTheVariantAndStateForTheTarget)
{
    // The 2D program must be queued before apply so there is a shader to bind.
    OGL_legacy_shader_2d::queue_build(group.get());
    OGL_render_state* local = nullptr;
    const OGL_render_state alpha_tested(local, 0, OGL_render_state::alpha_tested, 0, 2, 1);
    const OGL_render_state tested_and_blended(local, 1, OGL_render_state::blended_alpha_tested, 0, 2, 1);
    const OGL_render_state night_vision(local, 0, OGL_render_state::night_vision, 0, 2, 1);
    const OGL_render_state replace_alpha(local, 0, OGL_render_state::replace_alpha, 0, 2, 1);
    const OGL_render_state add(local, 0, OGL_render_state::add, 0, 2, 1);
    struct apply_case {
        const char* name;
        const OGL_render_state& state;
        std::optional<fmt> pass;
        // switches holds the expected specializations in the order named; points is the single
        // expected spec constant.
        std::vector<int> switches; // NUM_TU, GAMMA, ALPHA_TEST, PHOTOMETRIC_AWARE
        int points;
        std::array<float, 4> constant_12;
        std::vector<std::string> records;
    };
    // Constant 12 tells the shader whether to output photometric or display units.
    const std::array<float, 4> photometric{1, 0, 0, 0}, display{0, 1, 0, 0};
    // For example, state 6 outside a pass gets {1, 1, 0, 0} with display units, while on an
    // rgba16f target it also sets PHOTOMETRIC_AWARE and constant 12 switches to photometric.
    const apply_case cases[] = {
            {"outside a pass", OGL_legacy_2d_state(6), std::nullopt, {1, 1, 0, 0}, 0, display,
             {"blend_enable 1", "depth_mode 0"}},
            {"rgba16f target", OGL_legacy_2d_state(6), fmt::rgba16f, {1, 1, 0, 1}, 0, photometric,
             {"blend_enable 1", "depth_mode 0"}},
            {"rgba8 target", OGL_legacy_2d_state(2), fmt::rgba8, {0, 0, 0, 0}, 0, display,
             {"blend_enable 1", "depth_mode 0"}},
            {"bridge_srgba target", OGL_legacy_2d_state(4), fmt::bridge_srgba, {0, 1, 0, 0}, 0, display,
             {"blend_enable 1", "depth_mode 1"}},
            {"opaque", OGL_legacy_2d_state(7), fmt::rgba8, {1, 0, 0, 0}, 0, display,
             {"blend_enable 0", "depth_mode 0"}},
            {"points", OGL_legacy_2d_state(5), fmt::rgba8, {0, 0, 0, 0}, 1, display,
             {"blend_enable 1", "depth_mode 0"}},
            {"alpha test without blending", alpha_tested, fmt::rgba8, {0, 0, 1, 0}, 0, display,
             {"blend_enable 0", "depth_mode 0"}},
            {"alpha test with blending", tested_and_blended, fmt::rgba8, {1, 0, 1, 0}, 0, display,
             {"blend_enable 1", "depth_mode 0"}},
            {"night vision", night_vision, fmt::rgba8, {0, 0, 0, 0}, 0, display,
             {"blend_enable 1", "blend_mode 6", "depth_mode 0"}},
            {"replace alpha", replace_alpha, fmt::rgba8, {0, 0, 0, 0}, 0, display,
             {"blend_enable 1", "blend_mode 7", "depth_mode 0"}},
            {"add", add, fmt::rgba8, {0, 0, 0, 0}, 0, display, {"blend_enable 1", "blend_mode 5", "depth_mode 0"}},
    };
    // The previous case's pass is ended first, so a case without a pass format really applies
    // outside any pass.
    for (const apply_case& c : cases) {
        if (gfx_cmd_in_render_pass())
            gfx_cmd_end_render_pass();
        if (c.pass)
            begin_pass(*c.pass);
        // Only records made after this index belong to the current apply.
        const std::size_t first = record_count();
        OGL_render_state::apply(c.state);
        // A null result from the cast or the search fails the case rather than crashing.
        auto* shader = dynamic_cast<gfx_recording_shader*>(last_bound_shader());
        ASSERT_NE(shader, nullptr) << c.name;
        EXPECT_EQ(shader->key.specializations, c.switches) << c.name;
        // Only the points state (5) sets the constant to 1.
        EXPECT_EQ(shader->key.spec_constants, std::vector<int>{c.points}) << c.name;
        EXPECT_EQ(constant(12), c.constant_12) << c.name;
        // The filtered list leaves out the shader and set records, so only the blend and depth
        // records are compared in order.
        EXPECT_EQ(records(first, {"shader", "legacy set"}), c.records) << c.name;
        ASSERT_FALSE(records(first).empty()) << c.name;
        EXPECT_EQ(records(first).back(), "legacy set") << c.name << ": the constant block's set is bound last";
    }
}

TEST_F(OGL_legacy, TheConstantBlockIsWrittenOncePerFrameAndBoundAtEachApply)
{
    OGL_legacy_shader_2d::queue_build(group.get());
    begin_pass();
    gfx_buffer_allocator* constants = device.get_buffer_allocator(gfx_buffer_usage::constant);
    OGL_render_state::apply(OGL_legacy_2d_state(6));
    // The size of the block after the first write of this frame.
    const std::uint64_t used = constants->current_block()->used;
    OGL_render_state::apply(OGL_legacy_2d_state(2));
    // A different state within the same frame reuses the written block.
    EXPECT_EQ(constants->current_block()->used, used) << "still current: not written again";
    // Ending the frame invalidates the block, so the next apply must write again.
    device.end_frame();
    OGL_render_state::apply(OGL_legacy_2d_state(2));
    EXPECT_GT(constants->current_block()->used, used) << "a new frame writes a fresh slice";
}

TEST(OGL_render_states, ListsAndThePipelineStatesTheyAllow)
{
    // Sums the allowed combinations over a list by following next until it is null.
    auto count = [](const OGL_render_state* list) {
        std::uint64_t total = 0;
        for (const OGL_render_state* s = list; s; s = s->next)
            total += OGL_allowed_pipeline_states(*s).count_combinations();
        return total;
    };
    // A single 2D state allows 128 combinations; the whole 2D list allows 640.
    EXPECT_EQ(OGL_allowed_pipeline_states(OGL_legacy_2d_state(2)).count_combinations(), 128u);
    EXPECT_EQ(count(OGL_legacy_2d_states()), 640u);
    EXPECT_EQ(count(OGL_legacy_3d_states()), 544u);
    // The head is the last registered state, so registration adds to the front of the list.
    EXPECT_EQ(OGL_legacy_2d_states(), &OGL_legacy_2d_state(8)) << "the list runs from the last registered";
    EXPECT_EQ(OGL_legacy_3d_states(), &OGL_legacy_3d_state(7));

    std::vector<gfx_graphics_pipeline_desc> keys;
    OGL_allowed_pipeline_states(OGL_legacy_2d_state(5)).enumerate(keys);
    for (const gfx_graphics_pipeline_desc& key : keys)
        EXPECT_EQ(key.state & gfx_state_word::primitive_mask, 0u) << "the points state builds points only";
}

TEST_F(OGL_legacy, EveryStateIsBuiltForThePassesOfItsKinds)
{
    auto ui = make_pass(fmt::rgba8);
    auto tonemap = make_pass(fmt::rgba16f);
    auto hdr = make_pass(fmt::rgba16f);
    // One pass in each of three categories; the bit overlap in subscribe decides which pass each
    // state is built for.
    registry.registered = {{OGL_pass_category::ui, {ui.get()}},
                           {OGL_pass_category::tonemap, {tonemap.get()}},
                           {OGL_pass_category::hdr_3d_solid, {hdr.get()}}};
    OGL_legacy_shaders_queue_build(group.get());

    // Eight 2D subscriptions and seven 3D ones; two 2D states also ask for the tonemap category
    // (mask 17), and each 3D state asks for ui plus hdr (mask 257).
    EXPECT_EQ(registry.subscriptions,
              (std::vector<std::string>{"legacy shader2d 1", "legacy shader2d 1", "legacy shader2d 17",
                                        "legacy shader2d 1", "legacy shader2d 1", "legacy shader2d 1",
                                        "legacy shader2d 17", "legacy shader2d 1", "legacy shader3d 257",
                                        "legacy shader3d 257", "legacy shader3d 257", "legacy shader3d 257",
                                        "legacy shader3d 257", "legacy shader3d 257", "legacy shader3d 257"}));
    const auto flat = module(OGL_legacy_flat_module()).compiles();
    const auto depth = module(OGL_legacy_depth_module()).compiles();
    // The flat requests appear in list order (8, 7, 6, …), with each state's requests in category
    // order.
    ASSERT_EQ(flat.size(), 10u) << "8 states for the ui pass, 2 for the tonemap pass";
    ASSERT_EQ(depth.size(), 14u) << "7 states for the ui and for the hdr pass";
    auto pipelines = [](const std::vector<gfx_recording_shader_module::compile_request>& requests) {
        std::size_t total = 0;
        for (const auto& r : requests)
            total += r.pipelines.size();
        return total;
    };
    // The ui pass takes all 640 2D combinations, and the two states that also build for tonemap
    // add 128 each.
    EXPECT_EQ(pipelines(flat), 640u + 128u + 128u);
    // Each of the two passes takes the full 544 3D combinations.
    EXPECT_EQ(pipelines(depth), 544u * 2);

    // The first request: state 8 for the ui pass.
    EXPECT_EQ(flat[0].key.specializations, (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(flat[0].targets, (std::vector<gfx_rendering_pipeline_info>{ui->get_rendering_info()}));
    // State 6 (after 8 and 7) on the floating-point tonemap pass: gamma and
    // photometric units.
    EXPECT_EQ(flat[3].key.specializations, (std::vector<int>{1, 1, 0, 1}));
    EXPECT_EQ(flat[3].targets, (std::vector<gfx_rendering_pipeline_info>{tonemap->get_rendering_info()}));
    // The depth order is 7 on ui, 7 on hdr, then 6 on ui, so index 2 is 3D state 6.
    EXPECT_EQ(depth[2].key.spec_constants, std::vector<int>{1}) << "3D state 6 draws points";

    // finish_pending returns how many pending compiles it completed, here all ten.
    EXPECT_EQ(module(OGL_legacy_flat_module()).finish_pending(), 10u);
    module(OGL_legacy_depth_module()).finish_pending();
}

TEST_F(OGL_legacy, MinifyPrebuildsEveryVariantWithSubgroupOperations)
{
    bool done = false;
    // The flag can only turn true once all of the group's work has finished.
    group->add_continuation(UTL_make_continuation(job_system::ctx_immediate, [&] { done = true; }));
    OGL_minify_init(group.get());
    auto& minify = module(OGL_minify_module());
    const std::vector<gfx_shader_variant_key> asked = minify.prebuilds();
    // The last key bounds the ranges: 5 × 3 × 2 × 4 = 120 combinations of the first four switches,
    // with the fifth (subgroup operations) fixed at 1.
    ASSERT_EQ(asked.size(), 120u);
    for (const gfx_shader_variant_key& key : asked) {
        ASSERT_EQ(key.specializations.size(), 5u);
        EXPECT_EQ(key.specializations[4], 1);
    }
    EXPECT_EQ(asked.front().specializations, (std::vector<int>{0, 0, 0, 0, 1}));
    EXPECT_EQ(asked[1].specializations, (std::vector<int>{0, 0, 0, 1, 1})) << "COLOR changes fastest";
    EXPECT_EQ(asked.back().specializations, (std::vector<int>{4, 2, 1, 3, 1}));

    // Dropping the test's handle alone must not finish the group while pre-builds are still
    // pending.
    group = {};
    EXPECT_FALSE(done) << "the group waits for the pre-builds";
    // Completing the pre-builds finishes the group and runs the continuation.
    minify.finish_pending();
    EXPECT_TRUE(done);
}

TEST(OGL_aa_lines, TexelsOfTheDiscTheSquareAndTheSmallestLevels)
{
    const auto texels = OGL_make_aa_lines_texels();
    ASSERT_TRUE(texels);
    // Width halves per level but never drops below 1; texels are four bytes with alpha at index 3.
    auto alpha = [&](int level, int column, int row) {
        const int width = std::max(1, OGL_aa_lines_width >> level);
        return texels[OGL_aa_lines_level_offset(level) + (static_cast<std::size_t>(row) * width + column) * 4 + 3];
    };
    // Level 0 is 256 texels wide and 128 high: the disc on the left half, the square on the right.
    EXPECT_EQ(OGL_aa_lines_level_offset(1), 256u * 128u * 4u);
    EXPECT_EQ(alpha(0, 0, 0), 0) << "outside the disc";
    EXPECT_EQ(alpha(0, 31, 31), 255) << "next to the disc's centre";
    EXPECT_EQ(alpha(0, 127, 0), 0) << "a corner of the disc's square";
    // The right 128 × 128 half is opaque only in its top-left 64 × 64 quarter.
    for (int row = 0; row < 128; ++row)
        for (int column = 0; column < 128; ++column)
            ASSERT_EQ(alpha(0, 128 + column, row), column < 64 && row < 64 ? 255 : 0) << column << " " << row;
    // The square of level 1 (128 x 64) has the same share.
    EXPECT_EQ(alpha(1, 64 + 31, 31), 255);
    EXPECT_EQ(alpha(1, 64 + 32, 0), 0);
    // Level 7 is 2 × 1 and level 8 is 1 × 1 texels; each one's first texel is white at half alpha.
    for (int level : {7, 8}) {
        const std::size_t at = OGL_aa_lines_level_offset(level);
        EXPECT_EQ((std::vector<int>{texels[at], texels[at + 1], texels[at + 2], texels[at + 3]}),
                  (std::vector<int>{255, 255, 255, 128}))
                << level;
    }
    // Levels 0 to 8 take 131072 + 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 4 = 174764 bytes,
    // well below 524288.
    EXPECT_EQ(OGL_aa_lines_level_offset(9), 174764u) << "the chain fits the 512 KiB buffer";
}

TEST_F(OGL_legacy, TheFontProgramIsBuiltForEveryKeyOnThePassesOfItsKinds)
{
    auto ui = make_pass(fmt::rgba8);
    auto tonemap = make_pass(fmt::rgba16f);
    auto hdr = make_pass(fmt::rgba16f);
    auto other = make_pass(fmt::rgba8);
    // Kind 4 is registered so the test can show that the font's mask leaves it out.
    registry.registered = {{OGL_pass_category::ui, {ui.get()}},
                           {OGL_pass_category::tonemap, {tonemap.get()}},
                           {OGL_pass_category::hdr_3d_solid, {hdr.get()}},
                           {4, {other.get()}}};
    OGL_font::init_once(group.get());
    // 787 is 1 + 2 + 16 + 256 + 512, so the single subscription covers kinds 1, 16 and 256 but not
    // 4.
    EXPECT_EQ(registry.subscriptions, (std::vector<std::string>{"font shader 787"}));
    const auto compiles = module(OGL_font::shader_module()).compiles();
    // Three passes, times four keys each.
    ASSERT_EQ(compiles.size(), 3u * 4u) << "four keys for each pass of kinds 1, 16 and 256; none for kind 4";
    std::set<std::vector<int>> keys;
    for (const auto& request : compiles) {
        keys.insert(request.key.specializations);
        // Triangles, blend or premultiply, depth none or test, three stencil operations.
        EXPECT_EQ(request.pipelines.size(), 2u * 2u * 3u);
    }
    // The four keys are every combination of two on/off switches.
    EXPECT_EQ(keys, (std::set<std::vector<int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    module(OGL_font::shader_module()).finish_pending();
    // Releases the font program after its compiles are drained.
    OGL_font::release_program();
}

} // namespace
