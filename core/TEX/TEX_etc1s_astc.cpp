#include "core/TEX/TEX_etc1s_astc.h"

#include "core/TEX/TEX_astc_block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// Opaque blocks: weights of 12 levels beside six 8-bit endpoints.
constexpr int opaque_weights = TEX_astc_range_of(2, 1, 0);
constexpr int opaque_endpoints = TEX_astc_endpoint_range_for_weights(1, false, opaque_weights, 6);
static_assert(opaque_endpoints == TEX_astc_range_of(8, 0, 0), "8-bit endpoints fit beside 12-level weights");

// The weight ranges tried for blocks with alpha: one plane of RGBA weights,
// and two planes (RGB, then alpha); coarser weights leave finer endpoints.
constexpr int one_plane_weights[] = {1, 2, 4, 5, 7};
constexpr int two_plane_weights[] = {0, 1, 2, 3};
constexpr int two_partition_weights[] = {1, 2, 3, 4, 5};

// Opaque blocks whose one-partition error is above this try two partitions.
constexpr int two_partition_error = 16 * 3 * 4;

// The weight values of a weight range with their 0..64 weights, and the
// values in increasing weight (the values' own order differs from their
// weights' for trits and quints) with, for each weight 0..64, the last of
// them whose weight is not above it.
struct weight_levels {
    int count = 0;
    std::uint8_t weight[32] = {};
    std::uint8_t sorted[32] = {};
    std::uint8_t at_or_below[65] = {};
};

constexpr weight_levels levels_of(int range)
{
    weight_levels out;
    const TEX_astc_range& r = TEX_astc_ranges[range];
    out.count = (r.trits ? 3 : r.quints ? 5 : 1) << r.bits;
    for (int v = 0; v < out.count; ++v) {
        out.weight[v] = static_cast<std::uint8_t>(TEX_astc_unquantize_weight_in_range(range, static_cast<unsigned>(v)));
        out.sorted[v] = static_cast<std::uint8_t>(v);
    }
    for (int i = 1; i < out.count; ++i)
        for (int j = i; j > 0 && out.weight[out.sorted[j]] < out.weight[out.sorted[j - 1]]; --j) {
            const std::uint8_t swap = out.sorted[j];
            out.sorted[j] = out.sorted[j - 1];
            out.sorted[j - 1] = swap;
        }
    for (int w = 0, k = 0; w <= 64; ++w) {
        while (k + 1 < out.count && out.weight[out.sorted[k + 1]] <= w)
            ++k;
        out.at_or_below[w] = static_cast<std::uint8_t>(k);
    }
    return out;
}

constexpr auto weight_levels_of = [] {
    std::array<weight_levels, TEX_astc_weight_range_count> out{};
    for (int range = 0; range < TEX_astc_weight_range_count; ++range)
        out[static_cast<std::size_t>(range)] = levels_of(range);
    return out;
}();

// Per endpoint range: the integer whose value lies nearest to each 8-bit
// value, and the integers of the next lower and next higher values (the
// integers' own order differs from their values' for trits and quints).
struct endpoint_steps {
    std::uint8_t nearest[256];
    std::uint8_t down[256], up[256];
};

const endpoint_steps& steps_of(int range)
{
    static const auto tables = [] {
        std::array<endpoint_steps, TEX_astc_range_count> out{};
        for (int r = 0; r < TEX_astc_range_count; ++r) {
            const TEX_astc_range& range = TEX_astc_ranges[r];
            const unsigned count = (range.trits ? 3u : range.quints ? 5u : 1u) << range.bits;
            const std::uint8_t* values = TEX_astc_endpoint_values[static_cast<std::size_t>(r)].data();
            endpoint_steps& steps = out[static_cast<std::size_t>(r)];
            for (int value = 0; value < 256; ++value) {
                int best = 256;
                for (unsigned v = 0; v < count; ++v)
                    if (std::abs(values[v] - value) < best) {
                        best = std::abs(values[v] - value);
                        steps.nearest[value] = static_cast<std::uint8_t>(v);
                    }
            }
            for (unsigned v = 0; v < count; ++v) {
                steps.down[v] = steps.up[v] = static_cast<std::uint8_t>(v);
                for (unsigned w = 0; w < count; ++w) {
                    if (values[w] < values[v] && (steps.down[v] == v || values[w] > values[steps.down[v]]))
                        steps.down[v] = static_cast<std::uint8_t>(w);
                    if (values[w] > values[v] && (steps.up[v] == v || values[w] < values[steps.up[v]]))
                        steps.up[v] = static_cast<std::uint8_t>(w);
                }
            }
        }
        return out;
    }();
    return tables[static_cast<std::size_t>(range)];
}

