#pragma once
// A focus ring: a cell of an image nine-sliced around its widget, 2 pixels
// out on every side, drawn over the widget and its children while the widget
// holds the keyboard focus (or while a visibility source says so, or always).
// Main thread only.
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_sliced_image.h"

#include <string>

class gui_decorator_focus_ring : public gui_decorator {
public:
    gui_decorator_focus_ring(std::string image_name, bool always_shown,
                             gui_controls_provider* visibility_source = nullptr)
        : gui_decorator(visibility_source), m_image_name(std::move(image_name)), m_always_shown(always_shown),
          m_has_visibility_source(visibility_source != nullptr)
    {
    }

    void draw_under(OGL_draw_context&, float, const gui_rect&, const gui_rect&) override {}
    void draw_over(OGL_draw_context& context, float alpha, const gui_rect& rect, const gui_rect& visible) override;
    bool is_shown() override;

    void set_cell(const gui_image_cell& cell) { m_cell = cell; }
    const std::string& image_name() const { return m_image_name; }

private:
    std::string m_image_name;
    bool m_always_shown;
    bool m_has_visibility_source;
    gui_image_cell m_cell;
};
