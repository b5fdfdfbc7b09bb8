/*
 * Runs the widget editor: a window whose hierarchy pane lists a widget tree through a
 * gui_hierarchy_contents model and whose property pane holds a gui_widget_editor for the selected
 * widget, plus an overlay inspector window over the desktop. Selections travel from the model as
 * selection_message to receive, which rebuilds the property pane and tells the overlay. prepare
 * relists the hierarchy when inspected widgets die and closes the editor when the root itself is
 * gone. Three commands print the live tree or open an editor on a widget named by address or on a
 * window picked with the mouse.
 */
#include "core/GUI/gui_ui_editor.h"

#include "core/CLI/CLI_base.h"
#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_splitter_widget.h"
#include "core/GUI/gui_unary_container.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_editor.h"
#include "core/GUI/gui_widget_hierarchy_inspector.h"
#include "core/GUI/pnl_table_style.h"
#include "core/GUI/scrolling_table.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/ui/window_mgr.h"

#include <sys/types.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

// Control, placeholder and message ids shared by the builders, get_value and receive.
enum : int {
    hierarchy_placeholder = 0,
    property_placeholder = 1,
    panes_shown_control = 2,
    splitter_control = 3,
    selection_message = 4,
    hierarchy_table_placeholder = 6,
};

// Commands of the hierarchy pane's buttons, handled by run_command and is_command_enabled.
enum : int { delete_command = 1, add_command = 2, duplicate_command = 3, move_up_command = 4, move_down_command = 5 };

gui_widget* as_widget(void* item) { return static_cast<gui_widget*>(item); }

// The two item types of the editor's hierarchy: its root (the editor, with
// the inspected widget as its one child) and a widget.
void register_editor_types(gui_hierarchy_table_interface& model, gui_widget* root)
{
    gui_hierarchy_type editor_root;
    // The root has exactly one child, the inspected widget, whatever item it is asked about.
    editor_root.child_count = [](void*) { return 1; };
    editor_root.child_name = [root](void*, int) { return gui_hierarchy_name(root); };
    editor_root.child_item = [root](void*, int) -> void* { return root; };
    editor_root.child_type = [](void*, int) { return static_cast<int>(gui_editor_widget_type); };
    model.register_type(gui_editor_root_type, std::move(editor_root));

    gui_hierarchy_type widget;
    widget.child_count = [](void* item) { return static_cast<int>(as_widget(item)->children().size()); };
    widget.child_name = [](void* item, int i) {
        return gui_hierarchy_name(as_widget(item)->children()[static_cast<std::size_t>(i)]);
    };
    widget.child_item = [](void* item, int i) -> void* {
        const auto& children = as_widget(item)->children();
        // A child index out of range gives a null item instead of reading the vector.
        return i >= 0 && i < static_cast<int>(children.size()) ? children[static_cast<std::size_t>(i)] : nullptr;
    };
    widget.child_type = [](void*, int) { return static_cast<int>(gui_editor_widget_type); };
    // The toggle reads as on while the widget is mostly hidden, that is, while its effective alpha
    // is below 0.5.
    widget.get_toggle = [](void* item) { return as_widget(item)->get_effective_alpha() < 0.5f; };
    // The alt key makes no difference here.
    widget.set_toggle = [](void* item, bool) {
        gui_widget* w = as_widget(item);
        // Flips by effective alpha: at 0.3 the alpha is set to 1, and at 0.8 it is set to 0.
        w->set_alpha(w->get_effective_alpha() > 0.5f ? 0.0f : 1.0f);
    };
    model.register_type(gui_editor_widget_type, std::move(widget));
}

} // namespace

std::string gui_hierarchy_name(gui_widget* widget)
{
    const std::string name = widget->describe();
    // A widget whose own description is empty is named by its widget description instead.
    return name.empty() ? widget->describe_widget() : name;
}

// ---- Hierarchy pane ----

