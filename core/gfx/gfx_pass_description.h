#pragma once
// A pass described whole: the images it renders into with their operations
// and clear values, instead of a render pass object and a framebuffer. A
// command buffer begins such a pass with execute_begin_render_pass and ends
// it with execute_end_render_pass; the buffer keeps its own copy meanwhile.
// The images are borrowed: they must outlive the GPU's use of the pass, as
// a framebuffer's attachments do.
//
// Plain data: any thread.
#include "core/gfx/gfx_command_record.h"
#include "core/gfx/gfx_render_pass.h"

#include <cstdint>
#include <string>

class gfx_bindable_image;

// One colour slot; a slot without an image is not rendered to.
struct gfx_pass_color_slot {
    gfx_bindable_image* image = nullptr; // a texture, a view or a framebuffer attachment
    // Averaged into at the end of rendering when the image has several samples.
    gfx_bindable_image* resolve = nullptr;
    std::uint32_t load_op = gfx_load_op_dont_care;   // gfx_attachment_load_op
    std::uint32_t store_op = gfx_store_op_dont_care; // gfx_attachment_store_op
    float clear_color[4] = {};
    // With store op 1: the output's mip chain is made from its first level.
    bool generate_mips = false;
};

struct gfx_pass_depth_slot {
    gfx_bindable_image* image = nullptr;
    std::uint32_t load_op = gfx_load_op_dont_care;
    std::uint32_t store_op = gfx_store_op_dont_care;
    float clear_depth = 1.0f; // depth is reversed: the backend clears to 1.0 minus this
};

// No image: the depth image's stencil part, when its format has one.
struct gfx_pass_stencil_slot {
    gfx_bindable_image* image = nullptr;
    std::uint32_t load_op = gfx_load_op_dont_care;
    std::uint32_t store_op = gfx_store_op_dont_care;
    std::uint8_t clear_stencil = 0;
};

struct gfx_pass_description {
    gfx_pass_color_slot color[k_gfx_color_attachments];
    gfx_pass_depth_slot depth;
    gfx_pass_stencil_slot stencil;
    bool y_up = false;
    // The depth image is read by shaders during the pass: depth and stencil
    // are used read-only and not stored, whatever the store ops say.
    bool depth_sampled = false;
    std::string name; // the pass's label and GPU timer name
    // The pass's GPU timer slots, appended to when its timer range opens.
    gfx_render_timer_slots timer_slots;
};
