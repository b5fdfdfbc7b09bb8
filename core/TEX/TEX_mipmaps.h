#pragma once
// The software mip chain builder: every level of an image of one-byte
// channels down to 1 x 1, in the mode that the texture's flag word asks for.
// Pure function on caller-owned buffers: any thread.
#include "core/TEX/TEX_image_desc.h"

#include <cstdint>
#include <span>

// The mode is the texture flag word's bits 7 and 8:
// - neither (sRGB-aware): colour channels are averaged as light, in linear
//   space, and encoded back to sRGB; alpha, and both channels of a
//   two-channel image, are plain means;
// - bit 7 (normal map, wins over bit 8): channels 0 and 1 are a tangent-space
//   normal whose vectors are averaged and normalised, channel 2 is a plain
//   mean and channel 3 a gloss that falls where the normals spread;
// - bit 8 (linear): plain means of every channel.
constexpr std::uint32_t TEX_mip_normal_map = 0x80;
constexpr std::uint32_t TEX_mip_linear = 0x100;

// Writes levels first_level to last_level (-1: down to 1 x 1) of the source
// image's chain one after another into the destination, level 0 copied as it
// is when first_level is 0. Each level is packed (the source's row padding
// is dropped) and halves the sides above 1. A level n pixel is made from the
// 2^n x 2^n source pixels under it: the sRGB-aware mode and the four-channel
// normal-map mode sum them in one pass over the source, the others go level
// by level from the one just written. Sides that are not powers of two are
// built level by level, each pixel from the pixels of the level before that
// fall under it.
// False, writing nothing, for formats whose channels are not one byte each,
// for a first level past the last and for a destination smaller than the
// levels.
bool TEX_make_mipmaps(const TEX_image_desc& source_desc, std::uint32_t mode, const std::uint8_t* source,
                      std::span<std::uint8_t> destination, int first_level, int last_level = -1);

// Bytes that TEX_make_mipmaps writes for these arguments; 0 when it would
// refuse them (the destination aside).
std::uint64_t TEX_mipmaps_size(const TEX_image_desc& source_desc, int first_level, int last_level = -1);
