/*
 * Streaming SHA-256. The context holds the running hash, a partial block in block with its length
 * in waiting, and the number of bytes already compressed in processed. Calls go sha256_init, then
 * any number of sha256_update, then one sha256_final, which pads the message and writes the
 * 32-byte digest. sha256_hex runs all three on a string and returns lowercase hex. Words are read
 * and written big-endian whatever the host order.
 */
#include "core/utils/UTL_sha256.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// memcpy allows any alignment of p; the swap runs only on little-endian hosts.
std::uint32_t load_be32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    return v;
}

void store_be32(unsigned char* p, std::uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

std::uint32_t big_sigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
std::uint32_t big_sigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
std::uint32_t small_sigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
std::uint32_t small_sigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
// Each bit comes from y where x is 1 and from z where x is 0: with x = 1 this is z ^ (y ^ z) = y.
std::uint32_t choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
// A bit is set when at least two of x, y and z have it set.
std::uint32_t majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (z & (x | y)); }

} // namespace

void sha256_init(sha256_context& context)
{
    static constexpr std::uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    context.processed = 0;
    context.waiting = 0;
    std::memcpy(context.hash, initial, sizeof initial);
}

void sha256_transform(sha256_context& context, const unsigned char* blocks, std::uint32_t count)
{
    std::uint32_t h[8];
    std::memcpy(h, context.hash, sizeof h);
    // A count of 0 leaves the hash unchanged.
    for (; count > 0; --count, blocks += 64) {
        // The message schedule lives in a ring of 16 words.
        std::uint32_t w[16];
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int t = 0; t < 64; ++t) {
            std::uint32_t word;
            if (t < 16) {
                word = load_be32(blocks + 4 * t);
            } else {
                // Before it is overwritten, slot t & 15 still holds w[t-16]; for t = 16 this reads
                // slots 14, 9, 1 and 0.
                word = small_sigma1(w[(t - 2) & 15]) + w[(t - 7) & 15] + small_sigma0(w[(t - 15) & 15]) + w[t & 15];
            }
            w[t & 15] = word;
            std::uint32_t t1 = hh + big_sigma1(e) + choose(e, f, g) + round_constants[t] + word;
            std::uint32_t t2 = big_sigma0(a) + majority(a, b, c);
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Each block's result is added to the hash words it started from.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    std::memcpy(context.hash, h, sizeof h);
}

void sha256_update(sha256_context& context, const void* bytes, std::uint32_t length)
{
    const auto* input = static_cast<const unsigned char*>(bytes);
    // The bytes that complete the waiting block: with 10 waiting, take is 54.
    std::uint32_t take = 64 - context.waiting;
    // The test is strictly less, so input that exactly fills the block is compressed now; a length
    // of 0 just returns.
    if (length < take) {
        std::memcpy(context.block + context.waiting, input, length);
        context.waiting += length;
        return;
    }
    std::memcpy(context.block + context.waiting, input, take);
    sha256_transform(context, context.block, 1);
    input += take;
    length -= take;

    std::uint32_t whole = length / 64;
    // Whole blocks are compressed straight from the input without copying; a whole of 0 does
    // nothing.
    sha256_transform(context, input, whole);
    std::uint32_t rest = length % 64;
    std::memcpy(context.block, input + whole * 64, rest);
    // The + 1 counts the block completed from the buffer. With 10 waiting and a length of 200:
    // take 54, 146 left, whole 2, rest 18, processed grows by 192 and waiting becomes 18.
    context.processed += (whole + 1) * 64;
    context.waiting = rest;
}

void sha256_final(sha256_context& context, unsigned char digest[32])
{
    // The 0x80 byte and the 8-byte length need 9 bytes: 55 waiting fit exactly in one block, while
    // 56 need a second, so up to 128 bytes of block are written.
    std::uint32_t blocks = context.waiting < 56 ? 1 : 2;
    std::uint32_t padded = blocks * 64;
    // The bit length in 64 bits: a 32-bit product would wrap from 512 MiB on.
    std::uint64_t bit_length = (static_cast<std::uint64_t>(context.processed) + context.waiting) * 8;
    // Zeros fill from the message end to the end of the padded area, then the marker byte follows
    // the data.
    std::memset(context.block + context.waiting, 0, padded - context.waiting);
    context.block[context.waiting] = 0x80;
    // High word, then low word, in the last 8 bytes: for "abc" the bit length is 24, so the final
    // byte is 0x18.
    store_be32(context.block + padded - 8, static_cast<std::uint32_t>(bit_length >> 32));
    store_be32(context.block + padded - 4, static_cast<std::uint32_t>(bit_length));
    sha256_transform(context, context.block, blocks);
    for (int i = 0; i < 8; ++i)
        store_be32(digest + 4 * i, context.hash[i]);
}

std::string sha256_hex(std::string text)
{
    sha256_context context;
    sha256_init(context);
    // The size is cast to 32 bits before hashing.
    sha256_update(context, text.data(), static_cast<std::uint32_t>(text.size()));
    unsigned char digest[32];
    sha256_final(context, digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (int i = 0; i < 32; ++i) {
        // High nibble first, so a byte 0xa5 becomes "a5".
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 15];
    }
    return hex;
}
