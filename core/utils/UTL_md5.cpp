/*
 * Computes MD5 digests in portable scalar code. md5_init sets the chaining words, md5_update cuts
 * its input into pieces of at most 65535 bytes for md5_update_short, and md5_update_short
 * completes the 64-byte buffer and compresses whole blocks straight from the input. md5_final then
 * pads, appends the bit length and writes the digest. md5_blocks is the only compression routine:
 * md5_transform and md5_compress_blocks expose it directly, and md5_of and md5_hex run init,
 * update and final over one buffer. Words are read and stored little-endian whatever the host's
 * byte order.
 */
#include "core/utils/UTL_md5.h"

#include <bit>
#include <cstring>

namespace {

// memcpy makes no alignment assumption about `p`; on big-endian hosts the swap gives the
// little-endian value MD5 requires.
std::uint32_t load_le32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

void store_le32(unsigned char* p, std::uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// The round steps keep the dependency chain through `a` short: F and G add
// their two disjoint bit halves separately, so the processor can compute one
// half while the previous step is still finishing.
#define MD5_F(a, b, c, d, k, s, t)                                                                                    \
    a += (((c ^ d) & b) ^ d) + load_le32(block + 4 * (k)) + (t);                                                       \
    a = std::rotl(a, s) + b;
#define MD5_G(a, b, c, d, k, s, t)                                                                                    \
    a += (~d & c) + load_le32(block + 4 * (k)) + (t);                                                                \
    a += d & b;                                                                                                       \
    a = std::rotl(a, s) + b;
#define MD5_H(a, b, c, d, k, s, t)                                                                                    \
    a += (b ^ c ^ d) + load_le32(block + 4 * (k)) + (t);                                                             \
    a = std::rotl(a, s) + b;
#define MD5_I(a, b, c, d, k, s, t)                                                                                    \
    a += ((~d | b) ^ c) + load_le32(block + 4 * (k)) + (t);                                                          \
    a = std::rotl(a, s) + b;

// Compresses `count` consecutive 64-byte blocks.
void md5_blocks(std::uint32_t state[4], const unsigned char* block, std::size_t count)
{
    // The chaining words stay in locals across all `count` blocks and are written back to `state`
    // only once at the end.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; count > 0; --count, block += 64) {
        // These are kept for the feed-forward: after the 64 steps each word gets its value from
        // the start of the block added back.
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        // Each step updates a, d, c, b in turn. Its k selects the message word in each round's
        // order: round 1 takes k = i, round 2 (1 + 5i) mod 16 (1, 6, 11, 0, ...), round 3 (5 + 3i)
        // mod 16 (5, 8, 11, 14, ...), round 4 7i mod 16 (0, 7, 14, 5, ...).
        MD5_F(a, b, c, d, 0, 7, 0xd76aa478) MD5_F(d, a, b, c, 1, 12, 0xe8c7b756)
        MD5_F(c, d, a, b, 2, 17, 0x242070db) MD5_F(b, c, d, a, 3, 22, 0xc1bdceee)
        MD5_F(a, b, c, d, 4, 7, 0xf57c0faf) MD5_F(d, a, b, c, 5, 12, 0x4787c62a)
        MD5_F(c, d, a, b, 6, 17, 0xa8304613) MD5_F(b, c, d, a, 7, 22, 0xfd469501)
        MD5_F(a, b, c, d, 8, 7, 0x698098d8) MD5_F(d, a, b, c, 9, 12, 0x8b44f7af)
        MD5_F(c, d, a, b, 10, 17, 0xffff5bb1) MD5_F(b, c, d, a, 11, 22, 0x895cd7be)
        MD5_F(a, b, c, d, 12, 7, 0x6b901122) MD5_F(d, a, b, c, 13, 12, 0xfd987193)
        MD5_F(c, d, a, b, 14, 17, 0xa679438e) MD5_F(b, c, d, a, 15, 22, 0x49b40821)

        MD5_G(a, b, c, d, 1, 5, 0xf61e2562) MD5_G(d, a, b, c, 6, 9, 0xc040b340)
        MD5_G(c, d, a, b, 11, 14, 0x265e5a51) MD5_G(b, c, d, a, 0, 20, 0xe9b6c7aa)
        MD5_G(a, b, c, d, 5, 5, 0xd62f105d) MD5_G(d, a, b, c, 10, 9, 0x02441453)
        MD5_G(c, d, a, b, 15, 14, 0xd8a1e681) MD5_G(b, c, d, a, 4, 20, 0xe7d3fbc8)
        MD5_G(a, b, c, d, 9, 5, 0x21e1cde6) MD5_G(d, a, b, c, 14, 9, 0xc33707d6)
        MD5_G(c, d, a, b, 3, 14, 0xf4d50d87) MD5_G(b, c, d, a, 8, 20, 0x455a14ed)
        MD5_G(a, b, c, d, 13, 5, 0xa9e3e905) MD5_G(d, a, b, c, 2, 9, 0xfcefa3f8)
        MD5_G(c, d, a, b, 7, 14, 0x676f02d9) MD5_G(b, c, d, a, 12, 20, 0x8d2a4c8a)

        MD5_H(a, b, c, d, 5, 4, 0xfffa3942) MD5_H(d, a, b, c, 8, 11, 0x8771f681)
        MD5_H(c, d, a, b, 11, 16, 0x6d9d6122) MD5_H(b, c, d, a, 14, 23, 0xfde5380c)
        MD5_H(a, b, c, d, 1, 4, 0xa4beea44) MD5_H(d, a, b, c, 4, 11, 0x4bdecfa9)
        MD5_H(c, d, a, b, 7, 16, 0xf6bb4b60) MD5_H(b, c, d, a, 10, 23, 0xbebfbc70)
        MD5_H(a, b, c, d, 13, 4, 0x289b7ec6) MD5_H(d, a, b, c, 0, 11, 0xeaa127fa)
        MD5_H(c, d, a, b, 3, 16, 0xd4ef3085) MD5_H(b, c, d, a, 6, 23, 0x04881d05)
        MD5_H(a, b, c, d, 9, 4, 0xd9d4d039) MD5_H(d, a, b, c, 12, 11, 0xe6db99e5)
        MD5_H(c, d, a, b, 15, 16, 0x1fa27cf8) MD5_H(b, c, d, a, 2, 23, 0xc4ac5665)

        MD5_I(a, b, c, d, 0, 6, 0xf4292244) MD5_I(d, a, b, c, 7, 10, 0x432aff97)
        MD5_I(c, d, a, b, 14, 15, 0xab9423a7) MD5_I(b, c, d, a, 5, 21, 0xfc93a039)
        MD5_I(a, b, c, d, 12, 6, 0x655b59c3) MD5_I(d, a, b, c, 3, 10, 0x8f0ccc92)
        MD5_I(c, d, a, b, 10, 15, 0xffeff47d) MD5_I(b, c, d, a, 1, 21, 0x85845dd1)
        MD5_I(a, b, c, d, 8, 6, 0x6fa87e4f) MD5_I(d, a, b, c, 15, 10, 0xfe2ce6e0)
        MD5_I(c, d, a, b, 6, 15, 0xa3014314) MD5_I(b, c, d, a, 13, 21, 0x4e0811a1)
        MD5_I(a, b, c, d, 4, 6, 0xf7537e82) MD5_I(d, a, b, c, 11, 10, 0xbd3af235)
        MD5_I(c, d, a, b, 2, 15, 0x2ad7d2bb) MD5_I(b, c, d, a, 9, 21, 0xeb86d391)

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

} // namespace

// This clears the bit count and loads the standard initial chaining words; it must come before any
// update.
void md5_init(md5_context& context)
{
    context.bit_count[0] = 0;
    context.bit_count[1] = 0;
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
}

void md5_transform(std::uint32_t state[4], const unsigned char block[64]) { md5_blocks(state, block, 1); }

void md5_compress_blocks(std::uint32_t state[4], const unsigned char* blocks, std::size_t count)
{
    md5_blocks(state, blocks, count);
}

void md5_update_short(md5_context& context, const void* bytes, std::uint16_t length)
{
    const auto* input = static_cast<const unsigned char*>(bytes);
    // Bytes already waiting in the buffer, taken from the bit count. For example, 424 bits is 53
    // bytes, so used is 53.
    std::size_t used = (context.bit_count[0] >> 3) & 63;
    // Cannot overflow: 65535 bytes is at most 524280 bits.
    std::uint32_t bits = static_cast<std::uint32_t>(length) << 3;
    context.bit_count[0] += bits;
    // Unsigned wrap-around leaves the sum smaller than the addend, so that case counts one carry
    // into the high word.
    if (context.bit_count[0] < bits)
        ++context.bit_count[1];

    std::size_t remaining = length;
    if (used > 0) {
        std::size_t take = 64 - used;
        // When the input cannot complete the buffer it is only appended. For example, with 53
        // bytes used and 5 new, 11 are needed, so the 5 go to offsets 53..57.
        if (remaining < take) {
            std::memcpy(context.buffer + used, input, remaining);
            return;
        }
        std::memcpy(context.buffer + used, input, take);
        md5_blocks(context.state, context.buffer, 1);
        input += take;
        remaining -= take;
    }
    // Whole blocks straight from the caller's bytes, without a copy.
    md5_blocks(context.state, input, remaining / 64);
    // remaining & ~63 is the byte count of the whole blocks just compressed. For example, with 150
    // remaining, 2 blocks go and input moves 128 bytes on. The last 22 bytes then start the buffer
    // at offset 0, which is empty here because it was either empty or just flushed.
    input += remaining & ~std::size_t{63};
    std::memcpy(context.buffer, input, remaining & 63);
}

void md5_update(md5_context& context, const void* bytes, int length)
{
    const auto* input = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        // The cap matches md5_update_short's 16-bit length; a zero or negative length never enters
        // the loop.
        std::uint16_t piece = length > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(length);
        md5_update_short(context, input, piece);
        input += piece;
        length -= piece;
    }
}

void md5_final(md5_context& context)
{
    // Padding is one 0x80 byte followed by zeros.
    static const unsigned char padding[64] = {0x80};
    unsigned char length[8];
    // The length is captured first because the padding updates below advance bit_count.
    store_le32(length, context.bit_count[0]);
    store_le32(length + 4, context.bit_count[1]);
    std::size_t used = (context.bit_count[0] >> 3) & 63;
    // Makes used + pad equal 56 modulo 64. For example, used 55 gives pad 1 (only the 0x80), used
    // 56 gives 64, and used 60 gives 60, so the length ends a second block.
    std::size_t pad = used < 56 ? 56 - used : 120 - used;
    md5_update_short(context, padding, static_cast<std::uint16_t>(pad));
    // These 8 bytes complete a 64-byte block, so the buffer is flushed and empty afterwards.
    md5_update_short(context, length, 8);
    for (int i = 0; i < 4; ++i)
        store_le32(context.digest + 4 * i, context.state[i]);
}

md5_digest md5_of(const void* bytes, std::size_t size)
{
    md5_context context;
    md5_init(context);
    // md5_update takes an int length: hand over very long runs in parts.
    constexpr std::size_t part = std::size_t{1} << 30;
    const auto* input = static_cast<const unsigned char*>(bytes);
    for (std::size_t offset = 0; offset < size; offset += part)
        md5_update(context, input + offset, static_cast<int>(size - offset < part ? size - offset : part));
    md5_final(context);
    md5_digest digest;
    std::memcpy(digest.bytes, context.digest, 16);
    return digest;
}

std::string md5_digest_hex(const md5_digest& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        // High nibble first, so byte 0xA5 gives "a5".
        hex[2 * i] = digits[digest.bytes[i] >> 4];
        hex[2 * i + 1] = digits[digest.bytes[i] & 15];
    }
    return hex;
}

std::string md5_hex(std::string_view text) { return md5_digest_hex(md5_of(text.data(), text.size())); }
