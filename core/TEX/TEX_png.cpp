#include "core/TEX/TEX_png.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/types/app_info.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct png_layout {
    int channels = 0;
    bool srgb = false;
    bool bgr = false;
};

bool layout_for(gfx_render_surface_format format, png_layout& out)
{
    using fmt = gfx_render_surface_format;
    switch (format) {
    case fmt::rgb8: out = {3, false, false}; return true;
    case fmt::rgba8: out = {4, false, false}; return true;
    case fmt::srgb8: out = {3, true, false}; return true;
    case fmt::srgba8: out = {4, true, false}; return true;
    case fmt::alpha8: out = {1, false, false}; return true;
    case fmt::bgr8: out = {3, false, true}; return true;
    case fmt::bgra8: out = {4, false, true}; return true;
    case fmt::sbgr8: out = {3, true, true}; return true;
    case fmt::sbgra8: out = {4, true, true}; return true;
    default: return false;
    }
}

// libpng's error pointer is the path being written.
[[noreturn]] void on_error(png_structp png, png_const_charp message)
{
    UTL_log_printf(UTL_log_error, "TEX", "PNG error loading %s: %s", static_cast<const char*>(png_get_error_ptr(png)),
                   message);
    png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp message)
{
    if (std::strncmp(message, "iCCP: ", 6) == 0)
        return;
    UTL_log_printf(UTL_log_warning, "TEX", "PNG warning loading %s: %s",
                   static_cast<const char*>(png_get_error_ptr(png)), message);
}

// libpng returns here by a long jump on errors: only trivially destructible
// locals live in this frame.
bool write_file(std::FILE* file, const char* path, const png_layout& layout, int width, int height, png_bytep* rows,
                const char* software)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(path), on_error, on_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_set_compression_mem_level(png, 8);
    png_set_compression_strategy(png, 0);
    png_set_compression_window_bits(png, 15);
    png_set_compression_method(png, 8);
    png_set_compression_buffer_size(png, 8192);
    png_set_gAMA(png, info, static_cast<double>(1.0f / 2.2f));
    if (layout.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    const int color_type = layout.channels == 4   ? PNG_COLOR_TYPE_RGB_ALPHA
                           : layout.channels == 3 ? PNG_COLOR_TYPE_RGB
                                                  : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Software");
    text.text = const_cast<char*>(software);
    png_set_text(png, info, &text, 1);
    if (layout.bgr)
        png_set_bgr(png);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool TEX_write_png(const std::string& path, const TEX_image_desc& desc, const void* pixels, bool upside_down)
{
    png_layout layout;
    if (!layout_for(desc.format, layout)) {
        UTL_alert("Illegal pixel format for png-write.", path, "", "", 5, "core/TEX/TEX_png", 282);
        return false;
    }
    std::string absolute = path;
    FILE_make_path_absolute(absolute);
    std::FILE* file = FILE_fopen(absolute, "wb");
    if (!file)
        return false;

    std::string software;
    get_app_info().installer_name(software, true);
    if (software.size() > 255)
        software.resize(255);

    const std::size_t stride =
        static_cast<std::size_t>(desc.row_padding) + static_cast<std::size_t>(layout.channels) * desc.width;
    std::vector<png_bytep> rows(static_cast<std::size_t>(desc.height));
    auto* base = static_cast<png_bytep>(const_cast<void*>(pixels));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[upside_down ? rows.size() - 1 - i : i] = base + i * stride;

    const bool written = write_file(file, absolute.c_str(), layout, desc.width, desc.height, rows.data(), software.c_str());
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
