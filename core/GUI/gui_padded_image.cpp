/*
 * Builds the padded version of a sheet of button cells. Each cell is copied into a larger grid
 * with a transparent margin of gui_padded_cell_margin on all four sides. The alpha of the whole
 * padded sheet is then blurred by a separable 9-tap kernel, across first and then up. The result
 * is laid as black shadow under faint or empty pixels, offset from the cells. Last, the margins
 * where toggle segments meet are cleared again. The name lookup tells callers which sheets get
 * this treatment and which side joins.
 */
#include "core/GUI/gui_padded_image.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

struct padded_name {
    std::string_view name;
    gui_join_side join;
};

// Some names are stored without their extension and are looked up that way.
constexpr padded_name padded_names[] = {
    {"button_major.png", gui_join_side::none},
    {"button_major_disableable.png", gui_join_side::none},
    {"button_minor.png", gui_join_side::none},
    {"button_minor_disableable.png", gui_join_side::none},
    {"button_tertiary.png", gui_join_side::none},
    {"button_tertiary_color.png", gui_join_side::none},
    {"button_tertiary_disableable.png", gui_join_side::none},
    {"aircraft_card.png", gui_join_side::none},
    {"aircraft_card_active.png", gui_join_side::none},
    {"button_toggle_minor_disableable.png", gui_join_side::none},
    {"button_toggle_left.png", gui_join_side::right},
    {"button_toggle_left_disableable", gui_join_side::right},
    {"button_toggle_right.png", gui_join_side::left},
    {"button_toggle_right_disableable", gui_join_side::left},
    {"button_toggle_center.png", gui_join_side::both},
    {"button_toggle_center_disableable", gui_join_side::both},
    {"button_zoom_in", gui_join_side::none},
    {"button_zoom_out", gui_join_side::none},
    {"button_edit", gui_join_side::none},
    {"slider_handle_tight", gui_join_side::none},
    {"button_minor_dark_disableable.png", gui_join_side::none},
    {"button_minor_popout.png", gui_join_side::none},
};

// A 9-tap binomial-like kernel summing to 1024.
constexpr std::array<int, 9> blur_kernel{11, 45, 120, 210, 252, 210, 120, 45, 11};
constexpr int kernel_half = 4;

} // namespace

// A linear search with exact comparison; `join` is left untouched when the name is not found.
bool gui_is_padded_image_name(const std::string& name, gui_join_side& join)
{
    for (const padded_name& entry : padded_names)
        if (entry.name == name) {
            join = entry.join;
            return true;
        }
    return false;
}

gui_rgba_pixels gui_pad_image_cells(const gui_rgba_pixels& sheet, int cells_across, int cells_down,
                                    float shadow_strength, gui_join_side join)
{
    constexpr int m = gui_padded_cell_margin;
    // Cell counts below 1 count as 1. Cell sizes come from integer division, so a width of 100
    // over 3 cells gives 33 pixels each; the remaining column is not copied and stays clear.
    const int across = std::max(1, cells_across);
    const int down = std::max(1, cells_down);
    const int cw = sheet.width / across;
    const int ch = sheet.height / down;
    gui_rgba_pixels out;
    out.width = sheet.width + 2 * m * across;
    out.height = sheet.height + 2 * m * down;
    const int W = out.width, H = out.height;
    // All-zero bytes start every pixel as transparent black.
    out.bytes.assign(static_cast<std::size_t>(W) * H * 4, 0);
    auto at = [](std::vector<std::uint8_t>& bytes, int width, int x, int y) {
        return &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
    };

    // Cell (r, c) lands at column m + c * (cw + 2m) and row m + r * (ch + 2m), keeping its rows in
    // order.
    for (int r = 0; r < down; ++r)
        for (int c = 0; c < across; ++c)
            for (int y = 0; y < ch; ++y) {
                const std::uint8_t* from =
                        &sheet.bytes[(static_cast<std::size_t>(r * ch + y) * sheet.width + c * cw) * 4];
                std::copy(from, from + static_cast<std::size_t>(cw) * 4,
                          at(out.bytes, W, m + c * (cw + 2 * m), m + r * (ch + 2 * m) + y));
            }

    // The blurred alpha: along x into a buffer (rows 1 to H - 2), then along
    // y out of it; taps outside the image read 0.
    std::vector<int> along_x(static_cast<std::size_t>(W) * H, 0);
    // Rows 0 and H - 1 are not blurred and stay 0 in along_x.
    for (int y = 1; y <= H - 2; ++y)
        for (int x = 0; x < W; ++x) {
            int sum = 0;
            for (int i = 0; i < 9; ++i) {
                const int sx = x + i - kernel_half;
                if (sx >= 0 && sx < W)
                    sum += blur_kernel[static_cast<std::size_t>(i)] * at(out.bytes, W, sx, y)[3];
            }
            // Shifting right by 10 divides by the kernel's total, keeping the blurred alpha in 0
            // to 255.
            along_x[static_cast<std::size_t>(y) * W + x] = sum >> 10;
        }
    // The shadow lands 2 pixels right and 3 rows lower (rows count upward).
    for (int y = 3; y <= H - 1; ++y)
        for (int x = 1; x <= W - 4; ++x) {
            int sum = 0;
            for (int i = 0; i < 9; ++i) {
                const int sy = y + i - kernel_half;
                if (sy >= 0 && sy < H)
                    sum += blur_kernel[static_cast<std::size_t>(i)] * along_x[static_cast<std::size_t>(sy) * W + x];
            }
            // A strength of 0 gives no shadow at all.
            const int s = static_cast<int>(static_cast<float>(sum >> 10) * shadow_strength);
            std::uint8_t* p = at(out.bytes, W, x + 2, y - 3);
            const int a = p[3];
            // Pixels with alpha above 35 keep their own colour; the shadow only shows under empty
            // or faint pixels.
            if (s <= 0 || a > 35)
                continue;
            if (a == 0) {
                p[0] = p[1] = p[2] = 0;
                p[3] = static_cast<std::uint8_t>(std::min(s, 255));
                continue;
            }
            // The shadow is composited under the pixel. For a = 20 and s = 100: na = (235 * 100 +
            // 20 * 255) / 255 = 112, and each colour is scaled by 20 / 112. Because na is at least
            // a, the division cannot be by zero.
            const int na = ((255 - a) * s + a * 255) / 255;
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(p[k] * a / na);
            p[3] = static_cast<std::uint8_t>(na);
        }

    const bool clear_left = join == gui_join_side::left || join == gui_join_side::both;
    const bool clear_right = join == gui_join_side::right || join == gui_join_side::both;
    // The pitch of one padded cell in the output, margins included.
    const int pw = cw + 2 * m, ph = ch + 2 * m;
    for (int r = 0; r < down; ++r)
        for (int c = 0; c < across; ++c)
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < m; ++x) {
                    if (clear_left)
                        at(out.bytes, W, c * pw + x, r * ph + y)[3] = 0;
                    // The left margin is cleared over the whole cell height, the right margin only
                    // from row m upward.
                    if (clear_right && y >= m)
                        at(out.bytes, W, c * pw + pw - m + x, r * ph + y)[3] = 0;
                }
    return out;
}
