#include "ktx2_test_files.h"

#include <astcenc.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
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
    };
    return files;
}

std::string basis_path(const std::string& file) { return golden_reference_folder() + "TEX/ktx2/" + file; }

std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

rgba_image basis_reference(const basis_file& file, const char* kind, std::uint32_t level)
{
    return png_read_rgba(basis_path(std::string(file.name) + "." + kind + "." + std::to_string(level) + ".png"));
}

std::vector<std::vector<std::uint8_t>> astc_reference_levels(const basis_file& file)
{
    // KTX 1.1: a 12-byte identifier, 13 32-bit fields (the level count 12th,
    // the key/value bytes 13th), the key/value data, then per level its
    // size and its bytes (4-byte aligned; ASTC levels are).
    const std::vector<std::uint8_t> bytes = read_bytes(basis_path(std::string(file.name) + ".astc.ktx"));
    auto field = [&](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    std::vector<std::vector<std::uint8_t>> levels;
    if (bytes.size() < 64)
        return levels;
    const std::uint32_t count = std::max(field(12 + 4 * 11), 1u);
    std::size_t at = 64 + field(12 + 4 * 12);
    for (std::uint32_t level = 0; level < count; ++level) {
        if (at + 4 > bytes.size())
            return {};
        const std::uint32_t size = field(at);
        at += 4;
        if (size > bytes.size() - at)
            return {};
        levels.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += (size + 3) / 4 * 4;
    }
    return levels;
}

rgba_image decode_astc_4x4(const std::uint8_t* blocks, std::size_t size, std::uint32_t width, std::uint32_t height)
{
    astcenc_config config{};
    astcenc_context* context = nullptr;
    if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config) !=
                ASTCENC_SUCCESS ||
        astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS)
        return {};
    rgba_image image(static_cast<int>(width), static_cast<int>(height));
    void* slices[1] = {image.pixels.data()};
    astcenc_image out{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    const bool done = astcenc_decompress_image(context, blocks, size, &out, &swizzle, 0) == ASTCENC_SUCCESS;
    astcenc_context_free(context);
    return done ? image : rgba_image{};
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
