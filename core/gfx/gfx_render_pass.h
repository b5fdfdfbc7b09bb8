#pragma once
// A render pass: the formats and operations a pass renders with, and the
// key of its targets that pipelines are built for. Passes with equal keys
// share pipelines, so pipelines are keyed by the 8-byte key rather than by
// pass objects. The device's render-pass factory makes passes; command
// records reference them without owning them.
//
// Threads: made and released on any thread; immutable afterwards, read by
// any thread.
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture_utils.h"

#include <cstdint>
#include <string>

class gfx_logical_device;

// Load operations: what an attachment holds when the pass begins.
enum gfx_attachment_load_op : std::uint32_t {
    gfx_load_op_dont_care = 0,
    gfx_load_op_clear = 1,
    gfx_load_op_load = 2,
};

// Store operations: 1 keeps the contents for sampling after the pass (the
// backend moves the image to a shader-read layout at the end), 2 keeps them
// in place.
enum gfx_attachment_store_op : std::uint32_t {
    gfx_store_op_dont_care = 0,
    gfx_store_op_store_sampled = 1,
    gfx_store_op_store = 2,
};

inline constexpr int k_gfx_color_attachments = 6;

// One colour attachment of a pass description; format none ends the list.
struct gfx_render_pass_color_format {
    gfx_render_surface_format format = gfx_render_surface_format::none;
    std::uint32_t load_op = gfx_load_op_dont_care;
    std::uint32_t store_op = gfx_store_op_dont_care;
    // With more than one sample: resolved by averaging into the framebuffer's
    // resolve attachment of the same index.
    std::uint8_t resolve = 0;
};

// The description a render pass is made from.
struct gfx_render_pass_format_desc {
    std::uint32_t samples = 1;
    gfx_render_pass_color_format color[k_gfx_color_attachments];
    gfx_render_surface_format depth_stencil_format = gfx_render_surface_format::none;
    std::uint32_t depth_load_op = gfx_load_op_dont_care;
    std::uint32_t stencil_load_op = gfx_load_op_dont_care; // formats with stencil only
    std::uint32_t depth_store_op = gfx_store_op_dont_care;
    std::uint32_t stencil_store_op = gfx_store_op_dont_care;
    std::uint8_t y_up = 0;   // 1: +Y
    std::uint8_t bridge = 0; // the pass may be restarted in place
    // The depth attachment is read by shaders during the pass: depth and
    // stencil are used read-only and not stored, whatever the store ops say.
    std::uint8_t depth_sampled = 0;
    std::uint8_t reserved = 0;
};

// The key of a render target (8 bytes): the formats of colour attachments 0
// to 5 (0 = none); the depth format in the low and the stencil format in the
// high 4 bits of byte 6; in byte 7, bit 0 y-up, bits 1-5 the sample count,
// bit 6 depth sampled (bit 7 is not part of the key).
struct gfx_rendering_pipeline_info {
    static constexpr std::uint8_t y_up_bit = 0x01;
    static constexpr std::uint8_t samples_mask = 0x3e;
    static constexpr std::uint8_t depth_sampled_bit = 0x40;

    std::uint8_t color_formats[k_gfx_color_attachments] = {};
    std::uint8_t depth_stencil = 0;
    std::uint8_t flags = 0;

    std::uint32_t sample_count() const { return (flags & samples_mask) >> 1; }
    // Sample bits, colour formats (bridge formats as their plain
    // counterparts on `device`), both depth/stencil nibbles, y-up and depth
    // sampled all equal.
    bool is_compatible(gfx_logical_device& device, const gfx_rendering_pipeline_info& other) const;

    friend bool operator==(const gfx_rendering_pipeline_info&, const gfx_rendering_pipeline_info&) = default;
};

// The depth/stencil byte of a key for a depth/stencil format: its low 4 bits
// in the low nibble, and in the high nibble too for the formats with a
// stencil part whose low 4 bits are 4, 5 or 6.
std::uint8_t gfx_depth_stencil_key(gfx_render_surface_format format);

class gfx_render_pass : public gfx_resource {
public:
    // Copies the description and builds the key; colour attachments count up
    // to the first format none.
    gfx_render_pass(gfx_logical_device* device, std::string name, const gfx_render_pass_format_desc& desc);

    // Equal sample counts and viewport-array support, equal colour formats
    // (bridge formats as their plain counterparts), equal depth/stencil
    // formats (and, when there is one, equal depth-sampled bytes), equal y-up.
    // The bridge byte does not take part.
    virtual bool is_compatible_with(const gfx_render_pass& other) const;
    // The device offers viewport arrays, or layered rendering with one sample.
    bool supports_viewport_array() const;

    // The display name of a description: colour formats, then the depth
    // format with the sample count, "+Y"/"-Y", "/bridge" and "/dsample".
    static std::string describe(const gfx_render_pass_format_desc& desc);

    const gfx_rendering_pipeline_info& get_rendering_info() const { return m_rendering_info; }
    const gfx_render_pass_format_desc& get_desc() const { return m_desc; }
    std::uint32_t get_color_attachment_count() const { return m_color_attachment_count; }

protected:
    std::uint32_t m_color_attachment_count = 0;
    gfx_render_pass_format_desc m_desc;
    gfx_rendering_pipeline_info m_rendering_info;
};
