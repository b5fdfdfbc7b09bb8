/*
 * Adds composite controls to a gui_builder that uses the standard skin table, glass or not. They
 * include push, image and dynamic-text buttons, checkbox rows, block headers, labelled dropdowns,
 * text boxes, file name boxes, progress bars and a centred window frame. Each helper opens its
 * containers, adds its widgets, issues the set_ calls right after the widget they configure, and
 * closes what it opened. begin_centered_window is the exception: it leaves four containers open
 * for the caller's content until end_centered_window closes them. The width percent passes between
 * the two in m_centered_width_percent, and a second begin before the end overwrites it.
 */
#include "core/GUI/v11_ui_builder.h"

#include "core/GUI/gui_basic_button.h"

namespace {

constexpr int style_button = 38;
constexpr int style_checkbox = 48;
constexpr int style_small_label = 49;
constexpr int style_block_header = 35;
constexpr int style_progress_caption = 11;
constexpr int style_path = 10;
constexpr int style_trailing_label = 52;
constexpr int colour_disabled_label = 25;
constexpr int colour_backdrop = 30;
constexpr int colour_panel = 33;

} // namespace

v11_ui_builder::v11_ui_builder(gui_widget_controller* controller, bool glass)
    : gui_builder(controller, gui_standard_skin_table(glass), 1.0f)
{
}

// The label is repeated for both disabled states in the disabled colour, so a disabled button
// keeps its text.
gui_basic_button* v11_ui_builder::add_push_button(const std::string& image, const std::string& focus_image,
                                                  const std::string& label, int command_id, int min_width,
                                                  int text_padding)
{
    gui_basic_button* button =
        add_action_button(image, command_id, label, style_button, false, true, 0, true, nullptr);
    set_button_state_label(gui_button_disabled, label, colour_disabled_label);
    set_button_state_label(gui_button_disabled_on, label, colour_disabled_label);
    set_button_sizing(min_width, text_padding);
    set_focus_image(focus_image);
    return button;
}

gui_basic_button* v11_ui_builder::add_minor_button(const std::string& label, int command_id, int min_width,
                                                   int text_padding)
{
    return add_push_button("button_minor.png", "focus_res_minor.png", label, command_id, min_width, text_padding);
}

gui_basic_button* v11_ui_builder::add_tertiary_button(const std::string& label, int command_id, int min_width,
                                                      int text_padding)
{
    return add_push_button("button_tertiary.png", "focus_res_tertiary.png", label, command_id, min_width,
                           text_padding);
}

gui_basic_button* v11_ui_builder::add_image_button(const std::string& image, int command_id, bool hover_cell,
                                                   bool disabled_cell)
{
    // Image buttons have no label and use the tertiary focus image.
    gui_basic_button* button =
        add_action_button(image, command_id, std::string(), 2, disabled_cell, false, 1, hover_cell, nullptr);
    set_focus_image("focus_res_tertiary.png");
    return button;
}

gui_basic_button* v11_ui_builder::add_dynamic_button(const std::string& image, int command_id, int min_width,
                                                     int text_padding, bool disableable, int style,
                                                     const std::string& focus_image)
{
    // Dynamic buttons get empty disabled-state labels in the disabled colour, unlike
    // add_push_button, which repeats its label.
    gui_basic_button* button =
        add_dynamic_text_button(image, command_id, style, disableable, true, 0, true, nullptr);
    set_button_sizing(min_width, text_padding);
    set_button_state_label(gui_button_disabled, std::string(), colour_disabled_label);
    set_button_state_label(gui_button_disabled_on, std::string(), colour_disabled_label);
    set_focus_image(focus_image);
    return button;
}

gui_basic_button* v11_ui_builder::add_minor_dynamic_button(int command_id, bool disableable, int min_width,
                                                           int text_padding)
{
    // Disableable buttons use the disableable image variant.
    return add_dynamic_button(disableable ? "button_minor_disableable.png" : "button_minor.png", command_id, min_width,
                              text_padding, disableable, style_button, "focus_res_minor.png");
}

gui_basic_button* v11_ui_builder::add_tertiary_dynamic_button(int command_id, bool disableable)
{
    // Tertiary dynamic buttons always use minimum width 15 and text padding 10.
    return add_dynamic_button(disableable ? "button_tertiary_disableable.png" : "button_tertiary.png", command_id, 15,
                              10, disableable, style_button, "focus_res_tertiary.png");
}

void v11_ui_builder::checkbox_row(int full_width, int row_id, const std::function<void()>& add_box,
                                  const std::string& help)
{
    // full_width 1 opens the row with mode 3 and any other value with 0; the same value later sets
    // the label wrap.
    begin_fill_row(full_width == 1 ? 3 : 0, 2, "Checkbox frame");
    // A negative row_id leaves the row without an id.
    if (row_id >= 0)
        set_id(row_id);
    // add_box runs between opening the row and the checkbox settings, so those settings follow the
    // box it adds.
    add_box();
    set_checkbox_disabled_cells();
    set_button_label_wrap(full_width);
    set_focus_image("focus_res_checkbox.png");
    if (!help.empty())
        set_help_text(help);
    end_container();
}

