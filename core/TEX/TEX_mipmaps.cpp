#include "core/TEX/TEX_mipmaps.h"

#include "core/TEX/TEX_utils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Kernels: what one output pixel is made of. Each sums the pixels under it
// into an accumulator (add), sums accumulators of neighbouring blocks
// (merge) and writes the pixel from the sum and the pixel count (emit).

struct srgb_table {
    std::array<double, 256> linear{};
    srgb_table()
    {
        for (int b = 0; b < 256; ++b) {
            const double v = b / 255.0;
            linear[static_cast<std::size_t>(b)] =
                v <= 0.04045 ? v / 12.92 : std::exp(2.4 * std::log(v * 0.9478673 + 0.0521327));
        }
    }
};

const srgb_table& srgb() // read-only once made; made on first use
{
    static const srgb_table table;
    return table;
}

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

std::uint8_t encode_srgb(double linear)
{
    const double encoded = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 0.41666) - 0.055;
    return to_byte(encoded * 255.0);
}

// The encoding rises with the linear value, so each byte starts at one
// linear value: found once by bisection over the bits of the doubles between
// 0 and 1. The byte of a value is then the byte where its slice of [0, 1)
// starts, stepped past the thresholds inside the slice (one at most, mostly
// none): a table read instead of a pow, with the very same result.
struct srgb_encoder {
    static constexpr int slices = 4096;
    std::array<double, 257> threshold{}; // the smallest linear value of each byte; 256: above every value
    std::array<std::uint8_t, slices> first_byte{};
    srgb_encoder()
    {
        for (int byte = 1; byte < 256; ++byte) {
            std::uint64_t below = std::bit_cast<std::uint64_t>(0.0), at = std::bit_cast<std::uint64_t>(1.0);
            while (at - below > 1) {
                const std::uint64_t middle = below + (at - below) / 2;
                (encode_srgb(std::bit_cast<double>(middle)) >= byte ? at : below) = middle;
            }
            threshold[static_cast<std::size_t>(byte)] = std::bit_cast<double>(at);
        }
        threshold[256] = 2.0;
        for (int slice = 0; slice < slices; ++slice)
            first_byte[static_cast<std::size_t>(slice)] = encode_srgb(static_cast<double>(slice) / slices);
    }
    std::uint8_t operator()(double linear) const
    {
        if (!(linear >= 0.0 && linear < 1.0))
            return encode_srgb(linear);
        std::size_t byte = first_byte[static_cast<std::size_t>(linear * slices)];
        while (linear >= threshold[byte + 1])
            ++byte;
        return static_cast<std::uint8_t>(byte);
    }
};

std::uint8_t linear_to_srgb_byte(double linear)
{
    static const srgb_encoder encoder; // read-only once made
    return encoder(linear);
}

// Colour channels (at most three) averaged as light; a fourth channel is
// alpha, averaged as it is.
template <int C>
struct srgb_kernel {
    struct acc {
        double sum[C] = {};
    };
    void add(acc& a, const std::uint8_t* pixel) const
    {
        const auto& linear = srgb().linear;
        for (int c = 0; c < C && c < 3; ++c)
            a.sum[c] += linear[pixel[c]];
        if constexpr (C == 4)
            a.sum[3] += pixel[3];
    }
    void merge(acc& a, const acc& b) const
    {
        for (int c = 0; c < C; ++c)
            a.sum[c] += b.sum[c];
    }
    void emit(const acc& a, std::uint64_t count, std::uint8_t* out) const
    {
        const double scale = 1.0 / static_cast<double>(count);
        for (int c = 0; c < C && c < 3; ++c)
            out[c] = linear_to_srgb_byte(a.sum[c] * scale);
        if constexpr (C == 4)
            out[3] = to_byte(a.sum[3] * scale);
    }
};

// Plain integer means, truncated.
template <int C>
struct mean_kernel {
    struct acc {
        std::uint64_t sum[C] = {};
    };
    void add(acc& a, const std::uint8_t* pixel) const
    {
        for (int c = 0; c < C; ++c)
            a.sum[c] += pixel[c];
    }
    void merge(acc& a, const acc& b) const
    {
        for (int c = 0; c < C; ++c)
            a.sum[c] += b.sum[c];
    }
    void emit(const acc& a, std::uint64_t count, std::uint8_t* out) const
    {
        for (int c = 0; c < C; ++c)
            out[c] = static_cast<std::uint8_t>(a.sum[c] / count);
    }
};

