#pragma once
// The one window of the installer: the steps of the current wizard beside
// the current step's page (title, message, up to ten choice buttons, a
// progress frame and the step's own screen body), over a bar with Cancel,
// Back and Next. Every frame it asks the current step for its page and moves
// to the step the page names; buttons, Escape and Enter and the command
// registry's quit command become moves between steps; a move to the quit
// target ends the main loop, one to the launch target starts the chosen
// copy of the simulator.
// Main thread only: the toolkit's frame, the command registry's dispatch and
// the toolkit's input handling call it.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/cmnd_registry.h"

#include <string>
#include <vector>

// Ids of the window's widgets: control ids (squishers, switchers, slider),
// command ids (buttons) and text ids.
enum ins_ui_main_id : int {
    ins_main_body_placeholder = 0,
    ins_main_message = 1,      // squisher around the message frame
    ins_main_step_rows = 2,    // 2..11: squisher of step row k, and its label's text id
    ins_main_step_checks = 13, // 13..22: check mark of row k
    ins_main_step_looks = 27,  // 27..36: switcher of row k's look
    ins_main_row_current = 38, // 38..47: row k in the current-step look
    ins_main_row_normal = 49,  // 49..58: row k in the normal look
    ins_main_choices = 60,     // 60..69: squisher, command and label text of choice k
    ins_main_progress_value = 71,
    ins_main_progress_frame = 72,
    ins_main_cancel = 73,
    ins_main_settings = 74,
    ins_main_back_switch = 76,
    ins_main_back = 77,
    ins_main_back_disabled = 78,
    ins_main_next_switch = 79,
    ins_main_next = 80,
    ins_main_next_disabled = 81,
};
inline constexpr int ins_main_max_rows = 10;

class ins_ui_main : public gui_layout_widget_controller, public cmnd_handler {
public:
    // Builds the window's widgets and takes the registry's quit command.
    explicit ins_ui_main(wizard_func* first_step);
    ~ins_ui_main() override;

    // Once per frame before layout: the steps list, the page, and the move
    // the page's step asks for.
    void prepare() override { update_per_frame(); }
    void update_per_frame();
    // Moves to the target for the reason (nav_reason): asks can_leave (not
    // for nav_auto), leaves, quits, launches or enters the target (following
    // hand-overs) and swaps in its screen body.
    void navigate(wizard_func* target, int reason);

    // gui_command_provider
    using gui_widget_controller::handle_command; // the keyboard chain's commands stay the controller's
    void run_command(int id) override { handle_command(id); }
    bool is_command_enabled(int id) override;
    void handle_command(int id);
    // gui_text_provider
    void get_text(int id, std::string& out) override;
    // gui_controls_provider: squishers read non-zero as shown, switchers the id of the child to show.
    float get_value(int id) override { return get_control_value(id); }
    float get_control_value(int id);
    // Key-down Escape runs Back and Enter (13 or 187) runs Next when enabled;
    // true only when a command ran.
    bool handle_key(int character, int key_code, int key_flags) override;
    // cmnd_handler: the quit command (id 1) leaves like Cancel.
    void command_begins(int id) override { quit_command(id); }
    void command_continues(int, float, float) override {}
    void command_ends(int) override {}
    void quit_command(int id);

    wizard_func* current_step() const { return m_current; }
    const wizard_header& page() const { return m_page; }
    const std::vector<std::string>& steps_list() const { return m_steps_list; }
    int current_index() const { return m_current_index; }
    gui_widget_controller* body() const { return m_body; }

private:
    void build_widgets();
    // Swaps the shown screen body for the current step's own.
    void show_current_body();
    // Leaves the current step and ends the main loop when the step agrees.
    void cancel();
    void launch_simulator();

    wizard_func* m_current;
    std::vector<std::string> m_steps_list;
    int m_current_index = -1;
    wizard_header m_page;
    gui_widget_controller* m_body = nullptr;
};
