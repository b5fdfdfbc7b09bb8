#include "core/TEX/TEX_uastc.h"

#include "core/TEX/TEX_astc_block.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

// A UASTC block holds, from bit 0 up: the mode's prefix code, transcoding
// hints for other formats (skipped here), the partition pattern index, the
// dual-plane channel, the endpoint integers (first the trits or quints of
// each group of values as one base-3 or base-5 number, then every value's
// low bits) and the weights (plain bits, one fewer for each partition's first
// texel, whose top bit is 0). The fields are those of an ASTC 4x4 block, so
// the pixels follow the ASTC LDR decoding rules, with two differences: the
// endpoints are never blue-contracted, and the partition patterns are those
// that ASTC and BC7 share, listed here by ASTC seed.

namespace {

enum class patterns : std::uint8_t { none, two, three, two_of_three };

struct mode_fields {
    std::uint8_t code, code_bits; // prefix code (from bit 0 up) and its length
    std::uint8_t cem;             // ASTC endpoint mode (4 LA, 8 RGB, 12 RGBA); 0: solid colour
    std::uint8_t subsets;         // partitions
    bool dual_plane;
    bool has_ccs;                 // a 2-bit plane-1 channel field (else channel 3 when dual)
    std::uint8_t weight_bits;
    std::uint8_t endpoint_range;  // ASTC integer-sequence range of the endpoints
    patterns pattern_table;
    std::uint8_t pattern_bits;
    std::uint8_t hints_end;       // first bit after the code and the hints
    std::uint8_t weights_at;      // where the weights start, as the format lists it
};

constexpr int mode_count = 19;
constexpr int solid_mode = 8;

constexpr mode_fields modes[mode_count] = {
    {0x01, 4, 8, 1, false, false, 4, 19, patterns::none, 0, 19, 65},
    {0x35, 6, 8, 1, false, false, 2, 20, patterns::none, 0, 21, 69},
    {0x1D, 5, 8, 2, false, false, 3, 8, patterns::two, 5, 20, 73},
    {0x03, 5, 8, 3, false, false, 2, 7, patterns::three, 4, 20, 89},
    {0x13, 5, 8, 2, false, false, 2, 12, patterns::two, 5, 20, 89},
    {0x0B, 5, 8, 1, false, false, 3, 20, patterns::none, 0, 20, 68},
    {0x1B, 5, 8, 1, true, true, 2, 18, patterns::none, 0, 20, 66},
    {0x07, 5, 8, 2, false, false, 2, 12, patterns::two_of_three, 5, 20, 89},
    {0x17, 5, 0, 1, false, false, 0, 0, patterns::none, 0, 5, 0},
    {0x0F, 5, 12, 2, false, false, 2, 8, patterns::two, 5, 28, 97},
    {0x02, 3, 12, 1, false, false, 4, 13, patterns::none, 0, 20, 65},
    {0x00, 2, 12, 1, true, true, 2, 13, patterns::none, 0, 19, 66},
    {0x06, 3, 12, 1, false, false, 3, 19, patterns::none, 0, 20, 81},
    {0x1F, 5, 12, 1, true, true, 1, 20, patterns::none, 0, 28, 94},
    {0x0D, 5, 12, 1, false, false, 2, 20, patterns::none, 0, 28, 92},
    {0x05, 7, 4, 1, false, false, 4, 20, patterns::none, 0, 30, 62},
    {0x15, 6, 4, 2, false, false, 2, 20, patterns::two, 5, 29, 98},
    {0x25, 6, 4, 1, true, false, 2, 20, patterns::none, 0, 29, 61},
    {0x09, 4, 8, 1, false, false, 5, 11, patterns::none, 0, 19, 49},
};

// The 7-bit code of the reserved mode 19.
constexpr std::uint8_t reserved_code = 0x45;

// The mode of each value of a block's low 7 bits (mode_count: reserved).
constexpr auto mode_of_code = [] {
    std::array<std::uint8_t, 128> table{};
    for (unsigned v = 0; v < 128; ++v) {
        table[v] = mode_count;
        for (int m = 0; m < mode_count; ++m)
            if ((v & ((1u << modes[m].code_bits) - 1)) == modes[m].code)
                table[v] = static_cast<std::uint8_t>(m);
    }
    return table;
}();

// The codes are prefix-free and, with the reserved code, cover every value.
constexpr bool codes_agree()
{
    for (unsigned v = 0; v < 128; ++v) {
        int matches = 0;
        for (const mode_fields& m : modes)
            matches += (v & ((1u << m.code_bits) - 1)) == m.code ? 1 : 0;
        if (matches != (v == reserved_code ? 0 : 1))
            return false;
    }
    return true;
}
static_assert(codes_agree());

// The partition patterns, each with the ASTC seed that generates it and its
// partition of each texel (raster order).
struct pattern {
    std::uint16_t seed;
    const char* texels;
};

constexpr pattern patterns_two[] = {
    {28, "0011001100110011"},  {20, "0001000100010001"},  {16, "1000100010001000"},  {29, "0001001100110111"},
    {91, "1111111011101100"},  {9, "0011011101111111"},   {107, "1110110010000000"}, {72, "1111111011001000"},
    {149, "0000000000010011"}, {204, "1100100000000000"}, {50, "0000000101111111"},  {114, "1111111111101000"},
    {496, "1110100000000000"}, {17, "1111111100000000"},  {78, "0000111111111111"},  {39, "1111111111110000"},
    {252, "1000111011111111"}, {828, "1111111101110001"}, {43, "0111001100010000"},  {156, "0011000100000000"},
    {116, "0000100011001110"}, {210, "1111111101110011"}, {476, "1000110011001110"}, {273, "0011000100010000"},
    {684, "1111011101110011"}, {359, "0110011001100110"}, {246, "1111000000001111"}, {195, "1010101010101010"},
    {694, "1111000011110000"}, {524, "1001001101101100"},
};

constexpr pattern patterns_three[] = {
    {260, "0000000011221122"}, {74, "1111111100002222"},  {32, "1111000000002222"},  {156, "1111222200000000"},
    {183, "1120112011201120"}, {15, "0112011201120112"},  {745, "0211021102110211"}, {0, "2000200021112111"},
    {335, "2012201220122012"}, {902, "1111000022221111"}, {254, "0022001100110022"},
};

// Two-partition patterns of the mode that BC7 encodes with three subsets.
constexpr pattern patterns_two_of_three[] = {
    {36, "0000111100000000"},  {48, "0010001000100010"},  {61, "1100110010000000"},  {137, "0000000100110011"},
    {161, "1111111100001111"}, {183, "0100010001000100"}, {226, "0001001111111111"}, {281, "0111001100110011"},
    {302, "1100000000111100"}, {307, "0111011100000000"}, {479, "0000000011101110"}, {495, "1100000000001100"},
    {593, "0111001100000000"}, {594, "0000000111111111"}, {605, "1111111111110110"}, {799, "1100110011001000"},
    {812, "1111111110001000"}, {988, "0011011011001000"}, {993, "1111011100000000"},
};

// A pattern as the decoder uses it: the partition of each texel and the
// texels whose weights lack their top bit (each partition's first texel).
struct partition_map {
    std::uint16_t seed = 0;
    std::uint16_t anchors = 1;
    std::array<std::uint8_t, 16> subset{};
};

template <std::size_t N>
constexpr std::array<partition_map, N> maps_of(const pattern (&list)[N])
{
    std::array<partition_map, N> maps{};
    for (std::size_t p = 0; p < N; ++p) {
        maps[p].seed = list[p].seed;
        maps[p].anchors = 0;
        unsigned seen = 0;
        for (int t = 0; t < 16; ++t) {
            const int s = list[p].texels[t] - '0';
            maps[p].subset[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(s);
            if (!(seen & (1u << s))) {
                seen |= 1u << s;
                maps[p].anchors = static_cast<std::uint16_t>(maps[p].anchors | (1u << t));
            }
        }
    }
    return maps;
}

constexpr auto maps_two = maps_of(patterns_two);
constexpr auto maps_three = maps_of(patterns_three);
constexpr auto maps_two_of_three = maps_of(patterns_two_of_three);
constexpr partition_map single_partition{};

constexpr int pattern_count(patterns table)
{
    switch (table) {
    case patterns::two: return static_cast<int>(maps_two.size());
    case patterns::three: return static_cast<int>(maps_three.size());
    case patterns::two_of_three: return static_cast<int>(maps_two_of_three.size());
    case patterns::none: break;
    }
    return 1;
}

const partition_map& map_of(patterns table, int index)
{
    switch (table) {
    case patterns::two: return maps_two[static_cast<std::size_t>(index)];
    case patterns::three: return maps_three[static_cast<std::size_t>(index)];
    case patterns::two_of_three: return maps_two_of_three[static_cast<std::size_t>(index)];
    case patterns::none: break;
    }
    return single_partition;
}

// A mode's endpoint values and where its weights lie, derived from its
// description.
struct mode_layout {
    std::uint8_t endpoint_count = 0;
    std::uint8_t group_values = 0; // values per trit (5) or quint (3) group; 0 without
    std::uint8_t weights_at = 0;
    std::uint8_t end = 0;          // first bit after the weights
};

// Bits of the code of a trit group of 1..5 values and of a quint group of
// 1..3 values: the fewest that hold 3^k or 5^k codes.
constexpr std::uint8_t trit_group_bits[6] = {0, 2, 4, 5, 7, 8};
constexpr std::uint8_t quint_group_bits[4] = {0, 3, 5, 7};

constexpr int endpoint_count_of(const mode_fields& m)
{
    return m.subsets * (m.cem == 4 ? 4 : m.cem == 8 ? 6 : 8);
}

constexpr mode_layout layout_of(const mode_fields& m)
{
    mode_layout l;
    if (m.cem == 0)
        return l;
    const TEX_astc_range& r = TEX_astc_ranges[m.endpoint_range];
    const int count = endpoint_count_of(m);
    int at = m.hints_end + m.pattern_bits + (m.has_ccs ? 2 : 0);
    l.endpoint_count = static_cast<std::uint8_t>(count);
    if (r.trits || r.quints) {
        const int per_group = r.trits ? 5 : 3;
        l.group_values = static_cast<std::uint8_t>(per_group);
        for (int first = 0; first < count; first += per_group) {
            const int k = count - first < per_group ? count - first : per_group;
            at += r.trits ? trit_group_bits[k] : quint_group_bits[k];
        }
    }
    at += count * r.bits;
    l.weights_at = static_cast<std::uint8_t>(at);
    const int weights = m.dual_plane ? 32 : 16;
    // One bit fewer for each partition's first texel, on both planes.
    at += weights * m.weight_bits - m.subsets * (m.dual_plane ? 2 : 1);
    l.end = static_cast<std::uint8_t>(at);
    return l;
}

constexpr auto layouts = [] {
    std::array<mode_layout, mode_count> all{};
    for (int i = 0; i < mode_count; ++i)
        all[static_cast<std::size_t>(i)] = layout_of(modes[i]);
    return all;
}();

// The derived layouts agree with the format's field lists, fit the block,
// and every mode's endpoint range is the one its ASTC block leaves, so that
// the integers carry over unchanged.
constexpr bool modes_agree()
{
    for (int i = 0; i < mode_count; ++i) {
        const mode_fields& m = modes[i];
        if (m.cem == 0)
            continue;
        const mode_layout& l = layouts[static_cast<std::size_t>(i)];
        if (l.weights_at != m.weights_at || l.end > 128)
            return false;
        if (TEX_astc_endpoint_range(m.subsets, m.dual_plane, m.weight_bits, endpoint_count_of(m)) != m.endpoint_range)
            return false;
        if (m.pattern_bits && (1 << m.pattern_bits) < pattern_count(m.pattern_table))
            return false;
    }
    return true;
}
static_assert(modes_agree());

// The weights (0..64) of plain weight values of 1 to 5 bits.
constexpr auto weight_values = [] {
    std::array<std::array<std::uint8_t, 32>, 6> table{};
    for (int bits = 1; bits <= 5; ++bits)
        for (unsigned v = 0; v < (1u << bits); ++v)
            table[static_cast<std::size_t>(bits)][v] = static_cast<std::uint8_t>(TEX_astc_unquantize_weight(bits, v));
    return table;
}();

// The block's bits read in order from bit 0 (the lowest bit of byte 0) up.
class bit_stream {
public:
    explicit bit_stream(const std::uint8_t block[16]) { std::memcpy(m_bytes, block, 16); }

    // Passes `count` bits.
    void skip(int count) { m_at += count; }

    // The next `count` (0..32) bits. Reading past the block gives zeros.
    std::uint32_t take(int count)
    {
        // 8 bytes from the current one hold the bits (count + 7 <= 64).
        std::uint64_t window;
        std::memcpy(&window, m_bytes + (m_at >> 3), 8);
        if constexpr (std::endian::native == std::endian::big)
            window = __builtin_bswap64(window);
        const auto value = static_cast<std::uint32_t>((window >> (m_at & 7)) & ((std::uint64_t{1} << count) - 1));
        m_at += count;
        return value;
    }

private:
    std::uint8_t m_bytes[16 + 8] = {}; // the block, then zeros for the last window
    int m_at = 0;
};

// The base-3 digits of every 8-bit trit group code and the base-5 digits of
// every 7-bit quint group code, 2 and 3 bits each from the lowest digit up.
// A code past a group's last value (3^k or 5^k and up) keeps its low digits:
// the format's published example blocks decode such codes so.
constexpr auto trit_digits = [] {
    std::array<std::uint16_t, 256> digits{};
    for (unsigned code = 0; code < 256; ++code)
        for (unsigned i = 0, rest = code; i < 5; ++i, rest /= 3)
            digits[code] = static_cast<std::uint16_t>(digits[code] | (rest % 3) << (2 * i));
    return digits;
}();

constexpr auto quint_digits = [] {
    std::array<std::uint16_t, 128> digits{};
    for (unsigned code = 0; code < 128; ++code)
        for (unsigned i = 0, rest = code; i < 3; ++i, rest /= 5)
            digits[code] = static_cast<std::uint16_t>(digits[code] | (rest % 5) << (3 * i));
    return digits;
}();

// A block's fields.
struct unpacked {
    const mode_fields* mode = nullptr;
    const mode_layout* layout = nullptr;
    const partition_map* partitions = nullptr;
    int ccs = 3;
    std::uint8_t endpoints[18] = {}; // integers of the mode's endpoint range
    std::uint8_t weights[32] = {};   // texel after texel, plane 0 then plane 1
    std::uint8_t solid[4] = {};      // the colour of the solid mode
};

// Reads the block's fields; false for the reserved mode and for a pattern
// index past its table.
bool unpack(const std::uint8_t block[16], unpacked& u)
{
    bit_stream bits(block);
    const int mode = mode_of_code[block[0] & 0x7F];
    if (mode >= mode_count)
        return false;
    const mode_fields& m = modes[mode];
    u.mode = &m;
    bits.skip(m.hints_end);
    if (mode == solid_mode) {
        for (int c = 0; c < 4; ++c)
            u.solid[c] = static_cast<std::uint8_t>(bits.take(8));
        return true;
    }
    const mode_layout& l = layouts[static_cast<std::size_t>(mode)];
    u.layout = &l;

    int pattern = 0;
    if (m.pattern_bits) {
        pattern = static_cast<int>(bits.take(m.pattern_bits));
        if (pattern >= pattern_count(m.pattern_table))
            return false;
    }
    u.partitions = &map_of(m.pattern_table, pattern);
    if (m.has_ccs)
        u.ccs = static_cast<int>(bits.take(2));

    // The trits or quints of each group of values, then each value's low
    // bits.
    const TEX_astc_range& r = TEX_astc_ranges[m.endpoint_range];
    const int count = l.endpoint_count;
    std::uint8_t high[18] = {};
    if (l.group_values) {
        for (int first = 0; first < count; first += l.group_values) {
            const int k = count - first < l.group_values ? count - first : l.group_values;
            if (r.trits) {
                unsigned digits = trit_digits[bits.take(trit_group_bits[k])];
                for (int i = 0; i < k; ++i, digits >>= 2)
                    high[first + i] = static_cast<std::uint8_t>((digits & 3) << r.bits);
            } else {
                unsigned digits = quint_digits[bits.take(quint_group_bits[k])];
                for (int i = 0; i < k; ++i, digits >>= 3)
                    high[first + i] = static_cast<std::uint8_t>((digits & 7) << r.bits);
            }
        }
    }
    for (int i = 0; i < count; ++i)
        u.endpoints[i] = static_cast<std::uint8_t>(high[i] | bits.take(r.bits));

    const unsigned anchors = u.partitions->anchors;
    if (m.dual_plane) {
        for (int t = 0; t < 16; ++t) {
            const int width = m.weight_bits - static_cast<int>((anchors >> t) & 1);
            u.weights[2 * t] = static_cast<std::uint8_t>(bits.take(width));
            u.weights[2 * t + 1] = static_cast<std::uint8_t>(bits.take(width));
        }
    } else {
        for (int t = 0; t < 16; ++t)
            u.weights[t] = static_cast<std::uint8_t>(bits.take(m.weight_bits - static_cast<int>((anchors >> t) & 1)));
    }
    return true;
}

// The 8-bit endpoints of each partition: RGBA of the low end and of the high
// end.
struct endpoint_colours {
    std::uint8_t low[3][4], high[3][4];
};

endpoint_colours colours_of(const unpacked& u)
{
    const std::uint8_t* table = TEX_astc_endpoint_values[u.mode->endpoint_range].data();
    endpoint_colours e{};
    const int per_subset = u.mode->cem == 4 ? 4 : u.mode->cem == 8 ? 6 : 8;
    for (int s = 0; s < u.mode->subsets; ++s) {
        const std::uint8_t* v = u.endpoints + s * per_subset;
        std::uint8_t* ends[2] = {e.low[s], e.high[s]};
        for (int k = 0; k < 2; ++k) {
            std::uint8_t* c = ends[k];
            switch (u.mode->cem) {
            case 4: // luminance, alpha
                c[0] = c[1] = c[2] = table[v[k]];
                c[3] = table[v[2 + k]];
                break;
            case 8: // red, green, blue; opaque
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] = table[v[2 * ch + k]];
                c[3] = 255;
                break;
            default: // red, green, blue, alpha
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] = table[v[2 * ch + k]];
                break;
            }
        }
    }
    return e;
}

} // namespace

