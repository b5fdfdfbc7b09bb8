#pragma once
// ASTC 4x4 LDR blocks as the UASTC codec needs them: the integer-sequence
// ranges, the unquantization of endpoints and weights, texel interpolation
// rounded to 8 bits the way ARM's ASTC codec rounds it, and a writer of
// blocks (a full 4x4 grid of binary weights, one direct endpoint mode for all
// partitions) and of constant-colour (void-extent) blocks.
// Constant tables and pure functions: any thread, several at once.
#include <array>
#include <cstdint>

// An integer-sequence range: values of `bits` bits under a trit (3 x 2^bits
// values) or a quint (5 x 2^bits), or plain `bits`-bit values. Ranges are
// numbered 0 (0..1) to 20 (0..255) in increasing size.
struct TEX_astc_range {
    std::uint8_t bits, trits, quints;
};
inline constexpr int TEX_astc_range_count = 21;
inline constexpr TEX_astc_range TEX_astc_ranges[TEX_astc_range_count] = {
    {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1}, {1, 1, 0}, {3, 0, 0}, {1, 0, 1},
    {2, 1, 0}, {4, 0, 0}, {2, 0, 1}, {3, 1, 0}, {5, 0, 0}, {3, 0, 1}, {4, 1, 0},
    {6, 0, 0}, {4, 0, 1}, {5, 1, 0}, {7, 0, 0}, {5, 0, 1}, {6, 1, 0}, {8, 0, 0},
};

// Bits of `count` values of range `range` in an integer sequence.
constexpr int TEX_astc_sequence_bits(int range, int count)
{
    const TEX_astc_range& r = TEX_astc_ranges[range];
    return count * r.bits + (count * 8 * r.trits + 4) / 5 + (count * 7 * r.quints + 2) / 3;
}

// The endpoint range of a 4x4 block with a full grid of `weight_bits`-bit
// weights (two per texel with `dual_plane`), `partitions` partitions of one
// endpoint mode and `endpoint_count` endpoint values: the largest range whose
// sequence fits the bits the other fields leave; -1 when none from 0..5 up
// fits.
constexpr int TEX_astc_endpoint_range(int partitions, bool dual_plane, int weight_bits, int endpoint_count)
{
    int config_bits = partitions > 1 ? 29 : 17;
    int weights = 16;
    if (dual_plane) {
        config_bits += 2;
        weights *= 2;
    }
    const int free_bits = 128 - config_bits - weights * weight_bits;
    for (int range = TEX_astc_range_count - 1; range >= 4; --range)
        if (TEX_astc_sequence_bits(range, endpoint_count) <= free_bits)
            return range;
    return -1;
}

// The 0..255 value of endpoint integer `value` of range `range` (bit
// replication for plain ranges, the trit and quint bit manipulations
// otherwise). Values outside the range give 0.
constexpr std::uint8_t TEX_astc_unquantize_endpoint(int range, unsigned value)
{
    const TEX_astc_range& r = TEX_astc_ranges[range];
    const unsigned n = r.bits;
    const unsigned levels = (r.trits ? 3u : r.quints ? 5u : 1u) << n;
    if (value >= levels)
        return 0;
    if (!r.trits && !r.quints) {
        unsigned v = value << (8 - n);
        for (unsigned filled = n; filled < 8; filled += n)
            v |= v >> filled;
        return static_cast<std::uint8_t>(v & 0xFF);
    }
    const unsigned m = value & ((1u << n) - 1), d = value >> n;
    const unsigned a = m & 1, b = (m >> 1) & 1, c = (m >> 2) & 1, dd = (m >> 3) & 1, e = (m >> 4) & 1,
                   f = (m >> 5) & 1;
    const unsigned A = a ? 0x1FF : 0;
    unsigned B = 0, C = 0;
    if (r.trits) {
        switch (n) {
        case 1: C = 204; break;
        case 2: B = b * 0x116; C = 93; break; // b000b0bb0
        case 3: B = (c << 8) | (b << 7) | (c << 3) | (b << 2) | (c << 1) | b; C = 44; break; // cb000cbcb
        case 4: B = (dd << 8) | (c << 7) | (b << 6) | (dd << 2) | (c << 1) | b; C = 22; break; // dcb000dcb
        case 5: B = (e << 8) | (dd << 7) | (c << 6) | (b << 5) | (e << 1) | dd; C = 11; break; // edcb000ed
        default: B = (f << 8) | (e << 7) | (dd << 6) | (c << 5) | (b << 4) | f; C = 5; break; // fedcb000f
        }
    } else {
        switch (n) {
        case 1: C = 113; break;
        case 2: B = b * 0x10C; C = 54; break; // b0000bb00
        case 3: B = (c << 8) | (b << 7) | (c << 2) | (b << 1) | c; C = 26; break; // cb0000cbc
        case 4: B = (dd << 8) | (c << 7) | (b << 6) | (dd << 1) | c; C = 13; break; // dcb0000dc
        default: B = (e << 8) | (dd << 7) | (c << 6) | (b << 5) | e; C = 6; break; // edcb0000e
        }
    }
    unsigned unq = d * C + B;
    unq ^= A;
    return static_cast<std::uint8_t>(((A & 0x80) | (unq >> 2)) & 0xFF);
}

