#pragma once
// A widget controller owns one widget tree and answers for it: it is the
// keyboard-command owner of its root widget, the default provider of every
// widget built on it (texts, values, commands, radio choices, dropdown
// items), the owner of the bindings made on it, and a node of the tree of
// controllers that the frame walks: every frame each active controller is
// prepared (its watched values polled) before layout and updated after
// drawing. Screens, dialogs, popups and the toolkit's own controllers derive
// from it.
//
// Lifetime: made detached and inactive; attached as the root controller, as
// a child of another controller or as a floating window's content; active
// from activate_tree to deactivate_tree; closed with delete_later, which
// deletes it at the next frame update that is not suspended. Deleting one
// directly detaches it from its parent first.
// Main thread only; no locks. The tree walks tolerate callees that add or
// remove children: a child removed is skipped, one added waits a frame.
#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_providers.h"
#include "core/utils/UTL_broadcaster.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class gui_widget;
class gui_widget_controller;

// Hears a controller's activation, deactivation and deletion.
class gui_controller_observer {
public:
    virtual ~gui_controller_observer() = default;
    virtual void controller_activated(gui_widget_controller* controller) = 0;
    virtual void controller_deactivated(gui_widget_controller* controller) = 0;
    virtual void controller_deleted(gui_widget_controller* controller) = 0;
};

