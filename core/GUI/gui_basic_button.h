#pragma once
// Buttons: push buttons with a label, image-only buttons, check boxes and
// radio buttons. One widget class draws one cell of an image sheet chosen by
// the button's visual state, a label chosen by the same state, and a focus
// image; it tracks the press and fires its action on a release inside its
// hit rectangle. Four classes differ only in where the enabled and on
// conditions and the action come from (command, controls or radio provider).
// The state is computed from the providers every time it is needed, so a
// button follows its model without notice; the only stored interaction
// state is the press.
// Main thread only.
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_skin_images.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget.h"
#include "core/utils/UTL_broadcaster.h"

#include <array>
#include <string>

enum gui_button_state : int {
    gui_button_normal = 0,
    gui_button_pressed = 1,
    gui_button_hover = 2,
    gui_button_on = 3,
    gui_button_pressed_on = 4,
    gui_button_disabled = 5,
    gui_button_disabled_on = 6,
};
constexpr int gui_button_state_count = 7;

// The cell of each state in the standard check-box sheet (6 cells).
constexpr std::array<int, gui_button_state_count> gui_check_box_cells{2, 4, 3, 5, 0, 1, 0};

// Draws the focus image around the given rectangle while the widget holds the
// keyboard focus, without the desktop limit of gui_draw_focus_image.
void gui_draw_focus_image_over(OGL_draw_context& context, gui_widget* widget, const std::string& image,
                               const gui_rect& rect);

class gui_basic_button : public gui_widget {
public:
    gui_basic_button(int id, gui_widget* parent, std::string image, std::string focus_image, int cell_count,
                     bool stretch, const gui_text_style& style, int fit_mode, bool whole_rect_clickable,
                     bool has_hover_cell, int image_load_type);

    // gui_commander: focus only while enabled; keys are not handled.
    bool accepts_focus() override { return m_focusable && is_enabled(); }
    void focus_lost() override {}
    // gui_widget
    std::string get_text() override;
    std::string describe_widget() override { return get_text(); }
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    // Takes every press; a press inside the hit rectangle (edges included) is the pressed look.
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    gui_mouse_result mouse_drag(float x, float y, int button) override { return gui_handled; }
    // Acts on a release inside the hit rectangle (edges included) while enabled.
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override;
    // The pointer in the hit rectangle, right and top edges outside.
    bool is_mouse_over() override;
    // mc_button while enabled and under the pointer.
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;
    // Only the button's own gesture detectors: a press stays with the button.
    bool accepts_gesture(gui_gesture_detector* detector) override;
    int measure_width() override;
    int measure_height(int width) override;

    virtual std::string get_image_name() const { return m_image; }
    virtual bool is_enabled() = 0;
    virtual bool is_on() = 0;
    virtual void on_press() {}
    virtual void on_release() {}
    virtual void activate() = 0;
    // The rectangle the current state's cell fills (all 0 without an image).
    virtual gui_rect get_image_rect();
    // The whole rectangle, or the image rectangle grown by 10 inside it.
    virtual gui_rect get_hit_rect();
    virtual void draw_focus(OGL_draw_context& context);

    // Sets every state's label; true when any changed (the size is then re-measured).
    bool set_label(const std::string& text);
    // One state's label and main colour.
    void set_state_label(int state, const std::string& text, int color);
    void set_image_cells(int cell_count, const std::array<int, gui_button_state_count>& cells, int label_offset);
    void set_wrap(bool wrap) { m_wrap = wrap; }
    bool wraps() const { return m_wrap; }
    void set_min_width(int width) { m_min_width = width; }
    void set_text_padding(int padding) { m_text_padding = padding; }
    void set_sizing(int min_width, int text_padding);