// The same as a table: [range][value].
inline constexpr auto TEX_astc_endpoint_values = [] {
    std::array<std::array<std::uint8_t, 256>, TEX_astc_range_count> table{};
    for (int range = 0; range < TEX_astc_range_count; ++range)
        for (unsigned value = 0; value < 256; ++value)
            table[static_cast<std::size_t>(range)][value] = TEX_astc_unquantize_endpoint(range, value);
    return table;
}();

// The 0..64 weight of a plain `bits`-bit weight value (1 to 5 bits): bit
// replication to 6 bits, values above 32 moved up by one.
constexpr int TEX_astc_unquantize_weight(int bits, unsigned value)
{
    unsigned v = value << (6 - bits);
    for (int filled = bits; filled < 6; filled += bits)
        v |= v >> filled;
    v &= 0x3F;
    return static_cast<int>(v > 32 ? v + 1 : v);
}

// An interpolated UNORM16 channel as ARM's codec (libastcenc) writes it to an
// 8-bit image: the value becomes a half float rounded toward zero (the
// format's decode_float16 result) and that float is scaled to 0..255 and
// rounded to nearest. This differs from the format's decode_unorm8 (the top
// 8 bits of the UNORM16 value) in about one channel in ten; libastcenc is the
// decoder the textures are checked against, so its rounding is the one kept.
constexpr std::uint8_t TEX_astc_unorm16_to_unorm8(std::uint16_t c)
{
    // A half float keeps 11 significant bits: from 2048 up, each power of two
    // drops one more low bit, as many as the bits of c >> 11.
    const auto top = static_cast<std::uint16_t>(c >> 11);
    c = static_cast<std::uint16_t>(c & ~(top | top >> 1 | top >> 2 | top >> 3 | top >> 4));
    // (c * 255 + 32768) >> 16, from the high half of c * 510: rounding half of
    // floor(2 x) is rounding x.
    const auto twice = static_cast<std::uint16_t>((std::uint32_t{c} * 510) >> 16);
    return static_cast<std::uint8_t>((twice + 1) >> 1);
}

// One channel of a texel: 8-bit endpoints e0 and e1 widened to 16 bits by
// replication (no sRGB), interpolated at weight w (0..64). 16-bit arithmetic
// only, without branches, so that loops over many channels vectorize.
constexpr std::uint8_t TEX_astc_interpolate(std::uint8_t e0, std::uint8_t e1, std::uint8_t w)
{
    // (257 e0 (64 - w) + 257 e1 w + 32) >> 6 with p = e0 (64 - w) + e1 w:
    // 256 p is a multiple of 64, so this is 4 p + ((p + 32) >> 6).
    const auto p = static_cast<std::uint16_t>(e0 * (64 - w) + e1 * w);
    return TEX_astc_unorm16_to_unorm8(static_cast<std::uint16_t>(4 * p + ((p + 32) >> 6)));
}

// The fields of a 4x4 block that TEX_astc_write_block writes: a 4x4 grid of
// plain binary weights and one direct LDR endpoint mode for every partition.
struct TEX_astc_block_fields {
    int partitions = 1;     // 1 to 3
    int partition_seed = 0; // 0..1023, with several partitions
    int cem = 8;            // 4 (luminance+alpha), 8 (RGB) or 12 (RGBA), direct
    bool dual_plane = false;
    int ccs = 0;            // with dual_plane, the channel of plane 1 (0 R .. 3 A)
    int weight_bits = 2;    // 1 to 5
    // Endpoint integers of the range TEX_astc_endpoint_range gives for these
    // fields, in the format's order (partition after partition).
    std::uint8_t endpoints[18] = {};
    // Texel after texel in raster order; with dual_plane plane 0 then plane 1
    // for each texel.
    std::uint8_t weights[32] = {};
};

// The number of endpoint integers of the fields' partitions and mode.
constexpr int TEX_astc_endpoint_count(const TEX_astc_block_fields& fields)
{
    return fields.partitions * (fields.cem == 4 ? 4 : fields.cem == 8 ? 6 : 8);
}

// Writes the block. The fields must describe a valid block (the callers build
// them from decoded tables): a range exists for them and every value fits.
void TEX_astc_write_block(const TEX_astc_block_fields& fields, std::uint8_t block[16]);

// Writes the constant-colour block of UNORM16 `rgba` (no extent given).
void TEX_astc_write_void_extent(const std::uint16_t rgba[4], std::uint8_t block[16]);
