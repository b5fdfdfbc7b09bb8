#pragma once
// Images of the interface read from a path: BMP or PNG files on disk or
// "RESOURCE:" assets.
// Keeps no shared state: any thread, several at once.
#include "core/TEX/TEX_image_desc.h"

#include <string>

// Maps the path and reads a file that begins with "BM" as a bitmap, or one
// with the PNG signature as a PNG (match mode as for TEX_read_png, rows
// bottom row first); no power-of-two padding. False for anything else, for a
// file that cannot be mapped and for a read that fails.
bool TEX_read_image_file(const std::string& path, TEX_pixel_destination& pixels, gfx_render_surface_format format,
                         int row_width, int match_mode, TEX_image_desc& desc);