// The selector value of texel t (0..15) of a block's rows.
unsigned selector_of(std::uint32_t rows, int t) { return (rows >> (2 * t)) & 3; }

// What one weight plane holds: up to 16 distinct target values over 1 to 4
// channels, each with the number of texels that take it.
struct targets {
    int count = 0;
    int channels = 0;
    std::uint8_t value[16][4] = {};
    std::uint8_t texels[16] = {};
};

// A weight plane: its endpoint integers, the weight value of each target
// and the squared error over the texels.
struct plane_fit {
    std::uint8_t low[4] = {}, high[4] = {};
    std::uint8_t weights[16] = {};
    int errors[16] = {}; // of one texel taking each target
    int error = 0;
};

// The weight values nearest to the targets for the endpoints of `fit`; sets
// its error. The nearest lie on either side of a target's projection onto
// the endpoints' line: only those two are tried.
void fit_weights(const weight_levels& levels, const std::uint8_t* unquantize, const targets& t, plane_fit& fit)
{
    std::uint8_t low[4], high[4];
    int span[4], length = 0;
    for (int c = 0; c < t.channels; ++c) {
        low[c] = unquantize[fit.low[c]];
        high[c] = unquantize[fit.high[c]];
        span[c] = high[c] - low[c];
        length += span[c] * span[c];
    }
    fit.error = 0;
    for (int i = 0; i < t.count; ++i) {
        int along = 0;
        for (int c = 0; c < t.channels; ++c)
            along += (t.value[i][c] - low[c]) * span[c];
        const int w = length == 0 ? 0 : std::clamp((64 * along + length / 2) / length, 0, 64);
        const int k = levels.at_or_below[w];
        int best = 1 << 30;
        for (int j = k; j <= k + 1 && j < levels.count; ++j) {
            // 64 times the distance of the line's point from the target.
            const std::uint8_t v = levels.sorted[j];
            std::int64_t sixty_fourths = 0;
            for (int c = 0; c < t.channels; ++c) {
                const int d = 64 * (low[c] - t.value[i][c]) + span[c] * levels.weight[v];
                sixty_fourths += std::int64_t{d} * d;
            }
            const auto error = static_cast<int>((sixty_fourths + 2048) >> 12);
            if (error < best) {
                best = error;
                fit.weights[i] = v;
            }
        }
        fit.errors[i] = best;
        fit.error += best * t.texels[i];
    }
}

// ASTC reads RGB endpoints whose high colour sums lower than the low one as
// blue-contracted: such endpoints are swapped (the weights, fitted after,
// follow).
void order_endpoints(const std::uint8_t* unquantize, int channels, plane_fit& fit)
{
    if (channels < 3)
        return;
    int low = 0, high = 0;
    for (int c = 0; c < 3; ++c) {
        low += unquantize[fit.low[c]];
        high += unquantize[fit.high[c]];
    }
    if (high < low)
        std::swap(fit.low, fit.high);
}

