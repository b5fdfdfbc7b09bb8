/*
 * Builds and runs the installer's floating popups. The constructors only store the labels and the
 * two postcards. Each kind's constructor then calls build_layout, which lays out the title block,
 * the bottom bar and the kind's content through the builder hooks, and show puts the popup into a
 * floating window. After that the window manager drives it: activated grows the window to fit its
 * content, handle_key maps Escape and Enter onto the two button ids, and run_command closes the
 * popup before sending the chosen postcard. The two free functions make, build and show a message
 * or confirmation popup in one call.
 */
#include "app/Installer-f/ins_common/popup_widget_controller.h"

#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_frame.h"
#include "core/GUI/gui_mouse_catcher.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/ui/app_ui_state.h"
#include "core/utils/UTL_notifiable.h"

namespace {

constexpr int key_enter = 13;
constexpr int key_enter_alternative = 187; // the main window takes it as Enter too
constexpr int key_escape = 27;
constexpr int style_title = 35;
constexpr int style_message = 15;
constexpr int colour_panel = 31;
constexpr const char* separator_image = "separator_hor_tight.png";

// Walks the subtree depth first and returns true as soon as any widget is a scroll controller or a
// scroller; activated uses this to skip the natural-height check for scrolling content.
bool holds_scroll_area(gui_widget& widget)
{
    if (dynamic_cast<gui_scroll_controller*>(&widget) || dynamic_cast<gui_scroller*>(&widget))
        return true;
    for (gui_widget* child : widget.children())
        if (holds_scroll_area(*child))
            return true;
    return false;
}

} // namespace

// Only stores labels and postcards; nothing is built or shown until the kind calls build_layout
// and someone calls show.
popup_widget_controller::popup_widget_controller(const std::string& title, const std::string& accept_label,
                                                 const std::string& cancel_label, UTL_listener* listener,
                                                 std::int64_t accept_message, std::int64_t accept_parameter,
                                                 std::int64_t cancel_message, std::int64_t cancel_parameter)
    : gui_layout_widget_controller(title),
      m_cancel_postcard(listener, cancel_message, cancel_parameter),
      m_accept_postcard(listener, accept_message, accept_parameter),
      m_title(title),
      m_cancel_label(cancel_label),
      m_accept_label(accept_label)
{
}

popup_widget_controller::popup_widget_controller(const std::string& title, const std::string& accept_label,
                                                 const UTL_postcard& accept_postcard, const std::string& cancel_label,
                                                 const UTL_postcard& cancel_postcard)
    : gui_layout_widget_controller(title),
      m_cancel_postcard(cancel_postcard),
      m_accept_postcard(accept_postcard),
      m_title(title),
      m_cancel_label(cancel_label),
      m_accept_label(accept_label)
{
}

