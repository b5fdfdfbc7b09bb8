#pragma once
// The description of a pixel buffer: its format, the size of level 0, the
// bytes after each row and whether the whole mip chain follows level 0; and
// the buffers that the image readers fill.
// Plain values; any thread.
#include "core/gfx/gfx_texture_utils.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

struct TEX_image_desc {
    gfx_render_surface_format format = gfx_render_surface_format::none;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t row_padding = 0;
    std::uint32_t has_mips = 0;
};

// Pixel memory from the C allocator (the readers' own buffers): whoever holds
// it last frees it with std::free, which the deleter does.
struct TEX_free_pixels {
    void operator()(std::uint8_t* pixels) const noexcept { std::free(pixels); }
};
using TEX_pixel_buffer = std::unique_ptr<std::uint8_t[], TEX_free_pixels>;

// Where an image reader writes the pixels. With a caller's `buffer` the reader
// writes into it and refuses a picture that does not fit; without one it
// allocates a buffer of its own and hands it over in `allocated` (left empty
// when the read fails).
struct TEX_pixel_destination {
    std::span<std::uint8_t> buffer;
    TEX_pixel_buffer allocated;

    std::uint8_t* data() const { return buffer.empty() ? allocated.get() : buffer.data(); }
};

// Sides and sizes that the readers accept: a file that asks for more is
// refused before anything is allocated. The texture loader takes at most 8192
// pixels a side; the readers leave room above that for the loader's own
// message and for images that are not textures.
constexpr std::int32_t TEX_max_image_side = 16384;
constexpr std::uint64_t TEX_max_image_bytes = std::uint64_t(1) << 30;
