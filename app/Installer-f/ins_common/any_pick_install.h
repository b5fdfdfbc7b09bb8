#pragma once
// The pick-install step of a new full or demo installation: the user names
// the installation folder and picks the folder it is made in; the step joins
// the two into ins_destination, checks that folder whenever either part
// changes, prepares the package selection of a fresh installation, and
// offers Next only when the folder can be used. Its screen holds the name
// box, the parent folder with "Change Destination", and the disk-space
// summary of the chosen drive. Scripts set the parent folder with
// "set_installer_destination <string>".
// Main thread only (the step, the screen, the command body, the checks).
#include "app/Installer-f/ins_common/ins_install_path.h"
#include "app/Installer-f/ins_common/wizard_func.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/utils/UTL_broadcaster.h"

#include <string>
#include <vector>

class CLI_output_pipe;

// The texts a wizard gives the step, already translated.
struct pick_install_texts {
    std::string default_name;      // initial install name
    std::string name_prompt;       // page text while the name is empty
    std::string folder_prompt;     // handed to the folder picker
    std::string enough_space_text; // disk-space summary's status when the space suffices
    std::string short_space_text;  // and when it does not
};

class any_pick_install : public wizard_func, public UTL_listener {
public:
    // require_space 1: Next also needs enough free disk space; sim_only 1:
    // only simulator files (no scenery, no extras). The first step made in
    // the process registers "set_installer_destination <string>".
    any_pick_install(wizard_collection* parent, int require_space, int sim_only, pick_install_texts texts);
    ~any_pick_install() override;

    wizard_func* update_header(wizard_header& page) override;
    gui_widget_controller* build_screen_body() override;
    // Becomes the live step and checks the destination at the next page update.
    wizard_func* enter() override;
    // Any message from the screen: check again at the next page update.
    void receive(std::int64_t message, std::int64_t parameter) override;

    // The step entered last, or null.
    static any_pick_install* live();
    // The body of "set_installer_destination <string>": the live step's parent
    // folder becomes the argument (the second token) and is checked again.
    static void set_destination_command(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);

    std::string parent_folder; // the home folder at construction
    std::string install_name;  // default_name at construction
    bool revalidate = false;
    int sim_only;
    pick_install_texts texts;
    int require_space;
    install_path_check check_result = path_failed;
};

// The folder that the installation gets: parent, a '/' when the parent does
// not end in a separator, the name and '/'.
std::string ins_join_install_destination(const std::string& parent_folder, const std::string& install_name);

// The page text of a check's outcome (name as typed, parent folder as shown).
std::string ins_pick_install_result_text(install_path_check result, const std::string& install_name,
                                         const std::string& shown_folder);

// The pick-install screen: text id 0 is the install name (editable), id 1 the
// parent folder; command 2 picks the parent folder.
class ins_ui_pick_install : public gui_layout_widget_controller {
public:
    enum : int { text_name = 0, text_folder = 1, command_change_folder = 2 };

    ins_ui_pick_install(std::string* parent_folder, std::string* install_name, pick_install_texts texts,
                        const UTL_postcard& notify);

    // Every frame: a changed name or folder refreshes the summary and tells the step.
    void prepare() override;
    void get_text(int id, std::string& out) override;
    bool set_text(int id, const std::string& text) override;
    bool is_editable(int id) override { return id == text_name; }
    void run_command(int id) override;

    void update_space_text();
    const std::string& space_text() const { return m_space_text; }

private:
    UTL_postcard m_notify;
    std::string* m_parent_folder;
    std::string* m_install_name;
    std::string m_seen_name;
    std::string m_seen_folder;
    std::string m_space_text;
    pick_install_texts m_texts;
};
