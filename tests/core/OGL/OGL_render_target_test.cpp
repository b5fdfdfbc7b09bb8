// What a compact target description becomes: the framebuffer's images and
// the render pass with its load and store operations.
#include "core/OGL/OGL_render_target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fmt = gfx_render_surface_format;
// Short names for the usage bits that the rows below combine; kept is the copy-source bit that
// keep-depth adds.
constexpr std::uint32_t sampled = gfx_texture_usage::sampled;
constexpr std::uint32_t render_target = gfx_texture_usage::render_target;
constexpr std::uint32_t kept = gfx_texture_usage::sampled_copy_source;

// A 320 x 200 bridge_rgba colour target with no depth; only samples, layers and slices vary
// between rows.
OGL_render_target_spec color_target(int samples = 1, int layers = 1, int slices = 0)
{
    OGL_render_target_spec spec;
    spec.color_format = fmt::bridge_rgba;
    spec.width = 320;
    spec.height = 200;
    spec.samples = samples;
    spec.layers = layers;
    spec.slices = slices;
    return spec;
}

// OGL_make_render_pass_desc fills a record passed by reference, so this helper starts each case
// from a fresh one.
OGL_render_pass_desc made(const OGL_render_target_spec& spec)
{
    OGL_render_pass_desc desc;
    OGL_make_render_pass_desc(desc, spec);
    return desc;
}

TEST(OGL_render_target, colour_image_kind_usage_and_resolve)
{
    // Inputs (samples, layers, slices), then the expected image type, usage, depth and layer
    // count, whether a resolve image exists, and the volume flag.
    struct shape {
        int samples, layers, slices;
        std::uint32_t type, usage, depth, layer_count;
        bool resolves, volume;
    };
    // From the rows: any slices give a 3D image with depth equal to the slice count. Layers above
    // one give an array. More than one sample drops the sampled usage and adds a resolve image, so
    // {2, 2, 0} becomes a two-layer multisampled array.
    const shape cases[] = {
        {1, 1, 0, gfx_texture_2d, render_target | sampled, 1, 1, false, false},
        {4, 1, 0, gfx_texture_2d_multisample, render_target, 1, 1, true, false},
        {1, 3, 0, gfx_texture_2d_array, render_target | sampled, 1, 3, false, false},
        {1, 1, 8, gfx_texture_3d, render_target | sampled, 8, 1, false, true},
        // Volume before array, array before multisampling.
        {1, 4, 2, gfx_texture_3d, render_target | sampled, 2, 4, false, true},
        {2, 2, 0, gfx_texture_2d_array, render_target, 1, 2, true, false},
    };
    for (const shape& c : cases) {
        // The label names the failing row in each message.
        const std::string label = std::to_string(c.samples) + " samples, " + std::to_string(c.layers) +
                                  " layers, " + std::to_string(c.slices) + " slices";
        OGL_render_pass_desc desc = made(color_target(c.samples, c.layers, c.slices));
        const gfx_texture_desc& image = desc.images.color[0].image;
        EXPECT_EQ(image.type, c.type) << label;
        EXPECT_EQ(image.format, fmt::bridge_rgba) << label;
        EXPECT_EQ(image.usage, c.usage) << label;
        EXPECT_EQ(image.width, 320) << label;
        EXPECT_EQ(image.height, 200) << label;
        EXPECT_EQ(image.depth, static_cast<std::int32_t>(c.depth)) << label;
        EXPECT_EQ(image.layers, c.layer_count) << label;
        EXPECT_EQ(image.samples, static_cast<std::uint32_t>(c.samples)) << label;
        EXPECT_EQ(desc.pass.samples, static_cast<std::uint32_t>(c.samples)) << label;
        EXPECT_EQ(desc.pass.color[0].format, fmt::bridge_rgba) << label;
        EXPECT_EQ(desc.volume, c.volume) << label;
        EXPECT_EQ(desc.pass.color[0].resolve, c.resolves ? 1 : 0) << label;

        const gfx_texture_desc& resolve = desc.images.resolve[0].image;
        // The resolve image must equal the colour image except for type, samples and usage. Size,
        // format and layer count carry over, so {2, 2, 0} resolves into a 2D image that still has
        // 2 layers.
        if (c.resolves) {
            // The colour record with one sample, as a plain sampled 2D image.
            gfx_texture_desc expected = image;
            expected.type = gfx_texture_2d;
            expected.samples = 1;
            expected.usage = render_target | sampled;
            EXPECT_EQ(resolve, expected) << label;
        } else {
            // Without multisampling the resolve slot stays empty.
            EXPECT_EQ(resolve.format, fmt::none) << label;
        }
        // Only the first colour slot is filled, and a colour-only target gets no depth-stencil
        // format.
        EXPECT_EQ(desc.images.color[1].image.format, fmt::none) << label;
        EXPECT_EQ(desc.pass.color[1].format, fmt::none) << label;
        EXPECT_EQ(desc.pass.depth_stencil_format, fmt::none) << label;
    }
}

