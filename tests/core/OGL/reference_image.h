#pragma once
// Pictures read back from the GPU compared with reference PNGs checked in
// under tests/data/, within a tolerance, because a software rasterizer may
// round a pixel of an edge or a blend differently from one Mesa release to
// the next.
//
// Every comparison writes the picture it got to <build>/test-out/<name>.png;
// a failed one also writes <name>.diff.png, where each pixel off by more than
// the tolerance is red and every other pixel a faint grey copy of the
// reference. With SKYLOOM_UPDATE_GOLDEN=1 in the environment the comparison
// writes the picture as the new reference instead and passes (README, Tests).
//
// Test threads only.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace reference_image {

// An RGBA picture of 8 bits a channel, rows top to bottom.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4
};

inline bool write_png(const std::string& path, const picture& image)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

// An empty picture when the file is missing or not a PNG.
inline picture read_png(const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return {};
    png.format = PNG_FORMAT_RGBA;
    picture image{static_cast<int>(png.width), static_cast<int>(png.height),
                  std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
        return {};
    return image;
}

// Compares `actual` with tests/data/<name>.png: no channel of any pixel more
// than `tolerance` away. Use it as EXPECT_TRUE(matches(...)).
inline testing::AssertionResult matches(const std::string& name, const picture& actual, int tolerance = 2)
{
    const std::string reference_path = std::string(SKYLOOM_TEST_DATA_DIR) + "/" + name + ".png";
    const std::string output_path = std::string(SKYLOOM_TEST_OUT_DIR) + "/" + name + ".png";
    const std::string difference_path = std::string(SKYLOOM_TEST_OUT_DIR) + "/" + name + ".diff.png";
    write_png(output_path, actual);
    const char* update = std::getenv("SKYLOOM_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        if (!write_png(reference_path, actual))
            return testing::AssertionFailure() << "could not write the reference " << reference_path;
        return testing::AssertionSuccess();
    }
    const picture reference = read_png(reference_path);
    if (reference.width != actual.width || reference.height != actual.height)
        return testing::AssertionFailure() << "the reference " << reference_path << " is missing or of another size"
                                           << " (picture in " << output_path << ")";
    picture difference = reference;
    std::size_t off = 0;
    int largest = 0, first = -1;
    for (std::size_t pixel = 0; pixel < reference.rgba.size() / 4; ++pixel) {
        int worst = 0;
        for (std::size_t k = 0; k < 4; ++k)
            worst = std::max(worst, std::abs(reference.rgba[pixel * 4 + k] - actual.rgba[pixel * 4 + k]));
        largest = std::max(largest, worst);
        std::uint8_t* d = difference.rgba.data() + pixel * 4;
        if (worst > tolerance) {
            if (first < 0)
                first = static_cast<int>(pixel);
            ++off;
            d[0] = 255, d[1] = 0, d[2] = 0, d[3] = 255;
        } else {
            const std::uint8_t grey = static_cast<std::uint8_t>(192 + (d[0] + d[1] + d[2]) / 12);
            d[0] = d[1] = d[2] = grey, d[3] = 255;
        }
    }
    if (off == 0)
        return testing::AssertionSuccess();
    write_png(difference_path, difference);
    return testing::AssertionFailure() << off << " pixels differ from " << reference_path << " by more than "
                                       << tolerance << " (largest " << largest << ", first at "
                                       << first % actual.width << ", " << first / actual.width
                                       << "); see " << output_path << " and " << difference_path;
}

} // namespace reference_image