// The plane that holds the targets best: first with endpoints at the two
// targets farthest apart (exact where the targets lie on a line between
// them, as an ETC1S block's colours do unless a channel is clamped at 0 or
// 255), then with each channel's endpoints fitted by least squares to the
// weights found, which bends a clamped channel's line towards its clamped
// values.
plane_fit fit_plane(const targets& t, int endpoint_range, const weight_levels& levels)
{
    const std::uint8_t* nearest = steps_of(endpoint_range).nearest;
    const std::uint8_t* unquantize = TEX_astc_endpoint_values[static_cast<std::size_t>(endpoint_range)].data();
    int first = 0, second = 0, farthest = -1;
    for (int i = 0; i < t.count; ++i)
        for (int j = i; j < t.count; ++j) {
            int distance = 0;
            for (int c = 0; c < t.channels; ++c) {
                const int d = t.value[i][c] - t.value[j][c];
                distance += d * d;
            }
            if (distance > farthest) {
                farthest = distance;
                first = i;
                second = j;
            }
        }
    plane_fit best;
    for (int c = 0; c < t.channels; ++c) {
        best.low[c] = nearest[t.value[first][c]];
        best.high[c] = nearest[t.value[second][c]];
    }
    order_endpoints(unquantize, t.channels, best);
    fit_weights(levels, unquantize, t, best);
    plane_fit fit = best;
    for (int round = 0; round < 2 && best.error > 0; ++round) {
        // Least squares of target = low + (high - low) w, weighted by texels.
        double n = 0, sw = 0, sww = 0;
        for (int i = 0; i < t.count; ++i) {
            const double w = levels.weight[fit.weights[i]] / 64.0;
            n += t.texels[i];
            sw += t.texels[i] * w;
            sww += t.texels[i] * w * w;
        }
        const double det = n * sww - sw * sw;
        if (det <= 1e-9)
            break;
        for (int c = 0; c < t.channels; ++c) {
            double st = 0, swt = 0;
            for (int i = 0; i < t.count; ++i) {
                const double w = levels.weight[fit.weights[i]] / 64.0;
                st += t.texels[i] * t.value[i][c];
                swt += t.texels[i] * w * t.value[i][c];
            }
            const double slope = (n * swt - sw * st) / det;
            const double low = (st - slope * sw) / n;
            const auto rounded = [](double v) {
                return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
            };
            fit.low[c] = nearest[rounded(low)];
            fit.high[c] = nearest[rounded(low + slope)];
        }
        order_endpoints(unquantize, t.channels, fit);
        fit_weights(levels, unquantize, t, fit);
        if (fit.error >= best.error)
            break;
        best = fit;
    }
    return best;
}

// Coarse endpoint ranges round fitted endpoints far: each endpoint of `fit`
// tries its neighbouring values while that helps.
void refine_plane(const targets& t, int endpoint_range, const weight_levels& levels, plane_fit& fit)
{
    const endpoint_steps& steps = steps_of(endpoint_range);
    const std::uint8_t* unquantize = TEX_astc_endpoint_values[static_cast<std::size_t>(endpoint_range)].data();
    for (int pass = 0; pass < 2 && fit.error > 0; ++pass) {
        bool improved = false;
        for (int c = 0; c < t.channels; ++c)
            for (const bool high : {false, true})
                for (const std::uint8_t* step : {steps.down, steps.up}) {
                    plane_fit trial = fit;
                    std::uint8_t& end = high ? trial.high[c] : trial.low[c];
                    if (step[end] == end)
                        continue;
                    end = step[end];
                    order_endpoints(unquantize, t.channels, trial);
                    fit_weights(levels, unquantize, t, trial);
                    if (trial.error < fit.error) {
                        fit = trial;
                        improved = true;
                    }
                }
        if (!improved)
            break;
    }
}

// The fields of a block of one partition and direct endpoints, its weights
// of range `weight_range`.
TEX_astc_block_fields block_fields(int cem, bool dual_plane, int weight_range)
{
    TEX_astc_block_fields fields;
    fields.cem = cem;
    fields.dual_plane = dual_plane;
    fields.ccs = 3;
    fields.weight_bits = TEX_astc_ranges[weight_range].bits;
    fields.weight_trits = TEX_astc_ranges[weight_range].trits;
    fields.weight_quints = TEX_astc_ranges[weight_range].quints;
    return fields;
}

// The two-partition patterns: each seed's texels of partition 1 (bit t for
// texel t), one seed for each pattern and its complement (the same blocks
// with the partitions' endpoints exchanged); patterns of one partition only
// are left out.
struct two_partitions {
    std::uint16_t seed;
    std::uint16_t texels;
};

const std::vector<two_partitions>& two_partition_patterns()
{
    static const std::vector<two_partitions> patterns = [] {
        std::vector<two_partitions> out;
        std::vector<bool> seen(1 << 16);
        for (int seed = 0; seed < 1024; ++seed) {
            unsigned texels = 0;
            for (int t = 0; t < 16; ++t)
                texels |= unsigned(TEX_astc_partition(seed, 2, t % 4, t / 4)) << t;
            if (texels == 0 || texels == 0xFFFF || seen[texels])
                continue;
            seen[texels] = seen[texels ^ 0xFFFF] = true;
            out.push_back({static_cast<std::uint16_t>(seed), static_cast<std::uint16_t>(texels)});
        }
        return out;
    }();
    return patterns;
}

