#pragma once
// The pixel-format vocabulary of the graphics layer and the CPU work behind
// every texture upload: format names, the per-format record and its sizes,
// half floats, the texel converter, the level copy and the block compressor.
//
// Failures here are programming errors and end the program through gfx_abort.
// Threads: everything here is a pure function of its arguments; any thread.
#include <cstddef>
#include <cstdint>
#include <memory>

// 8-bit format enumeration. 15 to 17 are not assigned; 40 to 45 are generic
// compressed formats that ask for compression on upload and are never stored;
// 60 to 65 are the backend's ETC2 block formats; 74 to 101 are the ASTC block
// formats that texture files carry, a unorm and an sRGB value for each block
// size (16 bytes a block). The name function prints none of the values above
// 55 (they print as "??????").
enum class gfx_render_surface_format : std::uint8_t {
    none = 0,
    depth16 = 1,
    depth24 = 2,
    depth32f = 3,
    depth24_stencil8 = 4,
    depth32f_stencil8 = 5,
    stencil8 = 6,
    r8 = 7,
    rg8 = 8,
    rgb8 = 9,
    rgba8 = 10,
    rgba8s = 11,
    srgb8 = 12,
    srgba8 = 13,
    rgb10a2 = 14,
    r16f = 18,
    rg16f = 19,
    rgba16f = 20,
    r32f = 21,
    rg32f = 22,
    rgba32f = 23,
    r16 = 24,
    r16s = 25,
    r16ui = 26,
    r32ui = 27,
    rg16 = 28,
    rg11b10f = 29,
    bridge_rgba = 30,
    bridge_srgba = 31,
    alpha8 = 32,
    bgr8 = 33,
    bgra8 = 34,
    sbgr8 = 35,
    sbgra8 = 36,
    x24_stencil8 = 37,
    x32_stencil8 = 38,
    depth32f_x8 = 39,
    r_comp = 40,
    rg_comp = 41,
    rgb_comp = 42,
    srgb_comp = 43,
    rgba_comp = 44,
    srgba_comp = 45,
    rgb_bc1 = 46,
    rgba_bc1 = 47,
    rgba_bc2 = 48,
    rgba_bc3 = 49,
    srgb_bc1 = 50,
    srgba_bc1 = 51,
    srgba_bc2 = 52,
    srgba_bc3 = 53,
    r_bc4 = 54,
    rg_bc5 = 55,
    astc_4x4 = 74,
    astc_4x4_srgb = 75,
    astc_5x4 = 76,
    astc_5x4_srgb = 77,
    astc_5x5 = 78,
    astc_5x5_srgb = 79,
    astc_6x5 = 80,
    astc_6x5_srgb = 81,
    astc_6x6 = 82,
    astc_6x6_srgb = 83,
    astc_8x5 = 84,
    astc_8x5_srgb = 85,
    astc_8x6 = 86,
    astc_8x6_srgb = 87,
    astc_8x8 = 88,
    astc_8x8_srgb = 89,
    astc_10x5 = 90,
    astc_10x5_srgb = 91,
    astc_10x6 = 92,
    astc_10x6_srgb = 93,
    astc_10x8 = 94,
    astc_10x8_srgb = 95,
    astc_10x10 = 96,
    astc_10x10_srgb = 97,
    astc_12x10 = 98,
    astc_12x10_srgb = 99,
    astc_12x12 = 100,
    astc_12x12_srgb = 101,
};

// The enumerator's name; "??????" for values without one (15 to 17, above 55).
const char* gfx_render_surface_format_name(gfx_render_surface_format format);

// What a format supports on the current device (filled when the device is made).
struct gfx_texture_capability {
    static constexpr std::uint32_t render_target = 1;
    static constexpr std::uint32_t blending = 2;
    static constexpr std::uint32_t sampling = 4;
    static constexpr std::uint32_t sampling_linear = 8;
    static constexpr std::uint32_t storage_image = 16;
    static constexpr std::uint32_t copy_source = 32;
    static constexpr std::uint32_t copy_destination = 64;
    static constexpr std::uint32_t blit_source = 128;
    static constexpr std::uint32_t blit_destination = 256;
};