gui_hierarchy_controller_internal::gui_hierarchy_controller_internal(std::unique_ptr<gui_hierarchy_contents> model)
    : gui_layout_widget_controller("hierarchy"), m_model(std::move(model))
{
    // The button row is packed at the bottom first, so the placeholder after it fills the
    // remaining height. The table goes into that placeholder once the builder has finished.
    v11_ui_builder b(this);
    b.begin_packer("gui_hierarchy_controller outer packer");
    b.pack_bottom();
    b.begin_row(gui_position_left, gui_position_center, "btns");
    b.set_padding(0, 0, 0, 8, 8);
    b.add_image_button("particle_editor/plus.png", add_command, true, true);
    b.add_image_button("particle_editor/minus.png", delete_command, true, true);
    b.add_image_button("particle_editor/dupe.png", duplicate_command, true, true);
    b.add_image_button("particle_editor/up.png", move_up_command, true, true);
    b.add_image_button("particle_editor/down.png", move_down_command, true, true);
    b.end_container();
    b.pack_fill();
    b.add_placeholder(hierarchy_table_placeholder);
    b.end_container();
    b.finish();

    m_table = new scrolling_table("Hierarchy", m_model.get(), false, false, 30, pnl_table_style_preset(0));
    m_table->set_column(0, 25.0f, 0.0f);
    m_table->set_column(1, 120.0f, 1.0f);
    add_child_at(hierarchy_table_placeholder, m_table);
}

void gui_hierarchy_controller_internal::run_command(int id)
{
    switch (id) {
    case delete_command: m_model->delete_selected(); break;
    case add_command: m_model->add(); break;
    case duplicate_command: m_model->duplicate(); break;
    case move_up_command: m_model->move_up(); break;
    case move_down_command: m_model->move_down(); break;
    default: break;
    }
}

bool gui_hierarchy_controller_internal::is_command_enabled(int id)
{
    switch (id) {
    case delete_command: return m_model->can_delete();
    case add_command: return m_model->can_add();
    case duplicate_command: return m_model->can_duplicate();
    case move_up_command: return m_model->can_move_up();
    case move_down_command: return m_model->can_move_down();
    // Ids other than the five commands count as enabled.
    default: return true;
    }
}

// Any broadcast, whatever its message, relists the hierarchy.
void gui_hierarchy_controller_internal::receive(std::int64_t, std::int64_t) { m_model->rebuild(); }

// ---- Editor ----

gui_ui_editor::gui_ui_editor(gui_widget* root)
    : gui_layout_widget_controller("ui editor"), m_root(root), m_overlay(new gui_widget_hierarchy_inspector(root))
{
    const float scale = wmgr_get_ui_scale();
    // Pixel sizes are scaled by the UI scale and truncated, so 5 at scale 1.5 gives 7.
    const auto scaled = [scale](float pixels) { return static_cast<int>(pixels * scale); };

    v11_ui_builder b(this);
    gui_widget* packer = b.begin_packer("ui_editor");
    packer->set_float(gui_padding_horizontal, 8.0f * scale);
    packer->set_float(gui_padding_vertical, 8.0f * scale);
    b.pack_top();
    b.begin_row(gui_position_left, gui_position_center, "top buttons");
    b.set_padding(0, 0, 0, 8, 8);
    // The checkboxes write the two members directly. Their addresses also go to the overlay below,
    // so both sides see one pair of flags.
    b.add_checkbox("Show Frames", bind_bool(&m_show_frames), std::string(), 0, -1);
    b.add_checkbox("Select in View", bind_bool(&m_select_in_view), std::string(), 0, -1);
    b.end_container();
    b.pack_fill();
    // panes_shown_control is passed for both pane controls, and get_value reports it as 1. The
    // divider's position lives in m_splitter_position through splitter_control.
    auto* splitter = new gui_splitter_widget(gui_splitter_widget::side_by_side, panes_shown_control,
                                             panes_shown_control, splitter_control, nullptr, &b.skin(), this);
    b.add_widget(splitter);
    splitter->set_pane_limits(scaled(5), scaled(9999), scaled(5), scaled(9999));
    // The placeholders become the splitter's children in this order: the hierarchy first, then the
    // properties.
    new gui_wc_placeholder(hierarchy_placeholder, splitter);
    new gui_wc_placeholder(property_placeholder, splitter);
    b.end_container();
    b.finish();

    // The model's change postcards come back here and are ignored.
    const UTL_postcard before(this, 5), after(this, 6, 1), spare(this, 7);
    auto model = std::make_unique<gui_hierarchy_contents>(this, gui_editor_root_type, selection_message, before,
                                                          after, spare);
    // The editor listens to its own model, so selection changes arrive at receive as
    // selection_message.
    model->add_listener(this);
    register_editor_types(*model, root);
    m_hierarchy = new gui_hierarchy_controller_internal(std::move(model));
    // The model is listed once before the overlay is handed it.
    m_hierarchy->model().rebuild();

    m_overlay->set_hierarchy(&m_hierarchy->model());
    m_overlay->set_flags(&m_show_frames, &m_select_in_view);
    m_overlay->add_observer(this);
    add_child_at(hierarchy_placeholder, m_hierarchy);
    gui_floating_window_mgr& windows = gui_window_mgr();
    // The overlay is a floating window of its own, set to cover the desktop.
    windows.add_window(m_overlay, 6, 0, true);
    windows.set_window_positioning_mode(m_overlay, gui_window_covers_desktop, -1);
}

