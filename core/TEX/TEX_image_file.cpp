/*
 * Reads an interface image from a mapped path, choosing the bitmap or PNG reader by the file's
 * first bytes.
 */
#include "core/TEX/TEX_image_file.h"

#include "core/TEX/TEX_bmp.h"
#include "core/TEX/TEX_png.h"
#include "core/files/xmap_class.h"

#include <png.h>

#include <cstring>

bool TEX_read_image_file(const std::string& path, TEX_pixel_destination& pixels, gfx_render_surface_format format,
                         int row_width, int match_mode, TEX_image_desc& desc)
{
    xmap_class mapping(path);
    // Eight bytes at least, so the PNG signature check below never reads past the mapping.
    if (!mapping.is_open() || mapping.end() - mapping.begin() < 8)
        return false;
    // A bitmap read that fails falls through to the PNG check, which a file starting with "BM"
    // cannot pass, so it ends false.
    if (std::memcmp(mapping.begin(), "BM", 2) == 0 &&
        TEX_read_bmp(path, mapping, pixels, format, row_width, false, desc))
        return true;
    if (png_sig_cmp(reinterpret_cast<png_const_bytep>(mapping.begin()), 0, 8) == 0)
        return TEX_read_png(path, mapping, pixels, format, row_width, false, match_mode, desc, nullptr, true);
    return false;
}
