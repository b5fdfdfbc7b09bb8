#pragma once
// SHA-256 digests (FIPS 180-4). Any thread; a context belongs to one caller at a time.
#include <cstdint>
#include <string>

// The running state of one SHA-256 computation.
struct sha256_context {
    std::uint32_t processed;      // bytes already compressed in whole blocks
    std::uint32_t waiting;        // bytes waiting in the block buffer
    unsigned char block[2 * 64];  // the second block takes padding that does not fit the first
    std::uint32_t hash[8];
};

void sha256_init(sha256_context& context);
// Fills the block buffer, compresses every whole block and keeps the rest.
// A message holds at most 4294967295 bytes.
void sha256_update(sha256_context& context, const void* bytes, std::uint32_t length);
// Pads, compresses the last one or two blocks and writes the digest big-endian.
void sha256_final(sha256_context& context, unsigned char digest[32]);
// The compression of `count` consecutive 64-byte blocks.
void sha256_transform(sha256_context& context, const unsigned char* blocks, std::uint32_t count);

// The digest of the text in 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string text);
