/*
 * Provides a filtered drop-down control and the popup list it opens. The closed control draws its
 * frame and selected text. A press opens a popup controller: a packer holding an optional filter
 * box, the item list inside a vertical scroll area, and an optional bottom cap. The list draws and
 * hit-tests its items through a menu model, which reads filtered items from the provider and
 * reloads them when the filter text changes. Choosing an item or pressing Enter or Escape sends
 * the close postcard back to the control. The control then removes the popup window.
 */
#include "core/GUI/gui_dropdown.h"

#include "core/GUI/gui_decorator.h"
#include "core/GUI/gui_edit_text.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_gesture_detector.h"
#include "core/GUI/gui_mouse_catcher.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_skin_images.h"
#include "core/GUI/gui_sliced_image.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_unary_container.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/window_mgr.h"
#include "core/ui/xtim_class.h"
#include "core/utils/UTL_named_var.h"

#include <algorithm>
#include <cmath>

namespace {

// A setting of the menus that users and scripts may set; no list reads it.
UTL_named_var close_menu_delay("menus/close_menu_delay_seconds", 5, 0.5f);

constexpr int list_style = 47;
constexpr int colour_list_background = 32;
// The filter box types in the closed control's font.
constexpr int filter_font = 5;
constexpr int cursor_default = 0;
constexpr const char* separator_image = "menu_separator_hor.png";
constexpr double click_seconds = 1.0;

// Edges are inclusive on all four sides.
bool contains(const gui_rect& r, float x, float y)
{
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) && y >= static_cast<float>(r.bottom) &&
           y <= static_cast<float>(r.top);
}

// Strict overlap: rectangles that only touch along an edge do not meet, e.g. one with top 10 and
// another with bottom 10.
bool meets(const gui_rect& a, const gui_rect& b)
{
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// The cap under the open list: the image nine-sliced over the width, at its
// own height, drawn through the same skin images as the control's frame.
class list_cap : public gui_widget {
public:
    list_cap(std::string image, gui_widget* parent) : gui_widget(-1, parent, 0), m_image(std::move(image)) {}
    std::string describe_widget() override { return m_image; }
    int measure_width() override { return gui_skin_image_width(m_image); }
    int measure_height(int) override { return gui_skin_image_height(m_image); }
    void draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&) override
    {
        // The cap is laid over the widget's whole rectangle; its natural size only sets the
        // measured width and height.
        gui_sliced_image cap = gui_skin_image_over(m_image, r, 3, 3);
        cap.alpha = get_effective_alpha();
        gui_draw_skin_image(context, cap);
    }

private:
    std::string m_image;
};

} // namespace

// ---- Menu model --------------------------------------------------------------------------------------------------

gui_text_menu_provider* gui_text_menu_provider::root_menu()
{
    // Follows parent_menu up until a menu has none.
    gui_text_menu_provider* menu = this;
    while (gui_text_menu_provider* parent = menu->parent_menu())
        menu = parent;
    return menu;
}

// Depth-first search of this menu and its submenus; null when the menu is not in this tree.
gui_text_menu_provider* gui_text_menu_provider::find(gui_text_menu_provider* menu)
{
    if (menu == this)
        return this;
    for (int i = 0, n = count(); i < n; ++i)
        if (gui_text_menu_provider* sub = submenu(i))
            if (gui_text_menu_provider* found = sub->find(menu))
                return found;
    return nullptr;
}

filtered_dropdown_menu_provider::filtered_dropdown_menu_provider(int control_id,
                                                                 gui_filtered_dropdown_provider* provider,
                                                                 UTL_postcard choose_postcard)
    : m_control_id(control_id), m_provider(provider), m_choose_postcard(std::move(choose_postcard))
{
    // Items are loaded once at construction, whatever the filter text is.
    load_items();
}

void filtered_dropdown_menu_provider::load_items() { m_items = m_provider->filtered_items(m_control_id); }