TEST(OGL_render_target, colour_load_and_store_follow_clear_and_discard)
{
    // Clear and discard flags as given, then the colour load and store operations they must
    // produce.
    struct ops {
        std::uint8_t clear, discard;
        std::uint32_t load, store;
    };
    // Clearing loads by clear and stores for sampling; discarding alone cares about neither;
    // neither flag loads the old contents; both flags behave like clear alone.
    const ops cases[] = {
        {1, 0, gfx_load_op_clear, gfx_store_op_store_sampled},
        {0, 1, gfx_load_op_dont_care, gfx_store_op_dont_care},
        {0, 0, gfx_load_op_load, gfx_store_op_store_sampled},
        {1, 1, gfx_load_op_clear, gfx_store_op_store_sampled}, // clearing wins
    };
    for (const ops& c : cases) {
        OGL_render_target_spec spec = color_target();
        spec.clear = c.clear;
        spec.discard = c.discard;
        OGL_render_pass_desc desc = made(spec);
        EXPECT_EQ(desc.pass.color[0].load_op, c.load) << int(c.clear) << int(c.discard);
        EXPECT_EQ(desc.pass.color[0].store_op, c.store) << int(c.clear) << int(c.discard);
        // The record's clears flag just mirrors whether clear was set.
        EXPECT_EQ(desc.clears, c.clear != 0);
    }
}

TEST(OGL_render_target, depth_usage_and_mode)
{
    // Whether there is colour, the keep and clear flags, and the sample count, then the expected
    // depth usage, image type, depth mode and depth load and store operations.
    struct depth_case {
        bool color;
        std::uint8_t keep, clear;
        int samples;
        std::uint32_t usage, type;
        OGL_depth_mode mode;
        std::uint32_t load, store;
    };
    const depth_case cases[] = {
        // Beside a colour output the depth lives during the pass only,
        // unless the pass loads what the last one left.
        {true, 0, 1, 1, render_target, gfx_texture_2d, OGL_depth_scratch, gfx_load_op_clear, gfx_store_op_dont_care},
        {true, 0, 0, 1, render_target, gfx_texture_2d, OGL_depth_scratch, gfx_load_op_load, gfx_store_op_store},
        // Without colour the depth is the output: sampled and stored.
        {false, 0, 1, 1, render_target | sampled, gfx_texture_2d, OGL_depth_output, gfx_load_op_clear,
         gfx_store_op_store_sampled},
        // Keep-depth adds usage 128 and makes the mode 2.
        {true, 1, 1, 1, render_target | kept, gfx_texture_2d, OGL_depth_kept, gfx_load_op_clear,
         gfx_store_op_store_sampled},
        {false, 1, 0, 1, render_target | sampled | kept, gfx_texture_2d, OGL_depth_kept, gfx_load_op_load,
         gfx_store_op_store_sampled},
        {true, 0, 1, 4, render_target, gfx_texture_2d_multisample, OGL_depth_scratch, gfx_load_op_clear,
         gfx_store_op_dont_care},
    };
    for (const depth_case& c : cases) {
        // The colour target has 3 layers, so the single-layer depth check below shows the depth
        // image ignores the colour layer count.
        OGL_render_target_spec spec = color_target(c.samples, 3, 0);
        // With no colour format the depth becomes the pass's output.
        if (!c.color)
            spec.color_format = fmt::none;
        spec.depth_format = fmt::depth32f;
        spec.keep_depth = c.keep;
        spec.clear = c.clear;
        const std::string label = std::string(c.color ? "colour" : "no colour") + ", keep " + std::to_string(c.keep) +
                                  ", clear " + std::to_string(c.clear) + ", " + std::to_string(c.samples) + " samples";
        OGL_render_pass_desc desc = made(spec);
        const gfx_texture_desc& depth = desc.images.depth.image;
        EXPECT_EQ(depth.format, fmt::depth32f) << label;
        EXPECT_EQ(depth.usage, c.usage) << label;
        EXPECT_EQ(depth.type, c.type) << label;
        EXPECT_EQ(depth.layers, 1u) << label; // one layer whatever the colour has
        EXPECT_EQ(depth.depth, 1) << label;
        // A multisampled pass gets a multisampled depth image of the same sample count, as the
        // last row expects.
        EXPECT_EQ(depth.samples, static_cast<std::uint32_t>(c.samples)) << label;
        EXPECT_EQ(depth.width, 320) << label;
        EXPECT_EQ(desc.depth_mode, c.mode) << label;
        EXPECT_EQ(desc.pass.depth_stencil_format, fmt::depth32f) << label;
        EXPECT_EQ(desc.pass.depth_load_op, c.load) << label;
        EXPECT_EQ(desc.pass.depth_store_op, c.store) << label;
        // depth32f carries no stencil, so both stencil operations stay don't-care in every row.
        EXPECT_FALSE(desc.has_stencil) << label;
        EXPECT_EQ(desc.pass.stencil_load_op, gfx_load_op_dont_care) << label;
        EXPECT_EQ(desc.pass.stencil_store_op, gfx_store_op_dont_care) << label;
        if (!c.color) {
            EXPECT_EQ(desc.images.color[0].image.format, fmt::none) << label;
        }
    }
}

