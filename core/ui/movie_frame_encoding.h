#pragma once
// Turning a captured frame into the JPEG bytes a movie stores: the BGRA
// pixels of the read-back become YCbCr bytes, which libjpeg compresses into a
// buffer of fixed capacity.
// Threads: any; a compressor is used by one thread at a time (the worker
// that runs its compression task).
#include <cstddef>
#include <cstdint>

// Writes 3 bytes (Y, Cb, Cr) for each of `pixel_count` 4-byte pixels read as
// B, G, R and an ignored fourth byte.
void movie_bgra_to_ycbcr(const std::uint8_t* bgra, std::size_t pixel_count, std::uint8_t* ycbcr);

struct jpeg_frame_compressor {
    int width = 0;
    int height = 0;
    int quality = 100;
    int ycbcr_input = 1; // 1: the rows are YCbCr, else RGB

    // The JPEG buffer's capacity: width x height x 3 bytes.
    std::size_t capacity() const;
    // Compresses width x height pixels of 3 bytes, top row first, into `jpeg`
    // (capacity() bytes) and returns the JPEG's byte count. A frame whose JPEG
    // form does not fit is reported on standard error and gives 0: nothing is
    // written past the buffer and the frame is skipped.
    int compress(const std::uint8_t* pixels, std::uint8_t* jpeg) const;
};