void filtered_dropdown_menu_provider::refresh()
{
    std::string filter = m_provider->filter_text(m_control_id);
    // The provider's filtered items are reloaded only when the filter text differs from the last
    // text seen.
    if (filter == m_last_filter_text)
        return;
    m_last_filter_text = std::move(filter);
    load_items();
}

std::string filtered_dropdown_menu_provider::item_text(int index)
{
    // Out-of-range indexes give an empty string.
    if (index < 0 || index >= count())
        return {};
    return m_items[static_cast<std::size_t>(index)].text;
}

int filtered_dropdown_menu_provider::selected_index()
{
    const gui_dropdown_item selection = m_provider->filtered_selection(m_control_id);
    for (int i = 0; i < count(); ++i)
        if (m_items[static_cast<std::size_t>(i)] == selection)
            return i;
    // A selection that is not among the filtered items gives count(), one past the end;
    // is_highlighted treats it as no selection.
    return count();
}

void filtered_dropdown_menu_provider::choose(int index)
{
    // Out-of-range indexes are ignored; the provider gets the item's value, not its index.
    if (index < 0 || index >= count())
        return;
    m_provider->filtered_select(m_control_id, m_items[static_cast<std::size_t>(index)].value);
    // The postcard closes the list, which deletes this model later: nothing follows it.
    UTL_postcard postcard = m_choose_postcard;
    postcard.send();
}

// ---- Item list ---------------------------------------------------------------------------------------------------

gui_dropdown_menu::gui_dropdown_menu(gui_text_menu_provider* root, int style, gui_widget* parent)
    : gui_widget(-1, parent, 0), m_root(root)
{
    // The style is copied once; the item count is taken to detect later changes in draw.
    gui_get_text_style(style, m_style);
    m_last_count = m_root->count();
}

int gui_dropdown_menu::item_height(int index)
{
    // Separators take the separator image's height; other items take the font's line spacing,
    // truncated, plus 6. Example: spacing 14.7 gives 20, and no font gives 6.
    if (m_root->is_separator(index))
        return gui_skin_image_height(separator_image);
    OGL_font* font = m_style.get_font();
    const float spacing = font ? font->get_line_spacing() : 0.0f;
    return static_cast<int>(spacing) + 6;
}

int gui_dropdown_menu::widest_item()
{
    // Zero for an empty list. Each item counts as its rounded-up text width plus 24 (12 of padding
    // on each side, as draw uses). Example: 80.2 pixels gives 105.
    int widest = 0;
    OGL_font* font = m_style.get_font();
    for (int i = 0, n = m_root->count(); i < n; ++i) {
        const float width = font ? font->measure_string(m_root->item_text(i)) : 0.0f;
        widest = std::max(widest, static_cast<int>(std::ceil(width)) + 24);
    }
    return widest;
}

int gui_dropdown_menu::measure_width() { return widest_item(); }

int gui_dropdown_menu::measure_height(int)
{
    int height = 0;
    for (int i = 0, n = m_root->count(); i < n; ++i)
        height += item_height(i);
    return height;
}

void gui_dropdown_menu::recompute_level()
{
    // The level is at least as wide as the widest item and never narrower than the widget's
    // current rectangle. It hangs down from the origin's top by the total item height.
    const int width = std::max(widest_item(), rect().right - rect().left);
    m_level = {m_origin_left, m_origin_top - measure_height(width), m_origin_left + width, m_origin_top};
}

void gui_dropdown_menu::layout()
{
    m_origin_left = rect().left;
    m_origin_top = rect().top;
    recompute_level();
}

// Items are stacked from the level's top downward, each at its own height. Reaching item i sums
// the heights of the items before it.
gui_rect gui_dropdown_menu::item_rect(int index)
{
    // Scrolling moves the widget without a layout: the origin follows the rectangle.
    m_origin_left = rect().left;
    m_origin_top = rect().top;
    recompute_level();
    int top = m_level.top;
    for (int i = 0; i < index; ++i)
        top -= item_height(i);
    return {m_level.left, top - item_height(index), m_level.right, top};
}