// The backend's record of one format it supports (one process-wide table,
// reached through gfx_texture_factory::get_format_info).
struct gfx_format_info {
    gfx_render_surface_format format = gfx_render_surface_format::none;
    std::uint32_t capabilities = 0; // gfx_texture_capability bits
    std::uint32_t channels = 0;     // colour channels; 0 for depth and stencil
    std::uint32_t block_width = 1;  // texels; 1 for uncompressed formats
    std::uint32_t block_height = 1;
    std::uint64_t block_bytes = 0;  // bytes per block (per texel when uncompressed)
    std::uint32_t vk_format = 0;    // the backend's native format

    // Bytes of one image: blocks down × blocks across × block bytes.
    std::uint64_t image_size(std::uint32_t width, std::uint32_t height) const;
    // Bytes of `levels` mip levels (at least 1) of one layer, times `layers`.
    // Each level is padded to the level alignment (block bytes made a multiple
    // of 4); the upload staging area places levels at these running offsets.
    std::uint64_t mip_chain_size(std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint32_t levels,
                                 std::uint32_t layers) const;
};

// A generic compressed format becomes its block format (r_comp → r_bc4,
// rg_comp → rg_bc5, rgb_comp → rgb_bc1, srgb_comp → srgb_bc1, rgba_comp →
// rgba_bc3, srgba_comp → srgba_bc3), the uncompressed format its pixels come
// in goes to `uncompressed` when given, and the answer is true. Any other
// format is left alone: false.
bool gfx_resolve_compressed_format(gfx_render_surface_format& format,
                                   gfx_render_surface_format* uncompressed = nullptr);

// Half floats. To half rounds toward zero; magnitudes above 65504 become
// infinity, NaNs stay NaNs. To single is exact.
std::uint16_t gfx_float_to_half(float value);
float gfx_half_to_float(std::uint16_t half);

// Converts `count` texels between uncompressed colour formats of the ten
// layouts (1, 2, 3 or 4 bytes; 1, 2 or 4 halves; 1, 2 or 4 floats). Channels
// are copied in storage order (rgb8 to bgra8 does not swap red and blue); a
// missing alpha of a four-channel target is opaque, other missing channels 0;
// extra source channels are dropped. Floats and halves clamp to [0, 1] when
// they become bytes (NaN gives 0). Another format is fatal: "Unsupported
// texture format %s!".
void gfx_convert_texels(const void* source, gfx_render_surface_format source_format, void* destination,
                        const gfx_format_info& destination_info, std::size_t count);

// One mip level in the destination's format: converted texel by texel when
// the formats differ, else copied block by block.
void gfx_copy_texels(const void* source, const gfx_format_info& source_info, void* destination,
                     const gfx_format_info& destination_info, std::uint32_t width, std::uint32_t height,
                     std::uint32_t depth);

// Encodes 8-bit pixels (r8, rg8, rgb8, srgb8, rgba8, srgba8) into the blocks
// of a block format (46 to 55): ceil(width / 4) × ceil(height / 4) blocks in
// rows from the top; texels past the right or bottom edge count as zero.
// Other sources are fatal ("Unknown render surface format"), other targets too
// ("Invalid compressed texture format").
std::unique_ptr<std::uint8_t[]> gfx_compress_blocks(const void* pixels, std::uint32_t width, std::uint32_t height,
                                                    gfx_render_surface_format source_format,
                                                    gfx_render_surface_format target_format);

// The BC3 block of 16 RGBA8 texels (rows from the top) with the encoder of
// gfx_compress_blocks, for callers that make their blocks one at a time.
void gfx_compress_bc3_block(const std::uint8_t rgba[64], std::uint8_t destination[16]);