// Channels 0 and 1 are the x and y of a unit normal (z made up to length 1);
// the vectors are summed as (x, z, y) and the sum normalised. Channel 2 is a
// plain mean, summed as bytes so that a mean that is a whole number stays
// one whatever the order of the sums; channel 3 a gloss: the block's mean roughness widened by how
// much its normals spread (the shorter the mean vector, the wider).
template <int C>
struct normal_kernel {
    struct acc {
        double v[3] = {};
        std::uint64_t channel2 = 0;
        double roughness = 0;
    };
    void add(acc& a, const std::uint8_t* pixel) const
    {
        const double x = pixel[0] / 255.0 * 2.0 - 1.0;
        const double y = pixel[1] / 255.0 * 2.0 - 1.0;
        const double z = std::sqrt(std::max(0.0, 1.0 - x * x - y * y));
        a.v[0] += x;
        a.v[1] += z;
        a.v[2] += y;
        if constexpr (C >= 3)
            a.channel2 += pixel[2];
        if constexpr (C == 4)
            a.roughness += 1.0 - pixel[3] / 255.0;
    }
    void merge(acc& a, const acc& b) const
    {
        for (int i = 0; i < 3; ++i)
            a.v[i] += b.v[i];
        a.channel2 += b.channel2;
        a.roughness += b.roughness;
    }
    void emit(const acc& a, std::uint64_t count, std::uint8_t* out) const
    {
        const double length = std::sqrt(a.v[0] * a.v[0] + a.v[1] * a.v[1] + a.v[2] * a.v[2]);
        const double x = length > 0 ? a.v[0] / length : 0.0;
        const double y = length > 0 ? a.v[2] / length : 0.0;
        out[0] = to_byte((x * 0.5 + 0.5) * 255.0);
        out[1] = to_byte((y * 0.5 + 0.5) * 255.0);
        const double scale = 1.0 / static_cast<double>(count);
        if constexpr (C >= 3)
            out[2] = static_cast<std::uint8_t>(a.channel2 / count);
        if constexpr (C == 4) {
            const double spread = length * scale; // length of the mean vector
            const double kappa = spread < 1.0 ? (3.0 * spread - spread * spread * spread) / (1.0 - spread * spread)
                                              : 10000.0;
            const double mean_roughness = a.roughness * scale;
            const double gloss =
                kappa > 0 ? std::max(0.0, 1.0 - std::sqrt(mean_roughness * mean_roughness + 1.0 / kappa)) : 0.0;
            out[3] = to_byte(gloss * 255.0);
        }
    }
};

// ---------------------------------------------------------------------------
// Traversals.

struct level_view {
    std::uint8_t* pixels = nullptr;
    std::int32_t width = 0, height = 0;
};

struct source_view {
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0, height = 0;
    std::size_t stride = 0;
};

// One level from the one before it (or from the source): each output pixel
// sums the input pixels that fall under it.
template <int C, class K>
void reduce_level(const K& kernel, const source_view& in, const level_view& out)
{
    for (std::int32_t y = 0; y < out.height; ++y) {
        const std::int64_t y0 = std::int64_t(y) * in.height / out.height;
        const std::int64_t y1 = std::int64_t(y + 1) * in.height / out.height;
        for (std::int32_t x = 0; x < out.width; ++x) {
            const std::int64_t x0 = std::int64_t(x) * in.width / out.width;
            const std::int64_t x1 = std::int64_t(x + 1) * in.width / out.width;
            typename K::acc a;
            for (std::int64_t sy = y0; sy < y1; ++sy) {
                const std::uint8_t* pixel = in.pixels + static_cast<std::size_t>(sy) * in.stride +
                                            static_cast<std::size_t>(x0) * C;
                for (std::int64_t sx = x0; sx < x1; ++sx, pixel += C)
                    kernel.add(a, pixel);
            }
            kernel.emit(a, static_cast<std::uint64_t>((x1 - x0) * (y1 - y0)),
                        out.pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                                      static_cast<std::size_t>(x)) * C);
        }
    }
}

