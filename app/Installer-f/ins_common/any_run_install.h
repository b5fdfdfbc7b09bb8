#pragma once
// The run-install step of every install, demo, update and scenery wizard: on
// entry it reconciles the installation with the install directory (compare,
// folders, registry, deletions); then, once per frame, it steps the download
// scheduler and turns its state into the page (the file being installed, the
// time left, the servers, or a request for another disc). A halt asks the
// user whether to stop; the end writes a new copy's preference files and the
// scenery receipt and reports statistics and analytics. Leaving while it
// runs stops the downloads and, for a new installation, deletes the copy.
// Main thread only: the step, its dialogs and the scheduler's per-frame step.
#include "app/Installer-f/ins_common/wizard_func.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/ins_download_scheduler.h"

#include <string>

// The wizard's texts, already translated.
struct run_install_texts {
    std::string cancel_question;      // message of the cancel confirmation
    std::string cancel_label;         // its Cancel button
    std::string cancel_text;          // text beside it
    std::string continue_label;       // its Continue button
    std::string continue_text;        // text beside it
    std::string title;                // page title while installing
    std::string disc_title;           // page title while waiting for another disc
    std::string error_intro;          // first paragraph of the error dialog
    std::string error_options;        // last paragraph of the error dialog
    std::string error_cancel_label;   // the error dialog's stop button
    std::string error_cancel_text;    // text beside it
    std::string error_continue_label; // the error dialog's continue button
    std::string error_continue_text;  // text beside it
};

// Which rule decides the scenery receipt.
enum ins_receipt_kind : int { receipt_new_install = 0, receipt_update = 1, receipt_scenery_change = 2 };

// Index of the file whose disc is awaited.
extern int ins_disc_file_index;
// Root of the drive in which the awaited disc was found; empty when none.
extern std::string ins_disc_drive;

class any_run_install : public wizard_func {
public:
    enum : int { state_entered = 0, state_running = 1, state_finished = 3 };

    any_run_install(wizard_collection* parent, int new_install, run_install_texts texts, int receipt_kind);

    wizard_func* update_header(wizard_header& page) override;
    wizard_func* enter() override;
    void leave() override;
    // Asks the cancel confirmation (not in an automated run without "--ui_script").
    int can_leave(int reason) override;

    // Statistics on standard output and the install's analytics event.
    void report_statistics(bool complete);

    int halt_count = 0;
    int next_request = 0;
    int next_result = 0;
    int run_state = state_entered;
    int waiting_for_disc = 0;
    int new_install;
    run_install_texts texts;
    int receipt_kind;

private:
    void show_disc_prompt(wizard_header& page);
    void fill_progress_page(wizard_header& page);
    wizard_func* handle_halt();
    void finish_install();
    void abandon();
    wizard_func* back_or_stay();
};

// The halt error's message: the intro, the file's path (not an address),
// the error's text and the options.
std::string ins_halt_message(const ins_halt_error& error, const std::string& error_intro,
                             const std::string& error_options);

// Builds the error message of the halt error (read, not cleared) and asks
// the user; true when the user chose to stop.
bool ins_show_halt_dialog(const std::string& error_intro, const std::string& error_options,
                          const std::string& stop_label, const std::string& stop_text,
                          const std::string& continue_label, const std::string& continue_text);

// Ejects the disc found last (when asked and there is one: the drive of the
// last prompt, else the disc the scan read the directory from) and forgets
// its drive; returns the disc number of the awaited file.
int ins_eject_current_disc(bool eject);

// Looks for the disc holding the awaited file among the drives; true when the
// file is on no disc (the network) or its disc was found (it becomes current).
bool ins_find_wanted_disc(const UTL_installer_drive_lister& drives = platform::optical_drive_roots);

// The new copy's preference files, each written whole or not at all: the
// analytics choice (and the proxy, private to the user) and the language.
// A file that cannot be written is logged; the installation goes on.
void ins_write_new_install_preferences();

// Writes "Global Scenery/installer_receipt.json" when the receipt rule of the
// kind asks for it.
void ins_write_scenery_receipt(int receipt_kind);
