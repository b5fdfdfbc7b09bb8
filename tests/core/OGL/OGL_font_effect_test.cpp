// Glyph effects on small hand-made bitmaps: what each writes into its
// atlas cell, how it sizes the cell, and the blur's building blocks.
#include "core/OGL/OGL_font_effect.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace {

// A cell of w x h pixels of `bpp` bytes, zeroed.
struct test_cell {
    int w, h, bpp;
    // The bytes are row-major with channels interleaved, so pixel (x, y) channel c is at (y * w +
    // x) * bpp + c, as at() computes.
    std::vector<std::uint8_t> bytes;
    test_cell(int width, int height, int bytes_per_pixel)
        : w(width), h(height), bpp(bytes_per_pixel),
          bytes(static_cast<std::size_t>(width * height * bytes_per_pixel), 0)
    {
    }
    std::uint8_t& at(int x, int y, int channel = 0)
    {
        return bytes[static_cast<std::size_t>((y * w + x) * bpp + channel)];
    }
};

// Copies the table entry and runs its init hook, if any, with the parameter and pixel size; the
// tests use index 0 as plain, 1 as outline, 2 as blur and 3 as gradient.
OGL_font_effect initialised(int index, float parameter, int pixel_size)
{
    OGL_font_effect effect = OGL_font_effect_table[static_cast<std::size_t>(index)];
    if (effect.init)
        effect.init(effect, parameter, pixel_size);
    return effect;
}

TEST(GlyphEffects, PlainCellIsTheBitmapAndNothingElse)
{
    const std::uint8_t pixels[6] = {10, 20, 30, 40, 50, 60}; // 2 rows of 3, bottom first
    // The bitmap here is 2 rows of 3, given rows first and then width, as the gradient test's {5,
    // 3, ...} for 5 rows of 3 also shows.
    const OGL_font_bitmap bitmap{2, 3, pixels};
    const OGL_font_effect plain = initialised(0, 0.0f, 12);
    OGL_font_box cell;
    // With no padding, the plain effect's cell is the glyph box itself.
    plain.measure(plain, {-1, -2, 2, 0}, {}, cell);
    EXPECT_EQ(cell.x0, -1);
    EXPECT_EQ(cell.y1, 0);

    test_cell c(5, 4, 1);
    // The bitmap is placed at (1, 1) in the 5 x 4 cell. Bitmap row r lands on cell row r + 1
    // without flipping, and everything outside stays zero.
    plain.render(plain, bitmap, 1, 1, nullptr, 0, 0, c.bytes.data(), 1, c.w, 3, 2);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
            EXPECT_EQ(c.at(x, y), inside ? pixels[(y - 1) * 3 + x - 1] : 0) << x << ", " << y;
        }
}

TEST(GlyphEffects, OutlineCutsTheFillUnderTheStrokeAndPadsByTheThickness)
{
    const OGL_font_effect outline = initialised(1, 0.01f, 42);
    EXPECT_EQ(outline.two_channels, 1);
    EXPECT_EQ(outline.padding, 1) << "ceil(42 x 0.01)";
    EXPECT_EQ(outline.overhang, 1);
    EXPECT_FLOAT_EQ(outline.stroke_factor, 0.01f);

    OGL_font_box cell;
    // The measured cell equals the stroke box, which here encloses the glyph box.
    outline.measure(outline, {0, 0, 4, 5}, {-1, -1, 5, 6}, cell);
    EXPECT_EQ(cell.x0, -1);
    EXPECT_EQ(cell.y0, -1);
    EXPECT_EQ(cell.x1, 5);
    EXPECT_EQ(cell.y1, 6);

    // Fill 200 everywhere; the stroke full on the left column, half in the
    // middle, none on the right.
    const std::uint8_t fill[3] = {200, 200, 200};
    const std::uint8_t stroke[3] = {255, 128, 0};
    const OGL_font_bitmap stroke_bitmap{1, 3, stroke};
    test_cell c(3, 1, 2);
    // The destination stride is 6 bytes, 3 pixels of 2 channels. Channel 0 gets the fill cut by
    // the stroke, and channel 1 the stroke itself.
    outline.render(outline, {1, 3, fill}, 0, 0, &stroke_bitmap, 0, 0, c.bytes.data(), 2, 6, 3, 1);
    EXPECT_EQ(c.at(0, 0, 0), 0) << "a full stroke leaves no fill";
    // The fill is scaled by the part the stroke leaves, in integer arithmetic: (255 - 128) x 200 /
    // 255 = 25400 / 255, which gives 99.
    EXPECT_EQ(c.at(1, 0, 0), (255 - 128) * 200 / 255);
    EXPECT_EQ(c.at(2, 0, 0), 200) << "no stroke, the fill is unchanged";
    EXPECT_EQ(c.at(0, 0, 1), 255);
    EXPECT_EQ(c.at(2, 0, 1), 0);
}

