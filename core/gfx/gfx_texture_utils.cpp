/*
 * Provides texture format utilities: format names, sizes of block-compressed and uncompressed
 * images and their mip chains, float/half conversion, texel conversion between ten byte, half and
 * float layouts, and BC1–BC5 block compression through stb_dxt. Texel conversion goes through two
 * switches: `gfx_convert_texels` picks the source layout, and `convert_from` picks the target
 * layout, which selects one `convert_loop` instantiation. Compression gathers each 4×4 block into
 * RGBA bytes and hands it to the encoders for the target block kind. Both `gfx_copy_texels` and
 * `gfx_compress_blocks` expect tightly packed rows with no padding.
 */
#include "core/gfx/gfx_texture_utils.h"

#include "core/gfx/gfx_fatal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace {

// Used as the source name in the abort messages below.
constexpr const char* source_name = "core/gfx/gfx_texture_utils";

using format = gfx_render_surface_format;

// Names by value; null where a value has no name.
constexpr std::array<const char*, 56> format_names = {
    "none",        "depth16",    "depth24",     "depth32f",     "depth24_stencil8", "depth32f_stencil8",
    "stencil8",    "r8",         "rg8",         "rgb8",         "rgba8",            "rgba8s",
    "srgb8",       "srgba8",     "rgb10a2",     nullptr,        nullptr,            nullptr,
    "r16f",        "rg16f",      "rgba16f",     "r32f",         "rg32f",            "rgba32f",
    "r16",         "r16s",       "r16ui",       "r32ui",        "rg16",             "rg11b10f",
    "bridge_rgba", "bridge_srgba", "alpha8",    "bgr8",         "bgra8",            "sbgr8",
    "sbgra8",      "x24_stencil8", "x32_stencil8", "depth32f_x8", "r_comp",         "rg_comp",
    "rgb_comp",    "srgb_comp",  "rgba_comp",   "srgba_comp",   "rgb_bc1",          "rgba_bc1",
    "rgba_bc2",    "rgba_bc3",   "srgb_bc1",    "srgba_bc1",    "srgba_bc2",        "srgba_bc3",
    "r_bc4",       "rg_bc5",
};

// Rounds up so partial blocks count; for example, width 10 with 4-wide blocks gives 3. It widens
// to 64 bits before adding, so a width near the 32-bit limit does not wrap.
std::uint64_t blocks_across(std::uint32_t width, std::uint32_t block_width)
{
    return (static_cast<std::uint64_t>(width) + block_width - 1) / block_width;
}

// ---------------------------------------------------------------------------
// Texel conversion. A source or target is one of ten layouts: 1 to 4 bytes,
// halves or floats. Each pair of layouts gets its own straight loop.

struct half {
    std::uint16_t bits;
};

// `none` covers every format that has no per-texel layout here, including the depth, packed and
// compressed formats.
enum class layout { none, u8x1, u8x2, u8x3, u8x4, f16x1, f16x2, f16x4, f32x1, f32x2, f32x4 };

layout layout_of(format f)
{
    switch (f) {
    case format::r8:
    case format::alpha8: return layout::u8x1;
    case format::rg8: return layout::u8x2;
    case format::rgb8:
    case format::srgb8:
    case format::bgr8:
    case format::sbgr8: return layout::u8x3;
    case format::rgba8:
    case format::srgba8:
    case format::bridge_rgba:
    case format::bridge_srgba:
    case format::bgra8:
    case format::sbgra8: return layout::u8x4;
    case format::r16f: return layout::f16x1;
    case format::rg16f: return layout::f16x2;
    case format::rgba16f: return layout::f16x4;
    case format::r32f: return layout::f32x1;
    case format::rg32f: return layout::f32x2;
    case format::rgba32f: return layout::f32x4;
    default: return layout::none;
    }
}

std::uint8_t float_to_byte(float value)
{
    // The negated test sends NaN to 0 along with zero and negatives. Values in between are
    // truncated, so 0.5 gives 127, not 128.
    if (!(value > 0.0f)) // also NaN
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<std::uint8_t>(value * 255.0f);
}

