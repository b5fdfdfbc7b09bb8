#pragma once
// The basis-universal KTX2 files of tests/data/TEX/ktx2 (made by the encoder
// with tools/make_ktx2_test_files.py) and their references: the encoder's
// own transcodes, decoded to RGBA pictures (rows from the top), and its ASTC
// 4x4 transcode as a KTX 1.1 file. ASTC blocks are decoded with ARM's codec.
// Test threads only.
#include "support/golden_image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tex_test {

struct basis_file {
    const char* name;     // tests/data/TEX/ktx2/<name>.ktx2
    bool etc1s;           // else UASTC
    bool alpha;           // an ETC2 RGBA reference exists (the file has alpha)
    std::uint32_t width, height, levels;
    const char* orientation; // KTXorientation value, or null
};

// Every test file.
const std::vector<basis_file>& basis_files();

std::string basis_path(const std::string& file);
std::vector<std::uint8_t> read_bytes(const std::string& path);

// The reference picture <name>.<kind>.<level>.png (kind etc1, etc2 or bc3);
// empty when there is none.
rgba_image basis_reference(const basis_file& file, const char* kind, std::uint32_t level);

// The blocks of each level of <name>.astc.ktx (the encoder's ASTC 4x4
// transcode); empty when the file cannot be read.
std::vector<std::vector<std::uint8_t>> astc_reference_levels(const basis_file& file);

// What level `level` of the file holds, losslessly: an ETC1S file's ETC1
// transcode with its ETC2 transcode's alpha (opaque without alpha), a UASTC
// file's ASTC 4x4 transcode decoded. Empty when a reference is missing.
rgba_image basis_lossless(const basis_file& file, std::uint32_t level);

// ASTC 4x4 LDR blocks (rows from the top) decoded to an RGBA picture of
// width x height; empty when the codec refuses them.
rgba_image decode_astc_4x4(const std::uint8_t* blocks, std::size_t size, std::uint32_t width, std::uint32_t height);

// The peak signal-to-noise ratio of b against a over all four channels, in
// dB (infinity when equal).
double psnr(const rgba_image& a, const rgba_image& b);

// The first 4 x 4 block where the pictures differ by more than `tolerance`
// in a channel, as "block (x, y): texel (tx, ty) got r g b a, expected
// r g b a"; empty when none does.
std::string first_differing_block(const rgba_image& expected, const rgba_image& got, int tolerance = 0,
                                  bool alpha_only = false);

} // namespace tex_test
