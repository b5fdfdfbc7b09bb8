#pragma once
// Scroll bars, the scrolled viewport and the scroll area that joins a
// viewport with a horizontal and a vertical bar. A bar reads and moves its
// viewport through gui_scrollbar_provider; positions run from 0 to the
// largest scroll in the direction the thumb moves (to the right, upward), so
// a vertical position of 0 shows the content's end and the viewport's own y
// offset of 0 shows its top. Scrolling only moves the content's subtree; it
// is laid out again only when its size changes.
// Main thread only; no locks.
#include "core/GUI/gui_widget.h"

#include <array>
#include <string>

// The images of the bars: arrows (2 x 2 cells), tracks, thumbs and the
// corner between two bars, in this order.
struct gui_scroll_skin {
    enum : int {
        arrows_v = 0,
        arrows_h = 1,
        track_v = 2,
        track_h = 3,
        thumb_v = 4,
        thumb_h = 5,
        corner = 6,
    };
    std::array<std::string, 7> names;
};
// The standard images, or their "_glass" variants.
gui_scroll_skin gui_standard_scroll_skin(bool glass = false);

class gui_scrollbar_provider {
public:
    virtual ~gui_scrollbar_provider() = default;
    // Axis 0 horizontal, 1 vertical.
    virtual float get_view_size(int axis) = 0;
    virtual float get_scroll_position(int axis) = 0;
    virtual void set_scroll_position(int axis, float position) = 0;
    virtual float get_max_scroll(int axis) = 0;
};

// Where a bar's parts lie along its axis.
struct gui_thumb_geometry {
    int track_start = 0, track_end = 0;
    int thumb_start = 0, thumb_end = 0;
};

class gui_scrollbar : public gui_widget {
public:
    // Pressed parts: the start arrow, the track before the thumb, the thumb,
    // the track after it and the end arrow.
    enum : int { part_none = -1, part_start_arrow = 0, part_page_back = 1, part_thumb = 2, part_page_on = 3,
                 part_end_arrow = 4 };

    gui_scrollbar(int axis, gui_scrollbar_provider* provider, int provider_axis, gui_widget* parent,
                  const gui_scroll_skin& skin);

    // False when there is nothing to scroll (no thumb, nothing drawn).
    bool get_thumb_geometry(gui_thumb_geometry& out);
    int pressed_part() const { return m_pressed; }
    int axis() const { return m_axis; }

    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override;
    void mouse_up(float x, float y, int button) override { m_pressed = part_none; }
    void mouse_cancel(int button) override { m_pressed = part_none; }
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;
    int measure_width() override;
    int measure_height(int width) override;

private:
    float along(float x, float y) const { return m_axis == 1 ? y : x; }
    void move_to(float position);
    void draw_thumb(OGL_draw_context& context, const gui_thumb_geometry& geometry, float alpha);

    int m_pressed = part_none;
    float m_last = 0.0f;
    gui_scrollbar_provider* m_provider;
    gui_scroll_skin m_skin;
    int m_provider_axis;
    int m_axis;
    float m_thickness = 0.0f;
    float m_arrow_length = 0.0f;
    int m_bar_length = 0;
    int m_bar_third = 0;
};

// A widget that places each child by get_child_rect: a child whose size
// changes is laid out again, one that only moves is moved with its subtree.
class gui_container : public gui_widget {
public:
    using gui_widget::gui_widget;
    virtual void get_child_rect(const gui_rect& parent, int index, gui_rect& out) = 0;
    void layout() override;
};

class gui_scroll_controller;

// The viewport: its one child is the content, clipped to it and moved by
// the offsets (how far the content is moved left and up).
class gui_scroller : public gui_container, public gui_scrollbar_provider {
public:
    gui_scroller(gui_widget* parent, gui_scroll_controller* owner, bool scroll_x, bool scroll_y,
                 std::string background);

    float x_offset() const { return m_x; }
    float y_offset() const { return m_y; }
    bool scrolls(int axis) const { return axis == 0 ? m_scroll_x : m_scroll_y; }
    float background_alpha() const { return m_background_alpha; }
    void set_background_alpha(float alpha) { m_background_alpha = alpha; }

    // gui_scrollbar_provider
    float get_view_size(int axis) override;
    float get_scroll_position(int axis) override;
    void set_scroll_position(int axis, float position) override;
    float get_max_scroll(int axis) override;

    void scroll_by(float dx, float dy) override;
    void scroll_to(float x, float y) override;
    bool scroll_rect_into_view(const gui_rect_f64& rect, float margin) override;
    // The id names the scroll area, as the builder gives it while building inside.
    void set_id(int id) override;

    void get_child_rect(const gui_rect& parent, int index, gui_rect& out) override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    gui_mouse_result mouse_wheel(float x, float y, int clicks) override;
    int measure_width() override;
    int measure_height(int width) override;

private:
    gui_widget* content() const { return children().empty() ? nullptr : children().front(); }
    // The content's size: at least the view's, the view's on an axis that does not scroll.
    int content_width();
    int content_height(int content_width);
    float clamp_axis(int axis, float offset);
    // Brings the innermost focused widget below this one into view, once per widget.
    void follow_focus();

    float m_x = 0.0f, m_y = 0.0f;
    bool m_scroll_x, m_scroll_y;
    float m_background_alpha = 1.0f;
    std::string m_background;
    gui_scroll_controller* m_owner;
    gui_widget* m_last_scrolled_into_view = nullptr;
};

// The scroll area: the viewport, then the horizontal and the vertical bar.
// A bar shows only when its axis was asked for and the content does not fit.
class gui_scroll_controller : public gui_container {
public:
    // Neither axis asked for scrolls both.
    gui_scroll_controller(bool scroll_x, bool scroll_y, const std::string& background, gui_widget* parent,
                          const gui_scroll_skin& skin);

    gui_scroller* scroller() const { return m_scroller; }
    gui_scrollbar* horizontal_bar() const { return m_horizontal; }
    gui_scrollbar* vertical_bar() const { return m_vertical; }
    void set_max_height(int height) { m_max_height = height; }

    void get_child_rect(const gui_rect& parent, int index, gui_rect& out) override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    int measure_width() override;
    int measure_height(int width) override;

private:
    gui_scroller* m_scroller;
    gui_scroll_skin m_skin;
    gui_scrollbar* m_horizontal;
    gui_scrollbar* m_vertical;
    bool m_scroll_x, m_scroll_y;
    int m_max_height = 99999;
};

// A strip of three pieces of the image along the axis (0 horizontal, 1
// vertical) over the rectangle: the start cap, as many whole middle pieces
// as fit, the end cap, in white at the alpha. An image shorter than three
// pixels along the axis (or missing) has no pieces: the strip is then one
// plain quad in colour 51.
void gui_draw_tiled_strip(OGL_draw_context& context, const std::string& image, int axis, const gui_rect& rect,
                          float alpha);
