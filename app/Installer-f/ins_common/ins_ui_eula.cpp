/*
 * Defines the licence step and its screen. see_eula keeps the accepted flag and offers Next only
 * while it is set. Its build_screen_body makes a new ins_ui_eula bound to that flag, so a rebuilt
 * screen shows the tick as the user left it. The screen's analytics checkbox reads and writes the
 * global ins_send_analytics through get_value and set_value. Its one command opens the analytics
 * page through ins_open_lookup_page, which the support screen also uses. The supplier's terms are
 * fixed English strings laid out in a scroll area.
 */
#include "app/Installer-f/ins_common/ins_ui_eula.h"

#include "core/GUI/v11_ui_builder.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/ins_globals.h"
#include "core/platform/win32_platform_services.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_translation.h"

#include <string>

namespace {

// The navigation-data supplier's additional terms, shown as they stand (not
// translated): our own plain wording in the supplier's structure.
const char* const supplier_heading = "Additional terms for the navigation data";
const char* const supplier_opening =
    "The navigation data in Skyloom (airports, navigation aids, airways and procedures) is licensed to Quillon "
    "Research by its data supplier. By installing Skyloom you accept the following terms for that data, in "
    "addition to the terms above.";
const char* const supplier_section_1 = "1. Permitted use. You may use the navigation data only:";
// Sub-items of section 1, drawn in an indented column directly below it.
const char* const supplier_section_1_items[] = {
    "a. inside Skyloom, on the computer on which you installed it;",
    "b. for entertainment, training practice and other simulated flight;",
    "c. in the form in which it is delivered, without extracting it for other programs;",
    "d. while you hold a valid licence for Skyloom;",
    "e. in keeping with the laws of the country in which you use it;",
    "f. without removing any notice of ownership that comes with it.",
};
// Sections 2 to 15, each drawn as one text block after the indented items and before the closing
// line.
const char* const supplier_sections[] = {
    "2. Not for real navigation. The data is not current and must never be used to plan or conduct a real flight.",
    "3. No copies. You may not copy, publish or sell the data, in whole or in part.",
    "4. No changes for others. You may not change the data and pass the changed data on to anyone.",
    "5. Ownership. The supplier keeps every right in the data that these terms do not grant to you.",
    "6. Updates. Later versions of the data, if any are offered, come under these same terms.",
    "7. No warranty. The data is provided as it is, without any promise that it is complete or correct.",
    "8. Limit of liability. Neither the supplier nor Quillon Research is liable for any loss that comes from "
    "the use of the data.",
    "9. Export. You will not take or send the data to any place to which the law forbids its export.",
    "10. Government users. The data is commercial data, licensed to every user on these same terms.",
    "11. End of the licence. Your right to use the data ends when you break these terms or stop using Skyloom; "
    "you then delete the data.",
    "12. Transfer. You may pass these rights on only together with your licence for Skyloom.",
    "13. Third-party rights. The supplier may enforce these terms directly against you.",
    "14. Severability. If a part of these terms cannot be enforced, the other parts remain in force.",
    "15. Whole agreement. These terms and the terms above are the whole agreement about the navigation data.",
};
const char* const supplier_closing = "By ticking the box above you confirm that you have read and accept these terms.";

} // namespace

void ins_open_lookup_page(const std::string& path)
{
    // Joins the lookup host chosen from the host settings and the command line with the given
    // path.
    const std::string address = UTL_http_lookup_url(UTL_http_hosts_settings(), UTL_cmdline, path);
    // A missing browser goes unnoticed, as the system's own handler would.
    win32_shell_open_ansi(address.c_str());
}

see_eula::see_eula(wizard_container* parent) : wizard_func(parent, translate_text("License"), "EULA")
{
    // Set on each time the step is made, before the user sees the box, so the option starts out
    // on.
    ins_send_analytics = 1;
}

wizard_func* see_eula::update_header(wizard_header& page)
{
    page.title = translate_text("End User License Agreement");
    page.back = parent->prev_step(this);
    // No Next until the agreement box is ticked. Back is whatever the wizard puts before this
    // step.
    page.next = accepted ? parent->next_step(this) : nullptr;
    return this;
}

// A new screen each time the step is shown. It writes `accepted` through a pointer, so the step
// must outlive the screen.
gui_widget_controller* see_eula::build_screen_body() { return new ins_ui_eula(&accepted); }

