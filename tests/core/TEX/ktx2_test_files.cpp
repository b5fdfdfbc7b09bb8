/*
 * Finds the basis-universal KTX2 test files and their reference pictures, and turns those
 * references into the RGBA picture each mip level should decode to. basis_files gives each file's
 * traits. basis_path, basis_reference and astc_reference_levels build paths under the golden
 * reference folder and read from them. basis_lossless combines the results, either merging an ETC1
 * colour picture with an ETC2 picture's alpha or decoding the ASTC 4x4 transcode through
 * decode_astc_4x4. psnr and first_differing_block then compare a decoded level with that
 * expectation.
 */
#include "ktx2_test_files.h"

#include "uastc_test_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace tex_test {

const std::vector<basis_file>& basis_files()
{
    // Fields in order are name, ETC1S (else UASTC), alpha, width, height, level count and
    // orientation. Each level count runs the full chain down to 1x1: 64x48 halves through 32x24,
    // 16x12, 8x6, 4x3 and 2x1 to 1x1, which is seven levels, and 13x7 gives 13x7, 6x3, 3x1 and
    // 1x1, which is four.
    static const std::vector<basis_file> files = {
        {"etc1s_rgb", true, false, 64, 48, 7, "rd"},
        {"etc1s_rgba", true, true, 64, 48, 7, nullptr},
        {"etc1s_mixed", true, true, 96, 64, 7, "ru"},
        {"etc1s_13x7", true, true, 13, 7, 4, nullptr},
        {"etc1s_1x1", true, false, 1, 1, 1, nullptr},
        {"uastc", false, true, 96, 64, 7, nullptr},
        {"uastc_zstd", false, true, 96, 64, 7, "ru"},
        {"uastc_zstd_rgb", false, false, 64, 48, 7, "rd"},
        {"uastc_zstd_13x7", false, true, 13, 7, 4, nullptr},
        {"uastc_zstd_1x1", false, true, 1, 1, 1, nullptr},
        {"uastc_level4_rgb", false, false, 64, 48, 7, nullptr},
        {"uastc_level4_rgba", false, true, 64, 48, 7, nullptr},
        {"uastc_level0", false, true, 96, 64, 7, nullptr},
    };
    return files;
}

std::string basis_path(const std::string& file) { return golden_reference_folder() + "TEX/ktx2/" + file; }

std::vector<std::uint8_t> read_bytes(const std::string& path) { return uastc_test::read_file(path); }

rgba_image basis_reference(const basis_file& file, const char* kind, std::uint32_t level)
{
    // For example, etc1s_rgb with kind etc1 at level 2 reads etc1s_rgb.etc1.2.png from the ktx2
    // folder.
    return png_read_rgba(basis_path(std::string(file.name) + "." + kind + "." + std::to_string(level) + ".png"));
}

std::vector<std::vector<std::uint8_t>> astc_reference_levels(const basis_file& file)
{
    std::vector<std::vector<std::uint8_t>> levels;
    // Each level's blocks are moved out of the parsed KTX 1 level, so the result is indexed in the
    // order ktx1_levels returns the levels.
    for (uastc_test::block_level& level :
         uastc_test::ktx1_levels(read_bytes(basis_path(std::string(file.name) + ".astc.ktx"))))
        levels.push_back(std::move(level.blocks));
    return levels;
}