bool TEX_uastc_decode_block(const std::uint8_t block[16], std::uint8_t rgba[64])
{
    unpacked u;
    if (!unpack(block, u))
        return false;
    const mode_fields& m = *u.mode;
    if (m.cem == 0) {
        for (int t = 0; t < 16; ++t)
            std::memcpy(rgba + 4 * t, u.solid, 4);
        return true;
    }
    const endpoint_colours e = colours_of(u);
    const std::uint8_t* weight = weight_values[m.weight_bits].data();
    const int planes = m.dual_plane ? 2 : 1;
    // Each channel of each texel with its endpoints and weight, then one
    // loop over the 64 channels.
    std::uint8_t low[64], high[64], w[64];
    for (int t = 0; t < 16; ++t) {
        const int s = u.partitions->subset[static_cast<std::size_t>(t)];
        std::memcpy(low + 4 * t, e.low[s], 4);
        std::memcpy(high + 4 * t, e.high[s], 4);
        std::memset(w + 4 * t, weight[u.weights[t * planes]], 4);
        if (m.dual_plane)
            w[4 * t + u.ccs] = weight[u.weights[t * planes + 1]];
    }
    for (int i = 0; i < 64; ++i)
        rgba[i] = TEX_astc_interpolate(low[i], high[i], w[i]);
    return true;
}

