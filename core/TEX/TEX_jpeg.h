#pragma once
// JPEG images decoded from a mapping through libjpeg.
// Keeps no shared state: any thread, several at once.
#include "core/TEX/TEX_image_desc.h"
#include "core/files/xmap_class.h"

// Decodes the JPEG held by the mapping into rgb8 pixels, or rgba8 with alpha
// 255 unless no_alpha, rows bottom row first; a grey image is replicated into
// red, green and blue, of a four-component one the first three are kept. The
// descriptor gets the size (row padding 0). Null pixels for a mapping under
// 200 bytes, any libjpeg error, another component count or a side outside
// 1..TEX_max_image_side; libjpeg's messages are not kept.
TEX_pixel_buffer TEX_read_jpeg(xmap_class& mapping, bool no_alpha, TEX_image_desc& desc);
