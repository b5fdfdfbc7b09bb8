#pragma once
// The installer's small windows that float over the main window (the
// settings, the network-diagnostics window, its question and its result):
// a rounded panel with a title block, a content area each kind builds, and a
// bottom bar with a cancel button and an accept button on the right. A
// popup is made on the heap and owned by nobody: shown once, it deletes
// itself (later, at the end of a GUI frame) when closed. A button press
// closes it and then sends the button's postcard, so the popup still exists
// while its creator hears the answer, and the creator never keeps a pointer
// to it.
// Main thread only.
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_broadcaster.h"

#include <string>

class v11_ui_builder;

// Ids inside every popup; the kinds use small non-negative ids of their own.
enum : int {
    popup_inner_packer_id = -1021,
    popup_title_id = -1022,
    popup_cancel_id = -1023,
    popup_accept_id = -1024,
};

class popup_widget_controller : public gui_layout_widget_controller {
public:
    // Both postcards go to the listener (a null listener gives empty postcards).
    popup_widget_controller(const std::string& title, const std::string& accept_label,
                            const std::string& cancel_label, UTL_listener* listener, std::int64_t accept_message,
                            std::int64_t accept_parameter, std::int64_t cancel_message,
                            std::int64_t cancel_parameter);
    popup_widget_controller(const std::string& title, const std::string& accept_label,
                            const UTL_postcard& accept_postcard, const std::string& cancel_label,
                            const UTL_postcard& cancel_postcard);

    // Escape runs the cancel button and Enter (13, or 187) the accept button,
    // each only while that button is in the tree and enabled; key-downs
    // only, nothing else is taken.
    bool handle_key(int character, int key_code, int key_flags) override;
    // Takes the focus; a window narrower than the content's natural width
    // widens to it, one lower than the content's natural height at that
    // width grows to it (unless the content scrolls), and it is centred
    // again (it never shrinks).
    void activated(bool flag) override;

    // Schedules the deletion: inside a modal loop's frame, or without a
    // window, the popup is queued for deletion; otherwise its window goes
    // and the popup is deleted later. Called by the buttons and the kinds.
    virtual void close();
    virtual void build_main_content_area(v11_ui_builder& builder) = 0;
    virtual void build_bottom_bar(v11_ui_builder& builder) {}
    virtual void build_title_bar(v11_ui_builder& builder) {}
    virtual std::string get_title() { return m_title; }
    virtual std::string get_accept_label() { return m_accept_label; }
    virtual bool is_accept_enabled() { return true; }
    virtual std::string get_cancel_label() { return m_cancel_label; }
    virtual bool has_cancel_button() { return !m_cancel_label.empty(); }

    // Builds the widget tree; each kind calls it at the end of its constructor.
    void build_layout(bool without_title);
    // Shows the built popup in a floating window of that size on the layer,
    // centred on the main window's monitor.
    void show(int width, int height, int layer);

    // -1022 the title, -1023 the cancel label, -1024 the accept label; other
    // ids untouched.
    void get_text(int id, std::string& out) override;
    // -1023 closes and sends the cancel postcard, -1024 closes and sends the
    // accept postcard; other ids do nothing.
    void run_command(int id) override;
    bool is_command_enabled(int id) override;

    bool shows_accept_button() const { return !m_accept_label.empty() || !m_accept_postcard.is_empty(); }

private:
    UTL_postcard m_cancel_postcard;
    UTL_postcard m_accept_postcard;
    std::string m_title;
    std::string m_cancel_label;
    std::string m_accept_label;
};

// A message in a vertical scroll area; modal_popup_widget_controller tells
// something, confirmation_popup_widget_controller asks.
class message_popup_widget_controller : public popup_widget_controller {
public:
    message_popup_widget_controller(const std::string& title, const std::string& message,
                                    const std::string& accept_label, const UTL_postcard& accept_postcard,
                                    const std::string& cancel_label, const UTL_postcard& cancel_postcard);
    void build_main_content_area(v11_ui_builder& builder) override;

    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

class modal_popup_widget_controller final : public message_popup_widget_controller {
public:
    using message_popup_widget_controller::message_popup_widget_controller;
};

class confirmation_popup_widget_controller final : public message_popup_widget_controller {
public:
    using message_popup_widget_controller::message_popup_widget_controller;
};

// Made, built and shown on layer 2 at once; the pointer is only for tests
// and callers that must not keep it past the frame.
modal_popup_widget_controller* show_message_popup(const std::string& title, const std::string& message,
                                                  const UTL_postcard& accept_postcard,
                                                  const std::string& accept_label, int width, int height);
confirmation_popup_widget_controller* show_confirmation_popup(const std::string& title, const std::string& message,
                                                              const std::string& cancel_label,
                                                              const std::string& accept_label,
                                                              const UTL_postcard& cancel_postcard,
                                                              const UTL_postcard& accept_postcard, int width,
                                                              int height);
