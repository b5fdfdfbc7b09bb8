#pragma once
// The builder with which a widget controller makes its widget tree: a flat
// sequence of begin, add, set, pack and end operations that mirrors the tree
// top-down, then finish (or the destructor) hands the root to the controller.
//
//     gui_builder b(this, gui_standard_skin_table(), 1.0f);
//     b.begin_column(3, 0, "Body");
//     b.add_static_text("Hello", 3);
//     b.end_container();
//     b.finish();
//
// The builder owns nothing it makes: each widget belongs to its parent from
// the moment it is made, the root to the controller after finish. Every
// pixel argument is multiplied by the UI scale (then truncated). A leaf or
// end_container with no open container, or a setter on a widget of another
// class, is a caller error: the builder raises std::logic_error rather than
// build a broken tree.
// Main thread only (the thread that runs the widget toolkit).
#include "core/GUI/gui_widget.h"

#include <array>
#include <string>
#include <vector>

class abstract_2_way_binding_provider;
class gui_command_provider;
class gui_controls_provider;
class gui_mouse_catcher_provider;
class gui_row_col;
class gui_scroller;
class gui_widget_controller;
class gui_basic_button;
class gui_radio_button;

// Eleven image names: the scroll bars' seven (arrows v/h, tracks v/h,
// thumbs v/h, corner), the disclosure triangle, the two splitters and the
// default keyboard-focus image of buttons, check boxes and sliders.
using gui_skin_table = std::array<std::string, 11>;
enum : int { gui_skin_disclose = 7, gui_skin_splitter_v = 8, gui_skin_splitter_h = 9, gui_skin_focus = 10 };

// The standard table; glass swaps entries 0-6 for their "_glass" forms.
const gui_skin_table& gui_standard_skin_table(bool glass = false);

class gui_builder {
public:
    gui_builder(gui_widget_controller* controller, const gui_skin_table& skin, float ui_scale);
    // Finishes when finish was not called.
    virtual ~gui_builder();
    gui_builder(const gui_builder&) = delete;
    gui_builder& operator=(const gui_builder&) = delete;

    // Hands the root widget to the controller (once).
    void finish();

    // Containers, closed by end_container.
    gui_row_col* begin_column(int h_align, int v_align, const std::string& name);
    gui_row_col* begin_row(int h_align, int v_align, const std::string& name);
    // h_align 3 gives later children weight 1.0; insets and gap 0.
    gui_row_col* begin_fill_row(int h_align, int v_align, const std::string& name);
    gui_row_col* begin_fill_row_padded(int h_align, int v_align, int left, int bottom, int right, int top, int gap,
                                       const std::string& name);
    gui_row_col* begin_equal_row(int v_align, const std::string& name);
    gui_row_col* begin_equal_column(int h_align, const std::string& name);
    gui_widget* begin_packer(const std::string& name);
    gui_widget* begin_packer_with_image(const std::string& image, int mode, const std::string& name);
    // The scroller inside the new scroll area is pushed and returned, so the
    // children land in the viewport. Neither flag scrolls both axes.
    gui_scroller* begin_scroll_area(bool horizontal, bool vertical, const std::string& background);
    gui_scroller* begin_vertical_scroll_area();
    gui_widget* begin_squisher(int control_id);
    gui_widget* begin_switcher(int control_id);
    gui_widget* begin_layers();
    gui_widget* begin_mouse_catcher(gui_mouse_catcher_provider* provider);
    void end_container();

    // Settings of the innermost open container.
    void set_padding(int left, int bottom, int right, int top, int gap);
    // The gap is top + bottom in a column, left + right in a row.
    void set_uniform_padding(int left, int bottom, int right, int top);
    void set_default_weight(float weight);
    void set_packer_gaps(int horizontal, int vertical);
    void pack_left();
    void pack_right();
    void pack_bottom();
    void pack_top();
    void pack_fill();

