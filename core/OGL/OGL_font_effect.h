#pragma once
// Glyph effects: how a rasterised glyph is written into a font's atlas cell
// (plain copy, outline, Gaussian blur, vertical gradient), how large that
// cell is and whether the atlas holds one or two 8-bit channels. A font
// copies one entry of OGL_font_effect_table at load, runs its init once and
// its measure and render for every glyph it rasterises.
//
// Threads: the table is constant; the operations touch only their arguments
// and run on the thread that draws the user interface (inside the font).
#include <array>
#include <cstdint>
#include <vector>

// Four ints in pixels relative to the glyph origin, y up.
struct OGL_font_box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// An 8-bit coverage bitmap, rows of `width` bytes, bottom row first.
struct OGL_font_bitmap {
    int rows = 0;
    int width = 0;
    const std::uint8_t* pixels = nullptr;
};

struct OGL_font_effect;
using OGL_font_effect_init = void (*)(OGL_font_effect& effect, float parameter, int pixel_size);
using OGL_font_effect_measure = void (*)(const OGL_font_effect& effect, const OGL_font_box& glyph,
                                         const OGL_font_box& stroke, OGL_font_box& cell);
// `cell` is the cell's lower left pixel; rows are `pitch` bytes apart and
// the cell starts zeroed. `stroke` is null without a stroke.
using OGL_font_effect_render = void (*)(const OGL_font_effect& effect, const OGL_font_bitmap& glyph, int glyph_x,
                                        int glyph_y, const OGL_font_bitmap* stroke, int stroke_x, int stroke_y,
                                        std::uint8_t* cell, int bytes_per_pixel, int pitch, int cell_width,
                                        int cell_height);

struct OGL_font_effect {
    int two_channels = 0;
    float parameter = 0.0f;     // outline thickness, blur sigma in pixels or gradient slope
    float stroke_factor = 0.0f; // > 0: the font strokes every outline with radius pixel size x factor
    int overhang = 0;           // pixels added around a glyph horizontally
    int padding = 0;            // pixels added around a glyph
    OGL_font_effect_init init = nullptr;
    OGL_font_effect_measure measure = nullptr;
    OGL_font_effect_render render = nullptr;
};

// 0 plain, 1 outline (two channels), 2 blur, 3 gradient (two channels).
extern const std::array<OGL_font_effect, 4> OGL_font_effect_table;

void OGL_font_effect_outline_init(OGL_font_effect& effect, float parameter, int pixel_size);
void OGL_font_effect_blur_init(OGL_font_effect& effect, float parameter, int pixel_size);
void OGL_font_effect_gradient_init(OGL_font_effect& effect, float parameter, int pixel_size);

void OGL_font_effect_plain_box(const OGL_font_effect& effect, const OGL_font_box& glyph, const OGL_font_box& stroke,
                               OGL_font_box& cell);
void OGL_font_effect_outline_box(const OGL_font_effect& effect, const OGL_font_box& glyph, const OGL_font_box& stroke,
                                 OGL_font_box& cell);
void OGL_font_effect_blur_box(const OGL_font_effect& effect, const OGL_font_box& glyph, const OGL_font_box& stroke,
                              OGL_font_box& cell);

void OGL_font_effect_plain_render(const OGL_font_effect& effect, const OGL_font_bitmap& glyph, int glyph_x,
                                  int glyph_y, const OGL_font_bitmap* stroke, int stroke_x, int stroke_y,
                                  std::uint8_t* cell, int bytes_per_pixel, int pitch, int cell_width,
                                  int cell_height);
void OGL_font_effect_outline_render(const OGL_font_effect& effect, const OGL_font_bitmap& glyph, int glyph_x,
                                    int glyph_y, const OGL_font_bitmap* stroke, int stroke_x, int stroke_y,
                                    std::uint8_t* cell, int bytes_per_pixel, int pitch, int cell_width,
                                    int cell_height);
void OGL_font_effect_blur_render(const OGL_font_effect& effect, const OGL_font_bitmap& glyph, int glyph_x,
                                 int glyph_y, const OGL_font_bitmap* stroke, int stroke_x, int stroke_y,
                                 std::uint8_t* cell, int bytes_per_pixel, int pitch, int cell_width,
                                 int cell_height);
void OGL_font_effect_gradient_render(const OGL_font_effect& effect, const OGL_font_bitmap& glyph, int glyph_x,
                                     int glyph_y, const OGL_font_bitmap* stroke, int stroke_x, int stroke_y,
                                     std::uint8_t* cell, int bytes_per_pixel, int pitch, int cell_width,
                                     int cell_height);

// Integer weights (scaled by 256) of a Gaussian of `sigma` over radius
// ceil(k x sigma), zero ends trimmed in pairs. Sigma must be above 0.
std::vector<int> make_gaussian_kernel(float sigma, int k);

// One-dimensional convolution of `line_count` lines of `length` consecutive
// source bytes (lines `source_pitch` apart) with the weights (odd count,
// centred): output element o of line l goes to
// destination + l x destination_line_step + o x destination_element_step.
// The window is cut at the line's ends, not renormalised. Eight elements at
// a time with SSE2 where the window holds at least eight; the scalar form
// gives the same bytes.
void convolve_lines(const std::uint8_t* source, int source_element_step, int source_pitch, std::uint8_t* destination,
                    int destination_line_step, int destination_element_step, int length, int line_count,
                    const std::vector<int>& weights);
void convolve_lines_scalar(const std::uint8_t* source, int source_element_step, int source_pitch,
                           std::uint8_t* destination, int destination_line_step, int destination_element_step,
                           int length, int line_count, const std::vector<int>& weights);
