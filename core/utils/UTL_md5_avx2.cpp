// The eight-lane MD5 engine on AVX2. Everything in this unit is compiled for
// AVX2 (the build gives it -mavx2, and no other unit); it is called only after
// md5_lanes_supported(md5_lanes::avx2).
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "core/utils/UTL_md5_lanes.h"

namespace {

// Word operations on 256-bit registers, one 32-bit word in each of eight lanes, for the shared
// engine.
struct avx2_words {
    using vec = __m256i;
    static constexpr int width = 8;
    static vec add(vec x, vec y) { return _mm256_add_epi32(x, y); }
    static vec and_(vec x, vec y) { return _mm256_and_si256(x, y); }
    static vec or_(vec x, vec y) { return _mm256_or_si256(x, y); }
    static vec xor_(vec x, vec y) { return _mm256_xor_si256(x, y); }
    static vec andnot(vec x, vec y) { return _mm256_andnot_si256(x, y); }
    template <int s>
    static vec rotl(vec x)
    {
        // AVX2 has no 32-bit rotate, so a left shift by s is ORed with a right shift by 32 - s;
        // the step rotations used are 4..23.
        return _mm256_or_si256(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
    }
    static vec set1(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    // An aligned load, which needs 32-byte alignment; the engine's state array is alignas(64).
    static vec load(const std::uint32_t* p) { return _mm256_load_si256(reinterpret_cast<const vec*>(p)); }
    static void store(std::uint32_t* p, vec v) { _mm256_store_si256(reinterpret_cast<vec*>(p), v); }

    // Two 8x8 transpositions of 32-bit words: half h gives words 8h..8h+7.
    static void load_block(const unsigned char* const* block, vec* w)
    {
        // Each block is two 32-byte halves: half 0 holds words 0..7 and half 1 words 8..15.
        for (int half = 0; half < 2; ++half) {
            vec r[8];
            for (int lane = 0; lane < 8; ++lane)
                r[lane] = _mm256_loadu_si256(reinterpret_cast<const vec*>(block[lane] + 32 * half));
            vec t[8], u[8];
            for (int pair = 0; pair < 4; ++pair) {
                // Interleaves words within each 128-bit half: t[0] holds words 0 and 1 of lanes 0
                // and 1 in its low half, and words 4 and 5 in its high half.
                t[2 * pair] = _mm256_unpacklo_epi32(r[2 * pair], r[2 * pair + 1]);
                t[2 * pair + 1] = _mm256_unpackhi_epi32(r[2 * pair], r[2 * pair + 1]);
            }
            for (int quad = 0; quad < 2; ++quad) {
                vec* q = u + 4 * quad;
                const vec* s = t + 4 * quad;
                // u[m] then holds word m of lanes 0..3 in its low half and word 4 + m in its high
                // half; u[4 + m] holds the same words for lanes 4..7.
                q[0] = _mm256_unpacklo_epi64(s[0], s[2]);
                q[1] = _mm256_unpackhi_epi64(s[0], s[2]);
                q[2] = _mm256_unpacklo_epi64(s[1], s[3]);
                q[3] = _mm256_unpackhi_epi64(s[1], s[3]);
            }
            vec* out = w + 8 * half;
            for (int word = 0; word < 4; ++word) {
                // 0x20 joins the two low halves (word `word` of all eight lanes) and 0x31 the two
                // high halves (word 4 + word).
                out[word] = _mm256_permute2x128_si256(u[word], u[4 + word], 0x20);
                out[4 + word] = _mm256_permute2x128_si256(u[word], u[4 + word], 0x31);
            }
        }
    }
};

} // namespace

// Runs the shared multi-lane engine with these operations until the source has no runs left and no
// lane is busy.
void md5_many_avx2(md5_run_source& source) { hash_runs<avx2_words>(source); }
#endif