int gui_dropdown_menu::item_at(float x, float y)
{
    // First item whose rectangle contains the point, edges included; -1 outside every item.
    for (int i = 0, n = m_root->count(); i < n; ++i)
        if (contains(item_rect(i), x, y))
            return i;
    return -1;
}

bool gui_dropdown_menu::is_highlighted(int index, float mouse_x, float mouse_y)
{
    if (m_root->is_separator(index))
        return false;
    // The keyboard highlight wins. At -1 the selection is used if it is in range; otherwise no
    // item is highlighted by selection.
    int highlighted = m_keyboard_highlight;
    if (highlighted == -1) {
        const int selected = m_root->selected_index();
        highlighted = selected >= 0 && selected < m_root->count() ? selected : -1;
    }
    if (index == highlighted)
        return true;
    // Hover highlights only enabled items. It uses a half-open test (left and bottom in, right and
    // top out), so the edge between two items goes to the lower item's top... to just one of them.
    const gui_rect r = item_rect(index);
    return m_root->item_enabled(index) && mouse_x >= static_cast<float>(r.left) &&
           mouse_x < static_cast<float>(r.right) && mouse_y >= static_cast<float>(r.bottom) &&
           mouse_y < static_cast<float>(r.top);
}

void gui_dropdown_menu::draw(OGL_draw_context& context, const gui_rect&, const gui_rect& visible)
{
    // The visible rectangle is stored; the model is refreshed before drawing, so a changed filter
    // shows on the same frame.
    m_visible = visible;
    m_root->refresh();
    // A changed item count asks for a new width and height, so the scroll area can resize to the
    // new list.
    if (m_root->count() != m_last_count) {
        m_last_count = m_root->count();
        mark_dirty(gui_dirty_width | gui_dirty_height);
    }
    recompute_level();
    // Nothing is drawn when the whole list is scrolled out of view.
    if (!meets(m_level, visible))
        return;
    const float alpha = get_effective_alpha();
    if (!m_root->is_empty()) {
        // The body image reaches 11 pixels beyond each side and 13 below the level. It is drawn
        // only when there are items.
        gui_sliced_image body = gui_skin_image_over(
            "menu_popup_body.png", {m_level.left - 11, m_level.bottom - 13, m_level.right + 11, m_level.top}, 3, 3);
        body.alpha = alpha;
        gui_draw_skin_image(context, body);
    }
    const app_mouse_input& mouse = app_shell_ui().mouse;
    bool seen_visible = false;
    for (int i = 0, n = m_root->count(); i < n; ++i) {
        const gui_rect item = item_rect(i);
        // Items are stacked, so the visible ones form one run. Items above the view are skipped,
        // and the first hidden item after a visible one ends the loop.
        if (!meets(item, visible)) {
            if (seen_visible)
                break;
            continue;
        }
        seen_visible = true;
        if (is_highlighted(i, mouse.ui_x, mouse.ui_y)) {
            gui_sliced_image highlight = gui_skin_image_over("menu_top_level_bg.png", item, 3, 4);
            highlight.row = 1;
            highlight.down = 2;
            highlight.alpha = alpha;
            gui_draw_skin_image(context, highlight);
        }
        if (m_root->is_separator(i)) {
            gui_sliced_image line = gui_skin_image_over(separator_image, item, 3, 3);
            line.alpha = alpha;
            gui_draw_skin_image(context, line);
            continue;
        }
        OGL_font* font = m_style.get_font();
        if (!font)
            continue;
        // The text band is inset 12 horizontally and 3 vertically from the item. The centred
        // baseline is capped at the band's top.
        const gui_rect band{item.left + 12, item.bottom + 3, item.right - 12, item.top - 3};
        const float baseline = std::min(
            font->baseline_for_center(static_cast<float>(band.bottom), static_cast<float>(band.top)),
            static_cast<float>(band.top));
        const std::string text = m_root->item_text(i);
        gui_draw_styled_text(context, m_style, static_cast<float>(band.left), baseline, text.data(),
                             text.data() + text.size(), 0.0f, static_cast<float>(band.right - band.left), 0, alpha);
    }
}