class gui_widget_controller : public gui_commander,
                              public gui_text_provider,
                              public gui_controls_provider,
                              public gui_radio_button_provider,
                              public gui_command_provider,
                              public gui_filtered_dropdown_provider,
                              public UTL_listener {
public:
    explicit gui_widget_controller(std::string debug_name);
    // Leaves its parent controller, deletes its child controllers (their
    // observers told first), its widget tree and its bindings, and leaves
    // the keyboard chain.
    ~gui_widget_controller() override;

    // gui_commander: "WC:" and the debug name; takes the focus and lets its
    // children take it; its one child is the root widget.
    std::string describe() override { return "WC:" + m_debug_name; }
    bool accepts_focus() override { return true; }
    bool allows_child_focus() override { return true; }
    void list_children(std::vector<gui_commander*>& out) override;
    bool handle_command(int code, int flags) override { return false; }
    // Tab and Shift+Tab move the focus to the next or previous focus
    // candidate of the holder's focus group (the nearest ancestor widget with
    // flag 0x100, else the root widget), wrapping round; only a top-level
    // controller does this, and only on key-down (a Tab key-up is taken and
    // does nothing).
    bool handle_key(int character, int key_code, int key_flags) override;
    void focus_lost() override {}

    // The widget with the id in the root tree, made visible (alpha 1),
    // hidden (alpha 0) or given an alpha; null, with nothing changed, when
    // no widget has the id.
    virtual gui_widget* show_widget(int id);
    virtual gui_widget* hide_widget(int id);
    virtual gui_widget* set_widget_alpha(int id, float alpha);
    virtual gui_widget* find_widget(int id);
    // Called by delete_later.
    virtual void about_to_close() {}
    // Every frame before layout, and after drawing.
    virtual void prepare() {}
    virtual void update() {}
    virtual void activated(bool flag) {}
    virtual void deactivated(bool flag) {}
    // A widget whose nearest controller is this one took a press, and is no
    // longer pressed by any button.
    virtual void widget_pressed(int widget_id) {}
    virtual void widget_released(int widget_id) {}
    // The commander that holds the focus when this controller gets it.
    virtual gui_commander* focus_target() { return this; }
    virtual bool is_top_level() { return m_parent_controller == nullptr; }
    // Dropdown items fed by the controller (none by default; an item's
    // value is its index).
    virtual int dropdown_item_count(int id) { return 0; }
    virtual std::string dropdown_item_text(int id, int value) { return {}; }
    virtual int dropdown_item_value(int id, int index) { return index; }
    virtual void dropdown_select(int id, int value) {}
    virtual int dropdown_selected_value(int id) { return -1; }
    // Called before the items are listed.
    virtual int dropdown_refresh(int id) { return 0; }
    // Replaces the widget tree: the old root is deleted (its parent widget
    // takes the new root as its last child), the new one becomes owned by
    // this controller and its commander child, and the focus moves to
    // focus_target when this controller lies on the focus path (else the
    // focused-child links are set so that it lands there later).
    virtual void set_root_widget(gui_widget* widget);
    // Clears the child's parent link and takes it off the child list; the
    // child is not deleted.
    virtual void child_removed(gui_widget_controller* child);

    // gui_text_provider: no text; edits accepted and dropped; not editable.
    void get_text(int id, std::string& out) override { out.clear(); }
    bool set_text(int id, const std::string& text) override { return true; }
    bool is_editable(int id) override { return false; }
    void watch_text(int id, UTL_listener* listener, std::int64_t message, std::int64_t parameter) override;

    // gui_controls_provider: range 0..1, value 0, enabled, continuous, no items.
    void get_range(int id, float& min, float& max) override;
    float get_value(int id) override { return 0.0f; }
    // Stores the value as the watched entry's last value, so that the
    // watchers do not hear the user's own change back.
    void set_value(int id, float value) override;
    bool is_enabled(int id) override { return true; }
    void begin_edit(int id) override {}
    void end_edit(int id) override {}
    float get_step(int id) override { return 0.0f; }
    void get_items(int id, std::vector<float>& out) override { out.clear(); }
    void watch_value(int id, UTL_listener* listener, std::int64_t message, std::int64_t parameter) override;

    // gui_radio_button_provider: every choice disabled, none selected.
    bool is_choice_enabled(int id, int value) override { return false; }
    void select(int id, int value) override {}
    int selected_value(int id) override { return -1; }

    // gui_command_provider: nothing runs; enabled.
    void run_command(int id) override {}
    bool is_command_enabled(int id) override { return true; }

    // gui_filtered_dropdown_provider, through the dropdown hooks above.
    std::vector<gui_dropdown_item> filtered_items(int id) override;
    gui_dropdown_item filtered_selection(int id) override;
    void filtered_select(int id, int value) override { dropdown_select(id, value); }
    std::string filter_text(int id) override;
    void set_filter_text(int id, const std::string& text) override { m_filter_texts[id] = text; }

    // UTL_listener
    void receive(std::int64_t message, std::int64_t parameter) override {}

    // Children. The child's commander parent becomes the given widget; a
    // child attached under the root controller (or below it) is activated.
    void add_child_controller(gui_widget_controller* child, bool activate_flag, gui_widget* commander_parent);
    // Adds the child at the placeholder widget with the id: the child's
    // root widget becomes the placeholder's first child.
    void add_child_at(int placeholder_id, gui_widget_controller* child);
    // Detaches the child's root widget, deactivates the child when it hung
    // below the root controller and takes it off the list (not deleted).
    void remove_child_at(int placeholder_id, gui_widget_controller* child);

    // Watched values restart (every one is sent at the next poll), then
    // activated, the observers, and each child in turn.
    void activate_tree(bool flag);
    void deactivate_tree(bool flag);
    // prepare and the poll, then each child's; update, then each child's.
    void prepare_tree();
    void update_tree();
    // Sends the postcards of every watched value and text that changed
    // (every value after activation), then, while the root widget has a size
    // and is visible, those of every binding that changed.
    void poll_watched_values();

    // Bindings of program variables, kept, polled and deleted by this
    // controller; the variable must outlive the controller.
    bool_2_way_binding_provider* bind_bool(bool* variable);
    int_2_way_binding_provider* bind_int(int* variable, int min, int max, std::function<bool()> editable);
    ratio_2_way_binding_provider* bind_ratio(float* variable);
    ratio_2_way_binding_provider* bind_ratio_fn(std::function<float()> value);
    string_2_way_binding_provider* bind_string(std::string* variable, bool upper_case, std::function<bool()> editable);
    dynamic_string_provider* make_dynamic_string(std::function<std::string()> text);
    // A button action kept and deleted by this controller.
    gui_simple_command_provider* make_command_provider(UTL_postcard action, std::function<bool()> enabled);

    // Calls about_to_close and queues the controller (once) for deletion at
    // the next frame update that is not suspended.
    void delete_later();
    // Deletes the queued controllers from the front until one is busy
    // (gui_frame_update).
    static void delete_queued_controllers();

    // While the busy count is not 0 the controller, and every one queued
    // behind it, waits in the delete-later queue.
    void add_busy() { ++m_busy_count; }
    void remove_busy() { --m_busy_count; }
    int busy_count() const { return m_busy_count; }

    void add_observer(gui_controller_observer* observer);
    void remove_observer(gui_controller_observer* observer);

    const std::string& debug_name() const { return m_debug_name; }
    gui_widget* root_widget() const { return m_root; }
    gui_widget_controller* parent_controller() const { return m_parent_controller; }
    const std::vector<gui_widget_controller*>& child_controllers() const { return m_children; }
    // This controller is the root controller or hangs below it.
    bool is_below_root() const;

protected:
    // Takes a binding made for this controller into its keeping; it is
    // polled every frame and deleted with the controller.
    abstract_2_way_binding_provider* keep_binding(std::unique_ptr<abstract_2_way_binding_provider> binding);

private:
    friend class gui_widget;

    struct watched_value {
        int id;
        float last_value;
        std::list<UTL_postcard> postcards; // stable while a receiver adds a watcher
    };
    struct watched_text {
        int id;
        std::uint64_t hash;
        std::list<UTL_postcard> postcards;
    };

    template <class Visit>
    void for_each_child(Visit&& visit);
    // The binding, once kept by this controller.
    template <class Binding>
    Binding* kept(std::unique_ptr<Binding> binding);
    void notify_observers(void (gui_controller_observer::*notification)(gui_widget_controller*));

    std::string m_debug_name;
    gui_widget* m_root = nullptr;
    gui_widget_controller* m_parent_controller = nullptr;
    std::vector<gui_widget_controller*> m_children;
    std::uint64_t m_children_version = 0; // changes with every addition and removal
    std::vector<std::unique_ptr<abstract_2_way_binding_provider>> m_bindings;
    std::vector<std::unique_ptr<gui_simple_command_provider>> m_command_providers;
    std::vector<gui_controller_observer*> m_observers;
    std::map<int, std::string> m_filter_texts;
    std::vector<watched_value> m_watched_values;
    std::vector<watched_text> m_watched_texts;
    std::string m_text_scratch; // the polled texts, without an allocation per frame
    int m_busy_count = 0;
    bool m_queued_for_deletion = false;
};

// The widgets under `scope` that Tab visits, in order: visible widgets that
// accept the focus, a child's candidates before the child itself; a widget
// with flag 0x100 below the scope counts as one candidate without its
// children, and a widget of no width and no height is skipped with its subtree.
void gui_focus_candidates(gui_widget* scope, std::vector<gui_widget*>& out);

// The toolkit's controller without behaviour of its own, from which the
// screens, dialogs, popups, help tips and the alert box derive and on which
// the builder sets the root widget.
class gui_layout_widget_controller : public gui_widget_controller {
public:
    explicit gui_layout_widget_controller(std::string debug_name) : gui_widget_controller(std::move(debug_name)) {}
};