// For each 16-texel mask, the pattern (its number) whose partition 1, or
// whose partition 0, differs from it in the fewest texels: a search outward
// from every pattern, one texel more at each step.
const std::vector<std::uint16_t>& nearest_two_partition_pattern()
{
    static const std::vector<std::uint16_t> nearest = [] {
        const std::vector<two_partitions>& patterns = two_partition_patterns();
        constexpr std::uint16_t none = 0xFFFF;
        std::vector<std::uint16_t> out(1 << 16, none);
        std::vector<std::uint16_t> frontier, next;
        for (std::size_t i = 0; i < patterns.size(); ++i)
            for (const unsigned mask : {unsigned(patterns[i].texels), patterns[i].texels ^ 0xFFFFu}) {
                out[mask] = static_cast<std::uint16_t>(i);
                frontier.push_back(static_cast<std::uint16_t>(mask));
            }
        while (!frontier.empty()) {
            next.clear();
            for (const std::uint16_t mask : frontier)
                for (int t = 0; t < 16; ++t) {
                    const auto neighbour = static_cast<std::uint16_t>(mask ^ (1u << t));
                    if (out[neighbour] == none) {
                        out[neighbour] = out[mask];
                        next.push_back(neighbour);
                    }
                }
            frontier.swap(next);
        }
        return out;
    }();
    return nearest;
}

// The colours of an endpoint's selector values `used`, in increasing order,
// one texel each, and each selector value's target.
targets used_colours(const std::uint8_t* palette, unsigned used, int index[4])
{
    targets t;
    t.channels = 3;
    for (int s = 0; s < 4; ++s) {
        index[s] = 0;
        if ((used >> s) & 1) {
            index[s] = t.count;
            std::memcpy(t.value[t.count], palette + 4 * s, 3);
            t.texels[t.count++] = 1;
        }
    }
    return t;
}

} // namespace

TEX_etc1s_astc::TEX_etc1s_astc(const TEX_basislz_decoder& codebooks)
    : m_palettes(codebooks.endpoint_count()), m_opaque_index(std::size_t(codebooks.endpoint_count()) * 16),
      m_alpha_index(std::size_t(codebooks.endpoint_count()) * 16)
{
    for (std::uint32_t e = 0; e < codebooks.endpoint_count(); ++e)
        std::memcpy(m_palettes[e].data(), codebooks.palette(e), 16);
}

const TEX_etc1s_astc::opaque_block& TEX_etc1s_astc::opaque(std::uint32_t endpoint, unsigned used)
{
    std::uint32_t& index = m_opaque_index[std::size_t(endpoint) * 16 + used];
    if (index)
        return m_opaque[index - 1];
    int target[4];
    const targets t = used_colours(m_palettes[endpoint].data(), used, target);
    const plane_fit fit = fit_plane(t, opaque_endpoints, weight_levels_of[opaque_weights]);
    TEX_astc_block_fields fields = block_fields(8, false, opaque_weights);
    for (int c = 0; c < 3; ++c) {
        fields.endpoints[2 * c] = fit.low[c];
        fields.endpoints[2 * c + 1] = fit.high[c];
    }
    opaque_block& block = m_opaque.emplace_back();
    TEX_astc_write_block(fields, block.bits);
    for (int s = 0; s < 4; ++s) {
        block.weights[s] = fit.weights[target[s]];
        block.errors[s] = fit.errors[target[s]];
    }
    index = static_cast<std::uint32_t>(m_opaque.size());
    return block;
}

const std::array<int, 4>& TEX_etc1s_astc::alpha_errors(std::uint32_t endpoint, unsigned used)
{
    std::uint32_t& index = m_alpha_index[std::size_t(endpoint) * 16 + used];
    if (index)
        return m_alpha_errors[index - 1];
    int target[4];
    targets t = used_colours(m_palettes[endpoint].data(), used, target);
    t.channels = 1;
    for (int i = 0; i < t.count; ++i)
        t.value[i][0] = t.value[i][1];
    const plane_fit fit = fit_plane(t, opaque_endpoints, weight_levels_of[opaque_weights]);
    std::array<int, 4>& errors = m_alpha_errors.emplace_back();
    for (int s = 0; s < 4; ++s)
        errors[static_cast<std::size_t>(s)] = fit.errors[target[s]];
    index = static_cast<std::uint32_t>(m_alpha_errors.size());
    return errors;
}