template <class S, class T>
T convert_value(S value)
{
    if constexpr (std::is_same_v<S, T>) {
        return value;
    } else if constexpr (std::is_same_v<S, std::uint8_t>) {
        // Bytes are treated as normalised, so 255 becomes 1.0 and 128 about 0.502.
        float f = static_cast<float>(value) / 255.0f;
        if constexpr (std::is_same_v<T, float>)
            return f;
        else
            return half{gfx_float_to_half(f)};
    } else if constexpr (std::is_same_v<S, float>) {
        if constexpr (std::is_same_v<T, std::uint8_t>)
            return float_to_byte(value);
        else
            return half{gfx_float_to_half(value)};
    } else { // half
        float f = gfx_half_to_float(value.bits);
        if constexpr (std::is_same_v<T, std::uint8_t>)
            return float_to_byte(f);
        else
            return f;
    }
}

template <class T>
T opaque_alpha()
{
    // `0x3C00` is the IEEE half-precision bit pattern for 1.0.
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return 255;
    else if constexpr (std::is_same_v<T, float>)
        return 1.0f;
    else
        return half{0x3C00};
}

template <class S, int source_channels, class T, int target_channels>
void convert_loop(const std::uint8_t* source, std::uint8_t* destination, std::size_t count)
{
    // Texels are copied in and out with `memcpy`, so source and destination need no alignment for
    // halves or floats.
    for (std::size_t i = 0; i < count; ++i) {
        S in[source_channels];
        std::memcpy(in, source, sizeof in);
        source += sizeof in;
        T out[target_channels];
        for (int c = 0; c < target_channels; ++c) {
            // Extra source channels are dropped. Missing ones become zero, except alpha in a
            // four-channel target, which becomes opaque; for example, rgb8 into rgba16f gives (r,
            // g, b, 1.0).
            if (c < source_channels)
                out[c] = convert_value<S, T>(in[c]);
            else if (target_channels == 4 && c == 3)
                out[c] = opaque_alpha<T>();
            else
                out[c] = T{};
        }
        std::memcpy(destination, out, sizeof out);
        destination += sizeof out;
    }
}

template <class S, int source_channels>
void convert_from(const std::uint8_t* source, std::uint8_t* destination, format target, std::size_t count)
{
    switch (layout_of(target)) {
    case layout::u8x1: return convert_loop<S, source_channels, std::uint8_t, 1>(source, destination, count);
    case layout::u8x2: return convert_loop<S, source_channels, std::uint8_t, 2>(source, destination, count);
    case layout::u8x3: return convert_loop<S, source_channels, std::uint8_t, 3>(source, destination, count);
    case layout::u8x4: return convert_loop<S, source_channels, std::uint8_t, 4>(source, destination, count);
    case layout::f16x1: return convert_loop<S, source_channels, half, 1>(source, destination, count);
    case layout::f16x2: return convert_loop<S, source_channels, half, 2>(source, destination, count);
    case layout::f16x4: return convert_loop<S, source_channels, half, 4>(source, destination, count);
    case layout::f32x1: return convert_loop<S, source_channels, float, 1>(source, destination, count);
    case layout::f32x2: return convert_loop<S, source_channels, float, 2>(source, destination, count);
    case layout::f32x4: return convert_loop<S, source_channels, float, 4>(source, destination, count);
    case layout::none: break;
    }
    // Reached only for a target with no layout, such as a compressed or depth format.
    gfx_abort(source_name, __LINE__, "Unsupported texture format %s!", gfx_render_surface_format_name(target));
}

// ---------------------------------------------------------------------------
// Block compression.

std::uint32_t source_bytes_per_pixel(format f)
{
    // Accepts only the pixel formats that `gfx_resolve_compressed_format` records as sources; any
    // other format aborts.
    switch (f) {
    case format::r8: return 1;
    case format::rg8: return 2;
    case format::rgb8:
    case format::srgb8: return 3;
    case format::rgba8:
    case format::srgba8: return 4;
    default: gfx_abort(source_name, __LINE__, "Unknown render surface format");
    }
}

enum class block_kind { bc1, bc2, bc3, bc4, bc5 };

