#pragma once
// The two questions that stop the installer until the user answers, in the
// middle of the code that needs the answer: the abort dialog (a problem, with
// stop and continue) and the file-modified dialog (what to do with a file the
// user changed that an installation is about to overwrite or delete). The
// caller makes one, runs it with run_modal, reads the answer and destroys it.
// Main thread only.
#include "core/ui/shell/gui_synchronous_widget_controller.h"

#include <cstdint>
#include <string>

class abort_dialog : public gui_synchronous_widget_controller {
public:
    enum : int { command_stop = 0, command_continue = 1 };

    abort_dialog(const std::string& title, const std::string& message, const std::string& stop_label,
                 const std::string& stop_text, const std::string& continue_label, const std::string& continue_text);

    // Any command answers: the stop command stops, every other continues.
    void run_command(int id) override;

    bool abort = false; // the user chose to stop
};

// "Do this for all files in this directory": kept for the rest of the run,
// so that the next dialog shows the box as the user left it.
extern bool file_modified_all_in_folder;

class file_modified_dialog : public gui_synchronous_widget_controller {
public:
    // Commands; the choices are ins_modified_file_choice.
    enum : int { command_replace = 0, command_keep = 1, command_cancel = 4 };
    static constexpr std::int32_t no_choice = 5;

    // `deleting`: the file is about to be deleted rather than overwritten.
    file_modified_dialog(const std::string& file_path, bool deleting);

    // The keep button stands inside a squisher that shows it while its value is non-zero.
    float get_value(int id) override { return 1.0f; }
    // The command is the choice; with the box ticked, replace and keep hold
    // for the rest of the folder (2 and 3), while cancel stays cancel.
    void run_command(int id) override;

    std::int32_t choice = no_choice;
};

// Logs the question (info, "DLG"), runs the abort dialog modally and logs the
// answer; true when the user chose to stop.
bool ins_show_abort_dialog(const std::string& title, const std::string& message, const std::string& stop_label,
                           const std::string& stop_text, const std::string& continue_label,
                           const std::string& continue_text);

// Runs the file-modified dialog modally and gives the choice.
int ins_ask_about_modified_file(const std::string& full_path, bool deleting);

// Makes the file-modified dialog the install engine's question about a file
// the user changed. Called once at start-up.
void ins_install_modified_file_question();
