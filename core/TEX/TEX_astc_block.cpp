#include "core/TEX/TEX_astc_block.h"

#include <cassert>
#include <cstring>

namespace {

// The five trits of an 8-bit trit block and the three quints of a 7-bit
// quint block, as the integer-sequence decoding unpacks them.
constexpr std::array<int, 5> trits_of(unsigned T)
{
    std::array<int, 5> t{};
    unsigned C = 0;
    if (((T >> 2) & 7) == 7) {
        C = (((T >> 5) & 7) << 2) | (T & 3);
        t[4] = t[3] = 2;
    } else {
        C = T & 0x1F;
        if (((T >> 5) & 3) == 3) {
            t[4] = 2;
            t[3] = static_cast<int>((T >> 7) & 1);
        } else {
            t[4] = static_cast<int>((T >> 7) & 1);
            t[3] = static_cast<int>((T >> 5) & 3);
        }
    }
    const unsigned c0 = C & 1, c1 = (C >> 1) & 1, c2 = (C >> 2) & 1, c3 = (C >> 3) & 1, c4 = (C >> 4) & 1;
    if ((C & 3) == 3) {
        t[2] = 2;
        t[1] = static_cast<int>(c4);
        t[0] = static_cast<int>((c3 << 1) | (c2 & ~c3 & 1));
    } else if (((C >> 2) & 3) == 3) {
        t[2] = 2;
        t[1] = 2;
        t[0] = static_cast<int>(C & 3);
    } else {
        t[2] = static_cast<int>(c4);
        t[1] = static_cast<int>((C >> 2) & 3);
        t[0] = static_cast<int>((c1 << 1) | (c0 & ~c1 & 1));
    }
    return t;
}

constexpr std::array<int, 3> quints_of(unsigned Q)
{
    std::array<int, 3> q{};
    const unsigned q0 = Q & 1, q3 = (Q >> 3) & 1, q4 = (Q >> 4) & 1;
    if (((Q >> 1) & 3) == 3 && ((Q >> 5) & 3) == 0) {
        q[2] = static_cast<int>((q0 << 2) | ((q4 & ~q0 & 1) << 1) | (q3 & ~q0 & 1));
        q[1] = q[0] = 4;
        return q;
    }
    unsigned C = 0;
    if (((Q >> 1) & 3) == 3) {
        q[2] = 4;
        C = (((Q >> 3) & 3) << 3) | ((~(Q >> 5) & 3) << 1) | q0;
    } else {
        q[2] = static_cast<int>((Q >> 5) & 3);
        C = Q & 0x1F;
    }
    if ((C & 7) == 5) {
        q[1] = 4;
        q[0] = static_cast<int>((C >> 3) & 3);
    } else {
        q[1] = static_cast<int>((C >> 3) & 3);
        q[0] = static_cast<int>(C & 7);
    }
    return q;
}

// The block bits of five trits (t0 + 3 t1 + 9 t2 + 27 t3 + 81 t4) and of
// three quints (q0 + 5 q1 + 25 q2): the smallest code that decodes to them,
// so that the codes of trailing zero trits or quints have their top bits 0
// and a sequence cut short after its last value reads back the same.
constexpr auto trit_codes = [] {
    std::array<std::uint8_t, 243> codes{};
    for (int T = 255; T >= 0; --T) {
        const auto t = trits_of(static_cast<unsigned>(T));
        codes[static_cast<std::size_t>(t[0] + 3 * t[1] + 9 * t[2] + 27 * t[3] + 81 * t[4])] =
            static_cast<std::uint8_t>(T);
    }
    return codes;
}();

constexpr auto quint_codes = [] {
    std::array<std::uint8_t, 125> codes{};
    for (int Q = 127; Q >= 0; --Q) {
        const auto q = quints_of(static_cast<unsigned>(Q));
        codes[static_cast<std::size_t>(q[0] + 5 * q[1] + 25 * q[2])] = static_cast<std::uint8_t>(Q);
    }
    return codes;
}();

// Every combination has a code, and a code of trailing zeros stops where its
// sequence is cut.
constexpr bool codes_stop_early()
{
    for (int k = 1; k <= 5; ++k) {
        const int cut = (8 * k + 4) / 5;
        int count = 1;
        for (int i = 0; i < k; ++i)
            count *= 3;
        for (int index = 0; index < count; ++index) {
            const unsigned code = trit_codes[static_cast<std::size_t>(index)];
            const auto t = trits_of(code);
            if (t[0] + 3 * t[1] + 9 * t[2] + 27 * t[3] + 81 * t[4] != index || (code >> cut) != 0)
                return false;
        }
    }
    for (int k = 1; k <= 3; ++k) {
        const int cut = (7 * k + 2) / 3;
        const int count = k == 1 ? 5 : k == 2 ? 25 : 125;
        for (int index = 0; index < count; ++index) {
            const unsigned code = quint_codes[static_cast<std::size_t>(index)];
            const auto q = quints_of(code);
            if (q[0] + 5 * q[1] + 25 * q[2] != index || (code >> cut) != 0)
                return false;
        }
    }
    return true;
}
static_assert(codes_stop_early());

// 128 bits, bit 0 the lowest bit of byte 0.
struct block_bits {
    std::uint64_t word[2] = {0, 0};