rgba_image decode_astc_4x4(const std::uint8_t* blocks, std::size_t size, std::uint32_t width, std::uint32_t height)
{
    // Edge blocks count in full: 13x7 needs 4 x 2 blocks, which is 128 bytes. Any other size
    // returns an empty picture before the codec runs.
    const std::uint32_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
    if (size != std::size_t(blocks_x) * blocks_y * 16)
        return {};
    static uastc_test::astc_reference codec; // made once: a context takes long to make
    // The codec yields 64 bytes per block, 16 RGBA texels in rows, with blocks in row order.
    // Texels of edge blocks beyond width or height are decoded but never copied.
    const std::vector<std::uint8_t> texels = codec.decode(blocks, size / 16);
    rgba_image image(static_cast<int>(width), static_cast<int>(height));
    // Texel (12, 6) of a 13x7 picture lies in block 1*4+3 = 7, which starts at byte 448. Within
    // that block it sits at row 2, column 0, (2*4+0)*4 = 32 bytes further, so at byte 480.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(image.at(static_cast<int>(x), static_cast<int>(y)),
                        &texels[((y / 4) * blocks_x + x / 4) * 64 + ((y % 4) * 4 + x % 4) * 4], 4);
    return image;
}

// What the level should look like: an ETC1S file's ETC1 colour with its
// ETC2 alpha (opaque without alpha), a UASTC file's ASTC transcode decoded.
rgba_image basis_lossless(const basis_file& file, std::uint32_t level)
{
    // Sizes halve and stop at 1: 13x7 at level 3 is 13>>3 = 1 by max(7>>3, 1) = 1.
    const std::uint32_t width = std::max(file.width >> level, 1u), height = std::max(file.height >> level, 1u);
    if (!file.etc1s) {
        const auto levels = astc_reference_levels(file);
        // A level past the reference file's levels, or an unreadable file, gives an empty picture.
        if (level >= levels.size())
            return {};
        return decode_astc_4x4(levels[level].data(), levels[level].size(), width, height);
    }
    rgba_image colour = basis_reference(file, "etc1", level);
    if (file.alpha) {
        const rgba_image alpha = basis_reference(file, "etc2", level);
        if (alpha.width != colour.width || alpha.height != colour.height)
            return {};
        // Only byte 3 of each RGBA texel is replaced, so the colour stays the ETC1 reference's.
        for (std::size_t i = 3; i < colour.pixels.size(); i += 4)
            colour.pixels[i] = alpha.pixels[i];
    }
    return colour;
}

double psnr(const rgba_image& a, const rgba_image& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return 0;
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        squares += d * d;
    }
    if (squares == 0)
        return std::numeric_limits<double>::infinity();
    // This is the mean squared error over every byte of all four channels. If every byte differs
    // by 1, the mean is 1 and the result is 10*log10(65025), about 48.1 dB.
    return 10 * std::log10(255.0 * 255.0 / (squares / double(a.pixels.size())));
}

std::string first_differing_block(const rgba_image& expected, const rgba_image& got, int tolerance, bool alpha_only)
{
    if (expected.width != got.width || expected.height != got.height)
        return "sizes differ: expected " + std::to_string(expected.width) + "x" + std::to_string(expected.height) +
               ", got " + std::to_string(got.width) + "x" + std::to_string(got.height);
    // Texels are visited block by block, so the report gives the first differing block, not the
    // first texel in row order. In an 8-wide picture, a difference at (0, 1) is found before one
    // at (5, 0).
    for (int by = 0; by < (expected.height + 3) / 4; ++by)
        for (int bx = 0; bx < (expected.width + 3) / 4; ++bx)
            for (int y = by * 4; y < std::min(by * 4 + 4, expected.height); ++y)
                for (int x = bx * 4; x < std::min(bx * 4 + 4, expected.width); ++x)
                    for (int c = alpha_only ? 3 : 0; c < 4; ++c) {
                        if (std::abs(expected.at(x, y)[c] - got.at(x, y)[c]) <= tolerance)
                            continue;
                        std::ostringstream text;
                        auto texel = [&](const rgba_image& image) {
                            const std::uint8_t* p = image.at(x, y);
                            return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
                                   " " + std::to_string(p[3]);
                        };
                        text << "block (" << bx << ", " << by << "): texel (" << x << ", " << y << ") got "
                             << texel(got) << ", expected " << texel(expected);
                        return text.str();
                    }
    return {};
}

} // namespace tex_test