template <int C, class K>
void level_by_level(const K& kernel, const source_view& source, std::span<const level_view> levels, bool first_is_copy)
{
    source_view in = source;
    for (const level_view& level : levels) {
        if (!first_is_copy)
            reduce_level<C>(kernel, in, level);
        first_is_copy = false;
        in = {level.pixels, level.width, level.height, static_cast<std::size_t>(level.width) * C};
    }
}

// One pass over the source in Z order within square tiles (side: the shorter
// side), tiles one after another along the longer side. A block's sum is the
// sum of its four quarters, so every source pixel is read once and each
// level's pixels come from the sums of the level below.
template <int C, class K>
class morton_pass {
public:
    morton_pass(const K& kernel, const source_view& source, int first, std::span<const level_view> levels)
        : m_kernel(kernel), m_source(source), m_first(first), m_levels(levels)
    {
    }

    void run()
    {
        const int last = m_first + static_cast<int>(m_levels.size()) - 1;
        const std::int32_t side = std::min(m_source.width, m_source.height);
        const int tile_level = std::countr_zero(static_cast<std::uint32_t>(side));
        const int top = std::min(tile_level, last);
        const bool wide = m_source.width >= m_source.height;
        // Blocks of the highest level inside a tile, in order along the
        // longer side when they are whole tiles.
        std::vector<typename K::acc> sums;
        const std::int32_t block = std::int32_t(1) << top;
        for (std::int32_t y = 0; y < m_source.height; y += block)
            for (std::int32_t x = 0; x < m_source.width; x += block)
                sums.push_back(block_sum(x, y, top));
        if (top < tile_level)
            return;
        // Levels past the tile's side: neighbouring tiles pair up (the loop
        // above met the tiles in order along the longer side).
        const std::uint64_t tile_pixels = std::uint64_t(side) * std::uint64_t(side);
        for (int level = tile_level + 1; level <= last; ++level) {
            std::vector<typename K::acc> next((sums.size() + 1) / 2);
            for (std::size_t i = 0; i < next.size(); ++i) {
                next[i] = sums[2 * i];
                if (2 * i + 1 < sums.size())
                    m_kernel.merge(next[i], sums[2 * i + 1]);
            }
            sums = std::move(next);
            const std::uint64_t count = tile_pixels << (level - tile_level);
            if (level >= m_first)
                for (std::size_t i = 0; i < sums.size(); ++i)
                    m_kernel.emit(sums[i], count,
                                  output(level, wide ? static_cast<std::int32_t>(i) : 0,
                                         wide ? 0 : static_cast<std::int32_t>(i)));
        }
    }

private:
    std::uint8_t* output(int level, std::int32_t x, std::int32_t y) const
    {
        const level_view& view = m_levels[static_cast<std::size_t>(level - m_first)];
        return view.pixels +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(view.width) + static_cast<std::size_t>(x)) * C;
    }

    typename K::acc block_sum(std::int32_t x, std::int32_t y, int level) const
    {
        typename K::acc a;
        if (level == 0) {
            m_kernel.add(a, m_source.pixels + static_cast<std::size_t>(y) * m_source.stride +
                                static_cast<std::size_t>(x) * C);
            return a;
        }
        if (level == 1) {
            const std::uint8_t* row = m_source.pixels + static_cast<std::size_t>(y) * m_source.stride +
                                      static_cast<std::size_t>(x) * C;
            m_kernel.add(a, row);
            m_kernel.add(a, row + C);
            m_kernel.add(a, row + m_source.stride);
            m_kernel.add(a, row + m_source.stride + C);
        } else {
            const std::int32_t half = std::int32_t(1) << (level - 1);
            a = block_sum(x, y, level - 1);
            m_kernel.merge(a, block_sum(x + half, y, level - 1));
            m_kernel.merge(a, block_sum(x, y + half, level - 1));
            m_kernel.merge(a, block_sum(x + half, y + half, level - 1));
        }
        if (level >= m_first)
            m_kernel.emit(a, std::uint64_t(1) << (2 * level), output(level, x >> level, y >> level));
        return a;
    }

    const K& m_kernel;
    source_view m_source;
    int m_first;
    std::span<const level_view> m_levels;
};

