/*
 * Implements the four glyph effects a font applies while rasterising. Each init turns the load
 * parameter and pixel size into the stored parameter, overhang and padding; each measure turns the
 * glyph's box (and the stroke's, for the outline) into the cell's box. Each render copies coverage
 * into channel 0 of the zeroed cell and then reworks it. The outline and gradient renders also
 * write channel 1, matching the two-channel flag of their table entries. The blur builds an
 * integer Gaussian kernel and convolves the cell along rows and then along columns, using SSE2
 * where it is compiled in.
 */
#include "core/OGL/OGL_font_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Writes the bitmap's coverage into channel 0 of the cell at (x, y).
void copy_bitmap(const OGL_font_bitmap& bitmap, int x, int y, std::uint8_t* cell, int bytes_per_pixel, int pitch,
                 int channel)
{
    // Row r of the bitmap lands on cell row y + r, so the bottom rows line up; `channel` picks
    // which byte of each pixel receives the coverage.
    for (int r = 0; r < bitmap.rows; ++r) {
        const std::uint8_t* from = bitmap.pixels + static_cast<std::ptrdiff_t>(r) * bitmap.width;
        std::uint8_t* to = cell + static_cast<std::ptrdiff_t>(y + r) * pitch +
                           static_cast<std::ptrdiff_t>(x) * bytes_per_pixel + channel;
        for (int c = 0; c < bitmap.width; ++c)
            to[static_cast<std::ptrdiff_t>(c) * bytes_per_pixel] = from[c];
    }
}

} // namespace

// Fields in order are two_channels, parameter, stroke factor, overhang, padding, init, measure and
// render; every numeric field but two_channels starts at zero for the init to set. Plain has no
// init, so its cell is the bare glyph box, and the gradient measures like plain because it only
// changes coverage inside that box.
const std::array<OGL_font_effect, 4> OGL_font_effect_table{{
        {0, 0.0f, 0.0f, 0, 0, nullptr, OGL_font_effect_plain_box, OGL_font_effect_plain_render},
        {1, 0.0f, 0.0f, 0, 0, OGL_font_effect_outline_init, OGL_font_effect_outline_box,
         OGL_font_effect_outline_render},
        {0, 0.0f, 0.0f, 0, 0, OGL_font_effect_blur_init, OGL_font_effect_blur_box, OGL_font_effect_blur_render},
        {1, 0.0f, 0.0f, 0, 0, OGL_font_effect_gradient_init, OGL_font_effect_plain_box,
         OGL_font_effect_gradient_render},
}};

// ---- Init ---------------------------------------------------------------------------------------

void OGL_font_effect_outline_init(OGL_font_effect& effect, float parameter, int pixel_size)
{
    effect.parameter = parameter;
    effect.stroke_factor = parameter;
    // The overhang and padding are the stroke radius rounded up, so the stroke fits around the
    // glyph: pixel size 20 with parameter 0.075 gives ceil(1.5) = 2 pixels.
    effect.overhang = static_cast<int>(std::ceil(static_cast<float>(pixel_size) * parameter));
    effect.padding = effect.overhang;
}

void OGL_font_effect_blur_init(OGL_font_effect& effect, float parameter, int pixel_size)
{
    // The parameter becomes a sigma in pixels. ceil(2 sigma) is also the kernel radius that
    // make_gaussian_kernel uses with k = 2, so the blurred fringe stays inside the cell: pixel
    // size 20 with parameter 0.1 gives sigma 2 and 4 pixels on each side.
    effect.parameter = static_cast<float>(pixel_size) * parameter;
    effect.stroke_factor = 0.0f;
    effect.overhang = static_cast<int>(std::ceil(2.0f * effect.parameter));
    effect.padding = effect.overhang;
}

void OGL_font_effect_gradient_init(OGL_font_effect& effect, float parameter, int pixel_size)
{
    // The parameter becomes the coverage removed per row of distance from the middle row, so a
    // parameter of 1 removes 255 at half the pixel size: parameter 0.5 at pixel size 20 gives
    // 12.75 per row. A pixel size of 0 or less gives no gradient.
    effect.parameter = pixel_size > 0 ? parameter * 255.0f * 2.0f / static_cast<float>(pixel_size) : 0.0f;
    effect.stroke_factor = 0.0f;
    effect.overhang = 0;
    effect.padding = 0;
}

