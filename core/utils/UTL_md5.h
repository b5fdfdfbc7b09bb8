#pragma once
// MD5 digests (RFC 1321). Any thread; a context belongs to one caller at a time.
#include <cstddef>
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
// The compression step over `count` consecutive 64-byte blocks.
void md5_compress_blocks(std::uint32_t state[4], const unsigned char* blocks, std::size_t count);

// The digest of the whole text in 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view text);

struct md5_digest {
    unsigned char bytes[16];
};

// The digest in 32 lower-case hexadecimal digits.
std::string md5_digest_hex(const md5_digest& digest);

// The digest of `size` bytes (any size).
md5_digest md5_of(const void* bytes, std::size_t size);

// One run of bytes of a multi-buffer computation.
struct md5_span {
    const unsigned char* bytes;
    std::size_t size;
};

// How many independent runs are hashed side by side: the SIMD lanes of one
// 32-bit word each that the processor offers. MD5 cannot be split within one
// message, but separate messages fill the lanes.
enum class md5_lanes { scalar = 1, sse2 = 4, avx2 = 8, avx512 = 16 };

// The widest kind this processor runs (AVX-512, else AVX2, else SSE2, else
// scalar), found once.
md5_lanes md5_best_lanes();
bool md5_lanes_supported(md5_lanes lanes);

// The digest of each of the `count` runs into digests[0..count). The runs are
// hashed side by side, `lanes` at a time; a lane that finishes its run takes
// the next one. A single run, or the last one left, goes through the scalar
// code, which is faster than one busy lane of a wide register. The kind must be
// supported (md5_lanes_supported); digests equal md5_of's for every length.
void md5_many(const md5_span* runs, std::size_t count, md5_digest* digests, md5_lanes lanes = md5_best_lanes());

// Where a multi-buffer computation takes its runs and leaves its digests, for
// callers whose runs arrive while others are being hashed. The engine asks for
// a run whenever a lane is free; when the source has none, the engine goes on
// with the lanes it has and asks again after a short stretch of blocks, so
// that a run which arrives meanwhile fills a lane instead of waiting for all
// the others to end. Both calls come from the thread running md5_many.
class md5_run_source {
public:
    // The next run to hash; false when there is none for now.
    virtual bool next(md5_span& run) = 0;
    // The digest of the run that next() handed out as the `order`-th (from 0
    // in each call of md5_many).
    // The engine no longer reads that run's bytes: they may be freed at once.
    virtual void done(std::size_t order, const md5_digest& digest) = 0;

protected:
    ~md5_run_source() = default;
};

// Hashes the source's runs until it has none left and no lane is busy.
void md5_many(md5_run_source& source, md5_lanes lanes = md5_best_lanes());
