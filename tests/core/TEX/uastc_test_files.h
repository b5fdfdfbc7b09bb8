#pragma once
// The UASTC files of tests/data/TEX/ktx2 as the block codec's tests and
// benchmark read them: the block levels of a KTX2 file (Zstandard levels
// decompressed) and of the encoder's ASTC 4x4 transcode (a KTX 1.1 file), and
// ARM's ASTC codec (libastcenc) decoding 4x4 blocks to RGBA8 as the reference.
// Test and benchmark threads only.
#include <astcenc.h>
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace uastc_test {

using bytes = std::vector<std::uint8_t>;

inline std::string ktx2_folder() { return SKYLOOM_TEST_DATA_DIR "/TEX/ktx2/"; }

inline bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// One level: its size in pixels and its 16-byte blocks, row after row.
struct block_level {
    std::uint32_t width = 0, height = 0;
    bytes blocks;
    std::uint32_t blocks_x() const { return (width + 3) / 4; }
    std::size_t block_count() const { return blocks.size() / 16; }
};

inline std::uint64_t little_endian(const bytes& file, std::size_t at, int size)
{
    if (at + static_cast<std::size_t>(size) > file.size())
        throw std::runtime_error("file cut short");
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | file[at + static_cast<std::size_t>(i)];
    return value;
}

// The levels of a KTX2 file of 4x4 blocks, level 0 first.
inline std::vector<block_level> ktx2_levels(const bytes& file)
{
    const auto width = static_cast<std::uint32_t>(little_endian(file, 20, 4));
    const auto height = static_cast<std::uint32_t>(little_endian(file, 24, 4));
    const auto count = static_cast<std::uint32_t>(little_endian(file, 40, 4));
    const auto scheme = little_endian(file, 44, 4);
    std::vector<block_level> levels;
    for (std::uint32_t i = 0; i < (count ? count : 1); ++i) {
        const std::size_t entry = 80 + 24 * static_cast<std::size_t>(i);
        const auto offset = little_endian(file, entry, 8), length = little_endian(file, entry + 8, 8),
                   size = little_endian(file, entry + 16, 8);
        if (offset + length > file.size())
            throw std::runtime_error("level outside the file");
        block_level level;
        level.width = width >> i ? width >> i : 1;
        level.height = height >> i ? height >> i : 1;
        level.blocks.resize(size);
        if (scheme == 2) {
            if (ZSTD_decompress(level.blocks.data(), size, file.data() + offset, length) != size)
                throw std::runtime_error("level does not decompress");
        } else if (scheme == 0 && length == size) {
            std::memcpy(level.blocks.data(), file.data() + offset, size);
        } else {
            throw std::runtime_error("unexpected supercompression");
        }
        levels.push_back(std::move(level));
    }
    return levels;
}

// The levels of a KTX 1.1 file: a 64-byte header, key/value data, then each
// level's byte count and its bytes (a multiple of 4 for 16-byte blocks).
inline std::vector<block_level> ktx1_levels(const bytes& file)
{
    const auto width = static_cast<std::uint32_t>(little_endian(file, 36, 4));
    const auto height = static_cast<std::uint32_t>(little_endian(file, 40, 4));
    const auto count = static_cast<std::uint32_t>(little_endian(file, 56, 4));
    std::size_t at = 64 + little_endian(file, 60, 4);
    std::vector<block_level> levels;
    for (std::uint32_t i = 0; i < (count ? count : 1); ++i) {
        const auto size = little_endian(file, at, 4);
        at += 4;
        if (at + size > file.size())
            throw std::runtime_error("level outside the file");
        block_level level;
        level.width = width >> i ? width >> i : 1;
        level.height = height >> i ? height >> i : 1;
        level.blocks.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        levels.push_back(std::move(level));
    }
    return levels;
}

// libastcenc decoding ASTC 4x4 LDR blocks (linear, not sRGB) to 8-bit RGBA.
class astc_reference {
public:
    astc_reference()
    {
        astcenc_config config;
        if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config) !=
                ASTCENC_SUCCESS ||
            astcenc_context_alloc(&config, 1, &m_context) != ASTCENC_SUCCESS)
            throw std::runtime_error("libastcenc context");
    }
    ~astc_reference() { astcenc_context_free(m_context); }
    astc_reference(const astc_reference&) = delete;
    astc_reference& operator=(const astc_reference&) = delete;

    // The 16 RGBA8 pixels of each block (64 bytes a block, rows top first).
    bytes decode(const std::uint8_t* blocks, std::size_t count)
    {
        // The blocks side by side as one image 4 pixels high.
        bytes image(count * 64);
        astcenc_image out{};
        out.dim_x = static_cast<unsigned>(4 * count);
        out.dim_y = 4;
        out.dim_z = 1;
        out.data_type = ASTCENC_TYPE_U8;
        void* slices[1] = {image.data()};
        out.data = slices;
        const astcenc_swizzle rgba{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
        const astcenc_error error = astcenc_decompress_image(m_context, blocks, count * 16, &out, &rgba, 0);
        astcenc_decompress_reset(m_context);
        if (error != ASTCENC_SUCCESS)
            throw std::runtime_error("libastcenc decode");
        bytes pixels(count * 64);
        for (std::size_t b = 0; b < count; ++b)
            for (int y = 0; y < 4; ++y)
                std::memcpy(&pixels[b * 64 + static_cast<std::size_t>(y) * 16],
                            &image[(static_cast<std::size_t>(y) * count + b) * 16], 16);
        return pixels;
    }

private:
    astcenc_context* m_context = nullptr;
};

} // namespace uastc_test
