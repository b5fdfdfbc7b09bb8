#pragma once
// Something drawn under or over a widget without being a widget (a
// background, a focus ring, a window frame's buttons). The widget owns its
// decorators and draws them in list order: draw_under before the widget,
// draw_over after its children. The two backgrounds below fill the widget's
// rectangle with an entry of the GUI colour table. Main thread only.
#include "core/GUI/gui_rect.h"

class OGL_draw_context;
class gui_controls_provider;
class gui_widget;

class gui_decorator {
public:
    // A decorator shown while the source's value of control id 0 is not 0.0;
    // always shown without a source.
    explicit gui_decorator(gui_controls_provider* visibility_source = nullptr)
        : m_visibility_source(visibility_source)
    {
    }
    virtual ~gui_decorator() = default;
    gui_decorator(const gui_decorator&) = delete;
    gui_decorator& operator=(const gui_decorator&) = delete;

    // alpha is the inherited opacity times the widget's; rect the widget's
    // rectangle, visible its part inside every ancestor.
    virtual void draw_under(OGL_draw_context& context, float alpha, const gui_rect& rect, const gui_rect& visible) = 0;
    virtual void draw_over(OGL_draw_context& context, float alpha, const gui_rect& rect, const gui_rect& visible) = 0;
    // True without a visibility source; else false exactly when its value of
    // control id 0 is 0.0 (NaN shows).
    virtual bool is_shown();

    gui_widget* widget() const { return m_widget; }

private:
    friend class gui_widget;
    gui_controls_provider* m_visibility_source;
    gui_widget* m_widget = nullptr;
};

// Fills the widget's rectangle with colour `colour_id` of the colour table,
// at the decorator's alpha times the inherited one.
class gui_decorator_solid_bkgnd : public gui_decorator {
public:
    gui_decorator_solid_bkgnd(int colour_id, float alpha) : m_alpha(alpha), m_colour_id(colour_id) {}
    void draw_under(OGL_draw_context& context, float alpha, const gui_rect& rect, const gui_rect& visible) override;
    void draw_over(OGL_draw_context&, float, const gui_rect&, const gui_rect&) override {}

private:
    float m_alpha;
    int m_colour_id;
};

// The same as a rounded rectangle. The corner radius is at most half the
// longer side of the visible part, so a widget scrolled partly out of view
// keeps corners that fit what shows.
class gui_decorator_rounded_solid_bkgnd : public gui_decorator {
public:
    gui_decorator_rounded_solid_bkgnd(int radius, int colour_id, float alpha)
        : m_radius(radius), m_colour_id(colour_id), m_alpha(alpha)
    {
    }
    void draw_under(OGL_draw_context& context, float alpha, const gui_rect& rect, const gui_rect& visible) override;
    void draw_over(OGL_draw_context&, float, const gui_rect&, const gui_rect&) override {}

private:
    int m_radius;
    int m_colour_id;
    float m_alpha;
};
