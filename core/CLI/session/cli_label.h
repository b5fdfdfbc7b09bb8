#pragma once
// "label <string>" and "label <string> <float>": the label that later
// failure reports quote, printed as "LABEL: <label>" on the program's
// standard output (never on the command's pipe), and shown as a banner (one
// line of large text, centred) in a window that fills the main window's
// monitor for the given seconds, in front of the installer's windows yet
// taking neither keys nor presses from them. A new label removes the banner
// shown before it at once; without seconds the banner goes at the toolkit's
// next timer pass. The command runs once.
// Main thread only, inside the command interface's poll; the banner's
// removal runs in the toolkit's timer pass.
#include "core/CLI/CLI_base.h"
#include "core/GUI/gui_widget_controller.h"

#include <string>
#include <vector>

class cli_label final : public CLI_command {
public:
    cli_label(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void per_frame() override;
    bool is_done() override { return true; }

    const std::string& label() const { return m_label; }
    // How long the banner is shown: the third token, else 0.
    float duration() const { return m_duration; }

private:
    std::string m_label;
    float m_duration;
};

// The banner's window: debug name "Banner Overlay Window".
class sim_banner_window_controller final : public gui_widget_controller {
public:
    sim_banner_window_controller();
    ~sim_banner_window_controller() override = default;

    // Builds the banner's tree: the text centred both ways, on one line, in
    // the largest font of the toolkit's table.
    void set_text(const std::string& text);
    // The text-provider entry of the base, which the banner's widgets call by
    // id, stays in reach beside it.
    using gui_widget_controller::set_text;
};

// Whether a banner's removal is pending (a banner is up).
bool cli_banner_pending();
