// The four-lane MD5 engine on SSE2 (part of every x86-64 processor; the build
// gives this unit -msse2 for 32-bit x86).
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "core/utils/UTL_md5_lanes.h"

namespace {

// Vector traits for hash_runs: four 32-bit lanes, each lane holding one run's word at the same
// position.
struct sse2_words {
    using vec = __m128i;
    static constexpr int width = 4;
    static vec add(vec x, vec y) { return _mm_add_epi32(x, y); }
    static vec and_(vec x, vec y) { return _mm_and_si128(x, y); }
    static vec or_(vec x, vec y) { return _mm_or_si128(x, y); }
    static vec xor_(vec x, vec y) { return _mm_xor_si128(x, y); }
    // _mm_andnot_si128 computes (~x) & y, so the first argument is the negated one.
    static vec andnot(vec x, vec y) { return _mm_andnot_si128(x, y); }
    template <int s>
    static vec rotl(vec x)
    {
        // SSE2 has no rotate, so two shifts are ORed: for s = 7, left by 7 and right by 25.
        return _mm_or_si128(_mm_slli_epi32(x, s), _mm_srli_epi32(x, 32 - s));
    }
    static vec set1(std::uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    // Aligned load and store: p must be 16-byte aligned.
    static vec load(const std::uint32_t* p) { return _mm_load_si128(reinterpret_cast<const vec*>(p)); }
    static void store(std::uint32_t* p, vec v) { _mm_store_si128(reinterpret_cast<vec*>(p), v); }

    // Four 4x4 transpositions of 32-bit words: quarter q gives words 4q..4q+3.
    static void load_block(const unsigned char* const* block, vec* w)
    {
        for (int quarter = 0; quarter < 4; ++quarter) {
            vec r[4];
            for (int lane = 0; lane < 4; ++lane)
                r[lane] = _mm_loadu_si128(reinterpret_cast<const vec*>(block[lane] + 16 * quarter));
            vec t0 = _mm_unpacklo_epi32(r[0], r[1]);
            vec t1 = _mm_unpackhi_epi32(r[0], r[1]);
            vec t2 = _mm_unpacklo_epi32(r[2], r[3]);
            vec t3 = _mm_unpackhi_epi32(r[2], r[3]);
            vec* out = w + 4 * quarter;
            // For quarter 0: t0 is {r0[0], r1[0], r0[1], r1[1]} and t2 is {r2[0], r3[0], r2[1],
            // r3[1]}, so the low halves give {r0[0], r1[0], r2[0], r3[0]}, word 0 of all four
            // lanes.
            out[0] = _mm_unpacklo_epi64(t0, t2);
            out[1] = _mm_unpackhi_epi64(t0, t2);
            out[2] = _mm_unpacklo_epi64(t1, t3);
            out[3] = _mm_unpackhi_epi64(t1, t3);
        }
    }
};

} // namespace

// All of the MD5 work is in the shared hash_runs template; this unit only supplies the SSE2
// traits.
void md5_many_sse2(md5_run_source& source) { hash_runs<sse2_words>(source); }
#endif
