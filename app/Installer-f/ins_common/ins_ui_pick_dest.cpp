/*
 * Runs the destination picker page, whose choice lives in the string behind m_destination and
 * whose rows come from the global ins_known_installs. The constructor may preselect a path and
 * then builds a packer: a switcher with the one-copy or several-copies text on top, a Find It row
 * at the bottom, and ten radio rows in a scroll area. Each frame, prepare labels the rows, and
 * get_value hides empty rows and picks each switcher's text. A radio choice or a select command
 * goes through select_known. Find It goes through find_other_copy, which can register a new
 * install and reread the list that the next frame shows.
 */
#include "app/Installer-f/ins_common/ins_ui_pick_dest.h"

#include "app/Installer-f/ins_common/ins_install_path.h"
#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_scroll.h"
#include "core/GUI/gui_squisher.h"
#include "core/GUI/gui_switcher.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_text_style.h"
#include "core/GUI/gui_unary_container.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/ins_globals.h"
#include "core/platform/win32_platform_services.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Fixed text with id -1. Callers give an id only to the switchers' children, so the switchers can
// find them by ins_pick_one or ins_pick_several.
gui_text* static_text(gui_widget* parent, const std::string& text, int style)
{
    return new gui_text(-1, new gui_simple_text_provider(text), style, parent, true);
}

gui_row_col* column(gui_widget* parent, const char* name)
{
    return new gui_row_col(parent, 1, 0, gui_row_col::align_fill, 3, name);
}

// Shared by the Find It button and every radio row, so both line up the same way.
gui_row_col* padded_row(gui_widget* parent)
{
    auto* row = new gui_row_col(parent, 0, 0, gui_row_col::align_left, 3, "Radio btn packer");
    row->set_insets(0, 8, 0, 0);
    row->set_gap(0);
    return row;
}

// An int count, compared with row numbers and radio values that are ints.
int known_count() { return static_cast<int>(ins_known_installs.size()); }

} // namespace

ins_ui_pick_dest::ins_ui_pick_dest(const std::string& text_one, const std::string& text_many,
                                   std::string* destination)
    : gui_layout_widget_controller("Net pick dest WC"), m_destination(destination)
{
    // All four tests must hold. For example, known = {"/opt/sim"} with an empty destination sets
    // the destination to "/opt/sim". With two known installs, or a destination already set, or a
    // path whose class is not 0, nothing is preselected.
    if (ins_known_installs.size() == 1 && m_destination->empty() && !ins_known_installs.front().empty() &&
        ins_classify_install_path(ins_known_installs.front()) == 0) {
        *m_destination = ins_known_installs.front();
        UTL_log_printf(UTL_log_info, "DST", "Set initial target to %s", m_destination->c_str());
    }
    build_widgets(text_one, text_many);
}

void ins_ui_pick_dest::build_widgets(const std::string& text_one, const std::string& text_many)
{
    // Children are placed by the default position in force when each is added: top for the text,
    // bottom for Find It, and fill for the list in between.
    auto* outer = new gui_packer("", gui_bkgnd_flood, nullptr, "Pick destination container");
    outer->set_default_position(gui_position_top);
    new gui_spacer(outer, 0, 8);
    auto* upper = new gui_switcher(ins_pick_upper_text, this, outer, false);
    static_text(upper, text_one, 10)->set_id(ins_pick_one);
    gui_row_col* several = column(upper, "Instructions for multiple installs");
    several->set_id(ins_pick_several);
    static_text(several, translate_text("You have more than one copy of Skyloom 12 installed on this computer."), 10);
    new gui_spacer(several, 0, 8);
    static_text(several, text_many, 10);
    new gui_spacer(outer, 0, 8);

    outer->set_default_position(gui_position_bottom);
    gui_row_col* find = column(outer, "Find other install");
    new gui_spacer(find, 0, 50);
    // The two children carry their ids crosswise to the upper switcher. The "missing from this
    // list" text shows with several copies, and "a different copy" shows with exactly one.
    auto* lower = new gui_switcher(ins_pick_lower_text, this, find, false);
    static_text(lower, translate_text("Is the copy of Skyloom 12 you\u2019re looking for missing from this list?"), 10)
        ->set_id(ins_pick_several);
    static_text(lower, translate_text("Are you looking for a different copy of Skyloom 12 on your computer?"), 10)
        ->set_id(ins_pick_one);
    new gui_spacer(find, 0, 8);
    const std::string find_label = translate_text("Find It");
    auto* find_button = new gui_action_button(padded_row(find), "button_minor.png", "focus_res_major.png",
                                              ins_pick_find_it, false, true, this, gui_get_text_style(38), 0, true, 1);
    find_button->set_label(find_label);
    find_button->set_state_label(gui_button_disabled, find_label, 25);
    find_button->set_state_label(gui_button_disabled_on, find_label, 25);
    find_button->set_sizing(15, 20);
    find_button->set_focus_image("focus_res_minor.png");

    outer->set_default_position(gui_position_fill);
    auto* scroll = new gui_scroll_controller(false, true, "", outer, gui_standard_scroll_skin());
    gui_row_col* list = column(scroll->scroller(), "Installations available");
    // Row i (1..10) sits in squisher 11 + i and is radio value i in group 0. So i = 1 gives
    // squisher 12 and value 1, which stands for ins_known_installs[0].
    for (int i = 1; i <= ins_pick_max_rows; ++i) {
        auto* row_squisher = new gui_squisher(ins_pick_row_squishers - 1 + i, list, this);
        gui_row_col* row = padded_row(row_squisher);
        const gui_text_style style = gui_get_text_style(3);
        auto* radio = new gui_radio_button(row, "dg_radiobutton.png", "focus_res_radio.png", ins_pick_radio_group, i,
                                           false, this, style, true, false);
        radio->set_image_cells(6, gui_check_box_cells, 4);
        m_radio_buttons.push_back(radio);
    }
    set_root_widget(outer);
}

