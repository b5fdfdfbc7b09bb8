#include "core/TEX/TEX_ktx2_transcoder.h"

#include "core/TEX/TEX_image_desc.h"
#include "core/TEX/TEX_uastc.h"
#include "core/TEX/TEX_utils.h"
#include "core/gfx/gfx_texture_utils.h"

#include <astcenc.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t index_end = 80; // header, then the data format, key/value and supercompression ranges
constexpr std::size_t level_entry_bytes = 24;
constexpr std::uint32_t scheme_none = 0, scheme_basislz = 1, scheme_zstd = 2;
// Colour models of the data format descriptor.
constexpr std::uint32_t model_etc1s = 163, model_uastc = 166;
// BasisLZ global data: a 20-byte header, then 20 bytes per image.
constexpr std::uint64_t global_header_bytes = 20, image_desc_bytes = 20;
constexpr std::uint32_t p_frame_flag = 0x02;
constexpr std::uint64_t block_bytes = 16;

std::uint32_t u32(std::span<const std::uint8_t> file, std::uint64_t offset)
{
    return static_cast<std::uint32_t>(TEX_little_endian(file.data() + offset, 4));
}

std::uint64_t u64(std::span<const std::uint8_t> file, std::uint64_t offset)
{
    return TEX_little_endian(file.data() + offset, 8);
}

bool range_inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

std::uint64_t blocks_across(std::uint32_t texels) { return (std::uint64_t(texels) + 3) / 4; }

// The colour model and sample count of the data format descriptor's basic
// block, and the channel of its second sample (alpha for ETC1S).
struct format_descriptor {
    std::uint32_t model = 0, samples = 0, second_channel = 0;
};

bool read_descriptor(std::span<const std::uint8_t> file, format_descriptor& out)
{
    constexpr std::uint64_t block_header = 24, sample_bytes = 16;
    const std::uint64_t offset = u32(file, 48), length = u32(file, 52);
    if (!range_inside(offset, length, file.size()) || length < 4 + block_header)
        return false;
    const std::uint64_t block = offset + 4;
    const std::uint64_t block_size = TEX_little_endian(file.data() + block + 6, 2);
    if (block_size < block_header || block_size > length - 4)
        return false;
    out.model = file[block + 8];
    out.samples = static_cast<std::uint32_t>((block_size - block_header) / sample_bytes);
    if (out.samples >= 2)
        out.second_channel = file[block + block_header + sample_bytes + 3] & 0x0F;
    return true;
}

// The order in which the unique blocks of a strip are laid out for the ASTC
// encoder: rows of this many blocks.
constexpr std::uint32_t astc_batch_columns = 256;

// Blocks are encoded per strip of at most this many, each distinct block
// (by its codebook references) once.
constexpr std::size_t strip_blocks = std::size_t(1) << 14;

// Finds the distinct keys of a strip: an open-addressing table of twice the
// strip's size, cleared for each strip.
class distinct_blocks {
public:
    distinct_blocks() : m_keys(2 * strip_blocks), m_ids(2 * strip_blocks) {}
    void clear()
    {
        std::fill(m_keys.begin(), m_keys.end(), empty);
        m_firsts.clear();
    }
    // The number of the key among the strip's distinct keys; `block` is
    // remembered as the first block with a new key.
    std::uint32_t id(std::uint64_t key, std::uint32_t block)
    {
        std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 49); // 15 bits: the table's size
        while (true) {
            if (m_keys[slot] == key)
                return m_ids[slot];
            if (m_keys[slot] == empty) {
                m_keys[slot] = key;
                m_ids[slot] = static_cast<std::uint32_t>(m_firsts.size());
                m_firsts.push_back(block);
                return m_ids[slot];
            }
            slot = (slot + 1) & (m_keys.size() - 1);
        }
    }
    const std::vector<std::uint32_t>& firsts() const { return m_firsts; }