bool TEX_uastc_to_astc_block(const std::uint8_t block[16], std::uint8_t astc[16])
{
    unpacked u;
    if (!unpack(block, u))
        return false;
    const mode_fields& m = *u.mode;
    if (m.cem == 0) {
        const std::uint16_t colour[4] = {static_cast<std::uint16_t>(u.solid[0] * 257),
                                         static_cast<std::uint16_t>(u.solid[1] * 257),
                                         static_cast<std::uint16_t>(u.solid[2] * 257),
                                         static_cast<std::uint16_t>(u.solid[3] * 257)};
        TEX_astc_write_void_extent(colour, astc);
        return true;
    }

    TEX_astc_block_fields f;
    f.partitions = m.subsets;
    f.partition_seed = u.partitions->seed;
    f.cem = m.cem;
    f.dual_plane = m.dual_plane;
    f.ccs = u.ccs;
    f.weight_bits = m.weight_bits;
    const int count = u.layout->endpoint_count;
    std::memcpy(f.endpoints, u.endpoints, static_cast<std::size_t>(count));
    const int planes = m.dual_plane ? 2 : 1;
    std::memcpy(f.weights, u.weights, static_cast<std::size_t>(16 * planes));

    // ASTC reads RGB endpoints whose high sum is below the low sum as
    // blue-contracted and swapped. Such a partition gets its endpoints
    // swapped and its weights inverted: the same colours, without the
    // contraction (inverted plain weights unquantize to 64 - w exactly).
    if (m.cem != 4) {
        const std::uint8_t* table = TEX_astc_endpoint_values[m.endpoint_range].data();
        const int per_subset = m.cem == 8 ? 6 : 8;
        const std::uint8_t top = static_cast<std::uint8_t>((1u << m.weight_bits) - 1);
        for (int s = 0; s < m.subsets; ++s) {
            std::uint8_t* v = f.endpoints + s * per_subset;
            const int low = table[v[0]] + table[v[2]] + table[v[4]];
            const int high = table[v[1]] + table[v[3]] + table[v[5]];
            if (high >= low)
                continue;
            for (int k = 0; k < per_subset; k += 2)
                std::swap(v[k], v[k + 1]);
            for (int t = 0; t < 16; ++t)
                if (u.partitions->subset[static_cast<std::size_t>(t)] == s)
                    for (int p = 0; p < planes; ++p)
                        f.weights[t * planes + p] = static_cast<std::uint8_t>(top - f.weights[t * planes + p]);
        }
    }
    TEX_astc_write_block(f, astc);
    return true;
}
