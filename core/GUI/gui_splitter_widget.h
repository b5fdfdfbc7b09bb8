#pragma once
// Two panes with a bar between them that the user drags. The bar's position
// (the size of pane 1 along the axis, in pixels) is a control value of the
// controls provider, kept within the panes' limits; each pane may be shown or
// hidden by a control value of its own. A double click on the bar moves it
// to its lowest place and the next one back. The bar is the skin's splitter
// image, drawn at its own size where the panes meet.
// Main thread only.
#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_widget.h"

class gui_splitter_widget : public gui_widget, public UTL_listener {
public:
    enum : int { side_by_side = 0, stacked = 1 };
    // Cursor kinds over the bar.
    enum : int { cursor_splitter_h = 23, cursor_splitter_v = 24 };

    // The widget's id is the position control's. Pane control id 0: that
    // pane is always shown. The bar image is the skin's horizontal splitter
    // when the panes are stacked, its vertical one side by side (the skin is
    // not owned and outlives the splitter); the bar's thickness is that
    // image's size across the bar in UI pixels, 0 when it is missing.
    // Watches the three controls.
    gui_splitter_widget(int orientation, int pane1_control, int pane2_control, int position_control,
                        gui_widget* parent, const gui_skin_table* skin, gui_controls_provider* provider);

    void set_pane_limits(int pane1_min, int pane1_max, int pane2_min, int pane2_max);

    int measure_width() override;
    int measure_height(int width) override;
    void layout() override;
    // On the bar (3 pixels either side count) or while dragging, only the
    // splitter is hit.
    int hit_list(float x, float y, int button, int clicks, std::vector<gui_widget*>& list) override;
    gui_widget* cursor_widget_at(float x, float y, int& cursor) override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override;
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override { m_dragging = 0; }
    // The bar image, while both panes are shown.
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;

    // A watched control changed.
    void receive(std::int64_t message, std::int64_t parameter) override { mark_dirty(gui_dirty_all & ~gui_dirty_child_layout); }

    bool dragging() const { return m_dragging != 0; }
    int bar_thickness() const { return m_bar_thickness; }

private:
    bool pane_shown(int index) const;
    bool both_shown() const { return pane_shown(0) && pane_shown(1); }
    // The position kept within lo..hi, written back when it was outside;
    // returns the position to lay out with.
    int clamp_position(bool mark_layout);
    int position() const { return gui_truncate(m_provider->get_value(m_position_control)); }
    // The pointer's coordinate along the axis, and where the panes start.
    float along(float x, float y) const { return m_orientation == side_by_side ? x : y; }
    int axis_start() const { return m_orientation == side_by_side ? rect().left : rect().bottom; }
    bool inside_half_open(float x, float y) const;
    bool on_bar(float x, float y) const;

    const std::string& bar_image() const;

    const gui_skin_table* m_skin;
    int m_orientation;
    int m_pane_controls[2];
    int m_position_control;
    int m_dragging = 0;
    float m_saved_position = 0.0f;
    float m_grab_offset = 0.0f;
    int m_bar_thickness;
    int m_pane1_min = 0, m_pane1_max = 999999, m_pane2_min = 0, m_pane2_max = 999999;
    gui_controls_provider* m_provider;
};
