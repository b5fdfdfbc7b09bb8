#pragma once
// PNG files written from pixel buffers (screenshots), through libpng.
// Keeps no shared state: any thread, several at once.
#include "core/TEX/TEX_image_desc.h"

#include <string>

// Writes the pixels of level 0 as an 8-bit PNG: rgb8, srgb8, bgr8 and sbgr8
// as RGB, the four-byte formats with alpha as RGBA, alpha8 as grey (sRGB
// formats add an sRGB chunk, BGR formats are swapped back to RGB). The first
// row of the buffer is the top of the picture unless upside_down. The path is
// made absolute against the base folder. Any other format is the fatal alert
// "Illegal pixel format for png-write."; a file that cannot be opened or
// written gives false.
bool TEX_write_png(const std::string& path, const TEX_image_desc& desc, const void* pixels, bool upside_down);