gui_ui_editor::~gui_ui_editor()
{
    // A null overlay means controller_deleted has already seen it go, so nothing is left to
    // detach.
    if (!m_overlay)
        return;
    // The overlay names the inspected widgets: it goes with the editor.
    m_overlay->remove_observer(this);
    m_overlay->set_inspected_root(nullptr);
    m_overlay->set_selected_widget(nullptr);
    m_overlay->set_hierarchy(nullptr);
    // The flags point into this editor's members, so they are cleared before the editor is freed.
    m_overlay->set_flags(nullptr, nullptr);
    gui_floating_window_mgr& windows = gui_window_mgr();
    // If the window manager holds the overlay, it removes it; otherwise the overlay's deletion is
    // deferred.
    if (windows.has_window(m_overlay))
        windows.remove_window(m_overlay, true);
    else
        m_overlay->delete_later();
}

void gui_ui_editor::controller_deleted(gui_widget_controller* controller)
{
    // Clearing the pointer keeps the destructor, receive and prepare from touching a deleted
    // overlay.
    if (controller == m_overlay)
        m_overlay = nullptr;
}

void gui_ui_editor::show_pane(gui_widget* widget)
{
    // The old pane is removed and deleted before a new one is made, so at most one property pane
    // exists.
    if (m_property_pane) {
        remove_child_at(property_placeholder, m_property_pane);
        delete m_property_pane;
        m_property_pane = nullptr;
    }
    m_shown_widget = widget;
    // A null widget leaves the property placeholder empty.
    if (!widget)
        return;
    m_property_pane = new gui_widget_editor(widget);
    add_child_at(property_placeholder, m_property_pane);
}

void gui_ui_editor::receive(std::int64_t message, std::int64_t parameter)
{
    // The change postcards (messages 5 to 7) and every other message stop here, and so does every
    // message once closing has begun.
    if (message != selection_message || m_closing)
        return;
    // The parameter carries a pointer to the selection record. A null record, or a type other than
    // the two registered ones, clears the pane.
    const auto* selection = reinterpret_cast<const gui_hierarchy_selection*>(parameter);
    gui_widget* widget = nullptr;
    if (selection && selection->type == gui_editor_root_type)
        widget = m_root;
    else if (selection && selection->type == gui_editor_widget_type)
        widget = as_widget(selection->item);
    show_pane(widget);
    if (m_overlay)
        m_overlay->set_selected_widget(widget);
}

