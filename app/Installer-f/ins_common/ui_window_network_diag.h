#pragma once
// The window of a network-diagnostics run: it creates the report on the
// desktop ("Skyloom Network Diagnostics.txt", an older one replaced), owns
// the run, shows a fixed sentence, a progress bar and the run's status line,
// and once the run is complete closes itself, names the report in a message
// popup and opens it with the desktop's opener. It has no buttons: Escape
// and Enter do nothing in it.
// Main thread only.
#include "app/Installer-f/ins_common/network_diag.h"
#include "app/Installer-f/ins_common/popup_widget_controller.h"

#include <cstdio>
#include <memory>
#include <string>

// The report's file name on the desktop.
inline constexpr const char* network_diag_report_name = "Skyloom Network Diagnostics.txt";

class ui_window_network_diag : public popup_widget_controller {
public:
    // Opens the report (or, when it cannot be created, logs why and lets the
    // run write to standard error) and starts the run, whose programs go
    // through `runner`.
    explicit ui_window_network_diag(network_diag_runner runner = network_diag_spawn);
    ~ui_window_network_diag() override;

    // Polls the run once per frame; at its end closes the window and shows
    // the result.
    void update() override;
    void build_main_content_area(v11_ui_builder& builder) override;
    // Id 0 the run's status line; other ids untouched (the title stays empty).
    void get_text(int id, std::string& out) override;

    const std::string& report_path() const { return m_report_path; }
    network_diag& run() { return *m_run; }

private:
    void show_result();

    std::unique_ptr<network_diag> m_run;
    std::string m_report_path;
    std::FILE* m_report = nullptr;
    bool m_finished = false;
};