void gui_dropdown_menu::mouse_up(float x, float y, int)
{
    // A release outside every item chooses nothing.
    const int index = item_at(x, y);
    if (index >= 0)
        m_root->choose(index);
}

bool gui_dropdown_menu::accepts_focus()
{
    // Asking for focus resets the keyboard highlight to the first item, or to none for an empty
    // list. Every take_focus or release_focus that asks sets it again.
    m_keyboard_highlight = m_root->is_empty() ? -1 : 0;
    return true;
}

gui_mouse_result gui_dropdown_menu::get_help_text(float, float, std::string& out)
{
    // Reports handled with empty text, so no help text shows over the list.
    out.clear();
    return gui_handled;
}

gui_mouse_result gui_dropdown_menu::query_cursor(float, float, int& cursor)
{
    cursor = cursor_default;
    return gui_handled;
}

// Texts of the items that meet the visible rectangle, each followed by a space; empty when the
// list has no visible rectangle.
std::string gui_dropdown_menu::get_text()
{
    std::string text;
    gui_rect visible;
    if (!get_visible_rect(visible))
        return text;
    for (int i = 0, n = m_root->count(); i < n; ++i)
        if (meets(item_rect(i), visible))
            text += m_root->item_text(i) + " ";
    return text;
}

void gui_dropdown_menu::list_test_items(gui_text_areas& out)
{
    out.clear();
    gui_rect visible;
    if (!get_visible_rect(visible))
        return;
    // Only items that meet the visible rectangle are listed, each under its text with its
    // rectangle.
    for (int i = 0, n = m_root->count(); i < n; ++i) {
        const gui_rect r = item_rect(i);
        if (meets(r, visible))
            out[m_root->item_text(i)] = {static_cast<double>(r.left), static_cast<double>(r.bottom),
                                         static_cast<double>(r.right), static_cast<double>(r.top)};
    }
}

// ---- Popup -------------------------------------------------------------------------------------------------------

gui_dropdown_menu_popup_widget::gui_dropdown_menu_popup_widget(UTL_postcard close, gui_filtered_dropdown* dropdown,
                                                               int placement_mode, bool keep_width)
    : gui_widget(-1, nullptr, 0), m_close(std::move(close)), m_dropdown(dropdown), m_placement_mode(placement_mode),
      m_keep_width(keep_width)
{
}

gui_rect gui_dropdown_menu_popup_widget::place(const gui_rect& anchor, const gui_rect& bounds, int child_width,
                                               bool keep_width, int placement_mode,
                                               const std::function<int(int)>& height_for_width)
{
    // Without keep_width the popup widens to the child's width but never below the anchor's width.
    // The width is then kept while the popup slides inside the bounds; the left edge wins when the
    // popup is wider than the bounds.
    gui_rect r = anchor;
    if (!keep_width)
        r.right = std::max(r.right, r.left + child_width);
    const int width = r.right - r.left;
    if (r.left < bounds.left) {
        r.left = bounds.left;
        r.right = r.left + width;
    } else if (r.right > bounds.right) {
        r.right = bounds.right;
        r.left = r.right - width;
    }
    // Mode 0 hangs below the anchor and mode 1 covers it from its top. Both shrink at a floor 10
    // pixels above the bounds' bottom. Any other mode hangs below, and when it would pass the
    // floor, it is pinned there and grows upward to at most 10 below the bounds' top. Example:
    // anchor bottom 100, height 150 and bounds bottom 0 give bottom 10 and top 160.
    const int e = std::max(0, height_for_width(width));
    switch (placement_mode) {
    case 0:
        r.top = anchor.bottom;
        r.bottom = std::max(bounds.bottom + 10, r.top - e);
        break;
    case 1:
        r.top = anchor.top;
        r.bottom = std::max(bounds.bottom + 10, r.top - e);
        break;
    default:
        r.top = anchor.bottom;
        r.bottom = r.top - e;
        if (r.bottom < bounds.bottom + 10) {
            r.bottom = bounds.bottom + 10;
            r.top = std::min(r.bottom + e, bounds.top - 10);
        }
        break;
    }
    return r;
}

