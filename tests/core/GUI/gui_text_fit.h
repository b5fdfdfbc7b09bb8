#pragma once
// Whether every text a laid-out widget tree shows can be read: each shown
// character comes from a face of its font (not the U+FFFD stand-in of a
// character no face holds), and each text fits the rectangle it is drawn in.
//
// The walk takes the widgets the frame draws (alpha above 0, meeting what
// their parents show) and looks at those that show text:
// - a label (gui_text): wrapped, its lines at its width must fit its height;
//   one line, its width must fit its width. A label cut with "..." is a
//   fault: the user cannot read what it says.
// - a button: each line of the label in its state must fit the room beside
//   its image or between its paddings, and the lines its height.
// - a placard: its line inside its margins.
// - widgets that show data cut to their room with "..." by design (table
//   cells and headers, a dropdown's choice, an edit box's text and hint, a
//   window's title): only their characters are looked at.
// Inside a scroll area a text may be taller than the area (it scrolls);
// elsewhere a text widget cut by a clipping ancestor or by the screen's
// edge is a fault too.
//
// It also looks at where the widgets lie, outside scroll areas: a shown
// widget that reaches out of its parent's rectangle (on the screen), or that
// lies over a shown sibling, marks a layout given less room than its content
// needs (floating windows and layers lie over one another by design).
//
//     for (const std::string& fault : gui_text_fit::faults(root, screen_bounds))
//         ADD_FAILURE() << fault;
//
// Test threads that own the toolkit (the main thread of a test program).
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_dropdown.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_floating_window_frame.h"
#include "core/GUI/gui_layering_widget.h"
#include "core/GUI/gui_placard.h"
#include "core/GUI/gui_rect.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/pnl_table.h"
#include "core/GUI/pnl_table_header.h"
#include "core/OGL/OGL_font.h"
#include "core/utils/UTL_string.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace gui_text_fit {

// The code points of a UTF-8 text; a malformed byte stands for itself.
inline std::vector<std::uint32_t> code_points(const std::string& text)
{
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        std::uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        std::size_t j = i + 1;
        for (; extra > 0 && j < text.size(); --extra, ++j)
            c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        out.push_back(c);
        i = j;
    }
    return out;
}

inline std::string hex(std::uint32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", c);
    return buffer;
}

class checker {
public:
    explicit checker(const gui_rect& screen) : m_screen(screen) {}

    // The tree under `root`, laid out inside the screen.
    void walk(gui_widget& root) { walk(root, m_screen, m_screen, nullptr, false); }

    std::vector<std::string> faults;
    int texts = 0; // shown texts looked at

private:
    void walk(gui_widget& widget, const gui_rect& visible, const gui_rect& clip, const gui_widget* clipper,
              bool in_scroll)
    {
        // What the frame draws, as gui_draw_frame chooses it.
        if (widget.alpha() <= 0.0f)
            return;
        const gui_rect shown = gui_rect_intersect(widget.rect(), visible);
        if (gui_rect_is_empty(shown))
            return;
        const bool scrolling = in_scroll || dynamic_cast<gui_scroller*>(&widget) != nullptr ||
                               dynamic_cast<gui_scroll_controller*>(&widget) != nullptr;
        look_at(widget, clip, clipper, in_scroll);
        const bool clips = (widget.flags() & gui_flag_clip) != 0;
        const gui_rect own_clip = clips ? gui_rect_intersect(clip, widget.rect()) : clip;
        std::vector<gui_widget*> drawn;
        for (gui_widget* child : widget.children())
            if (child->alpha() > 0.0f && !gui_rect_is_empty(gui_rect_intersect(child->rect(), shown)))
                drawn.push_back(child);
        if (!scrolling)
            placement(widget, drawn);
        for (gui_widget* child : drawn)
            walk(*child, shown, own_clip, clips ? &widget : clipper, scrolling);
    }

    static std::string where(const gui_rect& r)
    {
        return "(" + std::to_string(r.left) + ", " + std::to_string(r.bottom) + ")-(" + std::to_string(r.right) + ", " +
               std::to_string(r.top) + ")";
    }