void v11_ui_builder::add_checkbox(const std::string& label, abstract_2_way_binding_provider* binding,
                                  const std::string& help, int full_width, int row_id)
{
    // The lambdas capture by reference; they run before checkbox_row returns, while label and
    // binding are still in scope.
    checkbox_row(full_width, row_id, [&] { add_toggle_button(label, binding, style_checkbox); }, help);
}

void v11_ui_builder::add_checkbox_7pt(const std::string& label, abstract_2_way_binding_provider* binding,
                                      const std::string& help, int full_width, int row_id)
{
    checkbox_row(full_width, row_id, [&] { add_toggle_button(label, binding, style_small_label); }, help);
}

void v11_ui_builder::add_checkbox_by_id(const std::string& label, int control_id, const std::string& help,
                                        int full_width)
{
    checkbox_row(full_width, -1, [&] { add_toggle_button_by_id(label, control_id, style_checkbox); }, help);
}

void v11_ui_builder::block_header(const std::function<void()>& add_title, bool compact)
{
    // Title, separator and optional 8-unit spacer share one column with bottom padding 8; compact
    // leaves out the spacer.
    begin_column(3, 0, "Block header");
    set_uniform_padding(0, 0, 0, 8);
    add_title();
    add_placard("separator_hor_tight.png");
    if (!compact)
        add_vertical_spacer(8);
    end_container();
}

void v11_ui_builder::add_block_header(const std::string& title, bool compact)
{
    block_header([&] { add_static_text(title, style_block_header); }, compact);
}

void v11_ui_builder::add_block_header_by_id(int text_id, bool compact)
{
    block_header([&] { add_text(text_id, style_block_header); }, compact);
}

void v11_ui_builder::add_labelled_dropdown(const std::string& label, int control_id, int label_percent,
                                           const std::string& help)
{
    begin_equal_row(3, "Dropdown container");
    set_padding(0, 0, 0, 0, 8);
    // The label row and the dropdown split the row by weight; label_percent 30 gives 30 and 70.
    set_default_weight(static_cast<float>(label_percent));
    begin_fill_row(0, 2, "Usage label");
    add_static_text(label, style_small_label);
    set_text_wrap(false);
    end_container();
    set_default_weight(static_cast<float>(100 - label_percent));
    add_dropdown(control_id);
    set_focus_image("focus_res_tertiary.png");
    if (!help.empty())
        set_help_text(help);
    end_container();
}

void v11_ui_builder::add_text_box(int id, int width_in_characters, bool commit_on_change, const std::string& name)
{
    // The width is 9 units per character plus 4. So 10 characters give 94, and 0 characters, as
    // the file name box passes, give 4.
    add_edit_text(id, 9, 0, width_in_characters * 9 + 4, commit_on_change, 4, false, name);
    style_text_box();
}

void v11_ui_builder::style_text_box()
{
    set_focus_image("focus_res_tertiary.png");
    set_edit_caret_colour(22);
    set_edit_focused_text_colour(22);
    set_edit_text_colour(22);
    set_edit_selection_colour(23);
}

void v11_ui_builder::add_editable_text(const std::string& heading, const std::string& trailing_label, int id,
                                       int width_in_characters, int small_style, bool commit_on_change)
{
    // Packed right first, the text box and optional trailing label come before the heading, which,
    // when given, takes the fill.
    begin_packer("Heading and text label");
    pack_right();
    begin_row(1, 2, "Editable text text box");
    // The box is named after the heading with " text_box" appended.
    add_text_box(id, width_in_characters, commit_on_change, heading + " text_box");
    if (!trailing_label.empty()) {
        add_horizontal_spacer(8);
        // small_style is added to the style number of both labels.
        add_static_text(trailing_label, style_trailing_label + small_style);
        set_text_wrap(false);
        set_text_alignment(0);
    }
    end_container();
    if (!heading.empty()) {
        pack_fill();
        begin_fill_row(0, 2, "Editable text heading");
        add_static_text(heading, style_small_label + small_style);
        set_text_wrap(false);
        end_container();
    }
    end_container();
}

