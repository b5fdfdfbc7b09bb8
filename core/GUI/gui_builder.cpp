/*
 * Builds a widget tree top-down through a stack of open containers: each begin_* call creates a
 * container under the innermost open one and pushes it, end_container pops it, and each add_* call
 * creates a leaf under the innermost container. The first container, or the first parentless
 * widget from add_widget, becomes the root, and finish hands that root to the controller once; the
 * destructor does so if finish was not called. m_current is the widget last begun or added, and
 * the set_* and decorator calls change only it, so they must follow that begin or add directly.
 * Misuse throws std::logic_error naming the operation. Image names for scroll bars and focus come
 * from the skin table.
 */
#include "core/GUI/gui_builder.h"

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_decorator_focus_ring.h"
#include "core/GUI/gui_dropdown.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_image.h"
#include "core/GUI/gui_layering_widget.h"
#include "core/GUI/gui_mouse_catcher.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_placard.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_slider.h"
#include "core/GUI/gui_squisher.h"
#include "core/GUI/gui_switcher.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_unary_container.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/OGL_font.h"

#include <stdexcept>

namespace {

// The scroll skin's names fill the first table slots in the same order, which is what
// scroll_skin_of reads back; the disclosure, splitter and focus images then take their own named
// slots.
gui_skin_table make_standard_table(bool glass)
{
    gui_scroll_skin scroll = gui_standard_scroll_skin(glass);
    gui_skin_table table;
    for (std::size_t i = 0; i < scroll.names.size(); ++i)
        table[i] = scroll.names[i];
    table[gui_skin_disclose] = "disclose.png";
    table[gui_skin_splitter_v] = "splitter_v.png";
    table[gui_skin_splitter_h] = "splitter_h.png";
    table[gui_skin_focus] = "focus_res_major.png";
    return table;
}

// Copies the first names.size() slots of the table into a scroll skin, so a table made by
// make_standard_table returns the same scroll names it was built from.
gui_scroll_skin scroll_skin_of(const gui_skin_table& table)
{
    gui_scroll_skin skin;
    for (std::size_t i = 0; i < skin.names.size(); ++i)
        skin.names[i] = table[i];
    return skin;
}

// A default style filled from the numbered text style.
gui_text_style style_of(int index)
{
    gui_text_style style;
    gui_get_text_style(index, style);
    return style;
}

// Every builder misuse ends here; the message reads "gui_builder::<operation>: <what>", e.g.
// "gui_builder::finish: nothing was built".
[[noreturn]] void caller_error(const char* operation, const char* what)
{
    throw std::logic_error(std::string("gui_builder::") + operation + ": " + what);
}

} // namespace

// Both tables are built on the first call, as function-local statics, and returned by reference,
// so a caller may keep the reference for as long as the program runs.
const gui_skin_table& gui_standard_skin_table(bool glass)
{
    static const gui_skin_table plain = make_standard_table(false);
    static const gui_skin_table glassy = make_standard_table(true);
    return glass ? glassy : plain;
}

gui_builder::gui_builder(gui_widget_controller* controller, const gui_skin_table& skin, float ui_scale)
    : m_controller(controller), m_skin(skin), m_ui_scale(ui_scale)
{
}

// Only a tree that was built is handed over; with no root, finish would throw, and an exception
// leaving a destructor terminates the program.
gui_builder::~gui_builder()
{
    if (!m_finished && m_root)
        finish();
}

// A second call returns at once, so the root is given to the controller only once.
void gui_builder::finish()
{
    if (m_finished)
        return;
    if (!m_root)
        caller_error("finish", "nothing was built");
    m_finished = true;
    m_controller->set_root_widget(m_root);
}

// Null at the top level, before any container is opened or after all are closed.
gui_widget* gui_builder::innermost() const { return m_stack.empty() ? nullptr : m_stack.back(); }

template <class Widget>
Widget* gui_builder::innermost_as(const char* operation) const
{
    // dynamic_cast yields null both for a container of another class and for an empty stack, so
    // both cases give the same error.
    auto* widget = dynamic_cast<Widget*>(innermost());
    if (!widget)
        caller_error(operation, "the innermost open container is not of the class this needs");
    return widget;
}

