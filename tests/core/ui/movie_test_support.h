#pragma once
// What the movie tests share: frames to record, a libjpeg decoder and a
// reader of a movie file's frames. Test threads only.
#include "support/little_endian_fields.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace movie_test {

struct decoded_image {
    bool ok = false; // decoded whole, without an error or a warning of libjpeg
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// libjpeg's own error exit ends the process: a broken frame must fail the
// test instead.
struct decode_errors : jpeg_error_mgr {
    std::jmp_buf escape;
};

inline decoded_image decode_jpeg(const std::uint8_t* bytes, std::size_t size)
{
    jpeg_decompress_struct decompressor{};
    decode_errors errors{};
    decompressor.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr info) { std::longjmp(static_cast<decode_errors*>(info->err)->escape, 1); };
    errors.output_message = [](j_common_ptr) {};
    decoded_image image; // before the jump point, and only changed through its address afterwards
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_decompress(&decompressor);
        return decoded_image{};
    }
    jpeg_create_decompress(&decompressor);
    jpeg_mem_src(&decompressor, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&decompressor, TRUE) == JPEG_HEADER_OK) {
        decompressor.out_color_space = JCS_RGB;
        jpeg_start_decompress(&decompressor);
        image.width = static_cast<int>(decompressor.output_width);
        image.height = static_cast<int>(decompressor.output_height);
        image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
        while (decompressor.output_scanline < decompressor.output_height) {
            JSAMPROW row = image.rgb.data() + decompressor.output_scanline * static_cast<std::size_t>(image.width) * 3;
            jpeg_read_scanlines(&decompressor, &row, 1);
        }
        jpeg_finish_decompress(&decompressor);
        image.ok = errors.num_warnings == 0;
    }
    jpeg_destroy_decompress(&decompressor);
    return image;
}

// A frame of BGRA pixels: a colour ramp across, a second one down.
inline std::vector<std::uint8_t> ramp_frame(int width, int height, std::uint8_t blue)
{
    std::vector<std::uint8_t> bgra;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bgra.push_back(blue);
            bgra.push_back(static_cast<std::uint8_t>(y * 255 / (height - 1)));
            bgra.push_back(static_cast<std::uint8_t>(x * 255 / (width - 1)));
            bgra.push_back(255);
        }
    return bgra;
}

// The frames of a movie file, read through its index.
inline std::vector<std::string> movie_frames(const std::string& file)
{
    std::vector<std::string> frames;
    std::size_t index = file.rfind("idx1");
    if (index == std::string::npos)
        return frames;
    const std::size_t movie = 220; // the "movi" identifier
    const std::uint32_t count = le_dword_at(file, index + 4) / 16;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = index + 8 + i * 16;
        const std::size_t chunk = movie + le_dword_at(file, record + 8);
        frames.push_back(file.substr(chunk + 8, le_dword_at(file, record + 12)));
    }
    return frames;
}

} // namespace movie_test