block_kind block_kind_of(format f)
{
    switch (f) {
    case format::rgb_bc1:
    case format::rgba_bc1:
    case format::srgb_bc1:
    case format::srgba_bc1: return block_kind::bc1;
    case format::rgba_bc2:
    case format::srgba_bc2: return block_kind::bc2;
    case format::rgba_bc3:
    case format::srgba_bc3: return block_kind::bc3;
    case format::r_bc4: return block_kind::bc4;
    case format::rg_bc5: return block_kind::bc5;
    default: gfx_abort(source_name, __LINE__, "Invalid compressed texture format");
    }
}

std::uint32_t block_bytes_of(block_kind kind)
{
    // BC1 and BC4 blocks are 8 bytes. BC2 and BC3 add an 8-byte alpha part, and BC5 has two 8-byte
    // channel parts, so those are 16.
    return kind == block_kind::bc1 || kind == block_kind::bc4 ? 8 : 16;
}

// One 4×4 block as RGBA bytes: texels outside the image stay zero; inside
// it, channels the source lacks are 0, and alpha is 255 when it has none.
using rgba_block = std::array<std::uint8_t, 64>;

void gather_block(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t bytes_per_pixel,
                  std::uint32_t block_x, std::uint32_t block_y, rgba_block& block)
{
    block.fill(0);
    // Loops stop at the image edge, so a partial edge block keeps zeros. For example, with width 6
    // and `block_x` 4, only columns 0 and 1 are filled.
    for (std::uint32_t y = 0; y < 4 && block_y + y < height; ++y) {
        for (std::uint32_t x = 0; x < 4 && block_x + x < width; ++x) {
            const std::uint8_t* texel =
                pixels + (static_cast<std::size_t>(block_y + y) * width + block_x + x) * bytes_per_pixel;
            // Each texel lands at its row-major position in the 4×4 block, four bytes apiece.
            std::uint8_t* out = &block[(y * 4 + x) * 4];
            std::memcpy(out, texel, bytes_per_pixel);
            if (bytes_per_pixel < 4)
                out[3] = 255;
        }
    }
}

// The single-channel encoder over one channel of the block.
void encode_channel(std::uint8_t* destination, const rgba_block& block, int channel)
{
    std::uint8_t values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = block[i * 4 + channel];
    // Sixteen one-byte values, row-major, as the single-channel encoder expects.
    stb_compress_bc4_block(destination, values);
}

// The colour encoder in its high-quality mode, over the block made opaque.
void encode_colour(std::uint8_t* destination, rgba_block block)
{
    // The block is taken by value, so making it opaque here leaves the caller's alpha intact for
    // the alpha part of BC2 and BC3.
    for (int i = 0; i < 16; ++i)
        block[i * 4 + 3] = 255;
    stb_compress_dxt_block(destination, block.data(), 0, STB_DXT_HIGHQUAL);
}

// Explicit 4-bit alpha, texel 0 in the low nibble of the first byte.
void encode_explicit_alpha(std::uint8_t* destination, const rgba_block& block)
{
    for (int i = 0; i < 8; ++i) {
        // Rounds each alpha to 4 bits: 255 gives (3825 + 127) / 255 = 15, and 128 gives 2047 / 255
        // = 8.
        auto nibble = [&](int texel) { return static_cast<std::uint8_t>((block[texel * 4 + 3] * 15 + 127) / 255); };
        destination[i] = static_cast<std::uint8_t>(nibble(2 * i) | nibble(2 * i + 1) << 4);
    }
}

void encode_block(block_kind kind, std::uint8_t* destination, const rgba_block& block)
{
    switch (kind) {
    case block_kind::bc1: encode_colour(destination, block); break;
    // For BC2 and BC3 the first 8 bytes hold alpha and the colour block follows. BC5 holds red and
    // then green.
    case block_kind::bc2:
        encode_explicit_alpha(destination, block);
        encode_colour(destination + 8, block);
        break;
    case block_kind::bc3:
        encode_channel(destination, block, 3);
        encode_colour(destination + 8, block);
        break;
    case block_kind::bc4: encode_channel(destination, block, 0); break;
    case block_kind::bc5:
        encode_channel(destination, block, 0);
        encode_channel(destination + 8, block, 1);
        break;
    }
}

} // namespace

const char* gfx_render_surface_format_name(gfx_render_surface_format f)
{
    // Values past the table, or names left null in it, fall through to the placeholder string.
    auto value = static_cast<std::size_t>(f);
    if (value < format_names.size() && format_names[value])
        return format_names[value];
    return "??????";
}

