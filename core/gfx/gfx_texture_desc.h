#pragma once
// The descriptions every texture, attachment and aliased image is made from.
// Plain records: any thread.
#include "core/gfx/gfx_texture_utils.h"

#include <cstdint>

// 0, 2 and 7 are viewed as 2D images, 1 and 3 as 2D arrays (2 and 3 are the
// multisampled forms), 4 is 3D, 5 a cube and 6 a cube array.
enum gfx_texture_type : std::uint32_t {
    gfx_texture_2d = 0,
    gfx_texture_2d_array = 1,
    gfx_texture_2d_multisample = 2,
    gfx_texture_2d_multisample_array = 3,
    gfx_texture_3d = 4,
    gfx_texture_cube = 5,
    gfx_texture_cube_array = 6,
    gfx_texture_2d_other = 7,
};

struct gfx_texture_usage {
    static constexpr std::uint32_t sampled = 1;
    static constexpr std::uint32_t render_target = 2;
    static constexpr std::uint32_t dynamic = 4;
    static constexpr std::uint32_t copy_source = 8;
    static constexpr std::uint32_t copy_destination = 16;
    static constexpr std::uint32_t mutable_format = 64;
    static constexpr std::uint32_t sampled_copy_source = 128;
    static constexpr std::uint32_t storage = 256;
};

struct gfx_texture_desc {
    std::uint32_t type = gfx_texture_2d;
    gfx_render_surface_format format = gfx_render_surface_format::none;
    std::uint32_t usage = 0; // gfx_texture_usage bits
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t depth = 1;
    std::uint32_t layers = 1; // for the cube types, the number of cubes
    std::uint32_t mipmapped = 0;
    std::uint32_t samples = 1;
    std::uint32_t carried_word = 0; // passed through unchanged
    std::uint32_t pool = 0;         // memory pool the backend allocates from

    friend bool operator==(const gfx_texture_desc&, const gfx_texture_desc&) = default;
};

struct gfx_sampler_desc {
    std::uint32_t min_filter = 0; // 0 nearest, 1 linear, 2 linear between mip levels too
    std::uint32_t mag_filter = 0; // 0 nearest, 1 and 2 linear
    std::uint32_t edge_u = 0;     // 0 clamp to edge, 1 repeat, 2 mirrored repeat
    std::uint32_t edge_v = 0;
    std::uint32_t edge_w = 0;
    std::uint32_t compare = 0; // 1: depth comparison, greater or equal
    float max_anisotropy = 1.0f;
    float min_lod = -1000.0f;
    float max_lod = 1000.0f;

    friend bool operator==(const gfx_sampler_desc&, const gfx_sampler_desc&) = default;
};