private:
    // Endpoint and selector numbers are below 0xFFFF: no key is all ones.
    static constexpr std::uint64_t empty = ~std::uint64_t(0);
    std::vector<std::uint64_t> m_keys;
    std::vector<std::uint32_t> m_ids;
    std::vector<std::uint32_t> m_firsts;
};
static_assert(2 * strip_blocks == std::size_t(1) << 15);

// ARM's encoder with the settings of ETC1S levels.
struct astc_encoder {
    astcenc_context* context = nullptr;
    ~astc_encoder()
    {
        if (context)
            astcenc_context_free(context);
    }

    // Encodes an RGBA8 image of whole blocks into `out` (its blocks, rows
    // from the top).
    bool encode(std::uint8_t* texels, std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                std::size_t out_size)
    {
        void* slices[1] = {texels};
        astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
        const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
        const bool done = astcenc_compress_image(context, &image, &swizzle, out, out_size, 0) == ASTCENC_SUCCESS;
        astcenc_compress_reset(context);
        return done;
    }
};

// The medium preset: ETC1S blocks with an alpha slice need the encoder's
// two-plane and partitioned modes, which the faster presets leave out (their
// blocks lose 3 to 5 dB, below 35 dB on the test files). Null when the
// encoder cannot be made.
astc_encoder* thread_encoder()
{
    thread_local std::unique_ptr<astc_encoder> encoder;
    if (encoder)
        return encoder.get();
    astcenc_config config{};
    if (astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_MEDIUM, 0, &config) != ASTCENC_SUCCESS)
        return nullptr;
    auto made = std::make_unique<astc_encoder>();
    if (astcenc_context_alloc(&config, 1, &made->context) != ASTCENC_SUCCESS)
        return nullptr;
    encoder = std::move(made);
    return encoder.get();
}


} // namespace

TEX_ktx2_transcoder::TEX_ktx2_transcoder() = default;
TEX_ktx2_transcoder::~TEX_ktx2_transcoder() = default;
TEX_ktx2_transcoder::TEX_ktx2_transcoder(TEX_ktx2_transcoder&&) noexcept = default;
TEX_ktx2_transcoder& TEX_ktx2_transcoder::operator=(TEX_ktx2_transcoder&&) noexcept = default;

bool TEX_ktx2_transcoder::init(std::span<const std::uint8_t> file)
{
    m_file = {};
    m_started = false;
    if (file.size() < index_end || std::memcmp(file.data(), identifier, sizeof identifier) != 0)
        return false;
    const std::uint32_t vk_format = u32(file, 12), width = u32(file, 20), height = u32(file, 24),
                        depth = u32(file, 28), layers = u32(file, 32), faces = u32(file, 36), levels = u32(file, 40),
                        scheme = u32(file, 44);
    format_descriptor descriptor;
    if (vk_format != 0 || !read_descriptor(file, descriptor))
        return false;
    const bool etc1s = scheme == scheme_basislz && descriptor.model == model_etc1s &&
                       (descriptor.samples == 1 || descriptor.samples == 2);
    const bool uastc = (scheme == scheme_none || scheme == scheme_zstd) && descriptor.model == model_uastc &&
                       descriptor.samples >= 1;
    constexpr auto max_side = static_cast<std::uint32_t>(TEX_max_image_side);
    if ((!etc1s && !uastc) || depth != 0 || layers != 0 || faces != 1 || width < 1 || height < 1 ||
        width > max_side || height > max_side)
        return false;
    m_file = file;
    m_width = width;
    m_height = height;
    m_levels = std::max(levels, 1u);
    m_scheme = scheme;
    m_etc1s = etc1s;
    // An ETC1S alpha slice is the second sample, of channel AAA.
    m_alpha = etc1s && descriptor.samples == 2 && descriptor.second_channel == 15;
    return true;
}

std::uint32_t TEX_ktx2_transcoder::level_width(std::uint32_t level) const { return std::max(m_width >> level, 1u); }
std::uint32_t TEX_ktx2_transcoder::level_height(std::uint32_t level) const
{
    return std::max(m_height >> level, 1u);
}

