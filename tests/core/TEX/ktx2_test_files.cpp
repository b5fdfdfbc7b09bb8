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
    return png_read_rgba(basis_path(std::string(file.name) + "." + kind + "." + std::to_string(level) + ".png"));
}

std::vector<std::vector<std::uint8_t>> astc_reference_levels(const basis_file& file)
{
    std::vector<std::vector<std::uint8_t>> levels;
    for (uastc_test::block_level& level :
         uastc_test::ktx1_levels(read_bytes(basis_path(std::string(file.name) + ".astc.ktx"))))
        levels.push_back(std::move(level.blocks));
    return levels;
}

rgba_image decode_astc_4x4(const std::uint8_t* blocks, std::size_t size, std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
    if (size != std::size_t(blocks_x) * blocks_y * 16)
        return {};
    static uastc_test::astc_reference codec; // made once: a context takes long to make
    const std::vector<std::uint8_t> texels = codec.decode(blocks, size / 16);
    rgba_image image(static_cast<int>(width), static_cast<int>(height));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(image.at(static_cast<int>(x), static_cast<int>(y)),
                        &texels[((y / 4) * blocks_x + x / 4) * 64 + ((y % 4) * 4 + x % 4) * 4], 4);
    return image;
}

rgba_image decode_bc3(const std::uint8_t* blocks, std::size_t size, std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
    if (size != std::size_t(blocks_x) * blocks_y * 16)
        return {};
    rgba_image image(static_cast<int>(width), static_cast<int>(height));
    for (std::uint32_t b = 0; b < blocks_x * blocks_y; ++b) {
        const std::uint8_t* block = blocks + 16 * std::size_t(b);
        int alphas[8] = {block[0], block[1]};
        for (int i = 2; i < 8; ++i)
            alphas[i] = alphas[0] > alphas[1] ? ((8 - i) * alphas[0] + (i - 1) * alphas[1] + 3) / 7
                        : i < 6            ? ((6 - i) * alphas[0] + (i - 1) * alphas[1] + 2) / 5
                                           : (i == 6 ? 0 : 255);
        std::uint64_t alpha_indices = 0;
        for (int i = 0; i < 6; ++i)
            alpha_indices |= std::uint64_t(block[2 + i]) << (8 * i);
        int colours[4][3];
        for (int e = 0; e < 2; ++e) {
            const unsigned c = block[8 + 2 * e] | block[9 + 2 * e] << 8;
            const unsigned r = c >> 11, g = (c >> 5) & 63, bl = c & 31;
            colours[e][0] = static_cast<int>(r << 3 | r >> 2);
            colours[e][1] = static_cast<int>(g << 2 | g >> 4);
            colours[e][2] = static_cast<int>(bl << 3 | bl >> 2);
        }
        for (int c = 0; c < 3; ++c) {
            colours[2][c] = (2 * colours[0][c] + colours[1][c] + 1) / 3;
            colours[3][c] = (colours[0][c] + 2 * colours[1][c] + 1) / 3;
        }
        const std::uint32_t colour_indices = block[12] | block[13] << 8 | block[14] << 16 | std::uint32_t(block[15]) << 24;
        for (std::uint32_t t = 0; t < 16; ++t) {
            const std::uint32_t x = b % blocks_x * 4 + t % 4, y = b / blocks_x * 4 + t / 4;
            if (x >= width || y >= height)
                continue;
            std::uint8_t* p = image.at(static_cast<int>(x), static_cast<int>(y));
            const int* colour = colours[(colour_indices >> (2 * t)) & 3];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(colour[c]);
            p[3] = static_cast<std::uint8_t>(alphas[(alpha_indices >> (3 * t)) & 7]);
        }
    }
    return image;
}

rgba_image upside_down(const rgba_image& image)
{
    rgba_image out(image.width, image.height);
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.pixels.data() + row * static_cast<std::size_t>(y),
                    image.pixels.data() + row * static_cast<std::size_t>(image.height - 1 - y), row);
    return out;
}

// What the level should look like: an ETC1S file's ETC1 colour with its
// ETC2 alpha (opaque without alpha), a UASTC file's ASTC transcode decoded.
rgba_image basis_lossless(const basis_file& file, std::uint32_t level)
{
    const std::uint32_t width = std::max(file.width >> level, 1u), height = std::max(file.height >> level, 1u);
    if (!file.etc1s) {
        const auto levels = astc_reference_levels(file);
        if (level >= levels.size())
            return {};
        return decode_astc_4x4(levels[level].data(), levels[level].size(), width, height);
    }
    rgba_image colour = basis_reference(file, "etc1", level);
    if (file.alpha) {
        const rgba_image alpha = basis_reference(file, "etc2", level);
        if (alpha.width != colour.width || alpha.height != colour.height)
            return {};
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
    return 10 * std::log10(255.0 * 255.0 / (squares / double(a.pixels.size())));
}

std::string first_differing_block(const rgba_image& expected, const rgba_image& got, int tolerance, bool alpha_only)
{
    if (expected.width != got.width || expected.height != got.height)
        return "sizes differ: expected " + std::to_string(expected.width) + "x" + std::to_string(expected.height) +
               ", got " + std::to_string(got.width) + "x" + std::to_string(got.height);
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
