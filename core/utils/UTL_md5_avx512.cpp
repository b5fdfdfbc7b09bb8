// The sixteen-lane MD5 engine on AVX-512. Everything in this unit is compiled
// for AVX-512F (the build gives it -mavx512f, and no other unit); it is called
// only after md5_lanes_supported(md5_lanes::avx512).
// Besides the width, AVX-512 gives the rounds a rotate instruction and one
// instruction for each three-input round function.
#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the undefined first operand that its own AVX-512 unpack
// intrinsics pass to the masked builtin for an uninitialized read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "core/utils/UTL_md5_lanes.h"

namespace {

struct avx512_words {
    using vec = __m512i;
    static constexpr int width = 16;
    static vec add(vec x, vec y) { return _mm512_add_epi32(x, y); }
    static vec and_(vec x, vec y) { return _mm512_and_si512(x, y); }
    static vec or_(vec x, vec y) { return _mm512_or_si512(x, y); }
    static vec xor_(vec x, vec y) { return _mm512_xor_si512(x, y); }
    static vec andnot(vec x, vec y) { return _mm512_andnot_si512(x, y); }
    template <int s>
    static vec rotl(vec x)
    {
        return _mm512_rol_epi32(x, s);
    }
    static vec set1(std::uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
    static vec load(const std::uint32_t* p) { return _mm512_load_si512(p); }
    static void store(std::uint32_t* p, vec v) { _mm512_store_si512(p, v); }

    // One 16x16 transposition of 32-bit words: each lane's block is one register.
    static void load_block(const unsigned char* const* block, vec* w)
    {
        vec r[16], t[16], u[16];
        for (int lane = 0; lane < 16; ++lane)
            r[lane] = _mm512_loadu_si512(block[lane]);
        for (int pair = 0; pair < 8; ++pair) {
            t[2 * pair] = _mm512_unpacklo_epi32(r[2 * pair], r[2 * pair + 1]);
            t[2 * pair + 1] = _mm512_unpackhi_epi32(r[2 * pair], r[2 * pair + 1]);
        }
        // u[4k + m]: in each 128-bit quarter q, word 4q + m of lanes 4k..4k+3.
        for (int quad = 0; quad < 4; ++quad) {
            const vec* s = t + 4 * quad;
            vec* q = u + 4 * quad;
            q[0] = _mm512_unpacklo_epi64(s[0], s[2]);
            q[1] = _mm512_unpackhi_epi64(s[0], s[2]);
            q[2] = _mm512_unpacklo_epi64(s[1], s[3]);
            q[3] = _mm512_unpackhi_epi64(s[1], s[3]);
        }
        for (int m = 0; m < 4; ++m) {
            const vec low_ab = _mm512_shuffle_i32x4(u[m], u[4 + m], 0x44);
            const vec high_ab = _mm512_shuffle_i32x4(u[m], u[4 + m], 0xEE);
            const vec low_cd = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0x44);
            const vec high_cd = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0xEE);
            w[m] = _mm512_shuffle_i32x4(low_ab, low_cd, 0x88);
            w[4 + m] = _mm512_shuffle_i32x4(low_ab, low_cd, 0xDD);
            w[8 + m] = _mm512_shuffle_i32x4(high_ab, high_cd, 0x88);
            w[12 + m] = _mm512_shuffle_i32x4(high_ab, high_cd, 0xDD);
        }
    }
};

// The round functions as one ternary-logic instruction each (the immediate is
// the function's truth table over b, c, d).
template <>
__m512i round_f<avx512_words>(__m512i b, __m512i c, __m512i d)
{
    return _mm512_ternarylogic_epi32(b, c, d, 0xCA); // b ? c : d
}
template <>
__m512i round_g<avx512_words>(__m512i b, __m512i c, __m512i d)
{
    return _mm512_ternarylogic_epi32(b, c, d, 0xE4); // d ? b : c
}
template <>
__m512i round_h<avx512_words>(__m512i b, __m512i c, __m512i d)
{
    return _mm512_ternarylogic_epi32(b, c, d, 0x96); // b ^ c ^ d
}
template <>
__m512i round_i<avx512_words>(__m512i b, __m512i c, __m512i d)
{
    return _mm512_ternarylogic_epi32(b, c, d, 0x39); // c ^ (b | ~d)
}

} // namespace

void md5_many_avx512(md5_run_source& source) { hash_runs<avx512_words>(source); }
#endif
