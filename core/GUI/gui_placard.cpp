/*
 * Draws a background image with a line of text fetched from a provider. The constructor subscribes
 * to that provider's text. Each notification reaches receive, which marks the width and height
 * dirty so that the measures run again. The measures come from the image's size in the stretch
 * modes and from the text's width plus text_margin. The text is drawn through colour-table entry
 * 89 after palette colour 3 is loaded into it.
 */
#include "core/GUI/gui_placard.h"

#include "core/GUI/gui_image_cache.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"

#include <algorithm>

namespace {

constexpr int least_text_height = 17;
constexpr int text_palette_colour = 3;

} // namespace

gui_placard::gui_placard(int text_id, gui_text_provider* provider, std::string image_name, int background_mode,
                         gui_widget* parent, OGL_font* font)
    : gui_widget(-1, parent, 0), m_text_id(text_id), m_provider(provider), m_image_name(std::move(image_name)),
      m_background_mode(background_mode), m_font(font)
{
    // With no provider there is no subscription and get_text always returns an empty string.
    if (m_provider)
        m_provider->watch_text(m_text_id, this, 0, 0);
}

std::string gui_placard::get_text()
{
    std::string text;
    if (m_provider)
        m_provider->get_text(m_text_id, text);
    return text;
}

void gui_placard::receive(std::int64_t, std::int64_t) { mark_dirty(gui_dirty_width | gui_dirty_height); }

bool gui_placard::image_sets_size() const
{
    // Only the three stretch modes let the image size the placard; other modes, or no image, give
    // 0.
    return !m_image_name.empty() && (m_background_mode == gui_bkgnd_stretch_x ||
                                     m_background_mode == gui_bkgnd_stretch_y ||
                                     m_background_mode == gui_bkgnd_stretch_xy);
}

int gui_placard::measure_width()
{
    int width = image_sets_size() ? gui_get_image_width(m_image_name, 1, 1, gui_report_always) : 0;
    const std::string text = get_text();
    // In gui_bkgnd_stretch_y mode the text adds nothing to the width.
    if (!text.empty() && m_background_mode != gui_bkgnd_stretch_y && m_font)
        width = std::max(width, static_cast<int>(m_font->measure_string(text) + static_cast<float>(text_margin)));
    return width;
}

int gui_placard::measure_height(int)
{
    int height = image_sets_size() ? gui_get_image_height(m_image_name, 1, 1, gui_report_always) : 0;
    // Any text makes the placard at least 17 pixels tall.
    if (!get_text().empty())
        height = std::max(height, least_text_height);
    return height;
}

void gui_placard::draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect&)
{
    const float alpha = get_effective_alpha();
    if (!m_image_name.empty())
        gui_draw_background_image(context, m_image_name, m_background_mode, rect.left, rect.bottom, rect.right,
                                  rect.top, alpha);
    // The palette colour is loaded even when there is no text to draw.
    gui_set_palette_colour(text_palette_colour);
    const std::string text = get_text();
    if (text.empty() || !m_font)
        return;
    const float middle = static_cast<float>(rect.left + rect.right) * 0.5f;
    const float baseline = m_font->baseline_for_center(static_cast<float>(rect.bottom), static_cast<float>(rect.top));
    // Centred on the middle of the rectangle and limited to its width minus text_margin.
    context.draw_string(0, m_font, gui_palette_table_entry, gui_palette_table_entry, middle, baseline,
                        text, 0.0f, static_cast<float>(rect.right - rect.left - text_margin), 1, alpha);
}
