/*
 * Compares a rendered picture with a reference PNG pixel by pixel and reports the result as a
 * gtest assertion. golden_compare counts the pixels whose largest channel difference passes the
 * threshold and paints a picture of the differences. within() applies the tolerance, and
 * describe() turns the counts into the failure message. golden_matches ties these steps together
 * around PNG files written and read through libpng's simplified interface.
 */
#include "support/golden_image.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

// Any non-empty value other than "0" asks for an update, so "false" counts as yes.
bool golden_update_requested()
{
    const char* value = std::getenv("SKYLOOM_UPDATE_GOLDEN");
    return value && *value && std::string(value) != "0";
}

namespace {

// Alpha is compared too. For example, (10,20,30,255) against (14,20,22,255) gives 8, which is not
// over the default threshold of 8.
int channel_difference(const std::uint8_t* a, const std::uint8_t* b)
{
    int largest = 0;
    for (int c = 0; c < 4; ++c)
        largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
    return largest;
}

void paint(std::uint8_t* pixel, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    pixel[0] = r;
    pixel[1] = g;
    pixel[2] = b;
    pixel[3] = 255;
}

} // namespace

// A size mismatch fails whatever the counts are. For a 100×100 picture with the default fraction,
// up to 50 pixels may pass the threshold.
bool golden_difference::within(const golden_tolerance& tolerance) const
{
    if (!same_size)
        return false;
    if (largest > tolerance.max_difference)
        return false;
    return static_cast<double>(over_threshold) <= tolerance.allowed_fraction * static_cast<double>(pixels);
}

std::string golden_difference::describe(const golden_tolerance& tolerance) const
{
    std::ostringstream text;
    if (!same_size)
        text << "the picture's size differs from the reference's; ";
    char percent[32];
    // The guard avoids dividing by zero when no pixels overlapped.
    std::snprintf(percent, sizeof percent, "%.2f%%",
                  pixels ? 100.0 * static_cast<double>(over_threshold) / static_cast<double>(pixels) : 0.0);
    text << over_threshold << " of " << pixels << " pixels (" << percent << ") off by more than "
         << tolerance.threshold << ", largest difference " << largest << " (allowed: "
         << 100.0 * tolerance.allowed_fraction << "% of the pixels, none by more than " << tolerance.max_difference
         << ")";
    if (first_x >= 0)
        text << ", first at (" << first_x << ", " << first_y << ")";
    return text.str();
}

// The difference picture covers the larger width and the larger height. Pixels that lie in only
// one picture are painted magenta and left out of the pixel count, so over_threshold stays
// relative to the overlap.
golden_difference golden_compare(const rgba_image& reference, const rgba_image& actual,
                                 const golden_tolerance& tolerance)
{
    golden_difference result;
    result.same_size = reference.width == actual.width && reference.height == actual.height;
    const int width = std::max(reference.width, actual.width);
    const int height = std::max(reference.height, actual.height);
    result.picture = rgba_image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = result.picture.at(x, y);
            const bool in_reference = x < reference.width && y < reference.height;
            const bool in_actual = x < actual.width && y < actual.height;
            if (!in_reference || !in_actual) {
                paint(out, 255, 0, 255); // outside one of the two pictures
                continue;
            }
            const std::uint8_t* expected = reference.at(x, y);
            const int difference = channel_difference(expected, actual.at(x, y));
            ++result.pixels;
            result.largest = std::max(result.largest, difference);
            if (difference > tolerance.threshold) {
                // The post-increment reads zero only on the first pixel over the threshold. Rows
                // are scanned top to bottom, so that pixel is the first in reading order.
                if (result.over_threshold++ == 0) {
                    result.first_x = x;
                    result.first_y = y;
                }
                // Red scales from 96 upward; a difference of 9 gives 96 + 1431/255 = 101, and a
                // difference of 255 gives 255.
                paint(out, static_cast<std::uint8_t>(96 + difference * 159 / 255), 0, 0);
            } else if (difference > 0) {
                paint(out, 160, 160, 0);
            } else {
                // A weighted luma over 20 is scaled down and lifted by 48. White (255,255,255)
                // gives 48 + 2550/20 = 175, so an unchanged pixel never reaches the brightness of
                // the flagged red.
                const int grey = 48 + (expected[0] * 3 + expected[1] * 6 + expected[2]) / 20;
                paint(out, static_cast<std::uint8_t>(grey), static_cast<std::uint8_t>(grey),
                      static_cast<std::uint8_t>(grey));
            }
        }
    }
    return result;
}

// The header is read first; setting PNG_FORMAT_RGBA then makes libpng convert any stored format to
// 8-bit RGBA. A row stride of 0 means the rows are packed.
rgba_image png_read_rgba(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGBA;
    rgba_image result(static_cast<int>(image.width), static_cast<int>(image.height));
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return result;
}

// A folder that cannot be created is not reported separately; the file write then fails and gives
// false.
bool png_write_rgba(const std::string& path, const rgba_image& picture, bool fast)
{
    if (picture.empty())
        return false;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    if (fast)
        image.flags |= PNG_IMAGE_FLAG_FAST;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr) != 0;
}

std::string golden_reference_folder() { return SKYLOOM_TEST_DATA_DIR "/"; }
std::string golden_output_folder() { return SKYLOOM_TEST_OUT_DIR "/"; }

testing::AssertionResult golden_matches(const std::string& name, const rgba_image& actual,
                                        const golden_tolerance& tolerance, const golden_folders& folders)
{
    const std::string reference_path = folders.references + name + ".png";
    const std::string picture_path = folders.output + name + ".png";
    const std::string difference_path = folders.output + name + ".diff.png";
    std::error_code ignored;
    // The stale difference picture is removed first, so a run that passes leaves none behind.
    std::filesystem::remove(difference_path, ignored); // left by an earlier failed run
    if (actual.empty())
        return testing::AssertionFailure() << name << ": the picture is empty";
    // The picture is written before the update check, so the output folder holds it in both modes.
    if (!png_write_rgba(picture_path, actual))
        return testing::AssertionFailure() << name << ": cannot write " << picture_path;
    if (golden_update_requested()) {
        if (!png_write_rgba(reference_path, actual))
            return testing::AssertionFailure() << name << ": cannot write the reference " << reference_path;
        return testing::AssertionSuccess() << name << ": reference rewritten";
    }
    const rgba_image reference = png_read_rgba(reference_path);
    if (reference.empty())
        return testing::AssertionFailure() << name << ": no reference " << reference_path << "; the picture is "
                                           << picture_path << " (SKYLOOM_UPDATE_GOLDEN=1 writes it as the reference)";
    const golden_difference difference = golden_compare(reference, actual, tolerance);
    if (difference.within(tolerance))
        return testing::AssertionSuccess();
    // The result of writing the difference picture is not checked; the failure message names its
    // path either way.
    png_write_rgba(difference_path, difference.picture);
    return testing::AssertionFailure() << name << ": " << difference.describe(tolerance) << "\n  reference  "
                                       << reference_path << "\n  picture    " << picture_path << "\n  difference "
                                       << difference_path;
}
