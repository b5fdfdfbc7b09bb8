#pragma once
// What each installing wizard is made of, as data: the ordered steps, and
// for each shared step the arguments and English source texts the wizard
// hands it. The wizards' constructors build their steps from these lists
// (translating the texts then), so a list is the one place that says which
// steps a wizard has and what they are told.
// Any thread (pure data); the wizards use them on the main thread.
#include <array>
#include <string>
#include <variant>
#include <vector>

// Which files a wizard installs from: its install-information step's method.
enum ins_install_method : int {
    ins_method_demo = 0,         // the demo's server folder
    ins_method_released_sim = 1, // the released simulator (updates)
    ins_method_full_product = 2, // the full product (full install, scenery changes and updates)
};

// The install-information step. Its waiting text is the sentence
// "Contacting", a blank, the maker's web site and wait_text_end.
struct planned_install_info {
    int no_betas = 1;
    ins_install_method method = ins_method_full_product;
    std::string title, wait_text_end, server_text, percent_text;
    bool operator==(const planned_install_info&) const = default;
};

// The checksum step. Its text is `text`, then, when there is a note, "\n\n"
// and the note's sentences joined by blanks (each translated by itself).
struct planned_checksum {
    int sim_files = 0, scenery_files = 0, extras = 0, existence_only = 0;
    std::string title, text;
    std::vector<std::string> note;
    bool operator==(const planned_checksum&) const = default;
};

// The pick-install step.
struct planned_pick_install {
    int require_space = 0, sim_only = 0;
    std::string default_name, name_prompt, folder_prompt, enough_space_text, short_space_text;
    bool operator==(const planned_pick_install&) const = default;
};

// The run-install step; the texts in the order of its text record: cancel
// question, cancel label and text, continue label and text, title, disc
// title, error intro and options, error cancel label and text, error
// continue label and text.
struct planned_run_install {
    int new_install = 0;
    std::array<std::string, 13> texts;
    int receipt_kind = 0; // 0 new installation, 1 update, 2 scenery change
    bool operator==(const planned_run_install&) const = default;
};

struct planned_licence {
    bool operator==(const planned_licence&) const = default;
};

// The wizards' own steps, by name.
enum class own_step {
    net_start,
    net_pick_dest,
    net_check_disk,
    net_done,
    add_remove_scenery_standalone_start,
    dvd_pick_scenery,
    dvd_edit_scenery,
    dvd_done_scenery,
    dvd_start,
    dvd_scenery_install,
    dvd_done_install,
    demo_done,
};

using planned_step = std::variant<own_step, planned_install_info, planned_checksum, planned_pick_install,
                                  planned_run_install, planned_licence>;

// The kinds of network update (net_update_wizard's install type).
enum net_update_type : int {
    net_update_demo = 0,
    net_update_sim = 1,
    net_update_scenery = 2,
};

std::vector<planned_step> net_update_plan(bool has_path, net_update_type type);
std::vector<planned_step> add_remove_scenery_plan(bool has_path);
std::vector<planned_step> full_install_plan(int from_menu);
std::vector<planned_step> demo_install_plan();

// The name of the maker's web site in the waiting texts: the web host of the
// hosts record, without a scheme. Main thread.
std::string ins_web_site_name();