ins_ui_eula::ins_ui_eula(bool* accepted) : gui_layout_widget_controller("EULA WC")
{
    // Each of the three short terms below is prefixed with this bullet and a space.
    const std::string bullet = "\u2022 ";
    v11_ui_builder b(this);
    b.begin_packer("EULA outer container");
    b.pack_top();
    b.begin_column(3, 3, "EULA body container");
    b.set_padding(0, 8, 0, 8, 8);
    b.add_static_text(bullet + translate_text("You agree to use Skyloom for personal, non-commercial purposes only "
                                              "(for professional use, see www.skyloom.example/professional)."),
                      10);
    b.add_static_text(bullet + translate_text("You agree to not make copies of Skyloom."), 10);
    b.add_static_text(bullet + translate_text("You agree to not distribute the artwork from Skyloom, or any "
                                              "derivative thereof, without permission from Quillon Research."),
                      10);
    b.add_spacer();
    // The agreement box; the tick takes effect on Next at the next header update.
    b.add_checkbox(translate_text("I agree to the terms of the EULA"), bind_bool(accepted), "", 0, -1);
    b.add_spacer();
    // Heading for the supplier terms, which sit in the scroll area in the middle of the screen.
    b.add_static_text(translate_text("Additional terms of the navigation data supplier:"), 35);
    b.end_container();

    // The analytics block is pinned to the bottom, packed before the scroll area so that the
    // scroll area gets only the height that remains.
    b.pack_bottom();
    b.begin_column(3, 3, "Analytics container");
    b.set_padding(0, 0, 0, 16, 0);
    b.add_static_text(translate_text("Help make Skyloom better by allowing Skyloom to send us information about how "
                                     "you use it. We do not collect personally identifying information."),
                      10);
    b.add_spacer();
    b.begin_packer("Checkbox and more btn");
    b.pack_right();
    // Command ins_eula_learn_more, though run_command ignores the id.
    b.add_tertiary_button(translate_text("Learn More"), ins_eula_learn_more, 15, 12);
    b.set_help_text(
            translate_text("Click to learn more about how Quillon Research collects diagnostic information"));
    b.pack_fill();
    // It takes the room left of the button and wraps there: a longer
    // translation would otherwise run on under the button.
    b.add_checkbox_by_id(translate_text("Send diagnostic and usage data to Quillon Research"), ins_eula_analytics_box,
                         translate_text("If you check this, Skyloom will send usage data to Quillon Research so we "
                                        "can learn how you use Skyloom and make it better."),
                         1);
    b.end_container();
    b.end_container();

    b.pack_fill();
    // The scroll area fills whatever height the top and bottom blocks leave.
    b.begin_vertical_scroll_area();
    b.begin_column(3, 3, "Supplier terms");
    b.set_padding(8, 16, 8, 8, 16);
    b.add_solid_background(30, 1.0f);
    b.add_static_text(std::string(supplier_heading) + "\n\n" + supplier_opening, 32);
    b.add_static_text(supplier_section_1, 3);
    // A nested column whose 32 inset indents the sub-items of section 1 under its heading line.
    b.begin_column(3, 3, "Supplier terms");
    b.set_padding(32, 0, 0, 0, 8);
    for (const char* item : supplier_section_1_items)
        b.add_static_text(item, 3);
    b.end_container();
    for (const char* section : supplier_sections)
        b.add_static_text(section, 3);
    b.add_static_text(supplier_closing, 3);
    b.end_container();
    b.end_container(); // the scroll area
    b.end_container(); // the outer packer
    b.finish();
}

// Ignores the id: every control of this screen reads as the analytics state, 1 when on and 0 when
// off.
float ins_ui_eula::get_value(int) { return ins_send_analytics != 0 ? 1.0f : 0.0f; }

void ins_ui_eula::set_value(int id, float value)
{
    // The base class receives the value first. The value is then rounded half away from zero: 0.6
    // becomes 1, 0.4 becomes 0 and -0.6 becomes -1.
    gui_layout_widget_controller::set_value(id, value);
    ins_send_analytics = static_cast<int>(value < 0.0f ? value - 0.5f : value + 0.5f);
}

void ins_ui_eula::run_command(int) { ins_open_lookup_page("/_lookup_12_/installer_about_analytics.html"); }