TEST(GlyphEffects, GaussianKernelHasItsRadiusAndLosesZeroEnds)
{
    // Weights are in 256ths, and each is truncated to an integer, so they sum to a little under
    // 256.
    const std::vector<int> one = make_gaussian_kernel(1.0f, 2);
    ASSERT_EQ(one.size(), 5u) << "radius ceil(2 x 1)";
    EXPECT_EQ(one.front(), one.back());
    EXPECT_GT(one.front(), 0);
    EXPECT_GT(one[2], one[1]);
    EXPECT_LE(std::accumulate(one.begin(), one.end(), 0), 256);
    EXPECT_GE(std::accumulate(one.begin(), one.end(), 0), 250) << "integer parts of weights summing to 1";

    // Radius ceil(4 x 0.5) = 2, but the outer weights are below 1/256.
    const std::vector<int> narrow = make_gaussian_kernel(0.5f, 4);
    ASSERT_EQ(narrow.size(), 3u);
    EXPECT_GT(narrow.front(), 0);
}

TEST(GlyphEffects, CutWindowsDarkenTheEdgesOfALine)
{
    const std::vector<std::uint8_t> line(12, 200);
    std::vector<std::uint8_t> out(12, 0);
    const std::vector<int> weights = make_gaussian_kernel(1.0f, 2);
    // Near each end, the kernel window runs past the line and loses weights, so the sum is smaller
    // and the output darker. Only the interior gets all weights.
    convolve_lines(line.data(), 1, 12, out.data(), 0, 1, 12, 1, weights);
    EXPECT_LT(out[0], out[1]);
    EXPECT_LT(out[1], out[5]);
    EXPECT_LT(out[11], out[6]);
    EXPECT_EQ(out[5], out[6]) << "inside, the whole window";
    // An interior value is 200 times the weight sum over 256, within 1.
    EXPECT_NEAR(out[6], 200 * std::accumulate(weights.begin(), weights.end(), 0) / 256, 1);
}

TEST(GlyphEffects, PackedConvolutionGivesTheScalarBytesOnRandomData)
{
    // A fixed seed keeps the random input the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (float sigma : {1.0f, 2.5f, 4.0f}) {
        const std::vector<int> weights = make_gaussian_kernel(sigma, 2);
        // Three sigmas give kernels of different lengths, so the two routines are compared at
        // several widths over 37-byte lines.
        const int length = 37, lines = 5;
        std::vector<std::uint8_t> source(static_cast<std::size_t>(length * lines));
        for (auto& b : source)
            b = static_cast<std::uint8_t>(byte(random));
        // Written transposed, as the blur's first pass writes its scratch.
        std::vector<std::uint8_t> packed(source.size()), scalar(source.size());
        // Both routines get the same arguments and write transposed output, so any byte where they
        // differ fails the comparison.
        convolve_lines(source.data(), 1, length, packed.data(), 1, lines, length, lines, weights);
        convolve_lines_scalar(source.data(), 1, length, scalar.data(), 1, lines, length, lines, weights);
        EXPECT_EQ(packed, scalar) << "sigma " << sigma << ", " << weights.size() << " weights";
    }
}

TEST(GlyphEffects, BlurSpreadsAGlyphOverItsGrownCell)
{
    // Sigma is the parameter times the pixel size, 0.1 x 10 = 1, and the padding of 2 matches the
    // radius ceil(2 x 1).
    const OGL_font_effect blur = initialised(2, 0.1f, 10); // sigma 1 pixel
    EXPECT_FLOAT_EQ(blur.parameter, 1.0f);
    EXPECT_EQ(blur.padding, 2);
    OGL_font_box cell;
    // A 1 x 1 box grown by 2 on each side runs from -2 to 3.
    blur.measure(blur, {0, 0, 1, 1}, {}, cell);
    EXPECT_EQ(cell.x0, -2);
    EXPECT_EQ(cell.y1, 3);
    const std::uint8_t dot = 255;
    test_cell c(5, 5, 1);
    // One full dot at the centre of a 5 x 5 cell. The blur must lower it and spread it evenly
    // along both axes, reaching the cell's edge.
    blur.render(blur, {1, 1, &dot}, 2, 2, nullptr, 0, 0, c.bytes.data(), 1, 5, 5, 5);
    EXPECT_LT(c.at(2, 2), 255);
    EXPECT_GT(c.at(2, 2), c.at(1, 2));
    EXPECT_GT(c.at(1, 2), c.at(0, 2));
    EXPECT_EQ(c.at(1, 2), c.at(3, 2)) << "symmetric";
    EXPECT_EQ(c.at(2, 1), c.at(1, 2)) << "the same both ways";
    EXPECT_GT(c.at(0, 2), 0);
}

TEST(GlyphEffects, GradientMovesCoverageAwayFromTheMiddleRow)
{
    // The parameter becomes 1.0 x 10 pixels converted to 51 coverage units per row.
    const OGL_font_effect gradient = initialised(3, 1.0f, 10); // 51 units a row
    EXPECT_FLOAT_EQ(gradient.parameter, 51.0f);
    const std::vector<std::uint8_t> full(15, 255); // 5 rows of 3
    test_cell c(3, 5, 2);
    gradient.render(gradient, {5, 3, full.data()}, 0, 0, nullptr, 0, 0, c.bytes.data(), 2, 6, 3, 5);
    // The middle row keeps 255, and each row away from it moves 51 more into channel 1: 204, then
    // 153. The two channels always sum to the original 255.
    const int expected_first[5] = {153, 204, 255, 204, 153};
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(c.at(1, y, 0), expected_first[y]) << "row " << y;
        EXPECT_EQ(c.at(1, y, 0) + c.at(1, y, 1), 255) << "row " << y;
    }
    EXPECT_EQ(c.at(0, 2, 1), 0) << "the middle row keeps all its coverage in channel 0";
}

} // namespace