void gui_ui_editor::prepare()
{
    if (m_closing)
        return;
    if (!gui_is_live_widget(m_root)) {
        // The window under inspection is gone: so is the editor.
        m_closing = true;
        m_root = nullptr;
        if (m_overlay) {
            m_overlay->set_inspected_root(nullptr);
            m_overlay->set_selected_widget(nullptr);
        }
        // show_pane(nullptr) deletes the property pane and clears the shown widget.
        show_pane(nullptr);
        gui_floating_window_mgr& windows = gui_window_mgr();
        // The editor removes itself from the window manager when it is registered there, and
        // otherwise deletes itself later.
        if (windows.has_window(this))
            windows.remove_window(this, true);
        else
            delete_later();
        return;
    }
    gui_hierarchy_contents& model = m_hierarchy->model();
    // The rows name widgets: any of them gone (the selection among them)
    // and the hierarchy is listed again from the live root.
    bool stale = m_shown_widget && !gui_is_live_widget(m_shown_widget);
    // Only widget items are checked here; rows of the root type are never tested for liveness.
    if (model.selected_item() && model.selected_type() == gui_editor_widget_type &&
        !gui_is_live_widget(model.selected_item()))
        stale = true;
    for (const gui_hierarchy_contents::row& row : model.rows())
        if (row.type == gui_editor_widget_type && !gui_is_live_widget(row.item)) {
            stale = true;
            break;
        }
    // While everything is live the hierarchy is left alone, so it is not relisted on every call.
    if (!stale)
        return;
    // Each dead reference is dropped before the rebuild: the model's selection, the property pane
    // and the overlay's selection.
    if (model.selected_type() == gui_editor_widget_type && !gui_is_live_widget(model.selected_item()))
        model.clear_selection();
    if (m_shown_widget && !gui_is_live_widget(m_shown_widget))
        show_pane(nullptr);
    if (m_overlay && m_overlay->selected_widget() && !gui_is_live_widget(m_overlay->selected_widget()))
        m_overlay->set_selected_widget(nullptr);
    model.rebuild();
}

float gui_ui_editor::get_value(int id)
{
    if (id == panes_shown_control)
        return 1.0f;
    if (id == splitter_control)
        return m_splitter_position;
    return gui_layout_widget_controller::get_value(id);
}

void gui_ui_editor::set_value(int id, float value)
{
    if (id == splitter_control)
        m_splitter_position = value;
    // The base controller still receives the value after the position is kept.
    gui_layout_widget_controller::set_value(id, value);
}

void gui_ui_editor::get_range(int id, float& min, float& max)
{
    if (id == splitter_control) {
        min = 0.0f;
        // Any divider position from 0 to 99999 is accepted for splitter_control.
        max = 99999.0f;
        return;
    }
    gui_layout_widget_controller::get_range(id, min, max);
}

// ---- Tree dump, opening, commands ----

void gui_print_widget_tree(gui_widget* widget, int indent, std::FILE* out)
{
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    const gui_rect& r = widget->rect();
    // Rectangles print as left,bottom to right,top, as in "Widget row (0x1234; 0,0 to 200,30)
    // vis=1.0, 2 children.".
    std::fprintf(out, "%sWidget %s (%p; %d,%d to %d,%d) vis=%.1f, %zd children.\n", pad.c_str(),
                 widget->describe().c_str(), static_cast<void*>(widget), r.left, r.bottom, r.right, r.top,
                 static_cast<double>(widget->alpha()), static_cast<ssize_t>(widget->children().size()));
    int i = 0;
    for (gui_widget* child : widget->children()) {
        const gui_rect& c = child->rect();
        // A child is followed only when its rect has positive width and height and its effective
        // alpha reaches 0.001. Any other child gets one line with its description and address, and
        // its subtree is skipped.
        if (c.right > c.left && c.top > c.bottom && child->get_effective_alpha() >= 0.001f) {
            std::fprintf(out, "%s  child %d:\n", pad.c_str(), i);
            // Each level is indented four more spaces, and the child lines sit two spaces in.
            gui_print_widget_tree(child, indent + 4, out);
        } else {
            std::fprintf(out, "%s  child %d (hidden; %s %p)\n", pad.c_str(), i, child->describe().c_str(),
                         static_cast<void*>(child));
        }
        ++i;
    }
}

