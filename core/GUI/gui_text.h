#pragma once
// A text label: shows its provider's text for its id, wrapped to its width
// (by default) or cut to one line ending in "...", top-aligned, left,
// centred or right. It re-measures whenever the provider reports a change.
// Main thread only.
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget.h"
#include "core/utils/UTL_broadcaster.h"

#include <string>

class gui_text : public gui_widget, public UTL_listener {
public:
    enum alignment : int { align_left = 0, align_centre = 1, align_right = 2 };

    // Shows text style `text_style` (gui_get_text_style); watches the
    // provider's text for the id; deletes the provider at the end when it
    // owns it.
    gui_text(int id, gui_text_provider* provider, int text_style, gui_widget* parent, bool owns_provider);
    ~gui_text() override;

    std::string get_text() override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    // Wrapping: the minimum width; else the text's width; plus the insets.
    int measure_width() override;
    // The lines at the width (one without wrap) times the line spacing, plus the insets.
    int measure_height(int width) override;
    void receive(std::int64_t message, std::int64_t parameter) override;

    void set_alignment(int alignment) { m_alignment = alignment; mark_dirty(gui_dirty_width); }
    void set_wrap(bool wrap) { m_wrap = wrap; mark_dirty(gui_dirty_width | gui_dirty_height); }
    bool wraps() const { return m_wrap; }
    void set_min_width(int width) { m_min_width = width; mark_dirty(gui_dirty_width); }
    // How far the glyphs of the style's fonts (and its shadow's offset)
    // reach beyond the text box.
    int horizontal_inset() const;
    int vertical_inset() const;
    const gui_text_style& style() const { return m_style; }

private:
    int m_alignment = align_left;
    int m_min_width = 10;
    mutable gui_text_style m_style; // its font caches fill on first use
    bool m_wrap = true;
    bool m_owns_provider;
    gui_text_provider* m_provider;
};