template <class Widget>
Widget* gui_builder::current_as(const char* operation) const
{
    auto* widget = dynamic_cast<Widget*>(m_current);
    if (!widget)
        caller_error(operation, "the current widget is not of the class this needs");
    return widget;
}

// The pushed container is also made current, so set_* and decorator calls right after a begin_*
// apply to it.
gui_widget* gui_builder::push(gui_widget* container)
{
    m_stack.push_back(container);
    m_current = container;
    if (!m_root)
        m_root = container;
    return container;
}

// Leaves the stack unchanged: later add_* calls still go to the same container.
gui_widget* gui_builder::leaf(gui_widget* widget)
{
    m_current = widget;
    return widget;
}

gui_row_col* gui_builder::make_row_col(int vertical, int weight_only, int h_align, int v_align,
                                       const std::string& name)
{
    // Parented to innermost(), which is null at the top level; push then makes this container the
    // root.
    auto* row_col = new gui_row_col(innermost(), vertical, weight_only, h_align, v_align, name);
    push(row_col);
    return row_col;
}

gui_row_col* gui_builder::begin_column(int h_align, int v_align, const std::string& name)
{
    // Vertical flag 1 makes the column; begin_row passes 0.
    return make_row_col(1, 0, h_align, v_align, name);
}

gui_row_col* gui_builder::begin_row(int h_align, int v_align, const std::string& name)
{
    return make_row_col(0, 0, h_align, v_align, name);
}

gui_row_col* gui_builder::begin_fill_row(int h_align, int v_align, const std::string& name)
{
    // Only align_fill gives every child default weight 1.0; insets and gap are zeroed for any
    // alignment.
    gui_row_col* row = make_row_col(0, 0, h_align, v_align, name);
    if (h_align == gui_row_col::align_fill)
        row->set_default_weight(1.0f);
    row->set_insets(0, 0, 0, 0);
    row->set_gap(0);
    return row;
}

gui_row_col* gui_builder::begin_fill_row_padded(int h_align, int v_align, int left, int bottom, int right, int top,
                                                int gap, const std::string& name)
{
    // set_padding runs after the zeroing, so these values replace it; it scales them and finds
    // this row because it was just pushed.
    gui_row_col* row = begin_fill_row(h_align, v_align, name);
    set_padding(left, bottom, right, top, gap);
    return row;
}

gui_row_col* gui_builder::begin_equal_row(int v_align, const std::string& name)
{
    // Passes 1 as the weight_only argument and gives every child weight 1.0, so no child outweighs
    // another.
    gui_row_col* row = make_row_col(0, 1, gui_row_col::align_fill, v_align, name);
    row->set_default_weight(1.0f);
    return row;
}

gui_row_col* gui_builder::begin_equal_column(int h_align, const std::string& name)
{
    gui_row_col* column = make_row_col(1, 1, h_align, gui_row_col::align_fill, name);
    column->set_default_weight(1.0f);
    return column;
}

gui_widget* gui_builder::begin_packer(const std::string& name)
{
    // No image, with a flood background.
    return push(new gui_packer(std::string(), gui_bkgnd_flood, innermost(), name));
}

gui_widget* gui_builder::begin_packer_with_image(const std::string& image, int mode, const std::string& name)
{
    return push(new gui_packer(image, mode, innermost(), name));
}

gui_scroller* gui_builder::begin_scroll_area(bool horizontal, bool vertical, const std::string& background)
{
    // The controller is parented to the innermost container but its scroller is pushed, so
    // children and padding calls go to the scroller; the root is set to the controller before
    // push, so push's own root check cannot pick the scroller.
    auto* area = new gui_scroll_controller(horizontal, vertical, background, innermost(), scroll_skin_of(m_skin));
    if (!m_root)
        m_root = area;
    push(area->scroller());
    return area->scroller();
}

// Vertical scrolling only, without a background image.
gui_scroller* gui_builder::begin_vertical_scroll_area() { return begin_scroll_area(false, true, std::string()); }

gui_widget* gui_builder::begin_squisher(int control_id)
{
    return push(new gui_squisher(control_id, innermost(), m_controller));
}