    // Leaves.
    gui_widget* add_widget(gui_widget* widget);
    gui_widget* add_text(int text_id, int style);
    gui_widget* add_static_text(const std::string& text, int style);
    gui_widget* add_bound_text(abstract_2_way_binding_provider* binding, int style);
    gui_widget* add_placard(const std::string& image);
    gui_widget* add_image(const std::string& image, int h_mode, int v_mode, float alpha, int fit_mode, bool clip);
    gui_widget* add_spacer();
    gui_widget* add_horizontal_spacer(int width);
    gui_widget* add_vertical_spacer(int height);
    gui_widget* add_placeholder(int id);
    // Options in order: disableable, stretch, fit mode, has hover cell. A null
    // command provider means the controller's.
    gui_basic_button* add_action_button(const std::string& image, int command_id, const std::string& label, int style,
                                        bool disableable, bool stretch, int fit_mode, bool hover_cell,
                                        gui_command_provider* commands);
    gui_basic_button* add_dynamic_text_button(const std::string& image, int command_id, int style, bool disableable,
                                              bool stretch, int fit_mode, bool hover_cell,
                                              gui_command_provider* commands);
    gui_basic_button* add_toggle_button_by_id(const std::string& label, int control_id, int style);
    gui_basic_button* add_toggle_button(const std::string& label, abstract_2_way_binding_provider* binding,
                                        int style);
    gui_radio_button* add_radio_button(const std::string& label, int control_id, int value, int style,
                                       const std::string& focus_image);
    gui_widget* add_edit_text(int id, int font_index, int layout_mode, int min_width, bool commit_on_change,
                              int inset, bool spacious, const std::string& name);
    gui_widget* add_slider(int control_id, const std::string& handle, const std::string& background,
                           const std::string& hot_background, const std::string& fill, const std::string& hot_fill,
                           bool vertical, float length);
    gui_widget* add_graph_slider(abstract_2_way_binding_provider* ratio, const std::string& background,
                                 const std::string& foreground);
    gui_widget* add_dropdown(int control_id);

    // Decorators of the current widget.
    void add_focus_ring(const std::string& image, bool always_shown);
    void add_rounded_background(int radius, int colour_id, float alpha);
    void add_solid_background(int colour_id, float alpha);

    // Setters of the current widget.
    void set_id(int id);
    void set_help_text(const std::string& text);
    void set_focus_image(const std::string& image);
    void set_text_alignment(int alignment);
    void set_text_wrap(bool wrap);
    void set_button_state_label(int state, const std::string& text, int colour_id);
    void set_button_sizing(int min_width, int text_padding);
    void set_button_label_wrap(int mode);
    void set_checkbox_disabled_cells();
    void set_edit_caret_colour(int colour_id);
    void set_edit_focused_text_colour(int colour_id);
    void set_edit_text_colour(int colour_id);
    void set_edit_selection_colour(int colour_id);
    // Kind 1: 0x1DFE, kind 2: 0x1C7E, any other: 0x1FFE.
    void set_edit_input_kind(int kind);

    gui_widget* current_widget() const { return m_current; }
    gui_widget* root_widget() const { return m_root; }
    gui_widget_controller* controller() const { return m_controller; }
    const gui_skin_table& skin() const { return m_skin; }
    bool finished() const { return m_finished; }

protected:
    int scaled(int pixels) const { return static_cast<int>(static_cast<float>(pixels) * m_ui_scale); }
    gui_widget* innermost() const;
    // The innermost container as the class, or std::logic_error.
    template <class Widget>
    Widget* innermost_as(const char* operation) const;
    template <class Widget>
    Widget* current_as(const char* operation) const;

private:
    gui_widget* push(gui_widget* container);
    gui_widget* leaf(gui_widget* widget);
    gui_row_col* make_row_col(int vertical, int weight_only, int h_align, int v_align, const std::string& name);
    void set_box_cells(gui_basic_button* button);

    gui_widget_controller* m_controller;
    bool m_finished = false;
    std::vector<gui_widget*> m_stack;
    gui_widget* m_current = nullptr;
    gui_widget* m_root = nullptr;
    const gui_skin_table& m_skin;
    float m_ui_scale;
};