// Builds the panel from the outside in: a mouse catcher, then a padded row with the rounded
// background, then an inner packer holding the title block at the top, the bottom bar at the
// bottom and the kind's content.
void popup_widget_controller::build_layout(bool without_title)
{
    v11_ui_builder b(this);
    // Presses on the panel's empty spots reach no window below it.
    b.begin_mouse_catcher(&gui_mouse_catcher_provider_perpetual_denier::instance());
    b.begin_fill_row(gui_row_col::align_fill, 3, std::string());
    b.set_uniform_padding(16, 16, 16, 8);
    b.add_rounded_background(8, colour_panel, 1.0f);
    b.begin_packer("Popup WC inner packer");
    b.set_id(popup_inner_packer_id);
    b.pack_top();
    // Without a title, the whole block becomes an 8-unit spacer, so build_title_bar is not called
    // either.
    if (without_title) {
        b.add_vertical_spacer(8);
    } else {
        b.begin_column(gui_row_col::align_fill, 3, "Block header");
        b.set_uniform_padding(0, 0, 0, 8);
        b.begin_packer("Top of popup window packer");
        b.pack_left();
        b.begin_fill_row_padded(gui_row_col::align_fill, 2, 0, 0, 8, 0, 0, "Popup window title frame");
        b.add_text(popup_title_id, style_title);
        b.set_text_alignment(0);
        b.set_text_wrap(false);
        b.end_container();
        b.pack_fill();
        build_title_bar(b);
        b.end_container();
        b.add_placard(separator_image);
        b.add_vertical_spacer(8);
        b.end_container();
    }

    b.pack_bottom();
    b.begin_packer("Bottom of screen packer");
    // The bottom button row exists only when there is a button: cancel needs a label, while accept
    // shows with either a label or a non-empty postcard.
    const bool cancel_shown = has_cancel_button();
    const bool accept_shown = shows_accept_button();
    if (cancel_shown || accept_shown) {
        b.pack_right();
        b.begin_row(gui_row_col::align_right, 2, std::string());
        b.set_padding(16, 0, 0, 0, 16);
        // Cancel is added before accept in the right-aligned row; both get the same sizing, and
        // each gets its own focus ring image.
        if (cancel_shown) {
            b.add_tertiary_dynamic_button(popup_cancel_id, true);
            b.set_button_sizing(60, 16);
            b.add_focus_ring("focus_res_tertiary_glow_only.png", false);
        }
        if (accept_shown) {
            b.add_minor_dynamic_button(popup_accept_id, true, 15, 10);
            b.set_button_sizing(60, 16);
            b.add_focus_ring("focus_res_minor.png", false);
        }
        b.end_container();
    }
    // build_bottom_bar fills the packer after the button row, which was packed to the right.
    b.pack_fill();
    build_bottom_bar(b);
    b.end_container();

    b.add_vertical_spacer(8);
    b.add_placard(separator_image);
    b.add_vertical_spacer(8);

    // Packed last with pack_fill, so the content gets what the title block and bottom bar leave of
    // the panel.
    b.pack_fill();
    build_main_content_area(b);
    b.end_container(); // inner packer
    b.end_container(); // fill row
    b.end_container(); // mouse catcher
    b.finish();
}

// The window starts at origin 0,0 with the given size and is then centred. Focus moves to the
// popup only when the floating window manager is the root controller. Listeners are notified with
// this popup last.
void popup_widget_controller::show(int width, int height, int layer)
{
    gui_floating_window_mgr& manager = gui_window_mgr();
    manager.add_window(this, layer, 1, false);
    manager.set_window_bounds(this, {0, 0, width, height});
    manager.keep_window_on_screen(this);
    manager.set_window_positioning_mode(this, gui_window_centred, -1);
    manager.show_window(this, true);
    if (gui_get_root_controller() == &manager)
        gui_commander::take_focus(focus_target());
    UTL_notifiable::notify_all(4, 0, this);
}

// Measures the root at the window's current bounds; height is taken as top minus bottom, so
// growing raises top. Example: a 300-wide window whose content measures 360 becomes 360 wide, and
// the height is then measured at 360.
void popup_widget_controller::activated(bool)
{
    gui_commander::take_focus(focus_target());
    gui_floating_window_mgr& manager = gui_window_mgr();
    gui_widget* root = root_widget();
    // A popup without a root widget, or not yet known to the manager, only takes the focus.
    if (!root || !manager.has_window(this))
        return;
    gui_rect bounds;
    manager.get_window_bounds(this, bounds);
    root->update_layout(&bounds);
    const int natural_width = root->get_measured_width();
    bool grown = false;
    if (bounds.right - bounds.left < natural_width) {
        bounds.right = bounds.left + natural_width;
        grown = true;
    }
    // The height a kind was shown with may be too small for its content in
    // the language in use (wrapped texts, a longer list): squeezed, the
    // content would be laid over the bottom bar and its buttons. Content in
    // a scroll area fits any height (and its natural height means nothing).
    const int natural_height = holds_scroll_area(*root) ? 0 : root->get_measured_height(bounds.right - bounds.left);
    if (bounds.top - bounds.bottom < natural_height) {
        bounds.top = bounds.bottom + natural_height;
        grown = true;
    }
    // Bounds are written back only when something grew, and recentring keeps the larger window
    // centred.
    if (grown) {
        manager.set_window_bounds(this, bounds);
        manager.set_window_positioning_mode(this, gui_window_centred, -1);
    }
}