gui_ui_editor* gui_open_widget_editor(gui_widget* widget)
{
    // Each call makes a new editor, even for a widget that is already being edited.
    auto* editor = new gui_ui_editor(widget);
    gui_floating_window_mgr& windows = gui_window_mgr();
    windows.add_window(editor, 6, 3, true);
    windows.set_window_flags(editor, 95);
    windows.set_window_title(editor, "GUI editor");
    windows.set_window_bounds(editor, {100, 100, 900, 600});
    windows.set_window_positioning_mode(editor, gui_window_popped_out, -1);
    return editor;
}

void gui_show_hierarchy_command(const std::vector<std::string>&)
{
    gui_widget_controller* root = gui_get_root_controller();
    if (root && root->root_widget())
        gui_print_widget_tree(root->root_widget(), 0, stdout);
    std::fflush(stdout);
}

void gui_widget_edit_command(const std::vector<std::string>& tokens)
{
    // The address is the fourth token, after the three words of the command.
    if (tokens.size() < 4)
        return;
    // The word is an address as "%p" prints it. It is only compared with the
    // addresses of the live widgets, never followed: a word that is not a
    // whole hexadecimal number, does not fit 64 bits or names no live widget
    // does nothing.
    const std::string& word = tokens[3];
    // strtoull would skip leading white space and accept a sign (negating the value), so words
    // that start that way are refused before parsing.
    if (word.empty() || word[0] == '-' || word[0] == '+' || std::isspace(static_cast<unsigned char>(word[0])))
        return;
    errno = 0;
    char* end = nullptr;
    // Base 16 also takes an optional 0x prefix, so "7f3a10c0" and "0x7f3a10c0" give the same
    // value.
    const unsigned long long value = std::strtoull(word.c_str(), &end, 16);
    // The word is refused when it is out of range (errno ERANGE), has no digits, has trailing
    // characters, or is zero.
    if (errno != 0 || end == word.c_str() || *end != '\0' || value == 0)
        return;
    const auto address = static_cast<std::uintptr_t>(value);
    // The round trip fails where pointers are narrower than 64 bits and the value does not fit in
    // them.
    if (static_cast<unsigned long long>(address) != value)
        return;
    const void* candidate = reinterpret_cast<const void*>(address);
    if (!gui_is_live_widget(candidate))
        return;
    gui_open_widget_editor(static_cast<gui_widget*>(const_cast<void*>(candidate)));
}

void gui_pick_window_command(const std::vector<std::string>&)
{
    // A null window, or one without a root widget, opens nothing.
    gui_window_mgr().select_window_by_mouse([](gui_widget_controller* window) {
        if (window && window->root_widget())
            gui_open_widget_editor(window->root_widget());
    });
}

namespace {

// Registered with the command interface when it starts; undocumented.
CLI_register_helper show_hierarchy_registration("gui show hierarchy", std::string(),
                                                [](CLI_output_pipe*, const std::vector<std::string>& tokens) {
                                                    // The output pipe is unused, because the tree goes
                                                    // to stdout.
                                                    gui_show_hierarchy_command(tokens);
                                                });
CLI_register_helper widget_edit_registration("gui widget edit <string>", std::string(),
                                             [](CLI_output_pipe*, const std::vector<std::string>& tokens) {
                                                 gui_widget_edit_command(tokens);
                                             });
CLI_register_helper pick_window_registration("gui pick window", std::string(),
                                             [](CLI_output_pipe*, const std::vector<std::string>& tokens) {
                                                 gui_pick_window_command(tokens);
                                             });

} // namespace
