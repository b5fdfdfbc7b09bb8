/*
 * Computes byte sizes of texture levels and mip chains, and edits caller-owned pixel buffers in
 * place. Sizes come from rule_for, which maps a format to a pixel, depth or block rule. They are
 * combined with saturating arithmetic, so an oversized image yields the maximum 64-bit value
 * instead of wrapping. for_each_level walks a chain by halving both sides and adds each level's
 * size to get the next offset; the flip, extraction and size routines all use it, so they agree on
 * level offsets. Byte formats flip by swapping whole rows, while BC formats swap block rows and
 * reorder each block's per-row data.
 */
#include "core/TEX/TEX_utils.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

using fmt = gfx_render_surface_format;

// Returned by multiply and add on overflow. Adding anything to it, or multiplying it by more than
// 1, overflows again, so a saturated size stays saturated through later steps; only a
// multiplication by 0 brings it back to 0.
constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

// Product of two sizes, or saturated when it does not fit 64 bits, e.g. 2^40 times 2^30.
std::uint64_t multiply(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? saturated : product;
}

// Sum of two sizes, or saturated on overflow.
std::uint64_t add(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? saturated : sum;
}

// How a format's levels are sized: pixels of `pixel_bytes` with row padding,
// depth texels without it, or blocks.
struct size_rule {
    int pixel_bytes = 0;  // rows of pixels that carry the padding
    int depth_bytes = 0;  // depth texels, no padding
    int block_width = 0;  // blocks of block_bytes
    int block_height = 0;
    int block_bytes = 0;
};

