/*
 * Turns a render-target spec into a render-pass description: image descriptions for colour, its
 * resolve image and depth, plus the pass's load and store operations and the depth mode.
 * OGL_make_render_pass_desc clamps samples and layers to at least one, resets the output, then
 * fills colour and depth only for formats other than none. describe_depth reads the colour format
 * to choose between scratch and output depth, so the two describers share the spec but not each
 * other's results.
 */
#include "core/OGL/OGL_render_target.h"

#include "core/gfx/gfx_graphics_pipeline.h"

#include <algorithm>

namespace {

// Slices take precedence over layers, and layers over samples: slices 4 with layers 3 gives a 3D
// image, and layers 2 with samples 4 gives a 2D array, dropping the multisample type.
std::uint32_t image_type(const OGL_render_target_spec& spec)
{
    if (spec.slices > 0)
        return gfx_texture_3d;
    if (spec.layers >= 2)
        return gfx_texture_2d_array;
    return spec.samples < 2 ? gfx_texture_2d : gfx_texture_2d_multisample;
}

void describe_color(OGL_render_pass_desc& out, const OGL_render_target_spec& spec)
{
    gfx_texture_desc& image = out.images.color[0].image;
    image.type = image_type(spec);
    image.format = spec.color_format;
    image.usage = gfx_texture_usage::render_target;
    // Only single-sampled colour is sampled directly; multisampled colour is read through its
    // resolve image.
    if (spec.samples == 1)
        image.usage |= gfx_texture_usage::sampled;
    image.width = spec.width;
    image.height = spec.height;
    image.layers = static_cast<std::uint32_t>(spec.layers);
    image.depth = std::max(1, spec.slices);
    image.samples = static_cast<std::uint32_t>(spec.samples);
    image.carried_word = static_cast<std::uint32_t>(spec.tag);

    gfx_render_pass_color_format& color = out.pass.color[0];
    color.format = spec.color_format;
    // Clear wins over discard; a discarded colour is neither loaded nor stored.
    if (spec.clear) {
        color.load_op = gfx_load_op_clear;
        color.store_op = gfx_store_op_store_sampled;
    } else if (spec.discard) {
        color.load_op = gfx_load_op_dont_care;
        color.store_op = gfx_store_op_dont_care;
    } else {
        color.load_op = gfx_load_op_load;
        color.store_op = gfx_store_op_store_sampled;
    }

    if (spec.samples > 1) {
        gfx_attachment_desc& resolve = out.images.resolve[0];
        // The resolve image starts as a copy of the colour image, then becomes single-sampled, 2D
        // whatever the colour's type, and sampled.
        resolve = out.images.color[0];
        resolve.image.type = gfx_texture_2d;
        resolve.image.samples = 1;
        resolve.image.usage |= gfx_texture_usage::sampled;
        color.resolve = 1;
    }
}

void describe_depth(OGL_render_pass_desc& out, const OGL_render_target_spec& spec)
{
    const bool has_color = spec.color_format != gfx_render_surface_format::none;
    gfx_texture_desc& image = out.images.depth.image;
    // Depth is never an array or volume: one layer, depth 1, multisampled when samples is 2 or
    // more.
    image.type = spec.samples >= 2 ? gfx_texture_2d_multisample : gfx_texture_2d;
    image.format = spec.depth_format;
    image.usage = gfx_texture_usage::render_target;
    // A depth-only target's depth is its output, so it is made sampleable.
    if (!has_color)
        image.usage |= gfx_texture_usage::sampled;
    image.width = spec.width;
    image.height = spec.height;
    image.layers = 1;
    image.depth = 1;
    image.samples = static_cast<std::uint32_t>(spec.samples);
    image.carried_word = static_cast<std::uint32_t>(spec.tag);

    // With colour and no keep_depth the depth is scratch; keep_depth overrides either case to kept
    // and adds copy-source usage.
    out.depth_mode = has_color ? OGL_depth_scratch : OGL_depth_output;
    if (spec.keep_depth) {
        image.usage |= gfx_texture_usage::sampled_copy_source;
        out.depth_mode = OGL_depth_kept;
    }
    out.has_stencil = gfx_is_stencil_format(static_cast<std::uint8_t>(spec.depth_format));

    // A depth that is the target's output, or is kept, is stored for
    // sampling. Scratch depth is stored in place unless every pass clears it
    // anyway, so that a pass that loads it finds what the last one left.
    gfx_render_pass_format_desc& pass = out.pass;
    pass.depth_stencil_format = spec.depth_format;
    // For example, scratch depth with clear set gives clear on load and nothing stored; without
    // clear it gives load and store.
    pass.depth_load_op = spec.clear ? gfx_load_op_clear : gfx_load_op_load;
    if (out.depth_mode != OGL_depth_scratch)
        pass.depth_store_op = gfx_store_op_store_sampled;
    else
        pass.depth_store_op = spec.clear ? gfx_store_op_dont_care : gfx_store_op_store;
    // Stencil follows the depth's load and store operations exactly.
    if (out.has_stencil) {
        pass.stencil_load_op = pass.depth_load_op;
        pass.stencil_store_op = pass.depth_store_op;
    }
}

} // namespace

void OGL_make_render_pass_desc(OGL_render_pass_desc& out, const OGL_render_target_spec& given)
{
    // No image has fewer than one sample or layer.
    OGL_render_target_spec spec = given;
    // A spec with samples 0 becomes one sample; the caller's spec is left unchanged because the
    // clamps apply to a copy.
    spec.samples = std::max(1, spec.samples);
    spec.layers = std::max(1, spec.layers);
    // Resetting the output first keeps fields from a reused description, such as a resolve image,
    // from carrying over.
    out = OGL_render_pass_desc{};
    out.pass.samples = static_cast<std::uint32_t>(spec.samples);
    // Any positive slice count marks the pass as drawing into a volume.
    out.volume = spec.slices > 0;
    out.clears = spec.clear != 0;
    if (spec.color_format != gfx_render_surface_format::none)
        describe_color(out, spec);
    if (spec.depth_format != gfx_render_surface_format::none)
        describe_depth(out, spec);
}