// ---- Measure ------------------------------------------------------------------------------------

void OGL_font_effect_plain_box(const OGL_font_effect&, const OGL_font_box& glyph, const OGL_font_box&,
                               OGL_font_box& cell)
{
    cell = glyph;
}

void OGL_font_effect_outline_box(const OGL_font_effect&, const OGL_font_box& glyph, const OGL_font_box& stroke,
                                 OGL_font_box& cell)
{
    // The cell is the union of the fill's and the stroke's boxes, so whichever reaches further
    // sets each edge.
    cell.x0 = std::min(glyph.x0, stroke.x0);
    cell.y0 = std::min(glyph.y0, stroke.y0);
    cell.x1 = std::max(glyph.x1, stroke.x1);
    cell.y1 = std::max(glyph.y1, stroke.y1);
}

void OGL_font_effect_blur_box(const OGL_font_effect& effect, const OGL_font_box& glyph, const OGL_font_box&,
                              OGL_font_box& cell)
{
    // The box grows by the same ceil(2 sigma) as the init's overhang: an 8 by 10 glyph box with
    // sigma 2 becomes a 16 by 18 cell.
    const int grow = static_cast<int>(std::ceil(2.0f * effect.parameter));
    cell = {glyph.x0 - grow, glyph.y0 - grow, glyph.x1 + grow, glyph.y1 + grow};
}

// ---- Render -------------------------------------------------------------------------------------

void OGL_font_effect_plain_render(const OGL_font_effect&, const OGL_font_bitmap& glyph, int glyph_x, int glyph_y,
                                  const OGL_font_bitmap*, int, int, std::uint8_t* cell, int bytes_per_pixel,
                                  int pitch, int, int)
{
    copy_bitmap(glyph, glyph_x, glyph_y, cell, bytes_per_pixel, pitch, 0);
}

void OGL_font_effect_outline_render(const OGL_font_effect&, const OGL_font_bitmap& glyph, int glyph_x, int glyph_y,
                                    const OGL_font_bitmap* stroke, int stroke_x, int stroke_y, std::uint8_t* cell,
                                    int bytes_per_pixel, int pitch, int cell_width, int cell_height)
{
    copy_bitmap(glyph, glyph_x, glyph_y, cell, bytes_per_pixel, pitch, 0);
    // Without a stroke, channel 1 keeps the zero the cell starts with, and the loop below leaves
    // the fill unchanged.
    if (stroke)
        copy_bitmap(*stroke, stroke_x, stroke_y, cell, bytes_per_pixel, pitch, 1);
    // The fill is cut away under the stroke; the program paints the stroke
    // in the second colour beneath what is left.
    for (int r = 0; r < cell_height; ++r) {
        // Each fill value is scaled by what the stroke leaves uncovered: fill 200 under stroke 128
        // becomes 127 x 200 / 255 = 99. Reading p[1] across the whole cell needs two bytes per
        // pixel.
        std::uint8_t* p = cell + static_cast<std::ptrdiff_t>(r) * pitch;
        for (int c = 0; c < cell_width; ++c, p += bytes_per_pixel)
            if (p[1] != 0)
                p[0] = static_cast<std::uint8_t>((255 - p[1]) * p[0] / 255);
    }
}

