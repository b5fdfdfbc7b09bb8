#pragma once
// UASTC blocks: the 16-byte 4x4 blocks of a UASTC texture (the 19 modes of
// the basis-universal format, a subset of ASTC 4x4 LDR), decoded to RGBA8
// pixels or rewritten as the ASTC 4x4 block that decodes to the same pixels.
// Every byte of a block may come from outside: any 16 bytes are safe.
// Keeps no state (tables are constant): any thread, several at once.
#include <cstdint>

// One UASTC block: 16 bytes describing 4x4 pixels.
// Decodes to 16 RGBA8 pixels, rows top first as in the block (4 bytes each,
// 64 in all). False for a block that no UASTC mode describes; `rgba` is then
// unspecified. The pixels are exactly those that ARM's ASTC codec
// (libastcenc, 8-bit output, linear) decodes from the block's ASTC form,
// whose rounding of 16-bit channels to 8 bits can give one more or one less
// than the format's own decode_unorm8 (see TEX_astc_unorm16_to_unorm8).
bool TEX_uastc_decode_block(const std::uint8_t block[16], std::uint8_t rgba[64]);

// Writes the ASTC 4x4 LDR block that decodes to the same pixels. False for a
// block that no UASTC mode describes.
bool TEX_uastc_to_astc_block(const std::uint8_t block[16], std::uint8_t astc[16]);