    // Puts the low `count` (0..63) bits of `value` at `at`; bits from `end`
    // on are dropped.
    void put(int at, int count, std::uint64_t value, int end = 128)
    {
        if (count > end - at)
            count = end - at;
        if (count <= 0)
            return;
        const std::uint64_t bits = value & ((std::uint64_t{1} << count) - 1);
        const int shift = at & 63;
        word[at >> 6] |= bits << shift;
        if (shift + count > 64)
            word[1] |= bits >> (64 - shift);
    }

    void store(std::uint8_t out[16]) const
    {
        for (int i = 0; i < 16; ++i)
            out[i] = static_cast<std::uint8_t>(word[i >> 3] >> (8 * (i & 7)));
    }
};

std::uint64_t reverse_bits(std::uint64_t v)
{
    v = ((v >> 1) & 0x5555555555555555) | ((v & 0x5555555555555555) << 1);
    v = ((v >> 2) & 0x3333333333333333) | ((v & 0x3333333333333333) << 2);
    v = ((v >> 4) & 0x0F0F0F0F0F0F0F0F) | ((v & 0x0F0F0F0F0F0F0F0F) << 4);
    return __builtin_bswap64(v);
}

// The 2D block mode of a 4x4 weight grid of `weight_bits`-bit weights.
std::uint32_t block_mode(int weight_bits, bool dual_plane)
{
    // Weight range code rho and precision bit P of the plain ranges 0..1,
    // 0..3, 0..7, 0..15 and 0..31.
    static constexpr std::uint8_t rho[6] = {0, 2, 4, 7, 4, 7};
    static constexpr std::uint8_t precision[6] = {0, 0, 0, 0, 1, 1};
    const std::uint32_t r = rho[weight_bits];
    // Layout D P W W H H r0 0 0 r2 r1 with W = width - 4 = 0, H = height - 2 = 2.
    return (dual_plane ? 1u << 10 : 0u) | (std::uint32_t{precision[weight_bits]} << 9) | (2u << 5) |
           ((r & 1) << 4) | (((r >> 2) & 1) << 1) | ((r >> 1) & 1);
}

// Writes `count` integers of range `range` as an integer sequence from bit
// `at`, stopping at the sequence's end.
void put_sequence(block_bits& bits, int at, int range, const std::uint8_t* values, int count)
{
    const TEX_astc_range& r = TEX_astc_ranges[range];
    const int n = r.bits;
    const int end = at + TEX_astc_sequence_bits(range, count);
    for (int i = 0; i < count; ++i)
        assert(values[i] < ((r.trits ? 3 : r.quints ? 5 : 1) << n));
    if (!r.trits && !r.quints) {
        for (int i = 0; i < count; ++i)
            bits.put(at + i * n, n, values[i]);
        return;
    }
    // Each group of 5 values (trits) or 3 (quints): the values' low bits with
    // the bits of the group's code between them. Missing values are zeros.
    const int per_group = r.trits ? 5 : 3;
    const int group_bits = r.trits ? 8 + 5 * n : 7 + 3 * n;
    const std::uint64_t low_mask = (1u << n) - 1;
    for (int first = 0; first < count; first += per_group, at += group_bits) {
        std::uint64_t m[5] = {};
        std::uint32_t index = 0, scale = 1;
        for (int i = 0; i < per_group && first + i < count; ++i, scale *= r.trits ? 3 : 5) {
            m[i] = values[first + i] & low_mask;
            index += static_cast<std::uint32_t>(values[first + i] >> n) * scale;
        }
        std::uint64_t group;
        if (r.trits) {
            // m0 T1:0 m1 T3:2 m2 T4 m3 T6:5 m4 T7, from the lowest bit.
            const std::uint64_t T = trit_codes[index];
            group = m[0] | (T & 3) << n | m[1] << (n + 2) | ((T >> 2) & 3) << (2 * n + 2) | m[2] << (2 * n + 4) |
                    ((T >> 4) & 1) << (3 * n + 4) | m[3] << (3 * n + 5) | ((T >> 5) & 3) << (4 * n + 5) |
                    m[4] << (4 * n + 7) | (T >> 7) << (5 * n + 7);
        } else {
            // m0 Q2:0 m1 Q4:3 m2 Q6:5.
            const std::uint64_t Q = quint_codes[index];
            group = m[0] | (Q & 7) << n | m[1] << (n + 3) | ((Q >> 3) & 3) << (2 * n + 3) | m[2] << (2 * n + 5) |
                    (Q >> 5) << (3 * n + 5);
        }
        bits.put(at, group_bits, group, end);
    }
}

} // namespace