void ins_ui_pick_dest::prepare()
{
    // Rows past the known count get an empty label. Their squishers hide them anyway.
    for (int i = 0; i < static_cast<int>(m_radio_buttons.size()); ++i) {
        std::string label;
        // Shown as stored: '/' is this system's own separator, and a path
        // written with '\' would name no folder the user could find.
        if (i < known_count())
            label = ins_known_installs[static_cast<std::size_t>(i)];
        m_radio_buttons[static_cast<std::size_t>(i)]->set_label(label);
    }
}

float ins_ui_pick_dest::get_value(int id)
{
    // With three known installs, ids 12, 13 and 14 return 1 and 15..21 return 0.
    if (id >= ins_pick_row_squishers && id < ins_pick_row_squishers + ins_pick_max_rows)
        return id - ins_pick_row_squishers < known_count() ? 1.0f : 0.0f;
    // Zero installs also counts as several, so the switchers show the several-copies texts.
    if (id == ins_pick_upper_text || id == ins_pick_lower_text)
        return static_cast<float>(known_count() == 1 ? ins_pick_one : ins_pick_several);
    return 0.0f;
}

bool ins_ui_pick_dest::is_choice_enabled(int id, int value)
{
    // Values run from 1 to the known count, capped at ten rows.
    return id == ins_pick_radio_group && value >= 1 && value <= std::min(known_count(), ins_pick_max_rows);
}

void ins_ui_pick_dest::select(int id, int value)
{
    if (id == ins_pick_radio_group)
        select_known(value);
}

int ins_ui_pick_dest::selected_value(int id)
{
    // Returns 1-based, with the first match winning if a path repeats. It returns 0 when the
    // destination is none of the known installs, so no radio is lit.
    if (id != ins_pick_radio_group)
        return -1;
    for (int i = 0; i < known_count(); ++i)
        if (ins_known_installs[static_cast<std::size_t>(i)] == *m_destination)
            return i + 1;
    return 0;
}

void ins_ui_pick_dest::run_command(int id)
{
    // Commands 1..10 share their numbering with the radio values, so command 3 picks
    // ins_known_installs[2].
    if (id >= ins_pick_select_first && id < ins_pick_select_first + ins_pick_max_rows)
        select_known(id);
    else if (id == ins_pick_find_it)
        find_other_copy();
}

void ins_ui_pick_dest::select_known(int value)
{
    // Returns without logging when the value is out of range, when the path is already the
    // destination, or when ins_check_existing_install_path rejects it. In those cases the
    // destination is unchanged.
    if (value < 1 || value > ins_pick_max_rows || value > known_count())
        return;
    const std::string& path = ins_known_installs[static_cast<std::size_t>(value - 1)];
    if (path == *m_destination || !ins_check_existing_install_path(path))
        return;
    *m_destination = path;
    UTL_log_printf(UTL_log_info, "DST", "Set target to %s", m_destination->c_str());
}

void ins_ui_pick_dest::find_other_copy()
{
    // Saved so that every failed pick can put the old destination back, and so the log line fires
    // only on a real change.
    const std::string before = *m_destination;
    const std::string title = translate_text("Select Skyloom 12");
    const std::string prompt = translate_text("Select Your Copy of Skyloom 12.");
    const std::string button = translate_text("Select");
    // The picker's string is released with free. A null result means no folder came back, and the
    // destination stays as it was.
    std::unique_ptr<char, decltype(&std::free)> chosen(
        win32_pick_folder(title.c_str(), prompt.c_str(), button.c_str(), before.c_str()), &std::free);
    if (chosen) {
        const std::string picked = chosen.get();
        *m_destination = picked;
        bool found = true;
        // The user may have picked a folder inside the copy: climb until one is a copy.
        while (!ins_is_sim_folder()) {
            const std::string parent = path_folder_part(*m_destination);
            // An empty parent, or a parent equal to the folder itself, means the top was reached
            // without finding a copy.
            if (parent.empty() || parent == *m_destination) {
                UTL_alert(translate_text("You selected the folder path:"), picked,
                          translate_text("But it does not appear to be an installed copy of Skyloom 12."),
                          translate_text("Please be sure to select the folder that contains the Skyloom application."),
                          1, __FILE__, __LINE__);
                *m_destination = before;
                found = false;
                break;
            }
            *m_destination = parent;
        }
        if (found) {
            // A copy that passes is registered and the known list is reread, so the next prepare
            // shows it as a row. A copy that fails the check is dropped.
            if (ins_check_existing_install_path(*m_destination)) {
                UTL_installer_register_install(*m_destination);
                UTL_installer_read_known_installs();
            } else {
                *m_destination = before;
            }
        }
    }
    if (*m_destination != before)
        UTL_log_printf(UTL_log_info, "DST", "Set target to %s", m_destination->c_str());
}
