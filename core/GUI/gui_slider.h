#pragma once
// The value slider, the read-only progress bar and the detector with which a
// slider tells a drag along its axis from a swipe across it. A slider reads
// its range and value from a controls provider (the widget id is the
// control id) and writes the value from the pointer while it is dragged; it
// takes the keyboard focus for the drag and gives it back afterwards.
// Main thread only; no locks.
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"

#include <string>
#include <vector>

// Recognises the first direction in which the pointer left the press point:
// a quick flick (within 0.1 s of the frame timer's simulated time) must
// travel more than 15 px, a slow drag more than 5. The angle is in degrees, 0
// straight up, 90 to the right, in 0..360.
class gui_swipe_drag_gesture_detector {
public:
    virtual ~gui_swipe_drag_gesture_detector() = default;
    virtual void begin(float x, float y, int button, int clicks);
    virtual void move(float x, float y, int button);
    virtual void end(float x, float y, int button) { m_recognised = false; }
    virtual void cancel() { m_recognised = false; }

    bool recognised() const { return m_recognised; }
    void forget() { m_recognised = false; }
    float angle() const { return m_angle; }

private:
    float m_start_x = 0, m_start_y = 0;
    float m_x = 0, m_y = 0;
    float m_start_time = 0;
    float m_angle = 0;
    bool m_recognised = false;
};

// The images of a slider: the handle sheet (2 cells stacked: idle, dragged),
// the track's background and the fill up to the handle, each with a variant
// while the slider is hot (may be empty).
struct gui_slider_images {
    std::string handle;
    std::string background;
    std::string hot_background;
    std::string fill;
    std::string hot_fill;
};

class gui_slider : public gui_widget {
public:
    // `length` is the track's natural length, `overhang` the fraction of the
    // handle that may stick out beyond each end of the track.
    gui_slider(int id, gui_controls_provider* provider, const gui_slider_images& images,
               const std::string& focus_image, bool vertical, float length, float overhang, bool gesture_mode,
               gui_widget* parent, bool owns_provider);
    ~gui_slider() override;

    gui_rect get_track_rect();
    gui_rect get_handle_rect();
    void set_value_from_point(float x, float y);
    bool dragging() const { return m_dragging; }

    bool accepts_focus() override { return m_dragging; }
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override;
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override;
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;
    bool accepts_gesture(gui_gesture_detector* detector) override;
    int measure_width() override;
    int measure_height(int width) override;

private:
    struct sizes {
        float handle_width, handle_height, background_width, background_height;
    };
    sizes image_sizes();
    void finish_drag();
    // Where the value lies along the track, 4 px in from each end, clamped
    // and rounded to a whole pixel.
    float track_position(float value, const gui_rect& track, float low, float high) const;
    // Lines across the track at each step, when the steps lie at least 10 px apart.
    void draw_step_ticks(OGL_draw_context& context, const gui_rect& track, float low, float high);
    // Lines across the whole widget at the provider's item values.
    void draw_item_marks(OGL_draw_context& context, const gui_rect& track, float low, float high, bool enabled);

    gui_slider_images m_images;
    bool m_vertical;
    bool m_dragging = false;
    bool m_edit_open = false;
    bool m_gesture_mode;
    gui_controls_provider* m_provider;
    float m_length;
    bool m_owns_provider;
    float m_grab = 0.0f;
    float m_overhang;
    gui_commander* m_focus_to_restore = nullptr;
    gui_swipe_drag_gesture_detector m_detector;
    std::vector<float> m_items;
};

// The progress bar: the background over the whole rectangle and the fill up
// to the value, never narrower than the fill image itself.
class gui_graph_slider : public gui_widget {
public:
    gui_graph_slider(gui_controls_provider* value, std::string background, std::string fill, gui_widget* parent);

    // The fill's right edge for the value now.
    int fill_right();
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    int measure_width() override;
    int measure_height(int width) override;

private:
    gui_controls_provider* m_value;
    std::string m_background;
    std::string m_fill;
};