gui_widget* gui_builder::begin_switcher(int control_id)
{
    return push(new gui_switcher(control_id, m_controller, innermost(), false));
}

gui_widget* gui_builder::begin_layers() { return push(new gui_layering_widget(innermost())); }

gui_widget* gui_builder::begin_mouse_catcher(gui_mouse_catcher_provider* provider)
{
    return push(new gui_mouse_catcher(provider, innermost()));
}

// Clearing the current widget makes any set_* or decorator call after closing a container throw
// rather than change a widget chosen earlier.
void gui_builder::end_container()
{
    if (m_stack.empty())
        caller_error("end_container", "no container is open");
    m_stack.pop_back();
    m_current = nullptr;
}

void gui_builder::set_padding(int left, int bottom, int right, int top, int gap)
{
    // Insets and gap are all passed through scaled.
    gui_row_col* row_col = innermost_as<gui_row_col>("set_padding");
    row_col->set_insets(scaled(left), scaled(bottom), scaled(right), scaled(top));
    row_col->set_gap(scaled(gap));
}

void gui_builder::set_uniform_padding(int left, int bottom, int right, int top)
{
    gui_row_col* row_col = innermost_as<gui_row_col>("set_uniform_padding");
    row_col->set_insets(scaled(left), scaled(bottom), scaled(right), scaled(top));
    // The gap follows the main axis: in a column with top 4 and bottom 6 it is scaled(4) +
    // scaled(6), the space that one child's bottom inset and the next child's top inset would
    // leave between them.
    row_col->set_gap(row_col->vertical() ? scaled(top) + scaled(bottom) : scaled(left) + scaled(right));
}

void gui_builder::set_default_weight(float weight)
{
    innermost_as<gui_row_col>("set_default_weight")->set_default_weight(weight);
}

void gui_builder::set_packer_gaps(int horizontal, int vertical)
{
    gui_packer* packer = innermost_as<gui_packer>("set_packer_gaps");
    // The packer keeps its gaps as float values under the padding keys.
    packer->set_float(gui_padding_horizontal, static_cast<float>(scaled(horizontal)));
    packer->set_float(gui_padding_vertical, static_cast<float>(scaled(vertical)));
}

// Each pack_* call sets the packer's default position; it needs a packer as the innermost open
// container.
void gui_builder::pack_left() { innermost_as<gui_packer>("pack_left")->set_default_position(gui_position_left); }
void gui_builder::pack_right() { innermost_as<gui_packer>("pack_right")->set_default_position(gui_position_right); }
void gui_builder::pack_bottom() { innermost_as<gui_packer>("pack_bottom")->set_default_position(gui_position_bottom); }
void gui_builder::pack_top() { innermost_as<gui_packer>("pack_top")->set_default_position(gui_position_top); }
void gui_builder::pack_fill() { innermost_as<gui_packer>("pack_fill")->set_default_position(gui_position_fill); }

// Takes a widget created elsewhere and reparents it to the innermost container; unlike the other
// add_* calls it works with no container open, and the widget then becomes the root if there is
// none.
gui_widget* gui_builder::add_widget(gui_widget* widget)
{
    gui_widget* parent = innermost();
    widget->set_parent(parent);
    if (!parent && !m_root)
        m_root = widget;
    return leaf(widget);
}

namespace {

// Leaf calls need an open container, so a leaf made by them never becomes the root.
gui_widget* open_container(gui_widget* innermost, const char* operation)
{
    if (!innermost)
        caller_error(operation, "no container is open");
    return innermost;
}

} // namespace

gui_widget* gui_builder::add_text(int text_id, int style)
{
    gui_widget* parent = open_container(innermost(), "add_text");
    // The text comes from the controller by text_id.
    return leaf(new gui_text(text_id, m_controller, style, parent, false));
}

gui_widget* gui_builder::add_static_text(const std::string& text, int style)
{
    gui_widget* parent = open_container(innermost(), "add_static_text");
    // Id -1 with a text provider made here that holds the string; the final flag is true only for
    // this static text.
    return leaf(new gui_text(-1, new gui_simple_text_provider(text), style, parent, true));
}