int TEX_etc1s_astc::write(block colour, const block* alpha, std::uint16_t visible, std::uint8_t out[16])
{
    if (alpha) {
        const std::uint8_t* palette = m_palettes[alpha->endpoint].data();
        for (int t = 0; t < 16; ++t)
            if (((visible >> t) & 1) && palette[4 * selector_of(alpha->rows, t) + 1] != 255)
                return write_with_alpha(colour, *alpha, visible, out);
    }
    return write_opaque(colour, visible, out);
}

namespace {

// One way of writing a block: one or two partitions of one endpoint mode,
// one weight plane or two (colour, then alpha), weights of one range. Each
// partition, or each plane with two planes, fits targets of its own.
struct layout {
    int cem = 8;
    int partitions = 1;
    const two_partitions* pattern = nullptr; // with two partitions
    bool dual_plane = false;
    int weight_range = 0;
    int fitted = 1; // targets fitted: partitions, or planes
    targets parts[2];
    std::uint8_t texel_target[2][16] = {}; // each texel's target in each
    plane_fit fits[2];
    int error = 0;

    int endpoint_range() const
    {
        return TEX_astc_endpoint_range_for_weights(partitions, dual_plane, weight_range,
                                                   partitions * (cem == 8 ? 6 : 8));
    }
    int partition_of(int texel) const { return pattern ? (pattern->texels >> texel) & 1 : 0; }

    // Fits every part; false when the weights leave no endpoint range.
    bool fit(bool refine)
    {
        const int range = endpoint_range();
        if (range < 0)
            return false;
        const weight_levels& levels = weight_levels_of[static_cast<std::size_t>(weight_range)];
        error = 0;
        for (int p = 0; p < fitted; ++p) {
            fits[p] = fit_plane(parts[p], range, levels);
            if (refine)
                refine_plane(parts[p], range, levels, fits[p]);
            error += fits[p].error;
        }
        return true;
    }

    void write(std::uint8_t out[16]) const
    {
        TEX_astc_block_fields fields = block_fields(cem, dual_plane, weight_range);
        fields.partitions = partitions;
        fields.partition_seed = pattern ? pattern->seed : 0;
        if (dual_plane) {
            for (int c = 0; c < 3; ++c) {
                fields.endpoints[2 * c] = fits[0].low[c];
                fields.endpoints[2 * c + 1] = fits[0].high[c];
            }
            fields.endpoints[6] = fits[1].low[0];
            fields.endpoints[7] = fits[1].high[0];
            for (int t = 0; t < 16; ++t) {
                fields.weights[2 * t] = fits[0].weights[texel_target[0][t]];
                fields.weights[2 * t + 1] = fits[1].weights[texel_target[1][t]];
            }
        } else {
            const int channels = cem == 8 ? 3 : 4;
            for (int p = 0; p < partitions; ++p)
                for (int c = 0; c < channels; ++c) {
                    fields.endpoints[2 * channels * p + 2 * c] = fits[p].low[c];
                    fields.endpoints[2 * channels * p + 2 * c + 1] = fits[p].high[c];
                }
            for (int t = 0; t < 16; ++t) {
                const int p = partition_of(t);
                fields.weights[t] = fits[p].weights[texel_target[p][t]];
            }
        }
        TEX_astc_write_block(fields, out);
    }
};

// The texels of an ETC1S block (with its alpha block's) as targets.
struct block_texels {
    const std::uint8_t* palette;       // the colour endpoint's
    const std::uint8_t* alpha_palette; // the alpha endpoint's, or null
    std::uint32_t rows, alpha_rows;
    std::uint16_t visible;