    // The drawn children of `parent`: each inside it (as far as it lies on
    // the screen, whose edge the texts' own check covers), none over another.
    // Floating windows and layers lie over one another by design, and a
    // window's content fills the window's bounds, which its frame's edge
    // lies inside.
    void placement(gui_widget& parent, const std::vector<gui_widget*>& drawn)
    {
        auto is_window = [](gui_widget* w) { return dynamic_cast<gui_floating_window_frame*>(w) != nullptr; };
        if (dynamic_cast<gui_layering_widget*>(&parent))
            return;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            gui_widget& child = *drawn[i];
            if (is_window(&child))
                continue;
            const gui_rect seen = gui_rect_intersect(child.rect(), m_screen);
            if (!is_window(&parent) && !gui_rect_is_empty(seen) && !within(seen, parent.rect()))
                fault(child, child.get_text(),
                      "reaches out of its parent " + demangled(parent) + " at " + where(parent.rect()));
            for (std::size_t j = i + 1; j < drawn.size(); ++j)
                if (!is_window(drawn[j]) && !gui_rect_is_empty(gui_rect_intersect(child.rect(), drawn[j]->rect())))
                    fault(child, child.get_text(),
                          "lies over its sibling " + demangled(*drawn[j]) + " at " + where(drawn[j]->rect()));
        }
    }

    void fault(gui_widget& widget, const std::string& text, const std::string& problem)
    {
        faults.push_back(demangled(widget) + " id " + std::to_string(widget.id()) + " at " + where(widget.rect()) +
                         (text.empty() ? "" : " \"" + text + "\"") + ": " + problem);
    }

    static std::string demangled(gui_widget& widget)
    {
        if (dynamic_cast<gui_text*>(&widget))
            return "label";
        if (dynamic_cast<gui_toggle_button*>(&widget))
            return "check box";
        if (dynamic_cast<gui_radio_button*>(&widget))
            return "radio button";
        if (dynamic_cast<gui_basic_button*>(&widget))
            return "button";
        if (dynamic_cast<gui_placard*>(&widget))
            return "placard";
        return widget.describe_widget();
    }

    void glyphs(gui_widget& widget, const std::string& text, OGL_font* font)
    {
        if (!font || text.empty())
            return;
        ++texts;
        std::string missing;
        for (std::uint32_t c : code_points(text)) {
            if (c < 32 || c == 0xFFFD)
                continue;
            if (font->face_holding(c) < 0 && missing.find(hex(c)) == std::string::npos)
                missing += (missing.empty() ? "" : ", ") + hex(c);
        }
        if (!missing.empty())
            fault(widget, text, "no face of " + font->face_family(0) + " holds " + missing + " (drawn as U+FFFD)");
    }

    // The width that a line needs beyond the room, as a fault text; empty when it fits.
    static std::string too_wide(OGL_font& font, const std::string& line, int room)
    {
        const float width = font.measure_string(line);
        if (width <= static_cast<float>(room) + 0.01f)
            return {};
        return "needs " + std::to_string(static_cast<int>(std::ceil(width))) + " wide, has " + std::to_string(room);
    }

    static bool within(const gui_rect& inner, const gui_rect& outer)
    {
        return inner.left >= outer.left && inner.right <= outer.right && inner.bottom >= outer.bottom &&
               inner.top <= outer.top;
    }

    // A text widget whose rectangle is cut by a clipping ancestor or the screen.
    void cut_by_surroundings(gui_widget& widget, const std::string& text, const gui_rect& clip,
                             const gui_widget* clipper, bool in_scroll)
    {
        if (in_scroll)
            return;
        const gui_rect& r = widget.rect();
        if (!within(r, m_screen)) {
            fault(widget, text, "runs off the screen");
            return;
        }
        if (clipper && !within(r, clip))
            fault(widget, text,
                  "cut by the clipping " + demangled(*const_cast<gui_widget*>(clipper)) + " at (" +
                          std::to_string(clip.left) + ", " + std::to_string(clip.bottom) + ")-(" +
                          std::to_string(clip.right) + ", " + std::to_string(clip.top) + ")");
    }

    void look_at(gui_widget& widget, const gui_rect& clip, const gui_widget* clipper, bool in_scroll)
    {
        const gui_rect& r = widget.rect();
        const int width = r.right - r.left;
        const int height = r.top - r.bottom;
        if (auto* label = dynamic_cast<gui_text*>(&widget)) {
            const std::string text = label->get_text();
            OGL_font* font = const_cast<gui_text_style&>(label->style()).get_font();
            if (text.empty() || !font)
                return;
            glyphs(widget, text, font);
            const int room = width - 2 * label->horizontal_inset();
            if (label->wraps()) {
                const int needed = label->measure_height(width);
                if (!in_scroll && needed > height)
                    fault(widget, text,
                          std::to_string(font->count_string_lines(text, static_cast<float>(room))) +
                                  " lines need " + std::to_string(needed) + " high, has " +
                                  std::to_string(height));
            } else {
                for (const std::string& line : str_split_lines(text))
                    if (const std::string wide = too_wide(*font, line, room); !wide.empty())
                        fault(widget, text, "cut with \"...\": " + wide);
                const int needed = label->measure_height(width);
                if (!in_scroll && needed > height)
                    fault(widget, text, "needs " + std::to_string(needed) + " high, has " + std::to_string(height));
            }
            cut_by_surroundings(widget, text, clip, clipper, in_scroll);
            return;
        }
        if (auto* button = dynamic_cast<gui_basic_button*>(&widget)) {
            const int state = button->get_state();
            const std::string& text = button->label_of(state);
            OGL_font* font = const_cast<gui_text_style&>(button->style_of(state)).get_font();
            if (text.empty() || !font)
                return;
            glyphs(widget, text, font);
            const int room = button->available_label_width(width);
            int lines = 0;
            if (button->wraps()) {
                lines = font->count_string_lines(text, static_cast<float>(room));
            } else {
                for (const std::string& line : str_split_lines(text)) {
                    ++lines;
                    if (const std::string wide = too_wide(*font, line, room); !wide.empty())
                        fault(widget, text, "cut with \"...\": " + wide);
                }
            }
            const float block = static_cast<float>(lines) * font->get_text_height();
            if (block > static_cast<float>(height) + 0.5f)
                fault(widget, text,
                      std::to_string(lines) + " lines need " + std::to_string(static_cast<int>(std::ceil(block))) +
                              " high, has " + std::to_string(height));
            cut_by_surroundings(widget, text, clip, clipper, in_scroll);
            return;
        }
        if (auto* placard = dynamic_cast<gui_placard*>(&widget)) {
            const std::string text = placard->get_text();
            if (text.empty() || !placard->font())
                return;
            glyphs(widget, text, placard->font());
            if (const std::string wide = too_wide(*placard->font(), text, width - gui_placard::text_margin);
                !wide.empty())
                fault(widget, text, wide);
            cut_by_surroundings(widget, text, clip, clipper, in_scroll);
            return;
        }
        // Data cut to its room by design: the characters only.
        if (auto* box = dynamic_cast<gui_edit_text*>(&widget)) {
            glyphs(widget, box->get_text(), box->font());
            glyphs(widget, box->hint(), box->font());
            return;
        }
        if (dynamic_cast<pnl_table*>(&widget)) {
            gui_text_areas cells;
            widget.list_test_items(cells);
            for (const auto& [text, area] : cells)
                glyphs(widget, text, gui_get_font(3));
            return;
        }
        if (dynamic_cast<pnl_table_header*>(&widget) || dynamic_cast<gui_filtered_dropdown*>(&widget) ||
            dynamic_cast<gui_floating_window_frame*>(&widget)) {
            glyphs(widget, widget.get_text(), gui_get_font(3));
            return;
        }
    }

    gui_rect m_screen;
};

// The faults of the tree under `root`, laid out inside `screen`.
inline std::vector<std::string> faults(gui_widget* root, const gui_rect& screen)
{
    checker check(screen);
    if (root)
        check.walk(*root);
    return check.faults;
}

} // namespace gui_text_fit