void TEX_astc_write_block(const TEX_astc_block_fields& fields, std::uint8_t block[16])
{
    const int endpoint_count = TEX_astc_endpoint_count(fields);
    const int range = TEX_astc_endpoint_range(fields.partitions, fields.dual_plane, fields.weight_bits, endpoint_count);
    assert(range >= 0 && fields.partitions >= 1 && fields.partitions <= 3);
    assert(fields.weight_bits >= 1 && fields.weight_bits <= 5);

    block_bits bits;
    bits.put(0, 11, block_mode(fields.weight_bits, fields.dual_plane));
    bits.put(11, 2, static_cast<std::uint32_t>(fields.partitions - 1));
    int endpoints_at = 17;
    if (fields.partitions == 1) {
        bits.put(13, 4, static_cast<std::uint32_t>(fields.cem));
    } else {
        // One endpoint mode for all partitions: selector 00, the mode in
        // bits 25..28.
        bits.put(13, 10, static_cast<std::uint32_t>(fields.partition_seed));
        bits.put(25, 4, static_cast<std::uint32_t>(fields.cem));
        endpoints_at = 29;
    }
    put_sequence(bits, endpoints_at, range, fields.endpoints, endpoint_count);

    // Weights run from bit 127 downwards: written upwards, then reversed.
    const int weight_count = fields.dual_plane ? 32 : 16;
    const int weight_bits = fields.weight_bits;
    if (weight_count * weight_bits <= 64) {
        std::uint64_t stream = 0;
        const std::uint64_t mask = (1u << weight_bits) - 1;
        for (int i = 0; i < weight_count; ++i)
            stream |= (fields.weights[i] & mask) << (i * weight_bits);
        bits.word[1] |= reverse_bits(stream);
    } else {
        block_bits weights;
        for (int i = 0; i < weight_count; ++i)
            weights.put(i * weight_bits, weight_bits, fields.weights[i]);
        bits.word[0] |= reverse_bits(weights.word[1]);
        bits.word[1] |= reverse_bits(weights.word[0]);
    }
    if (fields.dual_plane)
        bits.put(128 - weight_count * weight_bits - 2, 2, static_cast<std::uint32_t>(fields.ccs));
    bits.store(block);
}

void TEX_astc_write_void_extent(const std::uint16_t rgba[4], std::uint8_t block[16])
{
    block_bits bits;
    // 0x1FC marks the void extent; bit 9 clear: LDR (UNORM16 colour); bits
    // 10 and 11 reserved, set; every extent coordinate all ones: no extent.
    bits.put(0, 12, 0xDFC);
    bits.word[0] |= ~std::uint64_t{0} << 12;
    bits.word[1] = std::uint64_t{rgba[0]} | std::uint64_t{rgba[1]} << 16 | std::uint64_t{rgba[2]} << 32 |
                   std::uint64_t{rgba[3]} << 48;
    bits.store(block);
}