// Maps a format to its size rule. The braces fill fields in declaration order, so {0, 2} is a
// 2-byte depth texel, {3} a 3-byte pixel and {0, 0, 4, 4, 8} 4 x 4 blocks of 8 bytes. A format
// matched by no case and outside the ASTC range gets the all-zero rule, which TEX_level_data_size
// turns into 0.
size_rule rule_for(fmt format)
{
    switch (format) {
    case fmt::depth16: return {0, 2};
    case fmt::depth24: return {0, 3};
    case fmt::depth32f: return {0, 4};
    case fmt::r8:
    case fmt::alpha8:
    case fmt::r_comp: return {1};
    case fmt::rg8:
    case fmt::r16f:
    case fmt::rg_comp: return {2};
    case fmt::rgb8:
    case fmt::srgb8:
    case fmt::bgr8:
    case fmt::sbgr8:
    case fmt::rgb_comp:
    case fmt::srgb_comp: return {3};
    case fmt::rgba8:
    case fmt::srgba8:
    case fmt::rg16f:
    case fmt::r32f:
    case fmt::bgra8:
    case fmt::sbgra8:
    case fmt::rgba_comp:
    case fmt::srgba_comp: return {4};
    case fmt::rgba16f:
    case fmt::rg32f: return {8};
    case fmt::rgba32f: return {16};
    case fmt::rgb_bc1:
    case fmt::rgba_bc1:
    case fmt::srgb_bc1:
    case fmt::srgba_bc1:
    case fmt::r_bc4: return {0, 0, 4, 4, 8};
    case fmt::rgba_bc2:
    case fmt::rgba_bc3:
    case fmt::srgba_bc2:
    case fmt::srgba_bc3:
    case fmt::rg_bc5: return {0, 0, 4, 4, 16};
    default: break;
    }
    const int value = static_cast<int>(format);
    if (value >= static_cast<int>(fmt::astc_4x4) && value <= static_cast<int>(fmt::astc_12x12_srgb)) {
        // A unorm and an sRGB value per block size, in this order.
        static constexpr int blocks[14][2] = {{4, 4}, {5, 4}, {5, 5}, {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                              {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
        // Halving the offset pairs each sRGB value with its unorm neighbour: offsets 4 and 5 past
        // astc_4x4 both give index 2, the 5 x 5 block. Every ASTC block is 16 bytes.
        const int* block = blocks[(value - static_cast<int>(fmt::astc_4x4)) / 2];
        return {0, 0, block[0], block[1], 16};
    }
    return {};
}

// Only these two take part in the transparency check in flip_blocks.
bool is_bc1(fmt format) { return format == fmt::rgb_bc1 || format == fmt::rgba_bc1; }

// BC1 colour block: two 16-bit colours, then one index byte per pixel row.
void flip_colour_block(std::uint8_t* block) { std::reverse(block + 4, block + 8); }

// True for a BC1 block in three-colour mode (colour0 not above colour1, compared as 16-bit
// numbers) that uses index 3 in any of its 2-bit pixel fields. Example: colours 0x1234 and 0x5678
// select three-colour mode, and an index byte 0xC0 holds index 3 in its top field. In four-colour
// mode index 3 is an ordinary colour, hence the early false.
bool draws_transparent(const std::uint8_t* block)
{
    const unsigned colour0 = block[0] | block[1] << 8;
    const unsigned colour1 = block[2] | block[3] << 8;
    if (colour1 < colour0)
        return false;
    for (int row = 4; row < 8; ++row)
        for (int shift = 0; shift < 8; shift += 2)
            if ((block[row] >> shift & 3) == 3)
                return true;
    return false;
}

// BC2 alpha: four 16-bit rows of explicit alpha.
void flip_explicit_alpha(std::uint8_t* block)
{
    // Rows are 2 bytes each: the first swap exchanges rows 0 and 3, the second rows 1 and 2.
    std::swap_ranges(block, block + 2, block + 6);
    std::swap_ranges(block + 2, block + 4, block + 4);
}

// BC3 alpha and BC4 blocks: two endpoint bytes, then sixteen 3-bit indices
// in a 48-bit little-endian field, one 12-bit row per pixel row.
void flip_interpolated_alpha(std::uint8_t* block)
{
    // The six index bytes are gathered little-endian so that each pixel row becomes one contiguous
    // 12-bit group. Byte swaps alone cannot move these rows, because they straddle byte
    // boundaries.
    std::uint64_t field = 0;
    for (int i = 0; i < 6; ++i)
        field |= std::uint64_t(block[2 + i]) << (8 * i);
    // Row r moves to row 3 - r: bits 0-11 go to 36-47, bits 12-23 go to 24-35, and so on. The two
    // endpoint bytes are left as they are.
    std::uint64_t flipped = 0;
    for (int row = 0; row < 4; ++row)
        flipped |= (field >> (12 * row) & 0xFFF) << (12 * (3 - row));
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<std::uint8_t>(flipped >> (8 * i));
}

// BC2 and BC3 blocks are 16 bytes, with the alpha half first and a BC1 colour half at offset 8;
// BC5 is two BC4 halves. Other formats pass through unchanged.
void flip_block(fmt format, std::uint8_t* block)
{
    switch (format) {
    case fmt::rgb_bc1:
    case fmt::rgba_bc1: flip_colour_block(block); break;
    case fmt::rgba_bc2:
        flip_explicit_alpha(block);
        flip_colour_block(block + 8);
        break;
    case fmt::rgba_bc3:
        flip_interpolated_alpha(block);
        flip_colour_block(block + 8);
        break;
    case fmt::r_bc4: flip_interpolated_alpha(block); break;
    case fmt::rg_bc5:
        flip_interpolated_alpha(block);
        flip_interpolated_alpha(block + 8);
        break;
    default: break;
    }
}

// Flips a level of 4 x 4 blocks. The size check uses saturating multiplies, so a level whose block
// count overflows is rejected too. Example: width 10 and height 8 in BC1 need 3 across x 2 rows x
// 8 bytes = 48 bytes; a level_size below that returns false with nothing touched.
bool flip_blocks(fmt format, std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::uint64_t level_size)
{
    const std::uint64_t block_bytes = rule_for(format).block_bytes;
    const std::uint64_t across = (static_cast<std::uint64_t>(width) + 3) / 4;
    const std::uint64_t rows = (static_cast<std::uint64_t>(height) + 3) / 4;
    if (height < 8 || multiply(multiply(across, rows), block_bytes) > level_size)
        return false;
    const std::uint64_t row_bytes = across * block_bytes;
    bool transparent = false;
    // Two cursors meet in the middle. Since height is at least 8, rows is at least 2 and rows - 1
    // cannot wrap.
    for (std::uint64_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* upper = pixels + top * row_bytes;
        std::uint8_t* lower = pixels + bottom * row_bytes;
        for (std::uint64_t i = 0; i < across; ++i) {
            std::uint8_t* a = upper + i * block_bytes;
            std::uint8_t* b = lower + i * block_bytes;
            // Both blocks are reordered inside before the swap, so each ends up flipped and moved.
            flip_block(format, a);
            flip_block(format, b);
            // The check runs after flipping, which only reorders index rows and so does not change
            // its answer. Once the result is true it is not checked again.
            if (is_bc1(format) && !transparent)
                transparent = draws_transparent(a) || draws_transparent(b);
            std::swap_ranges(a, a + block_bytes, b);
        }
    }
    return transparent;
}

void swap_rows(std::uint8_t* pixels, std::int32_t height, std::uint64_t level_size)
{
    // Row length, including any padding, is derived from the level size: rgb8 width 5 with padding
    // 1 and height 4 gives 64 bytes and 16-byte rows. Rows are exchanged pairwise up to height /
    // 2, leaving an odd middle row in place.
    const std::uint64_t row = level_size / static_cast<std::uint64_t>(height);
    for (std::int32_t i = 0; i < height / 2; ++i)
        std::swap_ranges(pixels + row * static_cast<std::uint64_t>(i), pixels + row * (static_cast<std::uint64_t>(i) + 1),
                         pixels + row * static_cast<std::uint64_t>(height - 1 - i));
}

// Calls `each(pixels of the level, desc of the level)` for level 0 and, with
// has_mips, every further level; returns the bytes after the last one.
template <class Each>
std::uint64_t for_each_level(const TEX_image_desc& desc, Each each)
{
    // Each callback sees a copy with has_mips cleared, so any size it computes is for that level
    // alone; offsets accumulate with the saturating add.
    TEX_image_desc level = desc;
    level.has_mips = 0;
    std::uint64_t offset = 0;
    while (true) {
        each(offset, level);
        offset = add(offset, TEX_level_data_size(level.format, level.width, level.height, level.row_padding));
        // Without has_mips only level 0 is visited. Otherwise the sides halve, with a floor of 1,
        // until both are 1: 8 x 2 visits 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
        if (!desc.has_mips || (level.width <= 1 && level.height <= 1))
            return offset;
        level.width = std::max(level.width / 2, 1);
        level.height = std::max(level.height / 2, 1);
        // Only level 0 carries row padding; later levels are packed.
        level.row_padding = 0;
    }
}

// Keeps `keep` bytes from `first` on of every pixel of every level, packed
// from the start of the buffer. The output never runs ahead of the input, so
// the work is done in place.
void extract_channels(std::uint8_t* pixels, TEX_image_desc& desc, int first, int keep, fmt result)
{
    // The source pixel size comes from TEX_bytes_per_pixel8, so block and wider formats give 0 and
    // fail the check, leaving both the buffer and the descriptor unchanged.
    const int source_bytes = TEX_bytes_per_pixel8(desc.format);
    if (source_bytes < first + keep || desc.width < 1 || desc.height < 1 || desc.row_padding < 0)
        return;
    std::uint8_t* out = pixels;
    for_each_level(desc, [&](std::uint64_t offset, const TEX_image_desc& level) {
        const std::uint8_t* row = pixels + offset;
        // The input stride includes level 0's padding, while the output advances by keep bytes per
        // pixel with no padding; that is why the descriptor's padding becomes 0.
        const std::uint64_t stride =
            static_cast<std::uint64_t>(level.width) * source_bytes + static_cast<std::uint64_t>(level.row_padding);
        for (std::int32_t y = 0; y < level.height; ++y, row += stride) {
            const std::uint8_t* in = row;
            for (std::int32_t x = 0; x < level.width; ++x, in += source_bytes) {
                // memmove rather than memcpy, because an output range can coincide with the input
                // bytes being read, as on the first pixel when first is 0.
                std::memmove(out, in + first, static_cast<std::size_t>(keep));
                out += keep;
            }
        }
    });
    // The descriptor changes only after every level is packed. has_mips stays as it was, and the
    // packed levels line up with the offsets for_each_level computes for the new format.
    desc.format = result;
    desc.row_padding = 0;
}

} // namespace

int TEX_bytes_per_pixel8(gfx_render_surface_format format)
{
    switch (format) {
    case fmt::r8:
    case fmt::alpha8: return 1;
    case fmt::rg8: return 2;
    case fmt::rgb8:
    case fmt::srgb8:
    case fmt::bgr8:
    case fmt::sbgr8: return 3;
    case fmt::rgba8:
    case fmt::srgba8:
    case fmt::bgra8:
    case fmt::sbgra8: return 4;
    default: return 0;
    }
}

// Examples: rgb8 5 x 4 with padding 1 gives (5 x 3 + 1) x 4 = 64 bytes; depth32f 3 x 3 gives 36
// bytes; BC1 10 x 6 rounds up to 3 x 2 blocks, 48 bytes. Padding on a depth or block format is
// ignored.
std::uint64_t TEX_level_data_size(gfx_render_surface_format format, std::int64_t width, std::int64_t height,
                                  std::int64_t row_padding)
{
    if (width < 1 || height < 1 || row_padding < 0)
        return 0;
    const size_rule rule = rule_for(format);
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    if (rule.pixel_bytes)
        return multiply(add(multiply(w, rule.pixel_bytes), static_cast<std::uint64_t>(row_padding)), h);
    if (rule.depth_bytes)
        return multiply(multiply(w, h), rule.depth_bytes);
    if (rule.block_bytes) {
        // Ceiling division: 10 pixels across with 4-wide blocks is 2 + 1 = 3 blocks.
        const std::uint64_t across = w / rule.block_width + (w % rule.block_width != 0);
        const std::uint64_t down = h / rule.block_height + (h % rule.block_height != 0);
        return multiply(multiply(across, down), rule.block_bytes);
    }
    return 0;
}

// The 1 x 1 probe rejects formats without a size rule before the chain is walked. Example: rgba8 4
// x 4 with mips sums 64 + 16 + 4 = 84 bytes, and on_level sees 64, 16 and 4 in that order.
std::uint64_t TEX_image_data_size(const TEX_image_desc& desc, bool resolve_compressed,
                                  const std::function<void(std::uint64_t level_size)>& on_level)
{
    TEX_image_desc sized = desc;
    // The format is resolved on a copy; desc itself stays as given.
    if (resolve_compressed)
        gfx_resolve_compressed_format(sized.format);
    if (TEX_level_data_size(sized.format, 1, 1) == 0 || desc.width < 1 || desc.height < 1)
        return 0;
    std::uint64_t total = 0;
    for_each_level(sized, [&](std::uint64_t, const TEX_image_desc& level) {
        const std::uint64_t size = TEX_level_data_size(level.format, level.width, level.height, level.row_padding);
        total = add(total, size);
        if (on_level)
            on_level(size);
    });
    return total;
}

bool TEX_flip_level(gfx_render_surface_format format, std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                    std::uint64_t level_size)
{
    switch (format) {
    case fmt::rgb8:
    case fmt::srgb8:
    case fmt::rgba8:
    case fmt::srgba8:
    case fmt::alpha8:
    case fmt::bgr8:
    case fmt::bgra8:
        // A zero or negative height skips the flip, which also keeps swap_rows from dividing by
        // zero.
        if (height > 0)
            swap_rows(pixels, height, level_size);
        return false;
    case fmt::rgb_bc1:
    case fmt::rgba_bc1:
    case fmt::rgba_bc2:
    case fmt::rgba_bc3:
    case fmt::r_bc4:
    // Block formats need a positive width because flip_blocks computes its block columns from it;
    // flip_blocks itself checks height and size.
    case fmt::rg_bc5: return width > 0 && flip_blocks(format, pixels, width, height, level_size);
    default:
        UTL_alert("Illegal format!", "", "", "", 5, "core/TEX/TEX_utils", 766);
        return false;
    }
}

// Uses the same walk as TEX_image_data_size, so its offsets match a buffer sized by it without
// resolve_compressed. Every level is flipped, even after an earlier one has reported transparency.
bool TEX_flip_image(const TEX_image_desc& desc, std::uint8_t* pixels)
{
    bool transparent = false;
    for_each_level(desc, [&](std::uint64_t offset, const TEX_image_desc& level) {
        const std::uint64_t size = TEX_level_data_size(level.format, level.width, level.height, level.row_padding);
        if (TEX_flip_level(level.format, pixels + offset, level.width, level.height, size))
            transparent = true;
    });
    return transparent;
}

void TEX_extract_rg(std::uint8_t* pixels, TEX_image_desc& desc)
{
    if (TEX_bytes_per_pixel8(desc.format) >= 3)
        extract_channels(pixels, desc, 0, 2, fmt::rg8);
}

void TEX_extract_blue_alpha(std::uint8_t* pixels, TEX_image_desc& desc)
{
    // Only plain rgb8 and rgba8 are accepted. Example: rgba8 pixel bytes {10, 20, 30, 40} become
    // the rg8 pixel {30, 40}.
    if (desc.format == fmt::rgb8)
        extract_channels(pixels, desc, 2, 1, fmt::r8);
    else if (desc.format == fmt::rgba8)
        extract_channels(pixels, desc, 2, 2, fmt::rg8);
}

void TEX_height_to_normal(std::uint8_t* pixels, const TEX_image_desc& desc, float scale)
{
    const int bytes = desc.format == fmt::rgba8 ? 4 : desc.format == fmt::rgb8 ? 3 : 0;
    if (!bytes || desc.width < 1 || desc.height < 1 || desc.row_padding < 0)
        return;
    const std::size_t stride = static_cast<std::size_t>(desc.width) * bytes + static_cast<std::size_t>(desc.row_padding);
    // Reads only byte 2, which the loop never writes, so pixels already converted earlier in the
    // scan still give their original heights to their neighbours.
    auto height_at = [&](std::int32_t x, std::int32_t y) {
        return static_cast<float>(pixels[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * bytes + 2]) /
               255.0f;
    };
    for (std::int32_t y = 0; y < desc.height; ++y) {
        for (std::int32_t x = 0; x < desc.width; ++x) {
            const float h = height_at(x, y);
            // The last column and the last row wrap to 0. Example: h 0.5, right neighbour 0.75 and
            // scale 2 give dx 0.5, so byte 0 is (0.5 + 1) x 127 = 190.5, stored as 190; a flat
            // area gives 127.
            const float dx = (height_at(x + 1 < desc.width ? x + 1 : 0, y) - h) * scale;
            const float dy = (height_at(x, y + 1 < desc.height ? y + 1 : 0) - h) * scale;
            std::uint8_t* pixel = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * bytes;
            pixel[0] = static_cast<std::uint8_t>(std::clamp((dx + 1.0f) * 127.0f, 0.0f, 254.0f));
            pixel[1] = static_cast<std::uint8_t>(std::clamp((dy + 1.0f) * 127.0f, 0.0f, 254.0f));
            if (bytes == 4)
                pixel[3] = static_cast<std::uint8_t>(std::clamp((dx * dx + dy * dy) * 127.5f, 0.0f, 255.0f));
        }
    }
}

// Bounds use 64-bit sums so that x + width cannot overflow int. Negative widths, heights,
// positions or paddings are rejected for either image, and a zero-sized rectangle passes and
// copies nothing.
bool TEX_blit_image_rect(const TEX_image_desc& source_desc, const TEX_image_desc& destination_desc,
                         const std::uint8_t* source, std::uint8_t* destination, int source_x, int source_y,
                         int destination_x, int destination_y, int width, int height)
{
    auto inside = [&](const TEX_image_desc& desc, int x, int y) {
        return x >= 0 && y >= 0 && width >= 0 && height >= 0 && desc.row_padding >= 0 &&
               static_cast<std::int64_t>(x) + width <= desc.width && static_cast<std::int64_t>(y) + height <= desc.height;
    };
    if (!inside(source_desc, source_x, source_y) || !inside(destination_desc, destination_x, destination_y))
        return false;
    // The pixel size is taken from the source format alone and applied to both images.
    const std::size_t bytes = source_desc.format == fmt::rgba8 ? 4 : 3;
    const std::size_t source_pitch = bytes * static_cast<std::size_t>(source_desc.width) +
                                     static_cast<std::size_t>(source_desc.row_padding);
    const std::size_t destination_pitch = bytes * static_cast<std::size_t>(destination_desc.width) +
                                          static_cast<std::size_t>(destination_desc.row_padding);
    // One memcpy per row, because the two images can have different pitches; as with any memcpy,
    // the ranges must not overlap.
    for (int row = 0; row < height; ++row)
        std::memcpy(destination + static_cast<std::size_t>(destination_y + row) * destination_pitch +
                        static_cast<std::size_t>(destination_x) * bytes,
                    source + static_cast<std::size_t>(source_y + row) * source_pitch +
                        static_cast<std::size_t>(source_x) * bytes,
                    static_cast<std::size_t>(width) * bytes);
    return true;
}

// Example: rgb8 5 x 3 reduced by 2 x 2 gives 2 x 1, and the fifth column and third row are
// dropped. Each output byte is the truncated mean of factor_x x factor_y bytes, so 10, 11, 11 and
// 11 give 10.
bool TEX_box_reduce(TEX_image_desc& desc, std::uint8_t* pixels, int factor_x, int factor_y)
{
    const int bytes = TEX_bytes_per_pixel8(desc.format);
    if (!bytes || factor_x < 1 || factor_y < 1 || desc.width < 1 || desc.height < 1 || desc.row_padding < 0)
        return false;
    const std::int32_t width = desc.width / factor_x;
    const std::int32_t height = desc.height / factor_y;
    const std::size_t padding = static_cast<std::size_t>(desc.row_padding);
    const std::size_t source_stride = static_cast<std::size_t>(desc.width) * bytes + padding;
    // Reduced rows keep the old padding length, matching the descriptor's unchanged row_padding.
    const std::size_t output_stride = static_cast<std::size_t>(width) * bytes + padding;
    const std::uint32_t count = static_cast<std::uint32_t>(factor_x) * static_cast<std::uint32_t>(factor_y);
    // Each output pixel lands at or before the first byte of its own block,
    // and after every byte of the blocks before it: in place is safe.
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // Four sums suffice, because one-byte-channel formats have at most 4 bytes per pixel.
            std::uint32_t sums[4] = {};
            for (int by = 0; by < factor_y; ++by) {
                const std::uint8_t* in = pixels + (static_cast<std::size_t>(y) * factor_y + by) * source_stride +
                                         static_cast<std::size_t>(x) * factor_x * bytes;
                for (int bx = 0; bx < factor_x; ++bx, in += bytes)
                    for (int c = 0; c < bytes; ++c)
                        sums[c] += in[c];
            }
            std::uint8_t* out = pixels + static_cast<std::size_t>(y) * output_stride + static_cast<std::size_t>(x) * bytes;
            for (int c = 0; c < bytes; ++c)
                out[c] = static_cast<std::uint8_t>(sums[c] / count);
        }
    }
    // Only width and height change; format and padding stay.
    desc.width = width;
    desc.height = height;
    return true;
}

