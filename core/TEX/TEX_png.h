#pragma once
// PNG images through libpng: read from a mapped file into pixel buffers, and
// written from pixel buffers (screenshots). One set of libpng handlers for
// both: errors and warnings go to the log with tag "TEX" (warnings about
// iCCP profiles are dropped).
// Keeps no shared state: any thread, several at once.
#include "core/TEX/TEX_image_desc.h"
#include "core/files/xmap_class.h"

#include <string>

// What a PNG's comment says the image is (the texture's normal-map kind).
constexpr int TEX_png_kind_alpha = 1;                 // read as alpha8
constexpr int TEX_png_kind_plain = 2;
constexpr int TEX_png_kind_normal_separate_alpha = 3; // "NORMAL_SEPARATE_ALPHA"
constexpr int TEX_png_kind_normal_high_precision = 4; // "NORMAL_HIGH_PRECISION"
constexpr int TEX_png_kind_normal_metalness = 6;      // "NORMAL_METALNESS"

// How the format asked for meets the file's own layout.
constexpr int TEX_png_match_asked = 0; // keep the asked format
constexpr int TEX_png_match_alpha = 1; // rgb8 <-> rgba8 after the file's alpha
constexpr int TEX_png_match_file = 2;  // rgba8 with alpha, else rgb8 (colour) or alpha8 (grey)

// Reads the PNG held by the mapping (from its start; `path` names it in the
// messages) into 8-bit pixels of the format asked for after the match mode:
// alpha8 and r8 take one byte (colour made grey), rgb8 three, rgba8 four
// (alpha 255 where the file has none), rg8 the first two of three; palette,
// 16-bit, sub-byte, tRNS and interlaced files are expanded to that. Rows are
// bottom row first when upside_down.
// row_width (pixels, not below the image's width) pads every row to that
// width; else power_of_two_padding pads the rows and the row count to the
// next powers of two, zero-filled. The descriptor gets the format, the real
// width and height and the row padding in bytes; `kind`, when given, what
// the first non-empty "Comment" text says (TEX_png_kind_*).
// False, with the pixels left empty and the reason in the log, for a file
// that is not a PNG, is damaged or cut short, asks for a format that is not
// one of the five above, or does not fit the caller's buffer.
bool TEX_read_png(const std::string& path, xmap_class& mapping, TEX_pixel_destination& pixels,
                  gfx_render_surface_format format, int row_width, bool power_of_two_padding, int match_mode,
                  TEX_image_desc& desc, int* kind, bool upside_down);

// Writes the pixels of level 0 as an 8-bit PNG: rgb8, srgb8, bgr8 and sbgr8
// as RGB, the four-byte formats with alpha as RGBA, alpha8 as grey (sRGB
// formats add an sRGB chunk, BGR formats are swapped back to RGB). The first
// row of the buffer is the top of the picture unless upside_down. The path is
// made absolute against the base folder. Any other format is the fatal alert
// "Illegal pixel format for png-write."; a file that cannot be opened or
// written gives false.
bool TEX_write_png(const std::string& path, const TEX_image_desc& desc, const void* pixels, bool upside_down);