gui_widget* gui_builder::add_bound_text(abstract_2_way_binding_provider* binding, int style)
{
    gui_widget* parent = open_container(innermost(), "add_bound_text");
    return leaf(new gui_text(-1, binding, style, parent, false));
}

gui_widget* gui_builder::add_placard(const std::string& image)
{
    gui_widget* parent = open_container(innermost(), "add_placard");
    // Id 0 and no provider: only the image, stretched horizontally, with font 0.
    return leaf(new gui_placard(0, nullptr, image, gui_bkgnd_stretch_x, parent, gui_get_font(0)));
}

gui_widget* gui_builder::add_image(const std::string& image, int h_mode, int v_mode, float alpha, int fit_mode,
                                   bool clip)
{
    gui_widget* parent = open_container(innermost(), "add_image");
    // The image name is wrapped in a provider held through unique_ptr; clip turns into
    // gui_flag_clip. Size factor 1 and load type 0 are set after construction.
    auto* widget = new gui_image(parent, -1, std::make_unique<gui_simple_image_provider>(image), h_mode, v_mode,
                                 fit_mode, clip ? gui_flag_clip : 0);
    widget->set_size_factor(1.0f);
    widget->set_load_type(0);
    widget->set_alpha(alpha);
    return leaf(widget);
}

gui_widget* gui_builder::add_spacer()
{
    // A 0 by 0 spacer; the sized variants below scale their one dimension and leave the other 0.
    return leaf(new gui_spacer(open_container(innermost(), "add_spacer"), 0, 0));
}

gui_widget* gui_builder::add_horizontal_spacer(int width)
{
    return leaf(new gui_spacer(open_container(innermost(), "add_horizontal_spacer"), scaled(width), 0));
}

gui_widget* gui_builder::add_vertical_spacer(int height)
{
    return leaf(new gui_spacer(open_container(innermost(), "add_vertical_spacer"), 0, scaled(height)));
}

gui_widget* gui_builder::add_placeholder(int id)
{
    return leaf(new gui_wc_placeholder(id, open_container(innermost(), "add_placeholder")));
}

gui_basic_button* gui_builder::add_action_button(const std::string& image, int command_id, const std::string& label,
                                                 int style, bool disableable, bool stretch, int fit_mode,
                                                 bool hover_cell, gui_command_provider* commands)
{
    gui_widget* parent = open_container(innermost(), "add_action_button");
    // A null command provider falls back to the controller; the focus image comes from the skin.
    // The image load type argument is 0 for an empty label and 1 otherwise. set_label after
    // construction re-measures the button when the label differs.
    auto* button = new gui_action_button(parent, image, m_skin[gui_skin_focus], command_id, disableable, stretch,
                                         commands ? commands : m_controller, style_of(style), fit_mode,
                                         hover_cell, label.empty() ? 0 : 1);
    button->set_label(label);
    leaf(button);
    return button;
}

gui_basic_button* gui_builder::add_dynamic_text_button(const std::string& image, int command_id, int style,
                                                       bool disableable, bool stretch, int fit_mode, bool hover_cell,
                                                       gui_command_provider* commands)
{
    gui_widget* parent = open_container(innermost(), "add_dynamic_text_button");
    // The controller also serves as text provider, so the label follows the text of command_id and
    // set_label is not called.
    auto* button = new gui_action_button_dynamic_text(parent, image, m_skin[gui_skin_focus], command_id, disableable,
                                                      stretch, commands ? commands : m_controller, m_controller,
                                                      style_of(style), fit_mode, hover_cell);
    leaf(button);
    return button;
}

void gui_builder::set_box_cells(gui_basic_button* button)
{
    // Six cells mapped by gui_check_box_cells with label offset 4: normal draws cell 2, on draws
    // cell 5, pressed_on draws cell 0, and both disabled states draw cell 0.
    button->set_image_cells(6, gui_check_box_cells, 4);
}

gui_basic_button* gui_builder::add_toggle_button_by_id(const std::string& label, int control_id, int style)
{
    gui_widget* parent = open_container(innermost(), "add_toggle_button_by_id");
    // The control id becomes the widget id and the controller serves the value; disableable, not
    // stretched, load type 0.
    auto* box = new gui_toggle_button(parent, "dg_checkbox.png", m_skin[gui_skin_focus], control_id, true, false,
                                      m_controller, style_of(style), 0);
    box->set_label(label);
    set_box_cells(box);
    leaf(box);
    return box;
}