std::uint64_t gfx_format_info::image_size(std::uint32_t width, std::uint32_t height) const
{
    // For a 10×6 image with 4×4 blocks of 16 bytes this is 2 × 3 × 16 = 96. It covers one depth
    // slice; callers multiply by depth.
    return blocks_across(height, block_height) * blocks_across(width, block_width) * block_bytes;
}

std::uint64_t gfx_format_info::mip_chain_size(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                              std::uint32_t levels, std::uint32_t layers) const
{
    // Each level starts on a multiple of the block bytes that is also a
    // multiple of 4: 1 → 4, 2 → 4, 3 → 12, 4 → 4, 8 → 8, 16 → 16.
    std::uint64_t alignment = block_bytes % 4 == 0 ? block_bytes : block_bytes % 2 ? 4 * block_bytes : 2 * block_bytes;
    // The rounding applies to the running total, so each level starts aligned. With zero block
    // bytes the alignment is 0 and the `if` skips the division. For example, a 4-byte format at
    // 5×3 over two levels gives 60, then 60 + 8 = 68, and the result is multiplied by `layers`.
    std::uint64_t total = 0;
    // A level count of 0 is treated as 1.
    for (std::uint32_t level = 0; level < std::max(levels, 1u); ++level) {
        total += blocks_across(width, block_width) * blocks_across(height, block_height) * depth * block_bytes;
        if (alignment)
            total = (total + alignment - 1) / alignment * alignment;
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        depth = std::max(depth / 2, 1u);
    }
    return total * layers;
}

bool gfx_resolve_compressed_format(gfx_render_surface_format& f, gfx_render_surface_format* uncompressed)
{
    struct pair {
        format generic, block, pixels;
    };
    static constexpr pair pairs[] = {
        {format::r_comp, format::r_bc4, format::r8},           {format::rg_comp, format::rg_bc5, format::rg8},
        {format::rgb_comp, format::rgb_bc1, format::rgb8},     {format::srgb_comp, format::srgb_bc1, format::srgb8},
        {format::rgba_comp, format::rgba_bc3, format::rgba8},  {format::srgba_comp, format::srgba_bc3, format::srgba8},
    };
    // Only the six generic formats match. For any other format, `f` and `*uncompressed` stay
    // unchanged and the function returns false.
    for (const pair& p : pairs) {
        if (p.generic != f)
            continue;
        f = p.block;
        if (uncompressed)
            *uncompressed = p.pixels;
        return true;
    }
    return false;
}

std::uint16_t gfx_float_to_half(float value)
{
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    // A NaN keeps the top 10 mantissa bits; if those are all zero, 1 is used instead, so the
    // result stays NaN rather than encoding infinity.
    if (magnitude > 0x7F800000u) { // NaN: keep what the shift leaves of the payload, but never become infinity
        auto payload = static_cast<std::uint16_t>((magnitude >> 13) & 0x3FFu);
        return static_cast<std::uint16_t>(sign | 0x7C00u | (payload ? payload : 1u));
    }
    float absolute = std::bit_cast<float>(magnitude);
    // 65504 is the largest finite half. Larger values, and float infinity (which is not above the
    // NaN threshold), become infinity with their sign.
    if (absolute > 65504.0f)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (magnitude < 0x38800000u) // below 2^-14: a subnormal half, truncated
        return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(absolute * 16777216.0f));
    // Rebias the exponent (127 → 15) and drop the 13 low mantissa bits.
    return static_cast<std::uint16_t>(sign | ((magnitude >> 13) - (112u << 10)));
}

float gfx_half_to_float(std::uint16_t h)
{
    std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    std::uint32_t magnitude = h & 0x7FFFu;
    std::uint32_t bits;
    if (magnitude < 0x400u) {
        // Subnormal halves and zero are scaled by 2^-24; magnitude 0 gives 0.0, which the sign bit
        // then makes −0.0 when it is set.
        bits = std::bit_cast<std::uint32_t>(static_cast<float>(magnitude) * (1.0f / 16777216.0f));
    } else {
        // The reverse of the rebias in `gfx_float_to_half`: 0x3C00 shifted left by 13 is
        // 0x07800000, and adding 112 << 23 gives 0x3F800000, which is 1.0.
        bits = (magnitude << 13) + (112u << 23);
        if (magnitude >= 0x7C00u) // infinity and NaN keep the top exponent
            bits += 112u << 23;
    }
    return std::bit_cast<float>(bits | sign);
}