void v11_ui_builder::add_file_name_box(const std::string& label, int id, int path_text_id,
                                       const std::string& button_label, int button_id, int edit_kind)
{
    begin_equal_row(3, "File name container");
    // The label takes 34 of the row's weight and the name box column takes 66.
    set_default_weight(34.0f);
    begin_fill_row(3, 0, "Label frame");
    add_static_text(label, style_small_label);
    set_text_wrap(true);
    end_container();
    set_default_weight(66.0f);
    begin_column(3, 0, "Filename and path");
    set_padding(0, 0, 0, 0, 8);
    // A 0-character text box named after the label, with edit_kind set on it right after it is
    // added.
    add_text_box(id, 0, true, label + " text_box");
    set_edit_input_kind(edit_kind);
    add_text(path_text_id, style_path);
    set_text_wrap(true);
    begin_fill_row(1, 2, "Change destination button frame");
    add_tertiary_button(button_label, button_id, 15, 12);
    end_container();
    end_container();
    end_container();
}

void v11_ui_builder::add_progress_bar(abstract_2_way_binding_provider* ratio, int caption_text_id)
{
    begin_column(3, 1, "Progress bar container");
    add_graph_slider(ratio, "slider_bg_graph.png", "slider_fg_h_hover.png");
    // The slider gets no focus image.
    set_focus_image(std::string());
    // A negative caption id adds no caption.
    if (caption_text_id >= 0) {
        add_text(caption_text_id, style_progress_caption);
        set_text_wrap(false);
        set_text_alignment(1);
    }
    end_container();
}

void v11_ui_builder::begin_centered_window(const std::string& title, const std::string& secondary_label,
                                           int secondary_id, const std::string& primary_label, int primary_id,
                                           const std::string& tertiary_label, int tertiary_id, int width_percent)
{
    // Kept for end_centered_window, which needs it for the weight of the closing spacer.
    m_centered_width_percent = width_percent;
    begin_equal_row(3, "Outer hdiv");
    add_solid_background(colour_backdrop, 1.0f);
    // The side spacers share what the window leaves. Width 60 gives 20 each; 55 gives 22 each by
    // integer division, for a total weight of 99.
    set_default_weight(static_cast<float>((100 - width_percent) / 2));
    add_spacer();
    set_default_weight(static_cast<float>(width_percent));

    begin_equal_column(3, "Outer vdiv");
    // Vertically the panel takes the middle 50, with 25-weight spacers above and below.
    set_default_weight(25.0f);
    add_spacer();
    set_default_weight(50.0f);

    begin_fill_row(3, 3, std::string());
    set_uniform_padding(16, 16, 16, 8);
    add_rounded_background(8, colour_panel, 1.0f);

    begin_packer("Centered window inner packer");
    pack_top();

    begin_column(3, 0, "Block header");
    set_uniform_padding(0, 0, 0, 8);
    add_static_text(title, style_block_header);
    set_text_alignment(0);
    set_text_wrap(false);
    add_placard("separator_hor_tight.png");
    add_vertical_spacer(8);
    end_container();

    // The button bar appears only when some id is positive. Inside it, the tertiary button is
    // added for any id of 0 or more, so a 0 tertiary id still gets a button when another id is
    // positive.
    if (secondary_id > 0 || primary_id > 0 || tertiary_id > 0) {
        // Packed at the bottom, the bar stays below the content the caller adds later with
        // pack_fill.
        pack_bottom();
        begin_packer("Bottom packer");
        pack_left();
        if (tertiary_id >= 0) {
            add_tertiary_button(tertiary_label, tertiary_id, 15, 12);
            set_button_sizing(60, 16);
        }
        pack_right();
        begin_row(1, 2, std::string());
        set_padding(0, 0, 0, 0, 16);
        if (!primary_label.empty()) {
            // The squisher hides the primary button while its control value says so.
            begin_squisher(primary_id);
            add_tertiary_button(primary_label, primary_id, 15, 12);
            set_button_sizing(60, 16);
            add_focus_ring("focus_res_tertiary_glow_only.png", true);
            end_container();
        }
        // The secondary button is added whenever the bar exists: a labelled minor button, or a
        // dynamic minor button when its label is empty.
        if (!secondary_label.empty())
            add_minor_button(secondary_label, secondary_id, 15, 10);
        else
            add_dynamic_button("button_minor.png", secondary_id, 15, 10, false, style_button, "focus_res_minor.png");
        set_button_sizing(60, 16);
        add_focus_ring("focus_res_minor.png", true);
        end_container();
        end_container();
        // A separator line with 8 px above and below, above the button bar.
        add_vertical_spacer(8);
        add_placard("separator_hor_tight.png");
        add_vertical_spacer(8);
    }
    // Leaves the inner packer in fill mode for the caller's content.
    pack_fill();
}

void v11_ui_builder::end_centered_window()
{
    // Closes the four containers begin_centered_window left open, adding bottom and right spacers
    // that mirror its top and left ones.
    const int width_percent = m_centered_width_percent;
    end_container(); // inner packer
    end_container(); // panel row
    set_default_weight(25.0f);
    add_spacer();
    end_container(); // outer column
    set_default_weight(static_cast<float>((100 - width_percent) / 2));
    add_spacer();
    end_container(); // outer row
}