// Returning false leaves the key to other handlers: key-ups, other keys, and Escape or Enter whose
// button is absent or disabled.
bool popup_widget_controller::handle_key(int, int key_code, int key_flags)
{
    if (!(key_flags & gui_key_down))
        return false;
    if (key_code == key_escape) {
        if (find_widget(popup_cancel_id) && has_cancel_button()) {
            run_command(popup_cancel_id);
            return true;
        }
        return false;
    }
    if (key_code == key_enter || key_code == key_enter_alternative) {
        if (find_widget(popup_accept_id) && is_accept_enabled()) {
            run_command(popup_accept_id);
            return true;
        }
        return false;
    }
    return false;
}

void popup_widget_controller::close()
{
    gui_floating_window_mgr& manager = gui_window_mgr();
    // A set modal_frame takes the queued-deletion branch even when the popup has a window.
    if (app_shell_ui().modal_frame || !manager.has_window(this))
        delete_later();
    else
        manager.remove_window(this, true);
}

// Reads through the virtual getters, so a kind that overrides get_title or a label getter changes
// what the widgets show.
void popup_widget_controller::get_text(int id, std::string& out)
{
    switch (id) {
    case popup_title_id:
        out = get_title();
        break;
    case popup_cancel_id:
        out = get_cancel_label();
        break;
    case popup_accept_id:
        out = get_accept_label();
        break;
    default:
        break;
    }
}

void popup_widget_controller::run_command(int id)
{
    // Any other id returns before close, so the popup stays open.
    if (id != popup_cancel_id && id != popup_accept_id)
        return;
    // A copy: the postcard is sent after close, whatever the listener does
    // with this popup meanwhile.
    UTL_postcard postcard = id == popup_cancel_id ? m_cancel_postcard : m_accept_postcard;
    close();
    postcard.send();
}

bool popup_widget_controller::is_command_enabled(int id)
{
    // Ids other than the two buttons are always enabled here.
    if (id == popup_accept_id)
        return is_accept_enabled();
    if (id == popup_cancel_id)
        return has_cancel_button();
    return true;
}

// Calls build_layout from this constructor, where virtual calls resolve to this class's overrides
// or the base defaults, so both final kinds get the same message layout.
message_popup_widget_controller::message_popup_widget_controller(const std::string& title,
                                                                 const std::string& message,
                                                                 const std::string& accept_label,
                                                                 const UTL_postcard& accept_postcard,
                                                                 const std::string& cancel_label,
                                                                 const UTL_postcard& cancel_postcard)
    : popup_widget_controller(title, accept_label, accept_postcard, cancel_label, cancel_postcard), m_message(message)
{
    build_layout(false);
}

// The message sits in a scroll area, so activated never grows the window for its height; a long
// message scrolls instead.
void message_popup_widget_controller::build_main_content_area(v11_ui_builder& builder)
{
    builder.begin_vertical_scroll_area();
    builder.add_static_text(m_message, style_message);
    builder.set_text_alignment(0);
    builder.end_container();
}

// The empty cancel label and empty postcard leave no cancel button, so Escape is not taken; the
// accept button shows when accept_label or accept_postcard is non-empty.
modal_popup_widget_controller* show_message_popup(const std::string& title, const std::string& message,
                                                  const UTL_postcard& accept_postcard,
                                                  const std::string& accept_label, int width, int height)
{
    auto* popup = new modal_popup_widget_controller(title, message, accept_label, accept_postcard, std::string(),
                                                    UTL_postcard());
    popup->show(width, height, 2);
    return popup;
}

// Takes the cancel arguments before the accept ones, but hands them to the constructor accept
// first.
confirmation_popup_widget_controller* show_confirmation_popup(const std::string& title, const std::string& message,
                                                              const std::string& cancel_label,
                                                              const std::string& accept_label,
                                                              const UTL_postcard& cancel_postcard,
                                                              const UTL_postcard& accept_postcard, int width,
                                                              int height)
{
    auto* popup = new confirmation_popup_widget_controller(title, message, accept_label, accept_postcard,
                                                           cancel_label, cancel_postcard);
    popup->show(width, height, 2);
    return popup;
}
