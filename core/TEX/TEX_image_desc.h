#pragma once
// The description of a pixel buffer: its format, the size of level 0, the
// bytes after each row and whether the whole mip chain follows level 0.
// A plain value; any thread.
#include "core/gfx/gfx_texture_utils.h"

#include <cstdint>

struct TEX_image_desc {
    gfx_render_surface_format format = gfx_render_surface_format::none;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t row_padding = 0;
    std::uint32_t has_mips = 0;
};