    int get_state();
    int cell_of(int state) const { return m_cells[static_cast<std::size_t>(state)]; }
    const std::string& label_of(int state) const { return m_labels[static_cast<std::size_t>(state)]; }
    const gui_text_style& style_of(int state) const { return m_styles[static_cast<std::size_t>(state)]; }
    int cell_count() const { return m_cell_count; }
    int label_offset() const { return m_label_offset; }
    bool pressed() const { return m_pressed; }

    // The width the label may take in a button `width` wide.
    int available_label_width(int width) const;

protected:
    // The label's lines at the available width: wrapped count, else its "\n" lines.
    int label_lines(int state, int available_width) const;
    float label_block_height(int state, int available_width) const;
    gui_sliced_image image_cell(int state, const gui_rect& rect, int vertical_mode, int horizontal_mode) const;

private:
    bool m_pressed = false;
    std::array<int, gui_button_state_count> m_cells{};
    std::array<std::string, gui_button_state_count> m_labels;
    // One style per state; their font caches fill on first use.
    mutable std::array<gui_text_style, gui_button_state_count> m_styles;
    bool m_has_hover_cell;
    std::string m_image;
    int m_cell_count;
    bool m_stretch;
    bool m_wrap = false;
    bool m_focusable = true;
    int m_label_offset = 0;
    int m_min_width = 0;
    int m_min_height = 0;
    int m_text_padding = 0;
    int m_fit_mode;
    bool m_whole_rect_clickable;
    int m_image_load_type;
};

class gui_action_button : public gui_basic_button {
public:
    gui_action_button(gui_widget* parent, std::string image, std::string focus_image, int id, bool disableable,
                      bool stretch, gui_command_provider* commands, const gui_text_style& style, int fit_mode,
                      bool has_hover_cell, int image_load_type);
    bool is_enabled() override { return m_commands->is_command_enabled(id()); }
    bool is_on() override { return false; }
    void activate() override { m_commands->run_command(id()); }

private:
    gui_command_provider* m_commands;
};

// An action button whose label is its id's text in a text provider, followed live.
class gui_action_button_dynamic_text : public gui_action_button, public UTL_listener {
public:
    gui_action_button_dynamic_text(gui_widget* parent, std::string image, std::string focus_image, int id,
                                   bool disableable, bool stretch, gui_command_provider* commands,
                                   gui_text_provider* texts, const gui_text_style& style, int fit_mode,
                                   bool has_hover_cell);
    std::string get_text() override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    int measure_width() override;
    // Any notice from the provider re-measures the button.
    void receive(std::int64_t message, std::int64_t parameter) override;

private:
    void follow_text();
    gui_text_provider* m_texts;
};

// A check box: on while its control's value, truncated, is not 0; a click
// writes 1.0 over exactly 0.0 and 0.0 over anything else.
class gui_toggle_button : public gui_basic_button {
public:
    gui_toggle_button(gui_widget* parent, std::string image, std::string focus_image, int id, bool disableable,
                      bool stretch, gui_controls_provider* controls, const gui_text_style& style,
                      int image_load_type);
    bool is_enabled() override { return m_controls->is_enabled(id()); }
    bool is_on() override { return gui_truncate(m_controls->get_value(id())) != 0; }
    void activate() override;
    void draw_focus(OGL_draw_context& context) override;

private:
    gui_controls_provider* m_controls;
};

// A radio button: selects its value (its widget id) for its control.
class gui_radio_button : public gui_basic_button {
public:
    gui_radio_button(gui_widget* parent, std::string image, std::string focus_image, int control_id, int value,
                     bool stretch, gui_radio_button_provider* radios, const gui_text_style& style, bool disableable,
                     bool has_hover_cell);
    bool is_enabled() override { return m_radios->is_choice_enabled(m_control_id, id()); }
    bool is_on() override { return m_radios->selected_value(m_control_id) == id(); }
    void activate() override { m_radios->select(m_control_id, id()); }
    void draw_focus(OGL_draw_context& context) override;
    int control_id() const { return m_control_id; }

private:
    int m_control_id;
    gui_radio_button_provider* m_radios;
};
