/*
 * Builds a one-button screen; its Contact Support button, like any command the screen receives,
 * opens the support page through ins_open_lookup_page, which picks the host.
 */
#include "app/Installer-f/ins_common/ins_ui_get_support.h"

#include "app/Installer-f/ins_common/ins_ui_eula.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/utils/UTL_translation.h"

ins_ui_get_support::ins_ui_get_support() : gui_widget_controller("Support btn")
{
    v11_ui_builder b(this);
    b.begin_fill_row_padded(0, 0, 0, 8, 0, 8, 0, "Support btn frame");
    b.add_minor_button(translate_text("Contact Support"), ins_get_support_contact, 15, 20);
    b.set_help_text("Click here to go to a web page with contact information for Customer Support.");
    b.end_container();
    b.finish();
}

void ins_ui_get_support::run_command(int) { ins_open_lookup_page("/_lookup_12_/installer_support_400.html"); }
