#pragma once
// The frame around a floating window's content: it places the wrapped root
// widget at the window rectangle, draws the decoration and turns presses on
// its zones into closing, popping out, moving and resizing the window. Its
// decorator draws the title and the two window buttons over the content.
// Zones are rectangles of the grown window rectangle G: for decoration
// styles 3 and 4 the window grown by 10 (its top first raised by the 30-px
// title bar while in-app), for the other decorated styles the window shrunk
// by 4; an undecorated window has none.
// Main thread only.
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_widget.h"

class gui_floating_window_controller;

class gui_floating_window_frame : public gui_widget {
public:
    enum : int {
        zone_close = 0,
        zone_pop_out = 1,
        zone_move = 10,
        zone_window = -1, // inside the window, on no zone
        zone_none = -3,
    };

    gui_floating_window_frame(gui_floating_window_controller* owner, int flags);

    // The zone under the point: the first of 0..10 that exists and holds it
    // (edges inclusive), else -1 inside the window, else -3.
    int zone_at(float x, float y) const;
    // Whether the zone exists for the window now, and its rectangle.
    bool zone_rect(int zone, gui_rect& out) const;
    int pressed_zone() const { return m_pressed; }
    bool cursor_on_pressed_zone() const { return m_on_pressed; }
    gui_floating_window_controller* owner() const { return m_owner; }
    // The window rectangle as the frame shows it: its own rectangle.
    gui_rect frame_rect() const;
    bool decorated() const;
    bool in_own_window() const;

    bool accepts_focus() override { return false; }
    bool handle_key(int, int, int) override { return false; }
    gui_mouse_result get_help_text(float x, float y, std::string& out) override;
    std::string get_text() override;
    int hit_list(float x, float y, int button, int clicks, std::vector<gui_widget*>& list) override;
    gui_widget* cursor_widget_at(float x, float y, int& cursor) override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    // When the content (the wrapped root widget) is drawn over the area and
    // covers it opaquely.
    bool draws_opaque_over(const gui_rect& area) override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override;
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override { m_pressed = zone_none; }
    gui_mouse_result mouse_wheel(float x, float y, int clicks) override;
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;
    void layout() override;

private:
    gui_rect grown_rect() const;
    // Another in-app window of the same layer stands in front of this one.
    bool behind_another() const;
    void drag_to(float x, float y);

    gui_floating_window_controller* m_owner;
    int m_pressed = zone_none;
    bool m_on_pressed = false;
    float m_last_x = 0.0f, m_last_y = 0.0f;
};

// Draws the title and the close and pop-out buttons over the window.
class gui_decorator_window_buttons : public gui_decorator {
public:
    void draw_under(OGL_draw_context&, float, const gui_rect&, const gui_rect&) override {}
    void draw_over(OGL_draw_context& context, float alpha, const gui_rect& rect, const gui_rect& visible) override;
};
