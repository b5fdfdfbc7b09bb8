#pragma once
// The multi-buffer MD5 engine, written once over a vector type `V` that holds
// one 32-bit word per lane. Included only by the translation units that build
// one width each (UTL_md5_sse2.cpp, UTL_md5_avx2.cpp, UTL_md5_avx512.cpp),
// each built for its instruction set, so every function here is compiled for
// that set.
// Everything here sits in an anonymous namespace, and so does each unit's `V`:
// no function of one unit can be merged at link time with its twin built for
// another instruction set (which would run AVX2 code on a processor without it).
//
// `V` provides: `vec`, `width`, add/and_/or_/xor_/andnot (andnot(x, y) is
// ~x & y), rotl<s>, set1, load/store of `width` words, and load_block, which
// reads one 64-byte block of each lane and turns it into sixteen vectors,
// vector k holding word k of every lane.
//
// Threads: any; everything works on the caller's data.
#include "core/utils/UTL_md5.h"

#include <cstddef>
#include <cstdint>

namespace {

// The four round functions (plain functions, not lambdas: a lambda would not
// take its unit's instruction set). A unit may specialize them for its `V`.
template <class V>
typename V::vec round_f(typename V::vec b, typename V::vec c, typename V::vec d)
{
    return V::xor_(V::and_(V::xor_(c, d), b), d);
}
template <class V>
typename V::vec round_g(typename V::vec b, typename V::vec c, typename V::vec d)
{
    return V::or_(V::and_(b, d), V::andnot(d, c));
}
template <class V>
typename V::vec round_h(typename V::vec b, typename V::vec c, typename V::vec d)
{
    return V::xor_(V::xor_(b, c), d);
}
template <class V>
typename V::vec round_i(typename V::vec b, typename V::vec c, typename V::vec d)
{
    return V::xor_(c, V::or_(b, V::xor_(d, V::set1(0xFFFFFFFFu))));
}

#define MD5_LANE_STEP(f, a, b, c, d, k, s, t)                                                                        \
    a = V::add(b, V::template rotl<s>(V::add(a, V::add(f<V>(b, c, d), V::add(w[k], V::set1(t))))));

// Compresses `count` blocks in every lane: lane i reads its blocks from
// at[i] on, moving `step[i]` bytes after each (0 for an idle lane that keeps
// reading one block of zeros; its state is not used).
template <class V>
void compress(std::uint32_t (&state)[4][V::width], const unsigned char* (&at)[V::width],
              const std::size_t (&step)[V::width], std::size_t count)
{
    using vec = typename V::vec;

    vec a = V::load(state[0]), b = V::load(state[1]), c = V::load(state[2]), d = V::load(state[3]);
    const unsigned char* block[V::width];
    for (int lane = 0; lane < V::width; ++lane)
        block[lane] = at[lane];
    for (; count > 0; --count) {
        vec w[16];
        V::load_block(block, w);
        for (int lane = 0; lane < V::width; ++lane)
            block[lane] += step[lane];
        const vec a0 = a, b0 = b, c0 = c, d0 = d;

        MD5_LANE_STEP(round_f, a, b, c, d, 0, 7, 0xd76aa478) MD5_LANE_STEP(round_f, d, a, b, c, 1, 12, 0xe8c7b756)
        MD5_LANE_STEP(round_f, c, d, a, b, 2, 17, 0x242070db) MD5_LANE_STEP(round_f, b, c, d, a, 3, 22, 0xc1bdceee)
        MD5_LANE_STEP(round_f, a, b, c, d, 4, 7, 0xf57c0faf) MD5_LANE_STEP(round_f, d, a, b, c, 5, 12, 0x4787c62a)
        MD5_LANE_STEP(round_f, c, d, a, b, 6, 17, 0xa8304613) MD5_LANE_STEP(round_f, b, c, d, a, 7, 22, 0xfd469501)
        MD5_LANE_STEP(round_f, a, b, c, d, 8, 7, 0x698098d8) MD5_LANE_STEP(round_f, d, a, b, c, 9, 12, 0x8b44f7af)
        MD5_LANE_STEP(round_f, c, d, a, b, 10, 17, 0xffff5bb1) MD5_LANE_STEP(round_f, b, c, d, a, 11, 22, 0x895cd7be)
        MD5_LANE_STEP(round_f, a, b, c, d, 12, 7, 0x6b901122) MD5_LANE_STEP(round_f, d, a, b, c, 13, 12, 0xfd987193)
        MD5_LANE_STEP(round_f, c, d, a, b, 14, 17, 0xa679438e) MD5_LANE_STEP(round_f, b, c, d, a, 15, 22, 0x49b40821)

        MD5_LANE_STEP(round_g, a, b, c, d, 1, 5, 0xf61e2562) MD5_LANE_STEP(round_g, d, a, b, c, 6, 9, 0xc040b340)
        MD5_LANE_STEP(round_g, c, d, a, b, 11, 14, 0x265e5a51) MD5_LANE_STEP(round_g, b, c, d, a, 0, 20, 0xe9b6c7aa)
        MD5_LANE_STEP(round_g, a, b, c, d, 5, 5, 0xd62f105d) MD5_LANE_STEP(round_g, d, a, b, c, 10, 9, 0x02441453)
        MD5_LANE_STEP(round_g, c, d, a, b, 15, 14, 0xd8a1e681) MD5_LANE_STEP(round_g, b, c, d, a, 4, 20, 0xe7d3fbc8)
        MD5_LANE_STEP(round_g, a, b, c, d, 9, 5, 0x21e1cde6) MD5_LANE_STEP(round_g, d, a, b, c, 14, 9, 0xc33707d6)
        MD5_LANE_STEP(round_g, c, d, a, b, 3, 14, 0xf4d50d87) MD5_LANE_STEP(round_g, b, c, d, a, 8, 20, 0x455a14ed)
        MD5_LANE_STEP(round_g, a, b, c, d, 13, 5, 0xa9e3e905) MD5_LANE_STEP(round_g, d, a, b, c, 2, 9, 0xfcefa3f8)
        MD5_LANE_STEP(round_g, c, d, a, b, 7, 14, 0x676f02d9) MD5_LANE_STEP(round_g, b, c, d, a, 12, 20, 0x8d2a4c8a)

        MD5_LANE_STEP(round_h, a, b, c, d, 5, 4, 0xfffa3942) MD5_LANE_STEP(round_h, d, a, b, c, 8, 11, 0x8771f681)
        MD5_LANE_STEP(round_h, c, d, a, b, 11, 16, 0x6d9d6122) MD5_LANE_STEP(round_h, b, c, d, a, 14, 23, 0xfde5380c)
        MD5_LANE_STEP(round_h, a, b, c, d, 1, 4, 0xa4beea44) MD5_LANE_STEP(round_h, d, a, b, c, 4, 11, 0x4bdecfa9)
        MD5_LANE_STEP(round_h, c, d, a, b, 7, 16, 0xf6bb4b60) MD5_LANE_STEP(round_h, b, c, d, a, 10, 23, 0xbebfbc70)
        MD5_LANE_STEP(round_h, a, b, c, d, 13, 4, 0x289b7ec6) MD5_LANE_STEP(round_h, d, a, b, c, 0, 11, 0xeaa127fa)
        MD5_LANE_STEP(round_h, c, d, a, b, 3, 16, 0xd4ef3085) MD5_LANE_STEP(round_h, b, c, d, a, 6, 23, 0x04881d05)
        MD5_LANE_STEP(round_h, a, b, c, d, 9, 4, 0xd9d4d039) MD5_LANE_STEP(round_h, d, a, b, c, 12, 11, 0xe6db99e5)
        MD5_LANE_STEP(round_h, c, d, a, b, 15, 16, 0x1fa27cf8) MD5_LANE_STEP(round_h, b, c, d, a, 2, 23, 0xc4ac5665)

        MD5_LANE_STEP(round_i, a, b, c, d, 0, 6, 0xf4292244) MD5_LANE_STEP(round_i, d, a, b, c, 7, 10, 0x432aff97)
        MD5_LANE_STEP(round_i, c, d, a, b, 14, 15, 0xab9423a7) MD5_LANE_STEP(round_i, b, c, d, a, 5, 21, 0xfc93a039)
        MD5_LANE_STEP(round_i, a, b, c, d, 12, 6, 0x655b59c3) MD5_LANE_STEP(round_i, d, a, b, c, 3, 10, 0x8f0ccc92)
        MD5_LANE_STEP(round_i, c, d, a, b, 10, 15, 0xffeff47d) MD5_LANE_STEP(round_i, b, c, d, a, 1, 21, 0x85845dd1)
        MD5_LANE_STEP(round_i, a, b, c, d, 8, 6, 0x6fa87e4f) MD5_LANE_STEP(round_i, d, a, b, c, 15, 10, 0xfe2ce6e0)
        MD5_LANE_STEP(round_i, c, d, a, b, 6, 15, 0xa3014314) MD5_LANE_STEP(round_i, b, c, d, a, 13, 21, 0x4e0811a1)
        MD5_LANE_STEP(round_i, a, b, c, d, 4, 6, 0xf7537e82) MD5_LANE_STEP(round_i, d, a, b, c, 11, 10, 0xbd3af235)
        MD5_LANE_STEP(round_i, c, d, a, b, 2, 15, 0x2ad7d2bb) MD5_LANE_STEP(round_i, b, c, d, a, 9, 21, 0xeb86d391)

        a = V::add(a, a0);
        b = V::add(b, b0);
        c = V::add(c, c0);
        d = V::add(d, d0);
    }
    V::store(state[0], a);
    V::store(state[1], b);
    V::store(state[2], c);
    V::store(state[3], d);
}

#undef MD5_LANE_STEP

// One lane's message: its whole blocks read in place, then one or two blocks
// of padding built here around the last partial block.
struct lane_message {
    std::size_t order = 0;             // the run's place in the source's order
    const unsigned char* at = nullptr; // next block to compress
    std::size_t blocks = 0;            // blocks left in the current part
    bool in_tail = false;
    std::size_t tail_blocks = 0;
    unsigned char tail[128];
};

inline void store_le32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void begin_message(lane_message& lane, std::size_t order, const md5_span& span)
{
    lane.order = order;
    std::size_t whole = span.size / 64;
    std::size_t rest = span.size % 64;
    lane.at = span.bytes;
    lane.blocks = whole;
    lane.in_tail = false;
    lane.tail_blocks = rest < 56 ? 1 : 2;
    unsigned char* tail = lane.tail;
    for (std::size_t i = 0; i < rest; ++i)
        tail[i] = span.bytes[whole * 64 + i];
    tail[rest] = 0x80;
    std::size_t end = lane.tail_blocks * 64;
    for (std::size_t i = rest + 1; i < end - 8; ++i)
        tail[i] = 0;
    std::uint64_t bits = static_cast<std::uint64_t>(span.size) << 3;
    store_le32(tail + end - 8, static_cast<std::uint32_t>(bits));
    store_le32(tail + end - 4, static_cast<std::uint32_t>(bits >> 32));
    if (lane.blocks == 0) {
        lane.in_tail = true;
        lane.at = lane.tail;
        lane.blocks = lane.tail_blocks;
    }
}

// While a lane is free and the source had nothing, the others stop after
// this many blocks (16 KB each) to ask it again: a run that arrives meanwhile
// joins after a few microseconds, and asking is cheap against the work between.
constexpr std::size_t rejoin_blocks = 256;

template <class V>
void hash_runs(md5_run_source& source)
{
    constexpr int width = V::width;
    static const unsigned char zero_block[64] = {};
    static constexpr std::uint32_t initial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    alignas(64) std::uint32_t state[4][width];
    lane_message lanes[width];
    bool busy[width] = {};
    const unsigned char* at[width];
    std::size_t step[width];
    std::size_t handed_out = 0;
    int active = 0;

    // Gives every free lane a run while the source has one.
    auto fill = [&] {
        for (int lane = 0; lane < width && active < width; ++lane) {
            if (busy[lane])
                continue;
            md5_span run;
            if (!source.next(run))
                return;
            begin_message(lanes[lane], handed_out++, run);
            busy[lane] = true;
            ++active;
            for (int word = 0; word < 4; ++word)
                state[word][lane] = initial[word];
        }
    };
    // Moves the lane on by `count` compressed blocks; its digest goes out as
    // soon as the padding is done.
    auto advance = [&](int lane, std::size_t count) {
        lane_message& message = lanes[lane];
        message.blocks -= count;
        message.at += 64 * count;
        if (message.blocks > 0)
            return;
        if (!message.in_tail) {
            message.in_tail = true;
            message.at = message.tail;
            message.blocks = message.tail_blocks;
            return;
        }
        md5_digest digest;
        for (int word = 0; word < 4; ++word)
            store_le32(digest.bytes + 4 * word, state[word][lane]);
        busy[lane] = false;
        --active;
        source.done(message.order, digest);
    };

    for (;;) {
        fill();
        if (active == 0)
            return;
        if (active == 1) {
            // One run alone: the scalar code beats one lane of a wide register.
            int lane = 0;
            while (!busy[lane])
                ++lane;
            lane_message& message = lanes[lane];
            std::size_t count = message.blocks < rejoin_blocks ? message.blocks : rejoin_blocks;
            std::uint32_t words[4] = {state[0][lane], state[1][lane], state[2][lane], state[3][lane]};
            md5_compress_blocks(words, message.at, count);
            for (int word = 0; word < 4; ++word)
                state[word][lane] = words[word];
            advance(lane, count);
            continue;
        }
        std::size_t run_length = active < width ? rejoin_blocks : 0;
        for (int lane = 0; lane < width; ++lane) {
            if (busy[lane] && (run_length == 0 || lanes[lane].blocks < run_length))
                run_length = lanes[lane].blocks;
            at[lane] = busy[lane] ? lanes[lane].at : zero_block;
            step[lane] = busy[lane] ? 64 : 0;
        }
        compress<V>(state, at, step, run_length);
        for (int lane = 0; lane < width; ++lane)
            if (busy[lane])
                advance(lane, run_length);
    }
}

} // namespace
