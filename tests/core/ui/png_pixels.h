#pragma once
// The pixels of a PNG file as RGBA bytes, read with libpng's simple reader,
// for the capture tests. Test thread only.
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// Rows top to bottom, 4 bytes a pixel, and the size; no pixels when the file
// cannot be read as a PNG.
inline std::vector<std::uint8_t> png_rgba(const std::string& path, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}
