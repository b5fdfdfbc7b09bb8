#pragma once
// What widgets ask for the data they show. A widget holds a control id and a
// provider, asks it by id whenever it needs a text, a value, a range, a
// command state, a radio choice or dropdown items, writes the user's edits
// back through it, and watches it for changes. Every widget controller
// implements all of these, so a widget can always fall back on its
// controller; two-way bindings tie one program variable to the widgets built
// on it and are polled by their controller every frame.
// Main thread only.
#include "core/utils/UTL_broadcaster.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class gui_widget_controller;

class gui_text_provider {
public:
    virtual ~gui_text_provider() = default;
    virtual void get_text(int id, std::string& out) = 0;
    // The user edited the text; true when it was taken.
    virtual bool set_text(int id, const std::string& text) = 0;
    // An edit box takes the keyboard focus only while this is true.
    virtual bool is_editable(int id) = 0;
    // Sends the postcard (listener, message, parameter) whenever the text changes.
    virtual void watch_text(int id, UTL_listener* listener, std::int64_t message, std::int64_t parameter) = 0;
};

class gui_controls_provider {
public:
    virtual ~gui_controls_provider() = default;
    virtual void get_range(int id, float& min, float& max) = 0;
    virtual float get_value(int id) = 0;
    // The user changed the value.
    virtual void set_value(int id, float value) = 0;
    virtual bool is_enabled(int id) = 0;
    // Around a change by a widget: a toggle's flip, a slider's grab and release.
    virtual void begin_edit(int id) = 0;
    virtual void end_edit(int id) = 0;
    // 1.0 for whole-number values, 0.0 for continuous ones.
    virtual float get_step(int id) = 0;
    // Item values of the control (a slider's marks).
    virtual void get_items(int id, std::vector<float>& out) = 0;
    // Sends the postcard (listener, message, parameter) whenever the value changes.
    virtual void watch_value(int id, UTL_listener* listener, std::int64_t message, std::int64_t parameter) = 0;
};

class gui_radio_button_provider {
public:
    virtual ~gui_radio_button_provider() = default;
    virtual bool is_choice_enabled(int id, int value) = 0;
    // The user picked this value.
    virtual void select(int id, int value) = 0;
    // The value whose radio button is drawn selected.
    virtual int selected_value(int id) = 0;
};

class gui_command_provider {
public:
    virtual ~gui_command_provider() = default;
    // A button with this id was clicked.
    virtual void run_command(int id) = 0;
    virtual bool is_command_enabled(int id) = 0;
};

struct gui_dropdown_item {
    int value = 0;
    std::string text;
    bool operator==(const gui_dropdown_item&) const = default;
};

// The filtered dropdown's source: its items, its selection and the text
// typed to filter them.
class gui_filtered_dropdown_provider {
public:
    virtual ~gui_filtered_dropdown_provider() = default;
    virtual std::vector<gui_dropdown_item> filtered_items(int id) = 0;
    virtual gui_dropdown_item filtered_selection(int id) = 0;
    virtual void filtered_select(int id, int value) = 0;
    virtual std::string filter_text(int id) = 0;
    virtual void set_filter_text(int id, const std::string& text) = 0;
    // The dropdown's enabled test at a point.
    virtual bool filtered_enabled(int id, float x, float y) { return true; }
};

// A provider bound to one program variable (the id of every call is
// ignored). Its controller polls it every frame and, when poll_changed
// answers true, sends every watcher's postcard in order; nothing is sent at
// the moment of a change.
class abstract_2_way_binding_provider : public gui_controls_provider, public gui_text_provider {
public:
    explicit abstract_2_way_binding_provider(gui_widget_controller* owner) : m_owner(owner) {}

    // gui_controls_provider: range left as given, value 0, nothing stored,
    // enabled, no edits, continuous, no items.
    void get_range(int id, float& min, float& max) override {}
    float get_value(int id) override { return 0.0f; }
    void set_value(int id, float value) override {}
    bool is_enabled(int id) override { return true; }
    void begin_edit(int id) override {}
    void end_edit(int id) override {}
    float get_step(int id) override { return 0.0f; }
    void get_items(int id, std::vector<float>& out) override { out.clear(); }
    void watch_value(int id, UTL_listener* listener, std::int64_t message, std::int64_t parameter) override;
    // True when the bound value differs from the binding's copy, which is
    // then brought up to date.
    virtual bool poll_changed() = 0;

    // gui_text_provider: no text, refused, editable.
    void get_text(int id, std::string& out) override {}
    bool set_text(int id, const std::string& text) override { return false; }
    bool is_editable(int id) override { return true; }
    void watch_text(int id, UTL_listener* listener, std::int64_t message, std::int64_t parameter) override;

    gui_widget_controller* owner() const { return m_owner; }
    // Sends every watcher's postcard in order, dropping those whose listener has gone.
    void send_postcards();

private:
    gui_widget_controller* m_owner;
    std::list<UTL_postcard> m_postcards; // stable while a postcard's receiver adds one
};