void gui_dropdown_menu_popup_widget::layout()
{
    // Without a child or a control to anchor to, the popup keeps its layout.
    if (children().empty() || !m_dropdown)
        return;
    gui_widget* child = children().front();
    const gui_rect anchor = m_dropdown->rect();
    // found starts as the desktop bounds; the lookup at the anchor's centre then gets the same
    // rectangle to fill.
    wmgr_ui_rect found;
    wmgr_desktop_bounds(found);
    wmgr_find_target_at_rect_center({anchor.left, anchor.bottom, anchor.right, anchor.top}, found);
    const gui_rect bounds{found.left, found.bottom, found.right, found.top};
    // The child's height is asked for at the width that place settles on, so wrapped content
    // measures at its final width.
    child->set_rect(place(anchor, bounds, child->get_measured_width(), m_keep_width, m_placement_mode,
                          [child](int width) { return child->get_measured_height(width); }));
}

void gui_dropdown_menu_popup_widget::mouse_up(float, float, int)
{
    // A release that reaches the popup widget itself closes the list.
    UTL_postcard close = m_close; // closing deletes this widget later; keep the card on the stack
    close.send();
}

gui_mouse_result gui_dropdown_menu_popup_widget::query_cursor(float, float, int& cursor)
{
    cursor = cursor_default;
    return gui_handled;
}

bool gui_dropdown_menu_popup_widget::accepts_gesture(gui_gesture_detector* detector)
{
    // Takes gestures only from a detector attached to this popup.
    return detector && detector->widget() == this;
}

// ---- List controller ---------------------------------------------------------------------------------------------

bool filtered_dropdown_text_adapter::set_text(int id, const std::string& text)
{
    // The filter text goes to the provider for the adapter's control id, whatever id is passed.
    // Watchers registered for the passed id are then sent their postcards. The result is always
    // true.
    m_provider->set_filter_text(m_control_id, text);
    for (auto& [watched, postcard] : m_watchers)
        if (watched == id)
            postcard.send();
    return true;
}

void filtered_dropdown_text_adapter::watch_text(int id, UTL_listener* listener, std::int64_t message,
                                                std::int64_t parameter)
{
    // Watchers are only added, never removed; registering twice sends twice.
    m_watchers.emplace_back(id, UTL_postcard(listener, message, parameter));
}

filtered_dropdown_widget_controller::filtered_dropdown_widget_controller(
    int control_id, gui_filtered_dropdown* dropdown, const std::string& bottom_image,
    gui_filtered_dropdown_provider* provider, UTL_postcard close, int placement_mode, bool keep_width,
    bool filter_box)
    : gui_widget_controller("Filtered Dropdown WC"), m_model(control_id, provider, close),
      m_text_adapter(control_id, provider), m_close(close)
{
    // Only Enter and Escape keys get past the mask to handle_key.
    set_command_mask(gui_keys_enter | gui_keys_escape);

    auto* popup = new gui_dropdown_menu_popup_widget(close, dropdown, placement_mode, keep_width);
    auto* barrier = new gui_click_barrier_container(popup);
    auto* packer = new gui_packer(std::string(), gui_bkgnd_flood, barrier, "Popup inner container");
    // Each default position is set just before the child that takes it. This gives the filter box
    // the top, the cap the bottom and the list the fill.
    if (filter_box) {
        // Typed text is stored as it changes, so the list follows each key.
        packer->set_default_position(gui_position_top);
        m_filter_box = new gui_search_box(0, &m_text_adapter, filter_font, packer, 1, UTL_postcard(), UTL_postcard());
        m_filter_box->set_name("Dropdown Text Filter");
    }
    if (!bottom_image.empty()) {
        packer->set_default_position(gui_position_bottom);
        new list_cap(bottom_image, packer);
    }
    packer->set_default_position(gui_position_fill);
    // The focus group that keeps Tab inside the list; the keyboard focus
    // goes to the filter box or the controller, never to the group itself.
    auto* group = new gui_focus_subgroup(packer, std::string(), false);
    auto* area = new gui_scroll_controller(false, true, std::string(), group, gui_standard_scroll_skin());
    // The solid list background is a decorator of the scroller, so it is drawn under the list
    // items inside the viewport.
    area->scroller()->add_decorator(std::make_unique<gui_decorator_solid_bkgnd>(colour_list_background, 1.0f));
    m_menu = new gui_dropdown_menu(&m_model, list_style, area->scroller());
    set_root_widget(popup);
}