    // Adds each visible texel of partition `partition` (all with no pattern)
    // to `part`: its colour with `colour`, its alpha with `alpha` (after the
    // colour), each distinct value once. Texels outside keep target 0.
    void add(layout& l, int part, int partition, bool colour, bool alpha) const
    {
        targets& t = l.parts[part];
        t.channels = (colour ? 3 : 0) + (alpha ? 1 : 0);
        std::int8_t slot[16];
        std::fill(std::begin(slot), std::end(slot), -1);
        for (int texel = 0; texel < 16; ++texel) {
            if (!((visible >> texel) & 1) || l.partition_of(texel) != partition)
                continue;
            const unsigned c = colour ? selector_of(rows, texel) : 0;
            const unsigned a = alpha ? selector_of(alpha_rows, texel) : 0;
            std::int8_t& index = slot[4 * c + a];
            if (index < 0) {
                index = static_cast<std::int8_t>(t.count++);
                if (colour)
                    std::memcpy(t.value[index], palette + 4 * c, 3);
                if (alpha)
                    t.value[index][colour ? 3 : 0] = alpha_palette[4 * a + 1];
            }
            ++t.texels[index];
            l.texel_target[part][texel] = static_cast<std::uint8_t>(index);
        }
    }
};

// Keeps the layouts tried and fits the closest few again with refined
// endpoints: refining changes an error by little, so the best refined
// layout is almost always among the best unrefined ones.
class layout_choice {
public:
    void add(const layout& l)
    {
        if (l.error >= m_kept[kept_count - 1].error && m_count == kept_count)
            return;
        int at = std::min(m_count, kept_count - 1);
        while (at > 0 && m_kept[at - 1].error > l.error) {
            if (at < kept_count)
                m_kept[at] = m_kept[at - 1];
            --at;
        }
        m_kept[at] = l;
        m_count = std::min(m_count + 1, kept_count);
    }
    int best_error() const { return m_count ? m_kept[0].error : 1 << 30; }

    // The refined best; null without layouts.
    const layout* refined_best()
    {
        layout* best = nullptr;
        for (int i = 0; i < m_count; ++i) {
            m_kept[i].fit(true);
            if (!best || m_kept[i].error < best->error)
                best = &m_kept[i];
        }
        return best;
    }

private:
    static constexpr int kept_count = 2;
    layout m_kept[kept_count];
    int m_count = 0;
};

// Adds to `choice` the block's layouts of two partitions of pattern number
// `pattern`, one per weight range tried: RGB endpoints, or RGBA with `alpha`.
void add_two_partition_layouts(const block_texels& texels, int pattern, bool alpha, layout_choice& choice)
{
    for (const int weight_range : two_partition_weights) {
        layout l;
        l.cem = alpha ? 12 : 8;
        l.partitions = l.fitted = 2;
        l.pattern = &two_partition_patterns()[static_cast<std::size_t>(pattern)];
        l.weight_range = weight_range;
        texels.add(l, 0, 0, true, alpha);
        texels.add(l, 1, 1, true, alpha);
        if (l.fit(false))
            choice.add(l);
    }
}

} // namespace

int TEX_etc1s_astc::two_partition_pattern(block colour, const block* alpha, std::uint16_t visible, int error)
{
    // Each selector value's texels; for every pattern, each partition's
    // texels held by the endpoint's one-partition fit of the colours (and
    // alphas) that partition uses, as an estimate of the partition's error.
    unsigned texels[4] = {}, alpha_texels[4] = {};
    for (int t = 0; t < 16; ++t)
        if ((visible >> t) & 1) {
            texels[selector_of(colour.rows, t)] |= 1u << t;
            if (alpha)
                alpha_texels[selector_of(alpha->rows, t)] |= 1u << t;
        }
    // The candidates: for each way of parting the colours (or the alphas)
    // that the block uses in two, the pattern nearest to the texels it parts.
    const std::vector<two_partitions>& patterns = two_partition_patterns();
    const std::vector<std::uint16_t>& nearest = nearest_two_partition_pattern();
    int candidates[14], count = 0;
    for (const unsigned* values : {texels, alpha_texels}) {
        unsigned used = 0;
        for (int s = 0; s < 4; ++s)
            used |= (values[s] ? 1u : 0u) << s;
        // Each set of used values without the highest (its complement is the
        // same parting).
        const unsigned top = 1u << (31 - std::countl_zero(used | 1));
        for (unsigned set = 1; set < top; ++set) {
            if ((set & used) != set)
                continue;
            unsigned mask = 0;
            for (int s = 0; s < 4; ++s)
                if ((set >> s) & 1)
                    mask |= values[s];
            const int pattern = nearest[mask];
            if (std::find(candidates, candidates + count, pattern) == candidates + count)
                candidates[count++] = pattern;
        }
    }
    int best = -1, best_estimate = error;
    for (int i = 0; i < count; ++i) {
        const unsigned ones = patterns[static_cast<std::size_t>(candidates[i])].texels;
        int estimate = 0;
        for (const unsigned side : {~ones, ones}) {
            unsigned used = 0, alpha_used = 0;
            for (int s = 0; s < 4; ++s) {
                used |= (texels[s] & side ? 1u : 0u) << s;
                alpha_used |= (alpha_texels[s] & side ? 1u : 0u) << s;
            }
            for (int s = 0; s < 4; ++s) {
                estimate += std::popcount(texels[s] & side) * opaque(colour.endpoint, used).errors[s];
                if (alpha)
                    estimate += std::popcount(alpha_texels[s] & side) *
                                alpha_errors(alpha->endpoint, alpha_used)[static_cast<std::size_t>(s)];
            }
        }
        if (estimate < best_estimate) {
            best_estimate = estimate;
            best = candidates[i];
        }
    }
    return best;
}