bool TEX_ktx2_transcoder::start_transcoding()
{
    m_started = false;
    const std::span<const std::uint8_t> file = m_file;
    if (file.empty() || m_levels > static_cast<std::uint32_t>(std::bit_width(std::max(m_width, m_height))) ||
        (file.size() - index_end) / level_entry_bytes < m_levels)
        return false;

    m_level_ranges = std::make_unique<level_range[]>(m_levels);
    for (std::uint32_t level = 0; level < m_levels; ++level) {
        const std::uint64_t at = index_end + level_entry_bytes * level;
        const std::uint64_t offset = u64(file, at), length = u64(file, at + 8), uncompressed = u64(file, at + 16);
        if (!range_inside(offset, length, file.size()) || length == 0)
            return false;
        m_level_ranges[level] = {offset, length};
        if (m_etc1s)
            continue;
        const std::uint64_t size = blocks_across(level_width(level)) * blocks_across(level_height(level)) * block_bytes;
        if (m_scheme == scheme_none && length != size)
            return false;
        if (m_scheme == scheme_zstd) {
            // The frame's own size, when it says one, must be the level's.
            const unsigned long long content = ZSTD_getFrameContentSize(file.data() + offset, length);
            if (uncompressed != size || content == ZSTD_CONTENTSIZE_ERROR ||
                (content != ZSTD_CONTENTSIZE_UNKNOWN && content != size))
                return false;
        }
    }
    if (!m_etc1s) {
        m_started = true;
        return true;
    }

    // The global data: counts and section lengths, one image description
    // per level, then the sections, filling the range exactly.
    const std::uint64_t global = u64(file, 64), global_length = u64(file, 72);
    if (!range_inside(global, global_length, file.size()) || global_length < global_header_bytes)
        return false;
    const std::uint32_t endpoint_count = static_cast<std::uint32_t>(TEX_little_endian(file.data() + global, 2));
    const std::uint32_t selector_count = static_cast<std::uint32_t>(TEX_little_endian(file.data() + global + 2, 2));
    const std::uint64_t endpoint_bytes = u32(file, global + 4), selector_bytes = u32(file, global + 8),
                        table_bytes = u32(file, global + 12), extended_bytes = u32(file, global + 16);
    const std::uint64_t descs = global + global_header_bytes;
    const std::uint64_t sections = descs + image_desc_bytes * m_levels;
    if (global_header_bytes + image_desc_bytes * m_levels + endpoint_bytes + selector_bytes + table_bytes +
                extended_bytes !=
        global_length)
        return false;

    m_colour_slices = std::make_unique<level_range[]>(m_levels);
    m_alpha_slices = std::make_unique<level_range[]>(m_levels);
    for (std::uint32_t level = 0; level < m_levels; ++level) {
        const std::uint64_t at = descs + image_desc_bytes * level;
        const std::uint32_t flags = u32(file, at);
        const level_range colour{u32(file, at + 4), u32(file, at + 8)}, alpha{u32(file, at + 12), u32(file, at + 16)};
        const std::uint64_t level_length = m_level_ranges[level].length;
        if ((flags & p_frame_flag) || colour.length == 0 || !range_inside(colour.offset, colour.length, level_length))
            return false;
        if (m_alpha ? alpha.length == 0 || !range_inside(alpha.offset, alpha.length, level_length)
                    : alpha.offset != 0 || alpha.length != 0)
            return false;
        m_colour_slices[level] = colour;
        m_alpha_slices[level] = alpha;
    }
    if (!m_basislz.init(file.subspan(sections, endpoint_bytes), endpoint_count,
                        file.subspan(sections + endpoint_bytes, selector_bytes), selector_count,
                        file.subspan(sections + endpoint_bytes + selector_bytes, table_bytes)))
        return false;
    m_started = true;
    return true;
}

