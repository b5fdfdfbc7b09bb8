#pragma once
// DirectDraw surfaces: the header of a DDS file in a mapping, read in place.
// Keeps no shared state: any thread, several at once.
#include "core/TEX/TEX_image_desc.h"
#include "core/files/xmap_class.h"

#include <cstdint>
#include <string>

// Reads the 128-byte header: "DXT1" gives rgb_bc1, "DXT3" rgba_bc2, "DXT5"
// rgba_bc3; an uncompressed file (its RGB flag wins over a FourCC) bgra8 with
// the alpha-pixels flag, else bgr8. The descriptor gets the size (row padding
// 0) and has_mips when the file says it holds a mip chain (mip-map count
// flag, mip-map caps and a non-zero count); `data` points at the pixel data
// inside the mapping, just after the header. The data themselves are not
// checked: the loader sizes the levels against the end of the mapping.
// False for a file without the magic, shorter than the header, of another
// FourCC or pixel format, or of a side outside 1..TEX_max_image_side.
bool TEX_read_dds(const std::string& path, xmap_class& mapping, const std::uint8_t*& data, TEX_image_desc& desc);
