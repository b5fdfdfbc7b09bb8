#include "core/CLI/session/cli_label.h"

#include "core/CLI/session/CLI_test_report.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_timer.h"
#include "core/GUI/v11_ui_builder.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The removal of the banner shown last; null when none is up.
gui_scheduled_call* pending_removal = nullptr;

constexpr int banner_text_style = 57; // the largest font of the toolkit's table
constexpr int align_centre = 2;

// The banner is only for whoever watches a run, so it must show over every
// window, the installer's modal screen and the barrier behind that among
// them, and take nothing from them: it lies on the layer that never holds
// the keyboard's focus, and its frame is undecorated, so that presses, the
// pointer's cursor and its tips go through to the window beneath.
constexpr int banner_layer = 5;
constexpr int banner_decoration = 0;

} // namespace

cli_label::cli_label(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
    : CLI_command(pipe, tokens, 1), m_label(tokens.size() >= 2 ? tokens[1] : ""),
      m_duration(tokens.size() == 3 ? static_cast<float>(std::strtod(tokens[2].c_str(), nullptr)) : 0.0f)
{
}

void cli_label::per_frame()
{
    CLI_set_label(m_label);
    std::printf("LABEL: %s\n", m_label.c_str());
    std::fflush(stdout);

    if (pending_removal) {
        // Fired now, the call is deleted by the next timer pass.
        gui_scheduled_call* previous = pending_removal;
        pending_removal = nullptr;
        previous->fire();
    }

    auto* banner = new sim_banner_window_controller;
    banner->set_text(m_label);
    gui_floating_window_mgr& manager = gui_window_mgr();
    manager.add_window(banner, banner_layer, banner_decoration, true);
    manager.set_window_bounds(banner, gui_rect{0, 0, 1280, 768});
    manager.set_window_positioning_mode(banner, gui_window_fills_monitor, -1);
    manager.show_window(banner, true);
    manager.bring_to_front(banner);
    pending_removal = gui_schedule_call(
        [banner] {
            pending_removal = nullptr;
            // Whoever tore the windows down may have deleted it already; the
            // manager's list is compared by address, the banner not touched.
            gui_floating_window_mgr& windows = gui_window_mgr();
            if (windows.has_window(banner))
                windows.remove_window(banner, true);
        },
        m_duration);
}

sim_banner_window_controller::sim_banner_window_controller() : gui_widget_controller("Banner Overlay Window") {}

void sim_banner_window_controller::set_text(const std::string& text)
{
    v11_ui_builder builder(this, false);
    builder.begin_packer("Outer packer");
    builder.pack_fill();
    builder.begin_fill_row(align_centre, align_centre, "");
    builder.add_static_text(text, banner_text_style);
    builder.set_text_alignment(1);
    builder.set_text_wrap(false);
    builder.end_container();
    builder.end_container();
    builder.finish();
}

bool cli_banner_pending() { return pending_removal != nullptr; }
