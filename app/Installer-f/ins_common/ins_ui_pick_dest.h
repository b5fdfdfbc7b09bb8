#pragma once
// The destination picker: lists the registered installations with radio
// buttons (at most ten), lets the user find another copy with the folder
// picker, and writes the choice into the string it edits (every user passes
// ins_destination). Shown by the run step, the update wizard's and the
// scenery wizard's copy-picking steps; the step decides from the destination
// whether Next is offered.
// Main thread only.
#include "core/GUI/gui_widget_controller.h"

#include <string>
#include <vector>

class gui_radio_button;

enum ins_pick_dest_id : int {
    ins_pick_select_first = 1,  // commands 1..10 select known installation 1..10
    ins_pick_row_squishers = 12, // 12..21: radio row (id - 11) shown while it has an installation
    ins_pick_find_it = 23,       // command: find another copy with the folder picker
    ins_pick_upper_text = 24,    // switcher: 27 with exactly one installation, else 26
    ins_pick_lower_text = 25,    // switcher: as 24
    ins_pick_several = 26,
    ins_pick_one = 27,
    ins_pick_radio_group = 0,
};
inline constexpr int ins_pick_max_rows = 10;

class ins_ui_pick_dest : public gui_layout_widget_controller {
public:
    // text_one shows when exactly one installation is known, text_many under
    // the several-copies heading otherwise. With exactly one usable
    // installation and an empty destination, that installation is preselected.
    ins_ui_pick_dest(const std::string& text_one, const std::string& text_many, std::string* destination);

    // Every frame: radio button i shows known installation i (or nothing).
    void prepare() override;
    float get_value(int id) override;
    bool is_choice_enabled(int id, int value) override;
    void select(int id, int value) override;
    int selected_value(int id) override;
    void run_command(int id) override;

    const std::vector<gui_radio_button*>& radio_buttons() const { return m_radio_buttons; }

private:
    void select_known(int value);
    void find_other_copy();
    void build_widgets(const std::string& text_one, const std::string& text_many);

    std::string* m_destination;
    std::vector<gui_radio_button*> m_radio_buttons;
};
