#pragma once
// MD5 digests (RFC 1321). Any thread; a context belongs to one caller at a time.
#include <cstdint>
#include <string>
#include <string_view>

// The running state of one MD5 computation, kept on the caller's stack.
struct md5_context {
    std::uint32_t bit_count[2]; // message length in bits: low word, then the carries of the low word
    std::uint32_t state[4];     // chaining words A, B, C, D
    unsigned char buffer[64];   // bytes of the block being collected
    unsigned char digest[16];   // written by md5_final
};

void md5_init(md5_context& context);
// Adds `length` bytes (0 or more; a negative length adds nothing), in pieces of
// at most 65535 bytes.
void md5_update(md5_context& context, const void* bytes, int length);
// Adds at most 65535 bytes in one piece.
void md5_update_short(md5_context& context, const void* bytes, std::uint16_t length);
// Pads, appends the length and leaves the digest in context.digest.
void md5_final(md5_context& context);
// The compression step over one 64-byte block.
void md5_transform(std::uint32_t state[4], const unsigned char block[64]);

// The digest of the whole text in 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view text);
