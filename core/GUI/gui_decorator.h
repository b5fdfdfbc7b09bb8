#pragma once
// Something drawn under or over a widget without being a widget (a
// background, a focus ring, a window frame's buttons). The widget owns its
// decorators and draws them in list order: draw_under before the widget,
// draw_over after its children. Main thread only.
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