bool is_power_of_two(std::int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

template <int C, class K>
void build(const K& kernel, bool one_pass, const source_view& source, int first, std::span<const level_view> levels)
{
    // Level 0 is the source itself; the chain goes on from it.
    const bool copy_first = first == 0;
    if (copy_first) {
        for (std::int32_t y = 0; y < source.height; ++y)
            std::memcpy(levels[0].pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(source.width) * C,
                        source.pixels + static_cast<std::size_t>(y) * source.stride,
                        static_cast<std::size_t>(source.width) * C);
    }
    if (one_pass && is_power_of_two(source.width) && is_power_of_two(source.height)) {
        if (levels.size() > (copy_first ? 1u : 0u))
            morton_pass<C, K>(kernel, source, copy_first ? 1 : first, levels.subspan(copy_first ? 1 : 0)).run();
    } else {
        level_by_level<C>(kernel, source, levels, copy_first);
    }
}

template <int C>
void build_for_mode(std::uint32_t mode, const source_view& source, int first, std::span<const level_view> levels)
{
    if (mode & TEX_mip_normal_map) {
        if constexpr (C == 1)
            build<C>(mean_kernel<C>{}, false, source, first, levels);
        else
            build<C>(normal_kernel<C>{}, C == 4, source, first, levels);
    } else if (mode & TEX_mip_linear) {
        build<C>(mean_kernel<C>{}, false, source, first, levels);
    } else if constexpr (C == 2) {
        build<C>(mean_kernel<C>{}, true, source, first, levels);
    } else {
        build<C>(srgb_kernel<C>{}, true, source, first, levels);
    }
}

int top_level(const TEX_image_desc& desc)
{
    return std::bit_width(static_cast<std::uint32_t>(std::max(desc.width, desc.height))) - 1;
}

// The levels to write, or none when the request is refused.
std::vector<level_view> plan_levels(const TEX_image_desc& desc, int first, int last, std::uint64_t& bytes)
{
    bytes = 0;
    const int channels = TEX_bytes_per_pixel8(desc.format);
    if (channels == 0 || desc.width < 1 || desc.height < 1 || desc.row_padding < 0)
        return {};
    const int top = top_level(desc);
    if (last < 0 || last > top)
        last = top;
    if (first < 0 || first > last)
        return {};
    std::vector<level_view> levels;
    for (int level = first; level <= last; ++level) {
        level_view view;
        view.width = std::max(desc.width >> level, 1);
        view.height = std::max(desc.height >> level, 1);
        levels.push_back(view);
        bytes += static_cast<std::uint64_t>(view.width) * static_cast<std::uint64_t>(view.height) *
                 static_cast<std::uint64_t>(channels);
    }
    return levels;
}

} // namespace

std::uint64_t TEX_mipmaps_size(const TEX_image_desc& source_desc, int first_level, int last_level)
{
    std::uint64_t bytes = 0;
    plan_levels(source_desc, first_level, last_level, bytes);
    return bytes;
}

bool TEX_make_mipmaps(const TEX_image_desc& source_desc, std::uint32_t mode, const std::uint8_t* source,
                      std::span<std::uint8_t> destination, int first_level, int last_level)
{
    std::uint64_t bytes = 0;
    std::vector<level_view> levels = plan_levels(source_desc, first_level, last_level, bytes);
    if (levels.empty() || bytes > destination.size())
        return false;
    const int channels = TEX_bytes_per_pixel8(source_desc.format);
    std::uint8_t* out = destination.data();
    for (level_view& level : levels) {
        level.pixels = out;
        out += static_cast<std::size_t>(level.width) * static_cast<std::size_t>(level.height) *
               static_cast<std::size_t>(channels);
    }
    const source_view input{source, source_desc.width, source_desc.height,
                            static_cast<std::size_t>(source_desc.width) * static_cast<std::size_t>(channels) +
                                static_cast<std::size_t>(source_desc.row_padding)};
    switch (channels) {
    case 1: build_for_mode<1>(mode, input, first_level, levels); break;
    case 2: build_for_mode<2>(mode, input, first_level, levels); break;
    case 3: build_for_mode<3>(mode, input, first_level, levels); break;
    default: build_for_mode<4>(mode, input, first_level, levels); break;
    }
    return true;
}