gui_basic_button* gui_builder::add_toggle_button(const std::string& label, abstract_2_way_binding_provider* binding,
                                                 int style)
{
    gui_widget* parent = open_container(innermost(), "add_toggle_button");
    // Id -1 with the binding as the controls provider, so its value and enabled state are read for
    // id -1.
    auto* box = new gui_toggle_button(parent, "dg_checkbox.png", m_skin[gui_skin_focus], -1, true, false, binding,
                                      style_of(style), 0);
    box->set_label(label);
    set_box_cells(box);
    leaf(box);
    return box;
}

gui_radio_button* gui_builder::add_radio_button(const std::string& label, int control_id, int value, int style,
                                                const std::string& focus_image)
{
    gui_widget* parent = open_container(innermost(), "add_radio_button");
    gui_text_style look = style_of(style);
    OGL_font* font = look.get_font();
    // A style font taller than 16 picks the large sheet; a smaller font or no font picks the small
    // one. Both sheets use the check-box cell mapping below, and the given focus image is used
    // instead of the skin's.
    const char* image = font && font->get_text_height() > 16.0f ? "dg_radiobutton_large.png" : "dg_radiobutton.png";
    auto* radio = new gui_radio_button(parent, image, focus_image, control_id, value, false, m_controller, look, true,
                                       false);
    radio->set_label(label);
    set_box_cells(radio);
    leaf(radio);
    return radio;
}

gui_widget* gui_builder::add_edit_text(int id, int font_index, int layout_mode, int min_width, bool commit_on_change,
                                       int inset, bool spacious, const std::string& name)
{
    gui_widget* parent = open_container(innermost(), "add_edit_text");
    // Only min_width is scaled; inset is passed as given. spacious picks the roomier field
    // background.
    auto* box = new gui_edit_text(id, m_controller, gui_get_font(font_index), parent, commit_on_change,
                                  layout_mode, scaled(min_width), inset,
                                  spacious ? "fill_box_text_spacious.png" : "fill_box_text.png", UTL_postcard());
    box->set_name(name);
    return leaf(box);
}

gui_widget* gui_builder::add_slider(int control_id, const std::string& handle, const std::string& background,
                                    const std::string& hot_background, const std::string& fill,
                                    const std::string& hot_fill, bool vertical, float length)
{
    gui_widget* parent = open_container(innermost(), "add_slider");
    gui_slider_images images{handle, background, hot_background, fill, hot_fill};
    // The float length is multiplied by m_ui_scale directly, so fractional lengths stay exact.
    return leaf(new gui_slider(control_id, m_controller, images, m_skin[gui_skin_focus], vertical, length * m_ui_scale,
                               0.4f, false, parent, false));
}

gui_widget* gui_builder::add_graph_slider(abstract_2_way_binding_provider* ratio, const std::string& background,
                                          const std::string& foreground)
{
    gui_widget* parent = open_container(innermost(), "add_graph_slider");
    return leaf(new gui_graph_slider(ratio, background, foreground, parent));
}

gui_widget* gui_builder::add_dropdown(int control_id)
{
    gui_widget* parent = open_container(innermost(), "add_dropdown");
    // A filtered dropdown reading control_id through the controller.
    return leaf(new gui_filtered_dropdown(control_id, m_controller, parent));
}

// Decorators go on the widget last begun or added; after end_container there is none and this
// throws.
void gui_builder::add_focus_ring(const std::string& image, bool always_shown)
{
    if (!m_current)
        caller_error("add_focus_ring", "no current widget");
    m_current->add_decorator(std::make_unique<gui_decorator_focus_ring>(image, always_shown));
}

void gui_builder::add_rounded_background(int radius, int colour_id, float alpha)
{
    if (!m_current)
        caller_error("add_rounded_background", "no current widget");
    m_current->add_decorator(std::make_unique<gui_decorator_rounded_solid_bkgnd>(radius, colour_id, alpha));
}