void OGL_font_effect_blur_render(const OGL_font_effect& effect, const OGL_font_bitmap& glyph, int glyph_x,
                                 int glyph_y, const OGL_font_bitmap*, int, int, std::uint8_t* cell,
                                 int bytes_per_pixel, int pitch, int cell_width, int cell_height)
{
    copy_bitmap(glyph, glyph_x, glyph_y, cell, bytes_per_pixel, pitch, 0);
    // An empty cell, or a sigma that is zero, negative or NaN, keeps the plain copy, since the
    // kernel needs sigma above 0.
    if (cell_width <= 0 || cell_height <= 0 || !(effect.parameter > 0.0f))
        return;
    // With k = 2 the kernel radius is ceil(2 sigma), the same as the cell's growth, so the window
    // never needs pixels beyond the cell.
    const std::vector<int> weights = make_gaussian_kernel(effect.parameter, 2);
    // Rows into a transposed scratch, then its rows (the cell's columns) back.
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(cell_width) * static_cast<std::size_t>(cell_height));
    // First pass: each of the cell_height rows is convolved along its cell_width pixels, and
    // output o of row l goes to scratch[o x cell_height + l], so scratch holds the cell transposed
    // at one byte per pixel.
    convolve_lines(cell, bytes_per_pixel, pitch, scratch.data(), 1, cell_height, cell_width, cell_height, weights);
    // Second pass: each scratch row is one cell column; its result goes back down that column,
    // pitch bytes per step, into channel 0. This pass always reads single bytes, so it can take
    // the SSE2 path.
    convolve_lines(scratch.data(), 1, cell_height, cell, bytes_per_pixel, pitch, cell_height, cell_width, weights);
}

void OGL_font_effect_gradient_render(const OGL_font_effect& effect, const OGL_font_bitmap& glyph, int glyph_x,
                                     int glyph_y, const OGL_font_bitmap*, int, int, std::uint8_t* cell,
                                     int bytes_per_pixel, int pitch, int cell_width, int cell_height)
{
    copy_bitmap(glyph, glyph_x, glyph_y, cell, bytes_per_pixel, pitch, 0);
    // Distance is counted in whole rows from row cell_height / 2, so coverage near the middle
    // stays and falls off linearly towards the top and bottom.
    const int middle = cell_height / 2;
    for (int i = 0; i < cell_height; ++i) {
        const int d = std::abs(i - middle);
        const int moved = static_cast<int>(static_cast<float>(d) * effect.parameter);
        std::uint8_t* p = cell + static_cast<std::ptrdiff_t>(i) * pitch;
        for (int c = 0; c < cell_width; ++c, p += bytes_per_pixel) {
            const int before = p[0];
            // Removed coverage moves from channel 0 to channel 1: coverage 100 with 40 removed
            // leaves 60 and 40, and a removal above the coverage moves only what there was. A
            // negative parameter raises channel 0 up to 255 and leaves channel 1 at 0.
            const int v = std::clamp(before - moved, 0, 255);
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(std::max(before - v, 0));
        }
    }
}

// ---- Blur building blocks -----------------------------------------------------------------------

std::vector<int> make_gaussian_kernel(float sigma, int k)
{
    // Example: sigma 1 and k 2 give radius 2 and weights 13, 62, 103, 62, 13 (sum 253). Truncation
    // keeps the sum at most 256, so a convolved byte (sum >> 8) never exceeds 255.
    const int r = static_cast<int>(std::ceil(static_cast<float>(k) * sigma));
    std::vector<double> w(static_cast<std::size_t>(2 * r + 1));
    const double s2 = static_cast<double>(sigma) * static_cast<double>(sigma);
    double sum = 0.0;
    for (int i = -r; i <= r; ++i) {
        const double v = std::exp(-(i * i) / (2.0 * s2)) / std::sqrt(2.0 * std::numbers::pi * s2);
        w[static_cast<std::size_t>(i + r)] = v;
        sum += v;
    }
    std::vector<int> weights(w.size());
    for (std::size_t i = 0; i < w.size(); ++i)
        weights[i] = static_cast<int>(w[i] / sum * 256.0);
    // The kernel is symmetric, so a zero at the back has a matching zero at the front; dropping
    // both keeps the count odd and the centre in the middle.
    while (weights.size() >= 2 && weights.back() == 0) {
        weights.pop_back();
        weights.erase(weights.begin());
    }
    return weights;
}

