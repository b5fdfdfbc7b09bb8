/*
 * Turns BGRA read-backs into YCbCr with integer weights scaled by 256, then compresses them with
 * libjpeg into a buffer of width × height × 3 bytes. Each compress call builds and destroys its
 * own libjpeg compressor. Output goes through a bounded destination, and a JPEG that overflows is
 * reported as length 0 so the writer skips it.
 */
#include "core/ui/movie_frame_encoding.h"

#include <cstdio>

#include <jpeglib.h>

void movie_bgra_to_ycbcr(const std::uint8_t* bgra, std::size_t pixel_count, std::uint8_t* ycbcr)
{
    // The fourth byte of each pixel is skipped by the 4-byte stride.
    for (std::size_t i = 0; i < pixel_count; ++i, bgra += 4, ycbcr += 3) {
        const int b = bgra[0];
        const int g = bgra[1];
        const int r = bgra[2];
        // The Y weights sum to 256, so white (255, 255, 255) gives Y 255. Each chroma row of
        // weights sums to 1, so white gives 255 >> 8 = 0, plus 128, for both Cb and Cr.
        ycbcr[0] = static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
        // Arithmetic shifts of possibly negative sums, then the 128 offset.
        ycbcr[1] = static_cast<std::uint8_t>(((128 * b - 84 * g - 43 * r) >> 8) + 128);
        // Pure blue gives Cb (32640 >> 8) + 128 = 255 and Cr (-5100 >> 8) + 128 = -20 + 128 = 108,
        // because the shift rounds down.
        ycbcr[2] = static_cast<std::uint8_t>(((128 * r - 107 * g - 20 * b) >> 8) + 128);
    }
}

namespace {

// A destination over the caller's buffer. When it runs out, the rest of the
// JPEG goes into a scratch block that is overwritten again and again, so the
// library can finish without writing past the buffer.
struct bounded_destination {
    // Must be the first member: compressor->dest points at it, and destination_full casts that
    // pointer back to the whole struct.
    jpeg_destination_mgr manager{};
    bool overflowed = false;
    JOCTET scratch[4096];
};

void destination_nothing(j_compress_ptr) {}

// libjpeg calls this when free_in_buffer reaches zero. Returning TRUE after resetting to the
// scratch block lets compression run on; the message is printed only on the first overflow.
boolean destination_full(j_compress_ptr compressor)
{
    auto* destination = reinterpret_cast<bounded_destination*>(compressor->dest);
    if (!destination->overflowed)
        std::fputs("Error: JPEG compressor ran out of buffer space\n", stderr);
    destination->overflowed = true;
    destination->manager.next_output_byte = destination->scratch;
    destination->manager.free_in_buffer = sizeof destination->scratch;
    return TRUE;
}

} // namespace

std::size_t jpeg_frame_compressor::capacity() const
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

int jpeg_frame_compressor::compress(const std::uint8_t* pixels, std::uint8_t* jpeg) const
{
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);

    bounded_destination destination;
    destination.manager.next_output_byte = jpeg;
    destination.manager.free_in_buffer = capacity();
    destination.manager.init_destination = destination_nothing;
    destination.manager.empty_output_buffer = destination_full;
    destination.manager.term_destination = destination_nothing;
    compressor.dest = &destination.manager;

    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = 3;
    // YCbCr rows tell libjpeg to skip its own colour conversion.
    compressor.in_color_space = ycbcr_input == 1 ? JCS_YCbCr : JCS_RGB;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    compressor.dct_method = JDCT_FLOAT;

    jpeg_start_compress(&compressor, TRUE);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    while (compressor.next_scanline < compressor.image_height) {
        // libjpeg reads the rows; its interface is not const.
        JSAMPROW row = const_cast<JSAMPLE*>(pixels + compressor.next_scanline * stride);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    // Read before destroying the compressor. After an overflow, free_in_buffer refers to the
    // scratch block, so only an in-buffer run gives a true length. For example, capacity 921600
    // (640 × 480 × 3) with 850000 bytes left gives 71600.
    const std::size_t left = destination.manager.free_in_buffer;
    const bool overflowed = destination.overflowed;
    jpeg_destroy_compress(&compressor);
    if (overflowed)
        return 0;
    return static_cast<int>(capacity() - left);
}
