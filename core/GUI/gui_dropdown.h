#pragma once
// Dropdowns: the closed control (gui_filtered_dropdown, an image frame with
// the selected item's text) and the list it opens as a layer-4 popup window
// covering the desktop: a popup widget that swallows every press and closes
// on a release, the list placed below the control (or pushed up to fit),
// and inside it a scroll area holding the item list (gui_dropdown_menu). The
// list controller (filtered_dropdown_widget_controller) adapts the control's
// provider through a menu model (filtered_dropdown_menu_provider). Choosing
// an item writes the selection through the provider and closes the list.
//
// A click (press and release on the control within a second) opens the list
// and leaves it open; pressing, dragging onto an item and releasing chooses
// it; a release on the popup outside the list, Enter, Escape or keypad
// Enter closes it.
// Main thread only; no locks.
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_widget.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_broadcaster.h"

#include <functional>
#include <string>
#include <vector>

// A menu of text items: what a list of items shows and what choosing one does.
class gui_text_menu_provider {
public:
    virtual ~gui_text_menu_provider() = default;

    // Brings the items up to date (called before each drawing).
    virtual void refresh() {}
    virtual int count() = 0;
    bool is_empty() { return count() == 0; }
    virtual bool is_separator(int index) = 0;
    virtual std::string item_text(int index) = 0;
    virtual std::string item_shortcut_text(int index) { return {}; }
    virtual bool item_enabled(int index) { return true; }
    virtual bool item_has_check_mark(int index) { return false; }
    virtual gui_text_menu_provider* submenu(int index) { return nullptr; }
    virtual gui_text_menu_provider* parent_menu() { return nullptr; }
    // The item drawn as the current choice; count() when none.
    virtual int selected_index() = 0;
    virtual void choose(int index) = 0;

    // Follows the parent links to the top.
    gui_text_menu_provider* root_menu();
    // This menu or one of its submenus (depth first); null when not found.
    gui_text_menu_provider* find(gui_text_menu_provider* menu);
};

// The list model of an open dropdown: the control provider's items for the
// control id, reloaded when made and whenever the filter text changes. "-"
// is a separator. Choosing selects the item's value, then sends the choose
// postcard.
class filtered_dropdown_menu_provider : public gui_text_menu_provider {
public:
    filtered_dropdown_menu_provider(int control_id, gui_filtered_dropdown_provider* provider,
                                    UTL_postcard choose_postcard);

    void refresh() override;
    int count() override { return static_cast<int>(m_items.size()); }
    bool is_separator(int index) override { return item_text(index) == "-"; }
    std::string item_text(int index) override;
    int selected_index() override;
    void choose(int index) override;

private:
    void load_items();

    int m_control_id;
    std::string m_last_filter_text;
    gui_filtered_dropdown_provider* m_provider;
    std::vector<gui_dropdown_item> m_items;
    UTL_postcard m_choose_postcard;
};

// The item list: one level of items stacked top to bottom from the widget's
// top-left corner.
class gui_dropdown_menu : public gui_widget {
public:
    // Items in text style `style` (its font gives the line height).
    gui_dropdown_menu(gui_text_menu_provider* root, int style, gui_widget* parent);

    // The texts of the visible items, each followed by one blank.
    std::string get_text() override;
    void list_test_items(gui_text_areas& out) override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    int measure_width() override;
    int measure_height(int width) override;
    void layout() override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override { return gui_handled; }
    // Chooses the item under the release, whichever item was pressed.
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override { m_keyboard_highlight = -1; }
    // Takes the focus and highlights the first item.
    bool accepts_focus() override;
    gui_mouse_result get_help_text(float x, float y, std::string& out) override;
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;

    // The item under the point (edges included), -1 when none.
    int item_at(float x, float y);
    // The item's rectangle in UI units.
    gui_rect item_rect(int index);
    // The item drawn highlighted for the mouse at the point: the keyboard or
    // selection highlight, or an enabled item under the point; never a separator.
    bool is_highlighted(int index, float mouse_x, float mouse_y);
    gui_text_menu_provider* provider() const { return m_root; }
    int keyboard_highlight() const { return m_keyboard_highlight; }

private:
    int item_height(int index);
    int widest_item();
    // The level's rectangle from the origin (left, top).
    void recompute_level();