void convolve_lines_scalar(const std::uint8_t* source, int source_element_step, int source_pitch,
                           std::uint8_t* destination, int destination_line_step, int destination_element_step,
                           int length, int line_count, const std::vector<int>& weights)
{
    // n is the radius: weights[n] is the centre, and weights[j - o + n] pairs source element j
    // with output o.
    const int n = static_cast<int>(weights.size()) / 2;
    for (int line = 0; line < line_count; ++line) {
        const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(line) * source_pitch;
        std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(line) * destination_line_step;
        for (int o = 0; o < length; ++o) {
            // The window is clipped to the line, not padded, so outputs near the ends sum fewer
            // weights and come out lower.
            const int first = std::max(o - n, 0);
            const int last = std::min(o + n + 1, length);
            std::uint32_t sum = 0;
            for (int j = first; j < last; ++j)
                sum += static_cast<std::uint32_t>(in[static_cast<std::ptrdiff_t>(j) * source_element_step]) *
                       static_cast<std::uint32_t>(weights[static_cast<std::size_t>(j - o + n)]);
            // The weights are scaled by 256, so the shift brings the sum back to a byte.
            out[static_cast<std::ptrdiff_t>(o) * destination_element_step] = static_cast<std::uint8_t>(sum >> 8);
        }
    }
}

void convolve_lines(const std::uint8_t* source, int source_element_step, int source_pitch, std::uint8_t* destination,
                    int destination_line_step, int destination_element_step, int length, int line_count,
                    const std::vector<int>& weights)
{
#if defined(__SSE2__)
    // The packed form reads eight consecutive bytes: only for one-byte elements.
    if (source_element_step != 1 || weights.size() < 8 ||
        weights.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        convolve_lines_scalar(source, source_element_step, source_pitch, destination, destination_line_step,
                              destination_element_step, length, line_count, weights);
        return;
    }
    const int n = static_cast<int>(weights.size()) / 2;
    // The weights are widened to 16 bits for _mm_madd_epi16, with eight zeros appended after the
    // last.
    std::vector<std::int16_t> w16(weights.size() + 8, 0);
    for (std::size_t i = 0; i < weights.size(); ++i)
        w16[i] = static_cast<std::int16_t>(weights[i]);
    const __m128i zero = _mm_setzero_si128();
    for (int line = 0; line < line_count; ++line) {
        const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(line) * source_pitch;
        std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(line) * destination_line_step;
        for (int o = 0; o < length; ++o) {
            const int first = std::max(o - n, 0);
            const int last = std::min(o + n + 1, length);
            // w starts at the weight for element first, so weights and source bytes advance
            // together.
            const std::int16_t* w = w16.data() + (first - o + n);
            std::uint32_t sum = 0;
            int j = first;
            if (last - first >= 8) {
                __m128i acc = zero;
                // Each step widens eight source bytes to 16-bit lanes, multiplies them by eight
                // weights and adds adjacent products into four 32-bit partial sums; a byte times a
                // weight of at most 256 fits easily.
                for (; j + 8 <= last; j += 8, w += 8) {
                    std::int64_t bytes = 0;
                    std::memcpy(&bytes, in + j, 8);
                    const __m128i pixels = _mm_unpacklo_epi8(_mm_cvtsi64_si128(bytes), zero);
                    __m128i weight;
                    std::memcpy(&weight, w, sizeof weight);
                    acc = _mm_add_epi32(acc, _mm_madd_epi16(pixels, weight));
                }
                // Adding the accumulator to its halves-swapped copy, then to its pairs-swapped
                // copy, leaves the total of the four partial sums in lane 0.
                acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4e));
                acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xb1));
                sum = static_cast<std::uint32_t>(_mm_cvtsi128_si32(acc));
            }
            // Fewer than eight elements remain; they are summed one at a time, so the total
            // matches the scalar form.
            for (; j < last; ++j, ++w)
                sum += static_cast<std::uint32_t>(in[j]) * static_cast<std::uint32_t>(*w);
            out[static_cast<std::ptrdiff_t>(o) * destination_element_step] = static_cast<std::uint8_t>(sum >> 8);
        }
    }
#else
    convolve_lines_scalar(source, source_element_step, source_pitch, destination, destination_line_step,
                          destination_element_step, length, line_count, weights);
#endif
}
