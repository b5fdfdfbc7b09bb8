#pragma once
// The licence-agreement step of the install wizards and its screen. The step
// offers Next only while the agreement box is ticked; the tick lives in the
// step, so it survives Back and return. The screen also carries the
// usage-analytics option (ins_send_analytics, which making the step turns
// on), a "Learn More" button that opens the analytics information page, and
// the navigation-data supplier's additional terms.
// Main thread only.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "core/GUI/gui_widget_controller.h"

class see_eula : public wizard_func {
public:
    // Turns the analytics option on.
    explicit see_eula(wizard_container* parent);

    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;

    bool accepted = false; // the agreement box
};

enum ins_eula_id : int {
    ins_eula_analytics_box = 0, // control: 1 while ins_send_analytics is on
    ins_eula_learn_more = 1,    // command: opens the analytics information page
};

class ins_ui_eula : public gui_layout_widget_controller {
public:
    // The agreement box is bound to `accepted`, which outlives the screen.
    explicit ins_ui_eula(bool* accepted);

    // Any control: the analytics option, as 0 or 1; a value set is rounded
    // half away from zero.
    float get_value(int id) override;
    void set_value(int id, float value) override;
    // Any command opens the analytics information page.
    void run_command(int id) override;
};

// Opens a page of the lookup service ("/_lookup_12_/..."; the staging host
// with "--staging") with the system's handler for addresses.
void ins_open_lookup_page(const std::string& path);