bool TEX_level0_opaque(const TEX_image_desc& desc, const std::uint8_t* pixels)
{
    const int bytes = TEX_bytes_per_pixel8(desc.format);
    if (!pixels || desc.width < 1 || desc.height < 1 || desc.row_padding < 0 || bytes < 3)
        return false;
    // A three-byte format counts as opaque without reading any pixel; the four-byte scan stops at
    // the first alpha below 255.
    if (bytes == 3)
        return true;
    const std::size_t stride = static_cast<std::size_t>(desc.width) * 4 + static_cast<std::size_t>(desc.row_padding);
    for (std::int32_t y = 0; y < desc.height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = 0; x < desc.width; ++x)
            if (row[static_cast<std::size_t>(x) * 4 + 3] != 255)
                return false;
    }
    return true;
}

void TEX_alpha_bleed(const TEX_image_desc& desc, std::uint8_t* pixels)
{
    if (desc.format != fmt::rgba8 || desc.width < 1 || desc.height < 1 || desc.row_padding < 0)
        return;
    const std::size_t stride = static_cast<std::size_t>(desc.width) * 4 + static_cast<std::size_t>(desc.row_padding);
    for (std::int32_t y = 0; y < desc.height; ++y) {
        for (std::int32_t x = 0; x < desc.width; ++x) {
            std::uint8_t* pixel = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
            // Only fully transparent pixels change, and any nonzero alpha counts as a source.
            if (pixel[3] != 0)
                continue;
            std::uint32_t sums[3] = {}, count = 0;
            // The window is clipped at the borders: a corner pixel sees 3 x 3 pixels, a pixel far
            // from any edge 5 x 5. Source pixels never change, so the scan order does not affect
            // the result.
            for (std::int32_t wy = std::max(y - 2, 0); wy <= std::min(y + 2, desc.height - 1); ++wy) {
                for (std::int32_t wx = std::max(x - 2, 0); wx <= std::min(x + 2, desc.width - 1); ++wx) {
                    const std::uint8_t* other =
                        pixels + static_cast<std::size_t>(wy) * stride + static_cast<std::size_t>(wx) * 4;
                    if (other[3] == 0)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        sums[c] += other[c];
                    ++count;
                }
            }
            // With no source pixel in the window, the pixel keeps its colour.
            if (count)
                for (int c = 0; c < 3; ++c)
                    pixel[c] = static_cast<std::uint8_t>(sums[c] / count);
        }
    }
}