    gui_text_menu_provider* m_root;
    gui_text_style m_style;
    int m_keyboard_highlight = -1;
    int m_origin_left = 0, m_origin_top = 0;
    gui_rect m_level{};
    gui_rect m_visible{};
    int m_last_count = -1;
};

class gui_filtered_dropdown;

// The root widget of the list window (which covers the desktop): places its
// one child by the placement mode, takes every press, drag and wheel so that
// nothing behind the list reacts, and closes the list on a release.
class gui_dropdown_menu_popup_widget : public gui_widget {
public:
    gui_dropdown_menu_popup_widget(UTL_postcard close, gui_filtered_dropdown* dropdown, int placement_mode,
                                   bool keep_width);

    int measure_width() override { return 999999; }
    int measure_height(int) override { return 999999; }
    void layout() override;
    gui_mouse_result mouse_down(float, float, int, int) override { return gui_handled; }
    gui_mouse_result mouse_drag(float, float, int) override { return gui_handled; }
    gui_mouse_result mouse_wheel(float, float, int) override { return gui_handled; }
    void mouse_up(float x, float y, int button) override;
    gui_mouse_result query_cursor(float x, float y, int& cursor) override;
    bool accepts_gesture(gui_gesture_detector* detector) override;

    // Where the list goes for a dropdown at `anchor` in the bounds of the
    // window under it, for a child of the width and height function.
    static gui_rect place(const gui_rect& anchor, const gui_rect& bounds, int child_width, bool keep_width,
                          int placement_mode, const std::function<int(int)>& height_for_width);

private:
    UTL_postcard m_close;
    gui_filtered_dropdown* m_dropdown;
    int m_placement_mode;
    bool m_keep_width;
};

// The controller of an open list; it lives as long as the list window.
class filtered_dropdown_widget_controller : public gui_widget_controller {
public:
    filtered_dropdown_widget_controller(int control_id, gui_filtered_dropdown* dropdown,
                                        const std::string& bottom_image, gui_filtered_dropdown_provider* provider,
                                        UTL_postcard close, int placement_mode, bool keep_width);

    // Only Enter (13, 187, 188) and Escape reach it (mask 10); every one is
    // taken, and 13, 27 and 187 close the list on key-down.
    bool handle_key(int character, int key_code, int key_flags) override;
    void activated(bool flag) override;

    gui_dropdown_menu* menu() const { return m_menu; }
    filtered_dropdown_menu_provider& model() { return m_model; }

private:
    filtered_dropdown_menu_provider m_model;
    gui_dropdown_menu* m_menu = nullptr;
    UTL_postcard m_close;
};

// The closed control: shows the provider's selection for its id and opens
// the list on a press inside its image band.
class gui_filtered_dropdown : public gui_widget, public UTL_listener {
public:
    gui_filtered_dropdown(int control_id, gui_filtered_dropdown_provider* provider, gui_widget* parent);
    // Removes an open list window; deletes the provider when it owns it.
    ~gui_filtered_dropdown() override;

    std::string get_text() override;
    void draw(OGL_draw_context& context, const gui_rect& rect, const gui_rect& visible) override;
    int measure_width() override;
    int measure_height(int width) override;
    gui_mouse_result mouse_down(float x, float y, int button, int clicks) override;
    void mouse_up(float x, float y, int button) override;
    void mouse_cancel(int button) override { close_list(); }
    // Any message (the list's close postcard) closes an open list.
    void receive(std::int64_t message, std::int64_t parameter) override { close_list(); }

    void open_list(float x, float y);
    void close_list();
    filtered_dropdown_widget_controller* open_list_controller() const { return m_open_list; }
    // "name-disabled.ext".
    static std::string disabled_image_name(const std::string& image);

    void set_owns_provider(bool owns) { m_owns_provider = owns; }
    void set_text_alignment(int alignment) { m_text_alignment = alignment; }

private:
    // The frame's band: the image's height centred in the rectangle.
    int band_bottom() const;
    std::string frame_image();

    gui_filtered_dropdown_provider* m_provider;
    gui_text_style m_style;
    std::string m_image = "dropdown.png";
    std::string m_open_image = "dropdown_expanded.png";
    std::string m_list_bottom_image = "dropdown_expanded_bottom.png";
    filtered_dropdown_widget_controller* m_open_list = nullptr;
    int m_placement_mode = 2;
    double m_press_time = 0.0;
    int m_text_alignment = 0;
    bool m_owns_provider = false;
    int m_left_margin = 8;
    int m_right_margin = 33;
};
