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
#include <functional>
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

// A text that every id shows; edits are accepted and dropped, and it never
// changes. The builder's static texts own one each.
class gui_simple_text_provider : public gui_text_provider {
public:
    explicit gui_simple_text_provider(std::string text) : m_text(std::move(text)) {}
    void get_text(int id, std::string& out) override { out = m_text; }
    bool set_text(int id, const std::string& text) override { return true; }
    bool is_editable(int id) override { return false; }
    void watch_text(int id, UTL_listener* listener, std::int64_t message, std::int64_t parameter) override {}

private:
    std::string m_text;
};

// A button's action: the postcard is sent whatever the id; the enabled test
// decides whether the button may be clicked.
class gui_simple_command_provider : public gui_command_provider {
public:
    gui_simple_command_provider(UTL_postcard action, std::function<bool()> enabled)
        : m_action(std::move(action)), m_enabled(std::move(enabled))
    {
    }
    void run_command(int id) override { m_action.send(); }
    // An empty test raises std::bad_function_call.
    bool is_command_enabled(int id) override { return m_enabled(); }

private:
    UTL_postcard m_action;
    std::function<bool()> m_enabled;
};

// A bool shown as 0.0 / 1.0 and as the translated "True" / "False". A
// widget's write is not taken into the copy, so the click on a check box is
// reported to the watchers at the next poll.
class bool_2_way_binding_provider : public abstract_2_way_binding_provider {
public:
    bool_2_way_binding_provider(gui_widget_controller* owner, bool* variable)
        : abstract_2_way_binding_provider(owner), m_variable(variable), m_copy(*variable)
    {
    }
    void get_range(int id, float& min, float& max) override;
    float get_value(int id) override { return *m_variable ? 1.0f : 0.0f; }
    // Rounded half away from zero, then clamped to 0..1.
    void set_value(int id, float value) override;
    float get_step(int id) override { return 1.0f; }
    bool poll_changed() override;
    void get_text(int id, std::string& out) override;
    bool set_text(int id, const std::string& text) override { return false; }

private:
    bool* m_variable;
    bool m_copy;
};

// An int in min..max, shown with "%d"; typed text that is not a number
// stores 0 (clamped). The variable, or the value function when there is none.
class int_2_way_binding_provider : public abstract_2_way_binding_provider {
public:
    int_2_way_binding_provider(gui_widget_controller* owner, int* variable, std::function<float()> value, int min,
                               int max, std::function<bool()> editable);
    void get_range(int id, float& min, float& max) override;
    float get_value(int id) override;
    // Rounded half away from zero, clamped, stored and taken into the copy.
    void set_value(int id, float value) override;
    float get_step(int id) override { return 1.0f; }
    bool poll_changed() override;
    void get_text(int id, std::string& out) override;
    bool set_text(int id, const std::string& text) override;
    bool is_editable(int id) override { return m_editable(); }

private:
    int current();

    int* m_variable;
    std::function<float()> m_value;
    int m_copy;
    int m_min, m_max;
    std::function<bool()> m_editable;
};

// A float in min..max shown as value x scale (+ offset, wrapped into
// min..max when there is an offset) with a fixed number of decimals.
class float_2_way_binding_provider : public abstract_2_way_binding_provider {
public:
    struct format {
        float scale = 1.0f;
        float offset = 0.0f;
        float min = 0.0f;
        float max = 1.0f;
        int decimals = 1;
    };
    // A variable, or a value function for a read-only binding (the variable
    // null); the range function replaces min..max when given.
    float_2_way_binding_provider(gui_widget_controller* owner, float* variable, std::function<float()> value,
                                 const format& form, std::function<void(float&, float&)> range = {});

    void get_range(int id, float& min, float& max) override;
    float get_value(int id) override { return current(); }
    // Clamped to min..max, stored and taken into the copy.
    void set_value(int id, float value) override;
    // Any NaN counts as a change.
    bool poll_changed() override;
    void get_text(int id, std::string& out) override;
    bool set_text(int id, const std::string& text) override;

protected:
    float current() const { return m_variable ? *m_variable : m_value(); }
    void store(float value);
    const format& form() const { return m_form; }

private:
    float wrapped(float value) const;

    float* m_variable;
    std::function<float()> m_value;
    std::function<void(float&, float&)> m_range;
    float m_copy;
    format m_form;
};

// A ratio of 0..1 shown as a percentage: the value is the ratio x 100 and the
// text "25%". A typed value is clamped to 0..100 before it becomes the
// ratio, so a ratio never leaves 0..1. Bound to a function it is read only.
class ratio_2_way_binding_provider : public float_2_way_binding_provider {
public:
    ratio_2_way_binding_provider(gui_widget_controller* owner, float* variable);
    ratio_2_way_binding_provider(gui_widget_controller* owner, std::function<float()> value);

    float get_value(int id) override { return current() * 100.0f; }
    void set_value(int id, float value) override;
    void get_text(int id, std::string& out) override;
    bool set_text(int id, const std::string& text) override;

private:
    bool m_read_only;
};

// A string, optionally kept in upper case: a typed text and a change the
// program makes to the variable are both upper-cased (the program's at the
// next poll). An empty editable test raises std::bad_function_call.
class string_2_way_binding_provider : public abstract_2_way_binding_provider {
public:
    string_2_way_binding_provider(gui_widget_controller* owner, std::string* variable, bool upper_case,
                                  std::function<bool()> editable)
        : abstract_2_way_binding_provider(owner), m_variable(variable), m_upper_case(upper_case), m_copy(*variable),
          m_editable(std::move(editable))
    {
    }
    bool poll_changed() override;
    void get_text(int id, std::string& out) override { out = *m_variable; }
    bool set_text(int id, const std::string& text) override;
    bool is_editable(int id) override { return m_editable(); }

private:
    std::string* m_variable;
    bool m_upper_case;
    std::string m_copy;
    std::function<bool()> m_editable;
};

// A read-only text computed by a function, reported whenever the function
// gives another text than last time (an empty text is where it starts).
class dynamic_string_provider : public abstract_2_way_binding_provider {
public:
    dynamic_string_provider(gui_widget_controller* owner, std::function<std::string()> text)
        : abstract_2_way_binding_provider(owner), m_text(std::move(text))
    {
    }
    bool poll_changed() override;
    void get_text(int id, std::string& out) override { out = m_text(); }
    bool set_text(int id, const std::string& text) override { return false; }
    bool is_editable(int id) override { return false; }

private:
    std::function<std::string()> m_text;
    std::string m_copy;
};