bool TEX_copy_with_tail_fill(const std::string& name, const std::uint8_t* source, const std::uint8_t* source_end,
                             std::uint8_t* destination, std::uint64_t size, const std::uint8_t* last_level,
                             std::uint64_t last_level_size)
{
    // A source_end before source counts as an empty source. When enough bytes are present,
    // last_level is never checked.
    const std::uint64_t present = source_end > source ? static_cast<std::uint64_t>(source_end - source) : 0;
    if (present >= size) {
        std::memcpy(destination, source, size);
        return true;
    }
    // The pointer comparisons come first, so the subtraction only runs for a last_level inside the
    // range.
    const bool level_inside = last_level >= source && last_level <= source_end && last_level_size > 0 &&
                              last_level_size <= static_cast<std::uint64_t>(source_end - last_level);
    if (!level_inside) {
        UTL_log_printf(UTL_log_error, "TEX", "No complete mip level to fill the end of %s", name.c_str());
        return false;
    }
    std::memcpy(destination, source, present);
    // Example: size 100 with 90 bytes present and a 4-byte last level copies the 90 bytes, then 4,
    // 4 and 2, the last part cut short. last_level_size > 0 guarantees that the loop advances.
    for (std::uint64_t filled = present; filled < size;) {
        const std::uint64_t part = std::min(last_level_size, size - filled);
        std::memcpy(destination + filled, last_level, part);
        filled += part;
    }
    return true;
}
