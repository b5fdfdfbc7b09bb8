/*
 * Measures and draws a label's text, which it fetches from its provider on every call, in one text
 * style. Measuring and drawing share the insets: the box grows by the glyphs' reach on each side,
 * and the text is placed inside it. The provider's change notices only mark the width and height
 * dirty and leave the re-measure to the layout pass.
 */
#include "core/GUI/gui_text.h"

#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"

#include <cmath>

gui_text::gui_text(int id, gui_text_provider* provider, int text_style, gui_widget* parent, bool owns_provider)
    : gui_widget(id, parent, 0), m_owns_provider(owns_provider), m_provider(provider)
{
    // The style is copied in with empty font caches, and its fonts resolve on the first measure or
    // draw.
    gui_get_text_style(text_style, m_style);
    // Registers this label as the listener for the id's text, so changes arrive through receive.
    m_provider->watch_text(id, this, 0, 0);
}

gui_text::~gui_text()
{
    if (m_owns_provider)
        delete m_provider;
}

std::string gui_text::get_text()
{
    std::string text;
    m_provider->get_text(id(), text);
    return text;
}

void gui_text::receive(std::int64_t, std::int64_t) { mark_dirty(gui_dirty_width | gui_dirty_height); }

namespace {

// The larger of the main font's reach and the shadow font's reach plus the
// shadow's offset, the second only when the style has a shadow font.
int inset_of(gui_text_style& style, float (OGL_font::*reach)() const, float shadow_offset)
{
    OGL_font* font = style.get_font();
    // Reaches are rounded up to whole pixels. A reach of 2.3 gives 3, and a shadow reach of 1.2 at
    // offset -2 gives ceil(3.2) = 4, so the inset is 4.
    int inset = font ? static_cast<int>(std::ceil((font->*reach)())) : 0;
    if (style.shadow_font >= 0) {
        if (!style.shadow_font_cache)
            style.shadow_font_cache = gui_get_font(style.shadow_font);
        if (style.shadow_font_cache)
            inset = std::max(inset, static_cast<int>(std::ceil((style.shadow_font_cache->*reach)() +
                                                                std::fabs(shadow_offset))));
    }
    return inset;
}

} // namespace

int gui_text::horizontal_inset() const { return inset_of(m_style, &OGL_font::get_overhang, m_style.shadow_offset_x); }

int gui_text::vertical_inset() const
{
    return inset_of(m_style, &OGL_font::get_effect_padding, m_style.shadow_offset_y);
}

int gui_text::measure_width()
{
    int width = 10;
    OGL_font* font = m_style.get_font();
    if (!m_wrap && font) {
        const float text_width = font->measure_string(get_text());
        // Centred text is rounded up to an even width: 36.6 gives 2 * ceil(18.3) = 38, where left
        // or right alignment gives 37.
        width = m_alignment == align_centre ? 2 * static_cast<int>(std::ceil(text_width / 2.0f))
                                            : static_cast<int>(std::ceil(text_width));
    }
    return std::max(width, m_min_width) + 2 * horizontal_inset();
}

int gui_text::measure_height(int width)
{
    OGL_font* font = m_style.get_font();
    if (!font)
        return 2 * vertical_inset();
    const int lines =
        m_wrap ? font->count_string_lines(get_text(), static_cast<float>(width - 2 * horizontal_inset())) : 1;
    // A single line is as tall as ascent plus descent; two or more lines take the line spacing per
    // line.
    const int height = lines <= 1 ? static_cast<int>(std::ceil(font->get_descent() + font->get_ascent()))
                                  : static_cast<int>(std::ceil(static_cast<float>(lines) * font->get_line_spacing()));
    return height + 2 * vertical_inset();
}

void gui_text::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&)
{
    OGL_font* font = m_style.get_font();
    const std::string text = get_text();
    if (!font || text.empty())
        return;
    const int h_inset = horizontal_inset();
    // Y grows upward here, so the first baseline lies below the top by the ascent plus the
    // vertical inset, rounded up together.
    const float baseline =
        static_cast<float>(r.top) - std::ceil(font->get_ascent() + static_cast<float>(vertical_inset()));
    float x = static_cast<float>(r.left + h_inset);
    if (m_alignment == align_centre)
        x = static_cast<float>((r.left + r.right) / 2);
    else if (m_alignment == align_right)
        x = static_cast<float>(r.right - h_inset);
    const float width = static_cast<float>(r.right - r.left - 2 * h_inset);
    // Only the parent's alpha is folded in, not that of farther ancestors.
    const float shown_alpha = alpha() * (parent() ? parent()->alpha() : 1.0f);
    // Wrapped text flows within the inner width. An unwrapped line is cut with "..." to that
    // width, or drawn whole when the width is 0.
    if (m_wrap)
        gui_draw_styled_text(context, m_style, x, baseline, text.data(), text.data() + text.size(), 0.0f, width,
                             m_alignment, shown_alpha);
    else
        gui_draw_styled_string(context, m_style, x, baseline, text, 0.0f, width, m_alignment, shown_alpha);
}
