#pragma once
// The settings popup of the main installer window: the system whose files
// are downloaded (this run only), the interface language (stored, shown
// after a restart, which a note says while the choice differs from the
// language in use), the network proxy host, and a button that starts
// network diagnostics after a confirmation. Each change applies at once in
// memory; the shut-down writes the language and the proxy to the installer's
// preference file.
// Main thread only.
#include "app/Installer-f/ins_common/network_diag.h"
#include "app/Installer-f/ins_common/popup_widget_controller.h"

enum : int {
    ins_settings_os_dropdown = 0,
    ins_settings_languages = 1, // radio group: language index + 2
    ins_settings_restart_note = 3,
    ins_settings_proxy_box = 4,
    ins_settings_diagnostics = 5,
};

class ins_ui_settings : public popup_widget_controller {
public:
    // The diagnostics window it opens starts its programs through `runner`.
    explicit ins_ui_settings(network_diag_runner runner = network_diag_spawn);

    // Escape closes; other keys as every popup (Enter presses "Done").
    bool handle_key(int character, int key_code, int key_flags) override;
    // The system dropdown: "Windows", "macOS", "Linux" for systems 2, 1, 3.
    int dropdown_item_count(int id) override;
    std::string dropdown_item_text(int id, int value) override;
    void dropdown_select(int id, int value) override;
    // 3 (no item) when every system is downloaded.
    int dropdown_selected_value(int id) override;
    void build_main_content_area(v11_ui_builder& builder) override;

    // Id 4 the proxy host; others as every popup.
    void get_text(int id, std::string& out) override;
    // The proxy host, whatever the id.
    bool set_text(int id, const std::string& text) override;
    bool is_editable(int id) override { return id == ins_settings_proxy_box; }
    // The restart note's switcher: -1 while the chosen language is the one
    // in use, else 3 (the note).
    float get_value(int id) override;
    bool is_choice_enabled(int id, int value) override { return id == ins_settings_languages; }
    void select(int id, int value) override;
    int selected_value(int id) override;
    // 5 asks whether to collect network diagnostics; others as every popup.
    void run_command(int id) override;
    // Message 1 (the question's "Start") opens the diagnostics window.
    void receive(std::int64_t message, std::int64_t parameter) override;

private:
    network_diag_runner m_runner;
};