bool filtered_dropdown_widget_controller::handle_key(int, int key_code, int key_flags)
{
    // Only key-down events of codes 13, 27 and 187 close the list. Every key that reaches here is
    // reported as handled, including code 188 and key-up events.
    if ((key_flags & gui_key_down) && (key_code == 13 || key_code == 27 || key_code == 187)) {
        UTL_postcard close = m_close; // closing deletes this controller later
        close.send();
    }
    return true;
}

// Focus goes to the filter box when there is one, else to the controller.
void filtered_dropdown_widget_controller::activated(bool) { gui_commander::take_focus(focus_target()); }

gui_commander* filtered_dropdown_widget_controller::focus_target()
{
    if (m_filter_box)
        return m_filter_box;
    return this;
}

void filtered_dropdown_widget_controller::focus_changed(gui_commander*, gui_commander* new_holder)
{
    // Focus landing on the controller is passed on to the filter box, so typing always goes to the
    // filter.
    if (m_filter_box && new_holder == this)
        gui_commander::take_focus(m_filter_box);
}

// ---- Closed control ----------------------------------------------------------------------------------------------

gui_filtered_dropdown::gui_filtered_dropdown(int control_id, gui_filtered_dropdown_provider* provider,
                                             gui_widget* parent)
    : gui_widget(control_id, parent, 0), m_provider(provider)
{
    // Font 5 in colours 24 and 22, without a shadow run.
    m_style.font = 5;
    m_style.color = 24;
    m_style.second_color = 22;
    m_style.alpha = 1.0f;
}

gui_filtered_dropdown::~gui_filtered_dropdown()
{
    // The open list is removed before the provider is deleted.
    close_list();
    if (m_owns_provider)
        delete m_provider;
}

std::string gui_filtered_dropdown::disabled_image_name(const std::string& image)
{
    // Inserts "-disabled" before the last dot. Example: "drop.png" gives "drop-disabled.png", and
    // a name with no dot, such as "drop", gives "drop-disabled.".
    const std::size_t dot = image.rfind('.');
    if (dot == std::string::npos)
        return image + "-disabled.";
    return image.substr(0, dot) + "-disabled." + image.substr(dot + 1);
}

std::string gui_filtered_dropdown::get_text() { return m_provider->filtered_selection(id()).text; }

// Bottom of the frame image when it is centred vertically in the rectangle. Example: rect bottom
// 0, top 30 and image height 20 give 5.
int gui_filtered_dropdown::band_bottom() const
{
    const int image_height = gui_skin_image_height(m_image);
    return rect().bottom + ((rect().top - rect().bottom) - image_height) / 2;
}

std::string gui_filtered_dropdown::frame_image()
{
    // While the list is open the open image is shown, whatever the enabled state.
    if (m_open_list)
        return m_open_image;
    const float cx = static_cast<float>(rect().left + rect().right) * 0.5f;
    const float cy = static_cast<float>(rect().bottom + rect().top) * 0.5f;
    // Enabled is asked at the control's centre point.
    return m_provider->filtered_enabled(id(), cx, cy) ? m_image : disabled_image_name(m_image);
}

