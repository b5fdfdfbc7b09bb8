/*
 * Tests the MD5 and SHA-256 helpers against known digests: one-shot hex digests of whole messages,
 * and one long message fed through init, update and final in uneven pieces. It also checks that
 * MD5's bit counter is kept as two 32-bit words and that a single MD5 compression step works.
 * Streaming follows init, any number of updates, then final. MD5's digest is then read from its
 * context, while SHA-256's is written to a 32-byte buffer the caller supplies.
 */
#include "core/utils/UTL_md5.h"
#include "core/utils/UTL_sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// A null md5 or sha256 skips that digest for the message.
struct digest_case {
    std::string message;
    const char* md5;
    const char* sha256; // null where no reference is kept
};

// The list, with its million-byte message, is built once on first use as a function-local static.
const std::vector<digest_case>& reference_cases()
{
    static const std::vector<digest_case> cases = {
        // RFC 1321 test suite, with the FIPS 180-4 examples where they share a message.
        {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"a", "0cc175b9c0f1b6a831c399e269772661", nullptr},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f", nullptr},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", nullptr},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         nullptr, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // 55 bytes: one padding block; 56: the length spills into a second; 64: a whole data block, then padding.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return cases;
}

TEST(Digests, PublishedVectors)
{
    for (const auto& c : reference_cases()) {
        if (c.md5 != nullptr) {
            EXPECT_EQ(md5_hex(c.message), c.md5) << c.message.size() << " bytes";
        }
        if (c.sha256 != nullptr) {
            EXPECT_EQ(sha256_hex(c.message), c.sha256) << c.message.size() << " bytes";
        }
    }
}

// Formats each byte as two lowercase hex digits; the 3-byte buffer holds the two digits and
// snprintf's terminator.
std::string hex_of(const unsigned char* bytes, std::size_t size)
{
    std::string hex;
    char pair[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return hex;
}

// 70,000 bytes of a pattern that does not repeat at the block size.
std::string long_message()
{
    std::string bytes(70000, '\0');
    // Byte i is (31i + 7) mod 251; e.g. byte 0 is 7 and byte 8 is 255 mod 251 = 4.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) % 251);
    return bytes;
}

// Expected digests of long_message, checked against the one-shot functions and against every
// split.
constexpr const char* long_md5 = "f1944737edc510b22ae2910f7b190843";
constexpr const char* long_sha256 = "b56c58471e5e93f1329a5878b818e0cd23ab1a59925a7dc2b1576063a9109955";

// Piece sizes around the block size and the 16-bit piece limit; repeated until the message ends.
const std::vector<std::vector<std::size_t>> splits = {
    {1, 63, 64, 65, 127, 3, 1000},
    {55, 9, 0, 64, 128},
    {65535, 1},
    {70000},
    {7, 0, 65536},
};

TEST(Digests, LongMessageFedInUnevenPieces)
{
    const std::string message = long_message();
    EXPECT_EQ(md5_hex(message), long_md5);
    EXPECT_EQ(sha256_hex(message), long_sha256);

    for (const auto& sizes : splits) {
        md5_context md5;
        md5_init(md5);
        md5_context md5_short;
        md5_init(md5_short);
        sha256_context sha;
        sha256_init(sha);
        std::size_t offset = 0;
        // Cycles through the sizes until the message ends; zero sizes make empty updates, which
        // must leave the result unchanged.
        for (std::size_t i = 0; offset < message.size(); ++i) {
            // The last piece is cut to what remains; e.g. with 65535 and 1, the pieces run 65535,
            // 1, then 4464.
            std::size_t size = std::min(sizes[i % sizes.size()], message.size() - offset);
            const char* piece = message.data() + offset;
            // md5_update takes an int length, so pieces of 65536 bytes go in whole.
            md5_update(md5, piece, static_cast<int>(size));
            // md5_update_short takes at most 65535 bytes per call.
            for (std::size_t done = 0; done < size;) {
                // A 65536-byte piece goes to md5_update_short as 65535 and then 1.
                std::size_t part = std::min<std::size_t>(size - done, 0xFFFF);
                md5_update_short(md5_short, piece + done, static_cast<std::uint16_t>(part));
                done += part;
            }
            sha256_update(sha, piece, static_cast<std::uint32_t>(size));
            offset += size;
        }
        md5_final(md5);
        md5_final(md5_short);
        unsigned char sha_digest[32];
        sha256_final(sha, sha_digest);
        EXPECT_EQ(hex_of(md5.digest, 16), long_md5) << "split starting " << sizes[0];
        EXPECT_EQ(hex_of(md5_short.digest, 16), long_md5) << "split starting " << sizes[0];
        EXPECT_EQ(hex_of(sha_digest, 32), long_sha256) << "split starting " << sizes[0];
    }
}

TEST(Digests, Md5LengthWordsAndNegativeLength)
{
    md5_context context;
    md5_init(context);
    md5_update(context, "abc", -5); // outside the interface: adds nothing
    md5_update(context, "abc", 3);
    // bit_count holds the length in bits as low and high 32-bit words: 3 bytes give 24 and 0.
    EXPECT_EQ(context.bit_count[0], 24u);
    EXPECT_EQ(context.bit_count[1], 0u);
    md5_final(context);
    EXPECT_EQ(hex_of(context.digest, 16), "900150983cd24fb0d6963f7d28e17f72");

    // The high word counts the carries of the low one.
    md5_init(context);
    // 0xFFFFFFF8 plus the 8 bits of one byte wraps the low word to 0 and carries 1 into the high
    // word.
    context.bit_count[0] = 0xFFFFFFF8u;
    md5_update(context, "x", 1);
    EXPECT_EQ(context.bit_count[0], 0u);
    EXPECT_EQ(context.bit_count[1], 1u);
}

TEST(Digests, TransformIsOneCompressionStep)
{
    // The first block of "abc" padded by hand, compressed once, gives the digest.
    unsigned char block[64] = {'a', 'b', 'c', 0x80};
    block[56] = 24; // bit length, little-endian
    // MD5's standard initial chaining values.
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    md5_transform(state, block);
    unsigned char digest[16];
    // State words are written least significant byte first, MD5's digest byte order.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            digest[4 * i + b] = static_cast<unsigned char>(state[i] >> (8 * b));
    EXPECT_EQ(hex_of(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
