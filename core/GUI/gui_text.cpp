#include "core/GUI/gui_text.h"

#include "core/OGL/OGL_draw_context.h"

#include <cmath>

gui_text::gui_text(int id, gui_text_provider* provider, const gui_label_style& style, gui_widget* parent,
                   bool owns_provider)
    : gui_widget(id, parent, 0), m_style(style), m_owns_provider(owns_provider), m_provider(provider)
{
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

int gui_text::horizontal_inset() const
{
    return m_style.font ? static_cast<int>(std::ceil(m_style.font->overhang())) : 0;
}

int gui_text::vertical_inset() const
{
    return m_style.font ? static_cast<int>(std::ceil(m_style.font->effect_padding())) : 0;
}

int gui_text::measure_width()
{
    int width = 10;
    if (!m_wrap && m_style.font) {
        const float text_width = m_style.font->measure(get_text());
        width = m_alignment == align_centre ? 2 * static_cast<int>(std::ceil(text_width / 2.0f))
                                            : static_cast<int>(std::ceil(text_width));
    }
    return std::max(width, m_min_width) + 2 * horizontal_inset();
}

int gui_text::measure_height(int width)
{
    if (!m_style.font)
        return 2 * vertical_inset();
    const gui_font_metrics& font = *m_style.font;
    const int lines =
        m_wrap ? font.count_lines(get_text(), static_cast<float>(width - 2 * horizontal_inset())) : 1;
    const int height = lines <= 1 ? static_cast<int>(std::ceil(font.descent() + font.ascent()))
                                  : static_cast<int>(std::ceil(static_cast<float>(lines) * font.line_spacing()));
    return height + 2 * vertical_inset();
}

void gui_text::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&)
{
    if (!m_style.font)
        return;
    const gui_font_metrics& font = *m_style.font;
    const std::string text = get_text();
    if (text.empty())
        return;
    const int h_inset = horizontal_inset();
    const float baseline = static_cast<float>(r.top) - std::ceil(font.ascent() + static_cast<float>(vertical_inset()));
    float x = static_cast<float>(r.left + h_inset);
    if (m_alignment == align_centre)
        x = static_cast<float>((r.left + r.right) / 2);
    else if (m_alignment == align_right)
        x = static_cast<float>(r.right - h_inset);
    const float width = static_cast<float>(r.right - r.left - 2 * h_inset);
    const float shown_alpha = alpha() * (parent() ? parent()->alpha() : 1.0f) * m_style.alpha;
    const std::string shown = m_wrap ? text : font.truncate_with_ellipsis(text, width);
    context.draw_string(0, font.batcher(), m_style.color, m_style.second_color, x, baseline, shown, 0.0f,
                        m_wrap ? width : 9999.0f, m_alignment, shown_alpha);
}