std::uint64_t TEX_ktx2_transcoder::level_size(std::uint32_t level, TEX_transcode_target target) const
{
    if (level >= m_levels)
        return 0;
    if (target == TEX_transcode_target::rgba8)
        return std::uint64_t(level_width(level)) * level_height(level) * 4;
    return blocks_across(level_width(level)) * blocks_across(level_height(level)) * block_bytes;
}

bool TEX_ktx2_transcoder::transcode_level(std::uint32_t level, TEX_transcode_target target,
                                          std::span<std::uint8_t> destination)
{
    if (!m_started || level >= m_levels || destination.size() != level_size(level, target))
        return false;
    return m_etc1s ? etc1s_level(level, target, destination) : uastc_level(level, target, destination);
}

// Copies the texels of a block that lie inside the level (rows from the top).
static void place_texels(const std::uint8_t rgba[64], std::uint32_t block_x, std::uint32_t block_y,
                         std::uint32_t width, std::uint32_t height, std::uint8_t* destination)
{
    const std::uint32_t x0 = block_x * 4, y0 = block_y * 4;
    const std::uint32_t columns = std::min(4u, width - x0);
    for (std::uint32_t y = 0; y < 4 && y0 + y < height; ++y)
        std::memcpy(destination + (std::size_t(y0 + y) * width + x0) * 4, rgba + 16 * y, 4 * columns);
}

bool TEX_ktx2_transcoder::etc1s_level(std::uint32_t level, TEX_transcode_target target,
                                      std::span<std::uint8_t> destination)
{
    const std::uint32_t width = level_width(level), height = level_height(level);
    const auto blocks_x = static_cast<std::uint32_t>(blocks_across(width));
    const auto blocks_y = static_cast<std::uint32_t>(blocks_across(height));
    const std::span<const std::uint8_t> data =
            m_file.subspan(m_level_ranges[level].offset, m_level_ranges[level].length);
    std::vector<TEX_etc1s_block> colour, alpha;
    const level_range colour_slice = m_colour_slices[level], alpha_slice = m_alpha_slices[level];
    if (!m_basislz.decode_slice(data.subspan(colour_slice.offset, colour_slice.length), blocks_x, blocks_y, colour))
        return false;
    if (m_alpha &&
        !m_basislz.decode_slice(data.subspan(alpha_slice.offset, alpha_slice.length), blocks_x, blocks_y, alpha))
        return false;
    auto block_texels = [&](std::size_t block, std::uint8_t rgba[64]) {
        m_basislz.block_rgba(colour[block], rgba);
        if (m_alpha)
            m_basislz.block_alpha(alpha[block], rgba);
    };

    const std::size_t count = colour.size();
    if (target == TEX_transcode_target::rgba8) {
        std::uint8_t rgba[64];
        for (std::size_t block = 0; block < count; ++block) {
            block_texels(block, rgba);
            place_texels(rgba, static_cast<std::uint32_t>(block % blocks_x), static_cast<std::uint32_t>(block / blocks_x),
                         width, height, destination.data());
        }
        return true;
    }

    // Codebook references repeat across a level: each distinct pair (with
    // its alpha pair) of a strip is encoded once and copied to its blocks.
    astc_encoder* astc = nullptr;
    if (target == TEX_transcode_target::astc_4x4 && !(astc = thread_encoder()))
        return false;
    distinct_blocks distinct;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint8_t> encoded, texels;
    for (std::size_t start = 0; start < count; start += strip_blocks) {
        const std::size_t n = std::min(strip_blocks, count - start);
        distinct.clear();
        ids.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const TEX_etc1s_block c = colour[start + i];
            const TEX_etc1s_block a = m_alpha ? alpha[start + i] : TEX_etc1s_block{};
            const std::uint64_t key = std::uint64_t(c.endpoint) | std::uint64_t(c.selector) << 16 |
                                      std::uint64_t(a.endpoint) << 32 | std::uint64_t(a.selector) << 48;
            ids[i] = distinct.id(key, static_cast<std::uint32_t>(start + i));
        }
        const std::vector<std::uint32_t>& firsts = distinct.firsts();
        if (astc) {
            // The distinct blocks side by side in an image of whole blocks;
            // ASTC blocks are encoded independently, so each is what it would
            // be in place.
            const auto columns = static_cast<std::uint32_t>(std::min<std::size_t>(firsts.size(), astc_batch_columns));
            const auto rows = static_cast<std::uint32_t>((firsts.size() + columns - 1) / columns);
            const std::size_t image_width = std::size_t(columns) * 4;
            texels.assign(image_width * rows * 4 * 4, 0);
            std::uint8_t rgba[64];
            for (std::size_t u = 0; u < firsts.size(); ++u) {
                block_texels(firsts[u], rgba);
                for (std::size_t y = 0; y < 4; ++y)
                    std::memcpy(texels.data() + ((u / columns * 4 + y) * image_width + u % columns * 4) * 4,
                                rgba + 16 * y, 16);
            }
            encoded.resize(std::size_t(columns) * rows * block_bytes);
            if (!astc->encode(texels.data(), columns * 4, rows * 4, encoded.data(), encoded.size()))
                return false;
        } else {
            encoded.resize(firsts.size() * block_bytes);
            std::uint8_t rgba[64];
            for (std::size_t u = 0; u < firsts.size(); ++u) {
                block_texels(firsts[u], rgba);
                gfx_compress_bc3_block(rgba, encoded.data() + u * block_bytes);
            }
        }
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(destination.data() + (start + i) * block_bytes, encoded.data() + ids[i] * block_bytes,
                        block_bytes);
    }
    return true;
}

