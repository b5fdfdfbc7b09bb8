#pragma once
// Windows bitmaps (24-bit, uncompressed) read from a mapped file.
// Keeps no shared state: any thread, several at once.
#include "core/TEX/TEX_image_desc.h"
#include "core/files/xmap_class.h"

#include <string>

// Reads the bitmap held by the mapping (from its start; `path` names it in
// the messages) into rgb8, rgba8 (magenta 255,0,255 becomes the transparent
// 0,0,0,0, every other pixel opaque) or alpha8 (the mean of red, green and
// blue), rows bottom row first whether the file stores them bottom-up or
// top-down (negative height). Row width and power-of-two padding as for
// TEX_read_png. Pixels that a short file lacks stay 0.
// Another asked format is the fatal alert "Illegal desired format for bmp.";
// a file of other than 24 bits per pixel or a compressed one raises its
// alert (level 4) and gives false; a file cut inside its header gives false
// after the scanner's "Trying to scan beyond the end of the file!" alert; a
// size that cannot be held gives false.
bool TEX_read_bmp(const std::string& path, xmap_class& mapping, TEX_pixel_destination& pixels,
                  gfx_render_surface_format format, int row_width, bool power_of_two_padding, TEX_image_desc& desc);
