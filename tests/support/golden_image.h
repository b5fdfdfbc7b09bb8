#pragma once
// Golden images: a picture read back from the GPU is compared with a
// reference PNG checked in under tests/data/, within a tolerance, because a
// software rasterizer may round a pixel of an edge or a blend differently
// from one Mesa release to the next.
//
// Every comparison writes the picture it got to <build>/test-out/<name>.png;
// a failed one also writes <name>.diff.png, where each pixel off by more than
// the threshold is red (brighter the further off), each pixel off by less is
// yellow and matching pixels are a faint grey copy of the reference.
// With SKYLOOM_UPDATE_GOLDEN=1 in the environment the comparison writes the
// picture as the new reference instead and passes (see README, Tests).
//
// Test threads only.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// An RGBA picture of 8 bits a channel, rows top to bottom.
struct rgba_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4

    rgba_image() = default;
    rgba_image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {}

    std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint8_t* at(int x, int y) const
    {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    bool empty() const { return pixels.empty(); }
};

// How far a picture may be from its reference: no channel of any pixel more
// than `max_difference` away, and at most `allowed_fraction` of the pixels
// with a channel more than `threshold` away. The default allows 0.5% of the
// pixels off by more than 8, none by more than 48.
struct golden_tolerance {
    int threshold = 8;
    double allowed_fraction = 0.005;
    int max_difference = 48;
};

// What comparing two pictures found.
struct golden_difference {
    bool same_size = true;
    std::size_t pixels = 0;            // pixels compared
    std::size_t over_threshold = 0;    // pixels with a channel beyond the threshold
    int largest = 0;                   // largest channel difference
    int first_x = -1, first_y = -1;    // the first pixel beyond the threshold
    rgba_image picture;                // the difference picture described above

    bool within(const golden_tolerance& tolerance) const;
    std::string describe(const golden_tolerance& tolerance) const;
};

golden_difference golden_compare(const rgba_image& reference, const rgba_image& actual,
                                 const golden_tolerance& tolerance);

// PNG files of RGBA pictures (libpng's simplified interface). Reading gives
// an empty picture when the file is missing or not a PNG; writing makes the
// missing folders of the path. `fast` trades the file's size for the time
// of compressing it (pictures written by the hundred).
rgba_image png_read_rgba(const std::string& path);
bool png_write_rgba(const std::string& path, const rgba_image& image, bool fast = false);

// The source tree's tests/data/ and the build folder's test-out/.
std::string golden_reference_folder();
std::string golden_output_folder();

// Whether SKYLOOM_UPDATE_GOLDEN asks golden_matches to rewrite references.
bool golden_update_requested();

// Where references are read and pictures written (both end in '/'); tests of
// the comparison itself point them at a scratch folder.
struct golden_folders {
    std::string references = golden_reference_folder();
    std::string output = golden_output_folder();
};

// Compares `actual` with the reference `<name>.png` (name relative to
// tests/data, without the extension, e.g. "gfx/Vulkan/pass_triangle") and
// writes the pictures described above. With SKYLOOM_UPDATE_GOLDEN=1 the
// reference is rewritten and the result is a success. Use it as
// EXPECT_TRUE(golden_matches(...)): the failure message says how far the
// picture is off and where the pictures are.
testing::AssertionResult golden_matches(const std::string& name, const rgba_image& actual,
                                        const golden_tolerance& tolerance = {},
                                        const golden_folders& folders = {});