TEST(OGL_render_target, keep_depth_without_a_depth_format_changes_nothing)
{
    // keep_depth is set but no depth format is given, so the depth image stays unset with zero
    // usage and the mode remains scratch.
    OGL_render_target_spec spec = color_target();
    spec.keep_depth = 1;
    OGL_render_pass_desc desc = made(spec);
    EXPECT_EQ(desc.depth_mode, OGL_depth_scratch);
    EXPECT_EQ(desc.images.depth.image.format, fmt::none);
    EXPECT_EQ(desc.images.depth.image.usage, 0u);
    EXPECT_EQ(desc.pass.depth_stencil_format, fmt::none);
}

TEST(OGL_render_target, stencil_part_only_for_formats_with_stencil)
{
    // Each format paired with whether it has a stencil part. The x24 and x32 stencil formats
    // count, while depth32f_x8 does not.
    const std::pair<fmt, bool> cases[] = {
        {fmt::depth16, false},         {fmt::depth24, false},      {fmt::depth32f, false},
        {fmt::depth24_stencil8, true}, {fmt::depth32f_stencil8, true}, {fmt::stencil8, true},
        {fmt::x24_stencil8, true},     {fmt::x32_stencil8, true},  {fmt::depth32f_x8, false},
    };
    for (const auto& [format, stencil] : cases) {
        OGL_render_target_spec spec = color_target();
        spec.depth_format = format;
        // Clear and keep are both set, so a stencil part must load by clear and store for
        // sampling; without one, both stay don't-care.
        spec.clear = 1;
        spec.keep_depth = 1;
        OGL_render_pass_desc desc = made(spec);
        EXPECT_EQ(desc.has_stencil, stencil) << gfx_render_surface_format_name(format);
        EXPECT_EQ(desc.pass.stencil_load_op, stencil ? gfx_load_op_clear : gfx_load_op_dont_care)
                << gfx_render_surface_format_name(format);
        EXPECT_EQ(desc.pass.stencil_store_op, stencil ? gfx_store_op_store_sampled : gfx_store_op_dont_care)
                << gfx_render_surface_format_name(format);
    }
}

TEST(OGL_render_target, tag_is_carried_and_a_second_use_starts_afresh)
{
    // Four samples make a resolve image, so the tag can be checked on the colour, resolve and
    // depth images.
    OGL_render_target_spec spec = color_target(4);
    spec.depth_format = fmt::depth24_stencil8;
    spec.tag = 77;
    OGL_render_pass_desc desc;
    OGL_make_render_pass_desc(desc, spec);
    EXPECT_EQ(desc.images.color[0].image.carried_word, 77u);
    EXPECT_EQ(desc.images.resolve[0].image.carried_word, 77u);
    EXPECT_EQ(desc.images.depth.image.carried_word, 77u);

    // The same record reused for a depth-only target keeps nothing of the
    // multisampled colour one.
    OGL_render_target_spec depth_only;
    depth_only.depth_format = fmt::depth32f;
    depth_only.width = depth_only.height = 16;
    // Reusing the filled record checks that the make call resets every field rather than only
    // those the new spec touches.
    OGL_make_render_pass_desc(desc, depth_only);
    EXPECT_EQ(desc.images.color[0].image.format, fmt::none);
    EXPECT_EQ(desc.images.resolve[0].image.format, fmt::none);
    EXPECT_EQ(desc.pass.color[0].resolve, 0);
    EXPECT_EQ(desc.pass.samples, 1u);
    EXPECT_FALSE(desc.has_stencil);
    // The new spec sets no tag, so the carried word must go back to 0 rather than keep 77.
    EXPECT_EQ(desc.images.depth.image.carried_word, 0u);
    // With no colour format, the depth image is the output.
    EXPECT_EQ(desc.depth_mode, OGL_depth_output);
}

} // namespace