int TEX_etc1s_astc::write_opaque(block colour, std::uint16_t visible, std::uint8_t out[16])
{
    unsigned used = 0;
    for (int t = 0; t < 16; ++t)
        if ((visible >> t) & 1)
            used |= 1u << selector_of(colour.rows, t);
    const opaque_block& block = opaque(colour.endpoint, used);
    std::uint8_t weights[16];
    int error = 0;
    for (int t = 0; t < 16; ++t) {
        weights[t] = block.weights[selector_of(colour.rows, t)];
        if ((visible >> t) & 1)
            error += block.errors[selector_of(colour.rows, t)];
    }
    std::memcpy(out, block.bits, 16);
    TEX_astc_add_weights(opaque_weights, false, weights, out);
    if (error <= two_partition_error)
        return error;

    // Clamped colours bend an endpoint's line: two partitions, each with its
    // own line, hold such blocks where a pattern divides their colours.
    const int pattern = two_partition_pattern(colour, nullptr, visible, error);
    if (pattern < 0)
        return error;
    const block_texels texels{m_palettes[colour.endpoint].data(), nullptr, colour.rows, 0, visible};
    layout_choice choice;
    add_two_partition_layouts(texels, pattern, false, choice);
    const layout* best = choice.refined_best();
    if (!best || best->error >= error)
        return error;
    best->write(out);
    return best->error;
}

int TEX_etc1s_astc::write_with_alpha(block colour, block alpha, std::uint16_t visible, std::uint8_t out[16])
{
    const block_texels texels{m_palettes[colour.endpoint].data(), m_palettes[alpha.endpoint].data(), colour.rows,
                              alpha.rows, visible};
    // One plane when the colour and the alpha change together (or either is
    // constant), two planes otherwise.
    layout_choice choice;
    for (const int weight_range : one_plane_weights) {
        layout l;
        l.cem = 12;
        l.weight_range = weight_range;
        texels.add(l, 0, 0, true, true);
        if (l.fit(false))
            choice.add(l);
    }
    for (const int weight_range : two_plane_weights) {
        layout l;
        l.cem = 12;
        l.dual_plane = true;
        l.fitted = 2;
        l.weight_range = weight_range;
        texels.add(l, 0, 0, true, false);
        texels.add(l, 1, 0, false, true);
        if (l.parts[0].count > 1 && l.parts[1].count > 1 && l.fit(false))
            choice.add(l);
    }
    // Two partitions when neither holds the block closely.
    if (choice.best_error() > two_partition_error)
        if (const int pattern = two_partition_pattern(colour, &alpha, visible, choice.best_error()); pattern >= 0)
            add_two_partition_layouts(texels, pattern, true, choice);
    const layout* best = choice.refined_best();
    if (!best) // (every block has a one-plane layout)
        return write_opaque(colour, visible, out);
    int error = best->error;
    best->write(out);

    // A nearly opaque block may lose less as an opaque one.
    int opaque_error = 0;
    for (int t = 0; t < 16; ++t)
        if ((visible >> t) & 1) {
            const int d = 255 - texels.alpha_palette[4 * selector_of(alpha.rows, t) + 1];
            opaque_error += d * d;
        }
    if (opaque_error < error) {
        std::uint8_t opaque[16];
        opaque_error += write_opaque(colour, visible, opaque);
        if (opaque_error < error) {
            error = opaque_error;
            std::memcpy(out, opaque, 16);
        }
    }
    return error;
}