void gui_builder::add_solid_background(int colour_id, float alpha)
{
    if (!m_current)
        caller_error("add_solid_background", "no current widget");
    m_current->add_decorator(std::make_unique<gui_decorator_solid_bkgnd>(colour_id, alpha));
}

// Any current widget is a gui_widget, so these calls fail only when there is none.
void gui_builder::set_id(int id) { current_as<gui_widget>("set_id")->set_id(id); }

void gui_builder::set_help_text(const std::string& text) { current_as<gui_widget>("set_help_text")->set_help_text(text); }

void gui_builder::set_focus_image(const std::string& image)
{
    current_as<gui_widget>("set_focus_image")->set_focus_image(image);
}

// Needs a gui_text as current widget: the one left by add_text, add_static_text or add_bound_text.
void gui_builder::set_text_alignment(int alignment) { current_as<gui_text>("set_text_alignment")->set_alignment(alignment); }

void gui_builder::set_text_wrap(bool wrap) { current_as<gui_text>("set_text_wrap")->set_wrap(wrap); }

void gui_builder::set_button_state_label(int state, const std::string& text, int colour_id)
{
    current_as<gui_basic_button>("set_button_state_label")->set_state_label(state, text, colour_id);
}

void gui_builder::set_button_sizing(int min_width, int text_padding)
{
    current_as<gui_basic_button>("set_button_sizing")->set_sizing(scaled(min_width), scaled(text_padding));
}

void gui_builder::set_button_label_wrap(int mode)
{
    gui_basic_button* button = current_as<gui_basic_button>("set_button_label_wrap");
    // Only mode 1 turns wrapping on; wrapping changes the measured size, so width and height are
    // marked dirty.
    button->set_wrap(mode == 1);
    button->mark_dirty(gui_dirty_width | gui_dirty_height);
}

void gui_builder::set_checkbox_disabled_cells()
{
    // Only a toggle button is accepted; a radio button throws here.
    gui_toggle_button* box = current_as<gui_toggle_button>("set_checkbox_disabled_cells");
    std::array<int, gui_button_state_count> cells{};
    for (int state = 0; state < gui_button_state_count; ++state)
        cells[static_cast<std::size_t>(state)] = box->cell_of(state);
    cells[gui_button_disabled] = 0;
    cells[gui_button_disabled_on] = 1;
    // The other cells, the cell count and the label offset are kept; with the standard mapping
    // only disabled_on changes, from cell 0 to cell 1.
    box->set_image_cells(box->cell_count(), cells, box->label_offset());
}

namespace {

// Reads the whole colour set, changes one field and writes it back, so the other colours stay as
// they were.
template <class Change>
void change_edit_colours(gui_edit_text* box, Change change)
{
    gui_edit_text::colors colours = box->text_colors();
    change(colours);
    box->set_text_colors(colours);
}

} // namespace

void gui_builder::set_edit_caret_colour(int colour_id)
{
    change_edit_colours(current_as<gui_edit_text>("set_edit_caret_colour"),
                        [&](gui_edit_text::colors& c) { c.caret = colour_id; });
}

void gui_builder::set_edit_focused_text_colour(int colour_id)
{
    change_edit_colours(current_as<gui_edit_text>("set_edit_focused_text_colour"),
                        [&](gui_edit_text::colors& c) { c.focused_text = colour_id; });
}

void gui_builder::set_edit_text_colour(int colour_id)
{
    change_edit_colours(current_as<gui_edit_text>("set_edit_text_colour"),
                        [&](gui_edit_text::colors& c) { c.unfocused_text = colour_id; });
}

void gui_builder::set_edit_selection_colour(int colour_id)
{
    change_edit_colours(current_as<gui_edit_text>("set_edit_selection_colour"),
                        [&](gui_edit_text::colors& c) { c.selection = colour_id; });
}

void gui_builder::set_edit_input_kind(int kind)
{
    // Kinds 1 and 2 each select their own command mask; any other kind selects the third.
    int mask = kind == 1 ? 0x1DFE : kind == 2 ? 0x1C7E : 0x1FFE;
    current_as<gui_edit_text>("set_edit_input_kind")->set_command_mask(mask);
}