void gfx_convert_texels(const void* source, gfx_render_surface_format source_format, void* destination,
                        const gfx_format_info& destination_info, std::size_t count)
{
    auto* in = static_cast<const std::uint8_t*>(source);
    auto* out = static_cast<std::uint8_t*>(destination);
    format target = destination_info.format;
    // Dispatches on the source layout here and on the target layout inside `convert_from`, so each
    // pair of layouts gets its own instantiated loop.
    switch (layout_of(source_format)) {
    case layout::u8x1: return convert_from<std::uint8_t, 1>(in, out, target, count);
    case layout::u8x2: return convert_from<std::uint8_t, 2>(in, out, target, count);
    case layout::u8x3: return convert_from<std::uint8_t, 3>(in, out, target, count);
    case layout::u8x4: return convert_from<std::uint8_t, 4>(in, out, target, count);
    case layout::f16x1: return convert_from<half, 1>(in, out, target, count);
    case layout::f16x2: return convert_from<half, 2>(in, out, target, count);
    case layout::f16x4: return convert_from<half, 4>(in, out, target, count);
    case layout::f32x1: return convert_from<float, 1>(in, out, target, count);
    case layout::f32x2: return convert_from<float, 2>(in, out, target, count);
    case layout::f32x4: return convert_from<float, 4>(in, out, target, count);
    case layout::none: break;
    }
    gfx_abort(source_name, __LINE__, "Unsupported texture format %s!", gfx_render_surface_format_name(source_format));
}

void gfx_copy_texels(const void* source, const gfx_format_info& source_info, void* destination,
                     const gfx_format_info& destination_info, std::uint32_t width, std::uint32_t height,
                     std::uint32_t depth)
{
    // Different formats go through per-texel conversion, with a count of width × height × depth
    // texels.
    if (source_info.format != destination_info.format) {
        gfx_convert_texels(source, source_info.format, destination, destination_info,
                           static_cast<std::size_t>(width) * height * depth);
        return;
    }
    // Equal formats are copied byte for byte; `image_size` accounts for blocks, so compressed data
    // is copied whole.
    std::memcpy(destination, source, destination_info.image_size(width, height) * depth);
}

// Compresses a single 2D image; there is no depth parameter.
std::unique_ptr<std::uint8_t[]> gfx_compress_blocks(const void* pixels, std::uint32_t width, std::uint32_t height,
                                                    gfx_render_surface_format source_format,
                                                    gfx_render_surface_format target_format)
{
    std::uint32_t bytes_per_pixel = source_bytes_per_pixel(source_format);
    block_kind kind = block_kind_of(target_format);
    std::uint32_t block_bytes = block_bytes_of(kind);
    std::uint64_t columns = blocks_across(width, 4), rows = blocks_across(height, 4);
    // The buffer is left uninitialised because the loop writes every block in it; for example,
    // 10×6 pixels into BC3 gives 3 × 2 × 16 = 96 bytes.
    auto blocks = std::make_unique_for_overwrite<std::uint8_t[]>(columns * rows * block_bytes);
    auto* in = static_cast<const std::uint8_t*>(pixels);
    std::uint8_t* out = blocks.get();
    rgba_block block;
    // Blocks are written in row-major order, one row of blocks after another.
    for (std::uint64_t row = 0; row < rows; ++row) {
        for (std::uint64_t column = 0; column < columns; ++column) {
            gather_block(in, width, height, bytes_per_pixel, static_cast<std::uint32_t>(column * 4),
                         static_cast<std::uint32_t>(row * 4), block);
            encode_block(kind, out, block);
            out += block_bytes;
        }
    }
    return blocks;
}

// Encodes one 4×4 block given as 64 RGBA bytes into the 16-byte BC3 layout.
void gfx_compress_bc3_block(const std::uint8_t rgba[64], std::uint8_t destination[16])
{
    rgba_block block;
    std::memcpy(block.data(), rgba, block.size());
    encode_block(block_kind::bc3, destination, block);
}
