#pragma once
// The support screen: one "Contact Support" button that opens the customer
// support page of the lookup service. The last steps of the installing
// wizards show it below a failure page.
// Main thread only.
#include "core/GUI/gui_widget_controller.h"

enum ins_get_support_id : int {
    ins_get_support_contact = 0, // command: opens the support page
};

class ins_ui_get_support : public gui_widget_controller {
public:
    ins_ui_get_support();
    // Any command opens the support page.
    void run_command(int id) override;
};