bool TEX_ktx2_transcoder::uastc_level(std::uint32_t level, TEX_transcode_target target,
                                      std::span<std::uint8_t> destination)
{
    const std::uint32_t width = level_width(level), height = level_height(level);
    const auto blocks_x = static_cast<std::uint32_t>(blocks_across(width));
    const std::uint64_t size = level_size(level, TEX_transcode_target::astc_4x4);
    const std::span<const std::uint8_t> data =
            m_file.subspan(m_level_ranges[level].offset, m_level_ranges[level].length);

    // The blocks: in the file, or inflated into the destination when it is
    // of their size (blocks map to blocks in place), else into a buffer.
    std::vector<std::uint8_t> inflated;
    std::span<const std::uint8_t> blocks = data;
    if (m_scheme == scheme_zstd) {
        std::span<std::uint8_t> into = destination;
        if (target == TEX_transcode_target::rgba8) {
            inflated.resize(static_cast<std::size_t>(size));
            into = inflated;
        }
        const std::size_t got = ZSTD_decompress(into.data(), into.size(), data.data(), data.size());
        if (ZSTD_isError(got) || got != size)
            return false;
        blocks = into;
    }

    // A run of equal blocks (flat areas; hostile files made of one block)
    // is transcoded once.
    const std::size_t count = static_cast<std::size_t>(size / block_bytes);
    std::uint8_t block[16], previous[16], rgba[64];
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(block, blocks.data() + i * block_bytes, block_bytes);
        const bool repeated = i > 0 && std::memcmp(block, previous, block_bytes) == 0;
        std::memcpy(previous, block, block_bytes);
        std::uint8_t* out = destination.data() + i * block_bytes;
        if (target == TEX_transcode_target::rgba8) {
            if (!repeated && !TEX_uastc_decode_block(block, rgba))
                return false;
            place_texels(rgba, static_cast<std::uint32_t>(i % blocks_x), static_cast<std::uint32_t>(i / blocks_x),
                         width, height, destination.data());
        } else if (repeated) {
            std::memcpy(out, out - block_bytes, block_bytes);
        } else if (target == TEX_transcode_target::astc_4x4) {
            if (!TEX_uastc_to_astc_block(block, out))
                return false;
        } else {
            if (!TEX_uastc_decode_block(block, rgba))
                return false;
            gfx_compress_bc3_block(rgba, out);
        }
    }
    return true;
}