void gui_filtered_dropdown::draw(OGL_draw_context& context, const gui_rect& r, const gui_rect&)
{
    OGL_font* font = m_style.get_font();
    const float text_height = font ? font->get_text_height() : 0.0f;
    // The frame is as tall as the taller of the text and the image, centred vertically in the
    // rectangle.
    const int h = std::max(static_cast<int>(text_height), gui_skin_image_height(m_image));
    const int b = r.bottom + (r.top - r.bottom - h) / 2;
    const float alpha = get_effective_alpha();
    gui_sliced_image frame = gui_skin_image_over(frame_image(), {r.left, b, r.right, b + h}, 3, 4);
    frame.alpha = alpha;
    gui_draw_skin_image(context, frame);

    if (font) {
        // Alignment 0 starts at the left margin, 1 at the middle of the room between the margins,
        // and 2 at the right margin. Text longer than the room is cut with an ellipsis.
        const int available = std::max(0, (r.right - m_right_margin) - (r.left + m_left_margin));
        float x = static_cast<float>(r.left + m_left_margin);
        if (m_text_alignment == 1)
            x += static_cast<float>(available) * 0.5f;
        else if (m_text_alignment == 2)
            x = static_cast<float>(r.right - m_right_margin);
        const float baseline = font->baseline_for_center(static_cast<float>(r.bottom), static_cast<float>(r.top));
        const std::string shown = truncate_with_ellipsis(get_text(), *font, static_cast<float>(available));
        gui_draw_styled_string(context, m_style, x, baseline, shown, 0.0f, 0.0f, m_text_alignment, alpha);
    }
    gui_draw_focus_image(context, this, focus_image());
}

int gui_filtered_dropdown::measure_width()
{
    // Wide enough for the frame image and for the widest filtered item plus both margins.
    int width = gui_skin_image_width(m_image);
    if (OGL_font* font = m_style.get_font())
        for (const gui_dropdown_item& item : m_provider->filtered_items(id()))
            width = std::max(width, m_left_margin + m_right_margin +
                                        static_cast<int>(std::ceil(font->measure_string(item.text))));
    return width;
}

int gui_filtered_dropdown::measure_height(int)
{
    OGL_font* font = m_style.get_font();
    const float text_height = font ? font->get_text_height() : 0.0f;
    return std::max(static_cast<int>(std::ceil(text_height)), gui_skin_image_height(m_image));
}

gui_mouse_result gui_filtered_dropdown::mouse_down(float x, float y, int, int)
{
    const int b = band_bottom();
    const int image_height = gui_skin_image_height(m_image);
    // Only presses inside the frame image's vertical band count; the rest of the rectangle passes
    // the press on.
    if (!(x >= static_cast<float>(rect().left) && x <= static_cast<float>(rect().right) &&
          y >= static_cast<float>(b) && y <= static_cast<float>(b + image_height)))
        return gui_not_handled;
    if (m_open_list)
        close_list();
    else
        open_list(x, y);
    // The press time lets mouse_up tell a click from a press and drag.
    m_press_time = app_frame_timer().elapsed;
    return gui_handled;
}

void gui_filtered_dropdown::mouse_up(float x, float y, int)
{
    // A release within a second inside the control leaves the list open. Other releases choose the
    // item under the pointer, so a press, a drag onto an item and a release picks it.
    if (app_frame_timer().elapsed - m_press_time < click_seconds && contains(rect(), x, y))
        return; // a click leaves the list open
    if (!m_open_list)
        return;
    gui_dropdown_menu* menu = m_open_list->menu();
    const int index = menu->item_at(x, y);
    if (index >= 0)
        menu->provider()->choose(index);
}

void gui_filtered_dropdown::open_list(float x, float y)
{
    // Opening is a no-op when a list is already open or the provider reports the control disabled
    // at the press point.
    if (m_open_list || !m_provider->filtered_enabled(id(), x, y))
        return;
    // The close postcard is addressed to this control; the popup, the menu model and key handling
    // all send it.
    UTL_postcard close(this, 0);
    m_open_list = new filtered_dropdown_widget_controller(id(), this, m_list_bottom_image, m_provider, close,
                                                          m_placement_mode, false, m_filter_box);
    gui_show_popup_window(m_open_list, this);
}

void gui_filtered_dropdown::close_list()
{
    if (!m_open_list)
        return;
    filtered_dropdown_widget_controller* list = m_open_list;
    // The member is cleared before removal, so a call made while the window is being removed sees
    // no open list.
    m_open_list = nullptr;
    gui_window_mgr().remove_window(list, true);
}
