#pragma once
// The loading screen of start-up: a full-window picture with the
// installer's name, one line of progress text and a progress bar at the
// bottom. The shell's start-up progress makes it once, on its first report,
// gives it the text and the fraction of each step and draws one modal frame
// with it as the root controller. It has no timer, no input and no thread.
// Main thread only.
#include "core/GUI/gui_widget_controller.h"

#include <array>
#include <string>
#include <vector>

enum : int {
    ui_loading_layers_id = 8,
    ui_loading_first_message_id = 15, // 15..18: the message lines
    ui_loading_name_id = 20,
};

class ui_screen_loading : public gui_layout_widget_controller {
public:
    ui_screen_loading();

    // The next draw shows them.
    void set_progress(const std::string& text, float fraction);
    // Kept for the shell; the screen does not show them.
    void set_tip(const std::array<std::string, 4>& tip) { m_tip = tip; }
    void set_message_lines(std::vector<std::string> lines) { m_message_lines = std::move(lines); }

    // Id 20 the installer's name without its commit, 15..18 message line
    // id - 15 (empty when there are fewer); other ids untouched.
    void get_text(int id, std::string& out) override;

    const std::string& progress_text() const { return m_progress_text; }
    float fraction() const { return m_fraction; }

private:
    std::string m_progress_text;
    float m_fraction = 0.0f;
    std::vector<std::string> m_message_lines;
    std::array<std::string, 4> m_tip;
};

// Start-up: the shell's progress display makes and feeds this screen.
void ui_screen_loading_install_hooks();
