#pragma once
// Operations on pixel buffers described by a TEX_image_desc: byte sizes of
// images and mip chains in every format, vertical flips of plain and
// block-compressed levels, channel extraction, height-to-slope conversion,
// box reduction, alpha bleeding, rectangle copies and the mip-tail fill of
// truncated files. Mip chains are stored level after level, each level
// packed (only level 0 may carry row padding), rows bottom row first.
//
// Pure functions on caller-owned buffers: any thread. They allocate nothing.
#include "core/TEX/TEX_image_desc.h"

#include <cstdint>
#include <functional>
#include <string>

// The little-endian number of `size` bytes (1 to 8) at `bytes`: how the
// image files store their fields.
inline std::uint64_t TEX_little_endian(const std::uint8_t* bytes, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// Bytes per pixel of the formats whose channels are one byte each (r8 and
// alpha8 1, rg8 2, rgb8/srgb8/bgr8/sbgr8 3, rgba8/srgba8/bgra8/sbgra8 4);
// 0 for every other format.
int TEX_bytes_per_pixel8(gfx_render_surface_format format);

// Bytes of one level of `width` x `height` pixels, `row_padding` bytes after
// each row where the format has rows of pixels (block and depth formats have
// none). 0 for a format without a size rule, for sides below 1 and for a
// negative padding. Sizes that do not fit 64 bits saturate.
std::uint64_t TEX_level_data_size(gfx_render_surface_format format, std::int64_t width, std::int64_t height,
                                  std::int64_t row_padding = 0);

// The image's bytes: level 0 with its row padding, and with has_mips every
// further level down to 1 x 1 (packed). resolve_compressed first turns a
// generic compressed format into its block format. on_level, when given, is
// called with each level's size in order. 0 for a format without a size rule.
std::uint64_t TEX_image_data_size(const TEX_image_desc& desc, bool resolve_compressed = false,
                                  const std::function<void(std::uint64_t level_size)>& on_level = {});

// Turns one level upside down in place. Rows of rgb8, srgb8, rgba8, srgba8,
// alpha8, bgr8 and bgra8 are swapped (a row is level_size / height bytes, so
// level 0's padding moves with its row). Block formats (rgb_bc1, rgba_bc1,
// rgba_bc2, rgba_bc3, r_bc4, rg_bc5) swap rows of ceil(width / 4) blocks, top
// with bottom, each block of a swapped pair flipped inside; a level of fewer
// than 8 rows, and the middle block row of an odd count, stay as they are.
// True when a swapped BC1 block draws its transparent index (three-colour
// mode with an index 3). Any other format is the fatal alert "Illegal
// format!"; nothing is touched when the level is smaller than its blocks.
bool TEX_flip_level(gfx_render_surface_format format, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                    std::uint64_t level_size);

// Flips every level of the image (only level 0 without has_mips); true when
// any level reported a transparent BC1 index.
bool TEX_flip_image(const TEX_image_desc& desc, std::uint8_t* pixels);

// Keeps bytes 0 and 1 of every pixel of every level of a three- or
// four-byte image, packed from the start of the buffer; the image becomes rg8
// without row padding. Other formats are left alone.
void TEX_extract_rg(std::uint8_t* pixels, TEX_image_desc& desc);
// Keeps byte 2 of rgb8 pixels (the image becomes r8) or bytes 2 and 3 of
// rgba8 pixels (rg8), likewise. Other formats are left alone.
void TEX_extract_blue_alpha(std::uint8_t* pixels, TEX_image_desc& desc);

// Level 0 of an rgb8 or rgba8 height map (height in byte 2) becomes slopes:
// byte 0 from the step to the next pixel in the row, byte 1 from the step to
// the pixel in the next row (both wrapping), each times `scale`; rgba8 also
// gets the squared slope in byte 3. Other formats are left alone.
void TEX_height_to_normal(std::uint8_t* pixels, const TEX_image_desc& desc, float scale);

// Copies a width x height rectangle of pixels (4 bytes when the source is
// rgba8, else 3, in both images) from (source_x, source_y) to
// (destination_x, destination_y). False, copying nothing, when the rectangle
// does not lie inside both images.
bool TEX_blit_image_rect(const TEX_image_desc& source_desc, const TEX_image_desc& destination_desc,
                         const std::uint8_t* source, std::uint8_t* destination, int source_x, int source_y,
                         int destination_x, int destination_y, int width, int height);

// Reduces level 0 in place by factor_x x factor_y blocks (channel-wise means)
// of the one-byte-channel formats; the new rows start at the buffer's start,
// each followed by the descriptor's row padding, and the descriptor takes the
// new width and height (integer division). False for other formats and
// factors below 1.
bool TEX_box_reduce(TEX_image_desc& desc, std::uint8_t* pixels, int factor_x, int factor_y);

// Gives every transparent pixel of an rgba8 image (alpha 0) the mean colour
// of the pixels with alpha in the 5 x 5 window around it, so that filtering
// at the edges of shapes does not pull in the colour of empty space; alpha
// stays 0 and pixels filled this way do not count for their neighbours.
void TEX_alpha_bleed(const TEX_image_desc& desc, std::uint8_t* pixels);

// Whether level 0 of the image is fully opaque: true for the three-byte
// formats (they have no alpha), and for the four-byte ones when every pixel's
// alpha byte is 255; false for every other format, for an empty image and
// without pixels. Whoever draws such an image at full alpha hides what lies
// beneath it.
bool TEX_level0_opaque(const TEX_image_desc& desc, const std::uint8_t* pixels);

// Copies `size` bytes of a mip chain from [source, source_end) into the
// destination. When the source holds fewer, the missing bytes are filled by
// repeating the last complete level (last_level, last_level_size bytes inside
// the source) from its start. False, copying nothing, when the last level
// does not lie inside the source; `name` names the file in that message.
bool TEX_copy_with_tail_fill(const std::string& name, const std::uint8_t* source, const std::uint8_t* source_end,
                             std::uint8_t* destination, std::uint64_t size, const std::uint8_t* last_level,
                             std::uint64_t last_level_size);
