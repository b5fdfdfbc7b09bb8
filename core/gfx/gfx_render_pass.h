#pragma once
// A render pass: the formats and operations a pass renders with, and the
// key of its targets that pipelines are built for. The device's render-pass
// factory makes it; command records reference it without owning it.
//
// Threads: made and released on any thread; read by recording threads.
#include "core/gfx/gfx_object.h"

#include <cstdint>

class gfx_logical_device;

// The key of a render target (8 bytes): the formats of colour attachments 0
// to 5 (0 = none); the depth format in the low and the stencil format in the
// high 4 bits of byte 6; in byte 7, bit 0 y-up, bits 1-5 the sample count,
// bit 6 depth sampled.
struct gfx_rendering_pipeline_info {
    std::uint8_t color_formats[6] = {};
    std::uint8_t depth_stencil = 0;
    std::uint8_t flags = 0;

    static constexpr std::uint8_t y_up_bit = 0x01;
    static constexpr std::uint8_t samples_mask = 0x3e;
    static constexpr std::uint8_t depth_sampled_bit = 0x40;

    std::uint32_t sample_count() const { return (flags & samples_mask) >> 1; }
    // Sample bits, colour formats (bridge formats as their plain
    // counterparts on `device`), both depth/stencil nibbles, y-up and depth
    // sampled all equal.
    bool is_compatible(gfx_logical_device& device, const gfx_rendering_pipeline_info& other) const;

    friend bool operator==(const gfx_rendering_pipeline_info&, const gfx_rendering_pipeline_info&) = default;
};

class gfx_render_pass : public gfx_resource {
public:
    using gfx_resource::gfx_resource;

    const gfx_rendering_pipeline_info& get_rendering_info() const { return m_rendering_info; }

protected:
    gfx_rendering_pipeline_info m_rendering_info;
};
