#pragma once
// The builder of every installer screen, dialog and popup: the standard skin
// at UI scale 1.0, plus the compound controls of the standard look (minor
// and tertiary push buttons, check-box rows, block headers, the labelled
// dropdown, edit boxes with headings, the file-name box, the progress bar
// and the centred dialog panel). Each compound operation is a fixed sequence
// of the base builder's operations; the screens' look rests on its numbers.
//
//     v11_ui_builder b(this);
//     b.begin_centered_window("TITLE", "", 0, "OK", 1, "", -1, 70);
//     b.add_static_text("Body", 3);
//     b.end_centered_window();
//     b.finish();
//
// Main thread only.
#include "core/GUI/gui_builder.h"

#include <functional>

class v11_ui_builder : public gui_builder {
public:
    // Glass picks the "_glass" scroll-bar images (skin entries 0-6).
    explicit v11_ui_builder(gui_widget_controller* controller, bool glass = false);

    // Buttons: each leaves the button as the current widget.
    gui_basic_button* add_minor_button(const std::string& label, int command_id, int min_width, int text_padding);
    gui_basic_button* add_tertiary_button(const std::string& label, int command_id, int min_width, int text_padding);
    gui_basic_button* add_image_button(const std::string& image, int command_id, bool hover_cell, bool disabled_cell);
    gui_basic_button* add_dynamic_button(const std::string& image, int command_id, int min_width, int text_padding,
                                         bool disableable, int style, const std::string& focus_image);
    gui_basic_button* add_minor_dynamic_button(int command_id, bool disableable, int min_width, int text_padding);
    gui_basic_button* add_tertiary_dynamic_button(int command_id, bool disableable);

    // Check-box rows, complete. A row id of 0 or more goes on the row.
    void add_checkbox(const std::string& label, abstract_2_way_binding_provider* binding, const std::string& help,
                      int full_width, int row_id);
    void add_checkbox_7pt(const std::string& label, abstract_2_way_binding_provider* binding,
                          const std::string& help, int full_width, int row_id);
    void add_checkbox_by_id(const std::string& label, int control_id, const std::string& help, int full_width);

    // Headers and compound fields, complete.
    void add_block_header(const std::string& title, bool compact);
    void add_block_header_by_id(int text_id, bool compact);
    void add_labelled_dropdown(const std::string& label, int control_id, int label_percent, const std::string& help);
    void add_text_box(int id, int width_in_characters, bool commit_on_change, const std::string& name);
    void style_text_box();
    void add_editable_text(const std::string& heading, const std::string& trailing_label, int id,
                           int width_in_characters, int small_style, bool commit_on_change);
    void add_file_name_box(const std::string& label, int id, int path_text_id, const std::string& button_label,
                           int button_id, int edit_kind);
    // A caption id below 0 leaves the caption out.
    void add_progress_bar(abstract_2_way_binding_provider* ratio, int caption_text_id);

    // The centred dialog panel: width_percent of the width, the middle half
    // of the height, over a dimmed backdrop; the button bar only when an id
    // is above 0. The caller's content that follows fills the panel's body
    // until end_centered_window.
    void begin_centered_window(const std::string& title, const std::string& secondary_label, int secondary_id,
                               const std::string& primary_label, int primary_id, const std::string& tertiary_label,
                               int tertiary_id, int width_percent);
    void end_centered_window();

private:
    gui_basic_button* add_push_button(const std::string& image, const std::string& focus_image,
                                      const std::string& label, int command_id, int min_width, int text_padding);
    void checkbox_row(int full_width, int row_id, const std::function<void()>& add_box, const std::string& help);
    void block_header(const std::function<void()>& add_title, bool compact);

    int m_centered_width_percent = 0;
};
