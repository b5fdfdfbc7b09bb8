#pragma once
// Offscreen render targets described compactly: a colour format, a depth
// format, a size and a few switches become everything the graphics layer
// needs to make the target and render into it (the framebuffer's images and
// the render pass with its load and store operations).
//
//     OGL_render_target_spec spec;
//     spec.color_format = gfx_render_surface_format::bridge_rgba;
//     spec.depth_format = device->get_depth_format();
//     spec.width = w; spec.height = h; spec.clear = 1;
//     OGL_render_pass_desc desc;
//     OGL_make_render_pass_desc(desc, spec);
//     pass = device->create_render_pass(desc.pass, name);
//     framebuffer = device->create_framebuffer(desc.images, provider, name);
//
// Plain data and a pure function: any thread.
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_render_pass.h"

#include <cstdint>

struct OGL_render_target_spec {
    gfx_render_surface_format color_format = gfx_render_surface_format::none; // none: no colour attachment
    gfx_render_surface_format depth_format = gfx_render_surface_format::none; // none: no depth attachment
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t layers = 1; // array layers
    std::int32_t slices = 0; // depth slices of a volume target; 0 for none
    std::int32_t samples = 1;
    std::uint8_t clear = 0;      // clear the colour when the pass begins
    std::uint8_t discard = 0;    // neither load nor store the colour
    std::uint8_t keep_depth = 0; // the depth stays available after the pass
    std::int32_t tag = 0;        // carried unchanged in the attachment records
};

// How the pass treats its depth attachment.
enum OGL_depth_mode : std::int32_t {
    OGL_depth_scratch = 0, // beside a colour output: used during the pass only
    OGL_depth_output = 1,  // the target has no colour: the depth is what it renders
    OGL_depth_kept = 2,    // kept for sampling after the pass
};

struct OGL_render_pass_desc {
    gfx_render_pass_desc images;      // what the framebuffer is made from
    gfx_render_pass_format_desc pass; // what the render pass is made from
    OGL_depth_mode depth_mode = OGL_depth_scratch;
    bool has_stencil = false; // the depth format has a stencil part
    bool volume = false;      // the colour attachment is a 3D image
    bool clears = false;
};

// Fills `out` afresh from `spec`:
// - Colour attachment 0 (with a colour format): a 3D image when slices > 0,
//   else a 2D array with two or more layers, else 2D, multisampled with two
//   or more samples; render target, and sampled too with one sample; depth
//   max(1, slices). Cleared and stored when clearing, neither loaded nor
//   stored when discarding, else loaded and stored. With several samples it
//   resolves into resolve attachment 0: the same record with one sample, a
//   plain 2D image, sampled.
// - Depth attachment (with a depth format): 2D (multisampled with two or
//   more samples), one layer; render target, and sampled when there is no
//   colour attachment; with keep_depth also sampled and copyable. Depth mode
//   scratch with a colour attachment, output without one, kept with
//   keep_depth. The stencil part (depth24_stencil8, depth32f_stencil8,
//   stencil8, x24_stencil8, x32_stencil8) gets the depth's operations.
// Stored outputs are left ready for sampling.
void OGL_make_render_pass_desc(OGL_render_pass_desc& out, const OGL_render_target_spec& spec);
