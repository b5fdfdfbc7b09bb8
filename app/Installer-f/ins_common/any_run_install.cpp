/*
 * Runs the installation. Entering compares files, creates the sim folders, registers the
 * destination and deletes marked files. Each page update then pumps the download scheduler once
 * and turns its answer into progress text, a disc prompt, a halt dialog or completion. run_state
 * goes from entered to running on the first update and to finished when the pump reports done; the
 * update after that moves to the next step. Leaving while running, or stopping at a halt, aborts
 * the downloads, deletes a new installation's folder and reports statistics. Disc swaps share
 * ins_disc_file_index and ins_disc_drive with the disc helpers.
 */
#include "app/Installer-f/ins_common/any_run_install.h"

#include "app/Installer-f/ins_common/ins_disk_space.h"
#include "app/Installer-f/ins_common/ins_page_text.h"
#include "app/Installer-f/ins_common/ins_sync_dialogs.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/FILE_staged_file.h"
#include "core/files/UTL_error_text.h"
#include "core/files/ouf_file.h"
#include "core/installer/UTL_http.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_file_cleanup.h"
#include "core/installer/ins_file_compare.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_package_filter.h"
#include "core/installer/ins_sim_folders.h"
#include "core/ui/app_ui_state.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_translation.h"

#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <vector>

// Index of the file whose disc is wanted next. It is set from the pump's request and read by the
// prompt, the eject and the disc search.
int ins_disc_file_index = 0;
// Drive where the current disc was found. It is emptied after each eject, and for a first disc
// found by the disc scan it stays empty.
std::string ins_disc_drive;

namespace {

constexpr const char* analytics_preferences = "Output/preferences/Skyloom Analytics.prf";
constexpr const char* sim_preferences = "Output/preferences/Skyloom.prf";

int file_count() { return static_cast<int>(ins_directory().files.size()); }

// The version of a file the directory will install; its disc number and progress fraction drive
// the disc prompt and the progress bar.
const UTL_installer_file_version& picked_version(int file_index)
{
    return UTL_installer_directory::pick_file_version(ins_directory(), file_index);
}

// Deletes a new installation that will not be finished.
void delete_new_copy()
{
    // A failed delete is only logged; callers carry on either way.
    const FILE_result_code code = FILE_delete_tree(ins_destination);
    if (code != 0)
        UTL_log_printf(UTL_log_error, "INS", "Recursive delete on %s failed: %s", ins_destination.c_str(),
                       UTL_error_code_to_text(code).c_str());
}

// Keeps the halt error in the wizard, to be reported at its end, and clears it.
void record_halt_error(wizard_container* wizard)
{
    ins_halt_error error;
    ins_get_halt_error(&error, true);
    wizard->set_status(static_cast<int>(error.code), error.text);
    // The download error severity travels as the wizard's extra value beside the status.
    wizard->set_extra(ins_download_error_severity());
}

// Writes one preference file of the new copy whole, or leaves none: staged
// beside its target and renamed over it only once every byte is written.
// `private_to_user`: the file may carry credentials and is readable by its
// owner alone.
void write_preference_file(const std::string& path, const std::string& body, bool private_to_user)
{
    FILE_staged_file staged;
    std::ostringstream text;
    bool written = ouf_open_staged(staged, text, path, ouf_type_text, 10, "no-copyright-string");
    // The owner-only mode is set on the staged temporary file before any byte is written, so the
    // proxy text is never written into a more widely readable file. A failing chmod abandons the
    // whole write.
    if (written && private_to_user)
        written = ::chmod(FILE_staged_file::temporary_name(staged.target()).c_str(), 0600) == 0;
    if (written) {
        text << body;
        const std::string bytes = text.str();
        // Any failing stage, including a failed stream insertion, leads to discard below, so the
        // previous target stays as it was.
        written = text.good() && staged.write(bytes.data(), bytes.size()) == 0 && staged.commit() == 0;
    }
    if (!written) {
        staged.discard();
        UTL_log_printf(UTL_log_error, "INS", "Could not write preference file '%s'\n", path.c_str());
    }
}

} // namespace

void ins_write_new_install_preferences()
{
    // Stored plus one: an ins_send_analytics of 0 is written as "_send_analytics 1".
    std::string analytics = "_send_analytics " + std::to_string(ins_send_analytics + 1) + "\n";
    const std::string proxy = UTL_http_get_proxy();
    if (!proxy.empty())
        analytics += "_proxy_host " + proxy + "\n";
    // The analytics file is made owner-only exactly when a proxy line goes into it.
    write_preference_file(ins_destination + analytics_preferences, analytics, !proxy.empty());
    write_preference_file(ins_destination + sim_preferences, "_lang " + std::to_string(lang_current_index()) + "\n",
                          false);
}

// A new install always writes the receipt. An update writes it only when the filter includes
// scenery and source_kind is 3. Any other receipt_kind writes nothing.
void ins_write_scenery_receipt(int receipt_kind)
{
    bool write = false;
    switch (receipt_kind) {
    case receipt_new_install:
        write = true;
        break;
    case receipt_update:
        write = ins_filter_includes_scenery() && ins_directory().source_kind == 3;
        break;
    case receipt_scenery_change: {
        auto any_cell = [](const ins_cell_grid& grid) {
            for (const auto& column : grid)
                for (int cell : column)
                    if (cell)
                        return true;
            return false;
        };
        // Written unless both grids have a set cell. For example, a selected cell set and no
        // installed cell gives true && false, so the receipt is written.
        write = !(any_cell(ins_selected_cells) && any_cell(ins_installed_cells));
        break;
    }
    default:
        break;
    }
    if (!write)
        return;
    std::string path = ins_destination + "Global Scenery/installer_receipt.json";
    // Made absolute before the folder part is taken, so the folder created is the one the file is
    // opened in.
    FILE_make_path_absolute(path);
    // A copy without scenery (the demo) has no such folder yet; the receipt
    // still belongs to every new copy.
    FILE_make_dir(path_folder_part(path));
    std::FILE* file = FILE_fopen(path, "w");
    if (!file) {
        UTL_log_printf(UTL_log_error, "INS", "Could not write scenery receipt at '%s'\n", path.c_str());
        return;
    }
    // The receipt records format version 1 and the directory's selected build.
    const int build = ins_directory().selected_build;
    UTL_log_printf(UTL_log_debug, "INS", "Writing scenery receipt for %d\n", build);
    std::fprintf(file, "{\n\t\"version\":1,\n\t\"build_number\":%d\n}\n", build);
    std::fclose(file);
}

std::string ins_halt_message(const ins_halt_error& error, const std::string& error_intro,
                             const std::string& error_options)
{
    std::string message;
    // A subject starting with http: or https: counts as a URL and gets no "Path:" line; an empty
    // subject takes the same shorter form. Only the four-part template goes through translation.
    const bool subject_is_url = error.subject.rfind("http:", 0) == 0 || error.subject.rfind("https:", 0) == 0;
    if (!error.subject.empty() && !subject_is_url)
        substitute_params_4(message,
                            translate_text("%1:general error%\n\nPath: %2:path%\n\n%3:specific error%.\n\n"
                                           "%4:options%"),
                            error_intro, error.subject, error.text, error_options);
    else
        substitute_params_3(message, "%1:general error%\n\n%2:specific error%.\n\n%3:options%", error_intro,
                            error.text, error_options);
    return message;
}

bool ins_show_halt_dialog(const std::string& error_intro, const std::string& error_options,
                          const std::string& stop_label, const std::string& stop_text,
                          const std::string& continue_label, const std::string& continue_text)
{
    ins_halt_error error;
    // false leaves the stored halt error in place, so record_halt_error can still read and clear
    // it after the dialog.
    ins_get_halt_error(&error, false);
    return ins_show_abort_dialog(translate_text("CANCEL INSTALLATION IN PROGRESS?"),
                                 ins_halt_message(error, error_intro, error_options), stop_label, stop_text,
                                 continue_label, continue_text);
}

int ins_eject_current_disc(bool eject)
{
    if (eject) {
        // The first disc of a set was found by the disc scan, not by a prompt:
        // it sits where the directory reads its files from.
        std::string drive = ins_disc_drive;
        if (drive.empty() && ins_current_disc >= 0 && ins_directory().source_kind == 2)
            drive = ins_directory().disc_root;
        if (!drive.empty())
            FILE_eject_disc(drive);
        // Emptied so the next search records its drive afresh.
        ins_disc_drive.clear();
    }
    // Returns the wanted file's disc number whether or not a disc was ejected.
    return picked_version(ins_disc_file_index).disc_number;
}

bool ins_find_wanted_disc(const UTL_installer_drive_lister& drives)
{
    const UTL_installer_file_version& version = picked_version(ins_disc_file_index);
    // disc_number -1 marks a file needing no disc: the current disc becomes -1 and the search
    // succeeds at once.
    if (version.disc_number == -1) {
        ins_current_disc = -1;
        return true;
    }
    const std::string name = ins_package_remote_name(version.path, ins_disc_file_index);
    const std::string probe = ins_directory().source_folder + "/" + name;
    const std::string drive = UTL_installer_find_cdrom_drive(
            [&probe](const std::string& root) { return FILE_file_exists(root + probe); }, drives);
    // The drive is probed again after the lister returns, so a returned drive that lacks the file
    // still counts as not found.
    if (!drive.empty() && FILE_file_exists(drive + probe)) {
        ins_current_disc = version.disc_number;
        ins_disc_drive = drive;
        // The disc may sit in another drive than the first one: its files are read from where it was found.
        ins_directory().disc_root = drive;
        return true;
    }
    return false;
}

any_run_install::any_run_install(wizard_collection* parent, int new_install, run_install_texts texts,
                                 int receipt_kind)
    : wizard_func(parent, translate_text("Install"), "Run Install"), new_install(new_install),
      texts(std::move(texts)), receipt_kind(receipt_kind)
{
}

// Falls back to this step when there is no previous one, so a failed entry stays on this page
// instead of returning null.
wizard_func* any_run_install::back_or_stay()
{
    wizard_func* back = parent->prev_step(this);
    return back ? back : this;
}

wizard_func* any_run_install::enter()
{
    // Each visit starts with a cleared halt counter and cleared scheduler request state.
    halt_count = 0;
    next_request = 0;
    next_result = 0;
    run_state = state_entered;
    waiting_for_disc = 0;
    // A failed compare or folder creation returns before the destination is registered or any file
    // is deleted.
    if (!ins_compare_files(true))
        return back_or_stay();
    if (ins_create_sim_folders() != 0)
        return back_or_stay();
    UTL_log_printf(UTL_log_info, "DST", "Beginning installation to %s", ins_destination.c_str());
    UTL_installer_register_install(ins_destination);
    ins_delete_marked_files();
    ins_create_sim_folders();
    return this;
}

wizard_func* any_run_install::update_header(wizard_header& page)
{
    page.title = texts.title;
    page.back = parent->prev_step(this);
    page.next = nullptr;
    // A finished run moves on one update after finish_install, and resets run_state so a later
    // visit starts again.
    if (run_state == state_finished) {
        run_state = state_entered;
        return parent->next_step(this);
    }
    // While a disc is awaited the scheduler is not pumped; the prompt stays until the wanted disc
    // is found.
    if (run_state == state_running && waiting_for_disc) {
        show_disc_prompt(page);
        return this;
    }
    if (run_state == state_entered)
        run_state = state_running;
    // next_request and next_result are updated by the pump: next_result is the file index shown in
    // progress, and next_request is the file whose disc is needed.
    switch (ins_pump_downloads(&next_request, ins_current_disc, &next_result)) {
    case ins_pump_working:
    case ins_pump_no_server:
        fill_progress_page(page);
        break;
    case ins_pump_done:
        finish_install();
        break;
    case ins_pump_next_disc:
        ins_disc_file_index = next_request;
        waiting_for_disc = 1;
        // The old disc is ejected now; the prompt appears from the next update on.
        ins_eject_current_disc(true);
        break;
    case ins_pump_halted:
        return handle_halt();
    default:
        break;
    }
    return this;
}

void any_run_install::show_disc_prompt(wizard_header& page)
{
    page.title = texts.disc_title;
    // disc_number counts from zero and is shown plus one: disc_number 1 asks for DVD number 2.
    page.text = ins_translated("Please insert DVD number %1:disk number%, then wait a few moments for the DVD to be "
                       "recognized by your computer.",
                       std::to_string(picked_version(ins_disc_file_index).disc_number + 1));
    int& media_arrived = app_shell_ui().media_arrived;
    // The arrival flag is reset as soon as it is seen, so each arrival triggers one search. A
    // failed search waits for the next arrival.
    if (media_arrived) {
        media_arrived = 0;
        if (ins_find_wanted_disc())
            waiting_for_disc = 0;
    }
}

void any_run_install::fill_progress_page(wizard_header& page)
{
    const int count = file_count();
    // next_result below 0 gives 0, at or past count gives 1, and otherwise the file's own
    // fraction. A positive server total overrides these; for example done 30 of total 120 gives
    // 0.25.
    if (next_result < 0)
        page.progress = 0.0f;
    else if (next_result >= count)
        page.progress = 1.0f;
    else
        page.progress = picked_version(next_result).progress_fraction;
    std::vector<ins_server_rate> servers;
    float done = 0.0f;
    float total = 0.0f;
    ins_get_server_rates(&servers, &done, &total);
    if (total > 0.0f)
        page.progress = done / total;

    // Retrying holds only past the last file with 5xx retries pending. It replaces the page text
    // and skips the per-server lines.
    const bool retrying = next_result == count && ins_pending_5xx_retries() > 0;
    if (next_result < count) {
        page.progress_text = ins_translated("Installing: %1:file%", picked_version(next_result).path);
    } else if (retrying) {
        page.progress_text.clear();
        page.text = ins_counted(ins_pending_5xx_retries(),
                            "Retrying files due to network errors, this may take up to 10 minutes (%1:count% file "
                            "remaining)...",
                            "Retrying files due to network errors, this may take up to 10 minutes (%1:count% files "
                            "remaining)...");
    } else {
        page.progress_text = translate_text("Finishing up...");
    }

    float rate = 0.0f;
    // offline starts true only when servers exist, and any server with a non-negative rate clears
    // it. So offline means every server reports a negative rate, and negative rates stay out of
    // the sum.
    bool offline = !servers.empty();
    for (const ins_server_rate& server : servers) {
        if (server.rate >= 0.0f) {
            rate += server.rate;
            offline = false;
        }
    }
    // For example, total 120, done 30 and rate 15 give 6. The result is 0 once done reaches total
    // or when the rate is 0.
    const float remaining = done < total && rate != 0.0f ? (total - done) / rate : 0.0f;
    // An empty server list means the files come from disc.
    if (servers.empty()) {
        page.text = translate_text("Installing files from DVD.");
    } else if (offline) {
        page.text = translate_text("Unable to download. Please check your internet connection.") + "\n" +
                    translate_text("The installer will try to download again shortly.") + "\n" +
                    translate_text("Press the Back button to cancel installation.");
    } else if (!retrying) {
        std::string form;
        translate_plural(form, static_cast<int>(servers.size()),
                         "About %1:time% left in the install, downloading at %2:rate% from %3:number% download "
                         "server.",
                         "About %1:time% left in the install, downloading at %2:rate% from %3:number% download "
                         "servers.",
                         std::string());
        substitute_params_3(page.text, form, ins_format_duration(remaining), ins_format_rate(rate),
                            std::to_string(servers.size()));
    }
    if (retrying)
        return;
    // Each server gets its own paragraph: a positive rate shows the speed, a negative rate a
    // failure, and zero means it is still being contacted.
    for (const ins_server_rate& server : servers) {
        page.text += "\n\n";
        if (server.rate > 0.0f)
            page.text += ins_translated("Downloading at %1:rate% from %2:server%.", ins_format_rate(server.rate),
                                server.server_name);
        else if (server.rate < 0.0f)
            page.text += ins_translated("Unable to download from server %1:server%.", server.server_name);
        else
            page.text += ins_translated("Contacting %1:server%.", server.server_name);
    }
}

wizard_func* any_run_install::handle_halt()
{
    // Counts every halt, whether continued or stopped; the total goes into the statistics.
    ++halt_count;
    const bool stop = ins_show_halt_dialog(texts.error_intro, texts.error_options, texts.error_cancel_label,
                                           texts.error_cancel_text, texts.error_continue_label,
                                           texts.error_continue_text);
    if (!stop) {
        // The wizard keeps the error to report at its end; the scheduler goes on.
        record_halt_error(parent);
        return this;
    }
    // Stopping aborts the downloads before the new copy is deleted. Then the error is recorded,
    // the incomplete run is reported, and the wizard moves on with the status set.
    run_state = state_entered;
    ins_abort_downloads();
    if (new_install)
        delete_new_copy();
    record_halt_error(parent);
    report_statistics(false);
    return parent->next_step(this);
}

void any_run_install::finish_install()
{
    // Marked finished so the next update_header moves on; the files below are written within this
    // same update.
    run_state = state_finished;
    if (new_install)
        ins_write_new_install_preferences();
    ins_write_scenery_receipt(receipt_kind);
    report_statistics(true);
}

void any_run_install::report_statistics(bool complete)
{
    ins_download_stats stats;
    ins_get_statistics(&stats);
    const UTL_installer_directory& directory = ins_directory();
    // Console figures are printed only when files finished and source_kind is not 2.
    if (stats.files_finished > 0 && directory.source_kind != 2) {
        std::printf("Files: %d\n", stats.files_finished);
        std::printf("Chunks: %d\n", stats.tickets);
        std::printf("Total kbytes: %f\n", static_cast<double>(stats.downloaded_size));
        std::printf("DL Time: %f\n", static_cast<double>(stats.elapsed_time));
        std::printf("DL Rate: %f\n", static_cast<double>(stats.mean_rate));
        std::printf("DL deviation: %f\n", static_cast<double>(stats.rate_deviation));
        std::printf("Retries: %d\n", stats.retries);
        std::printf("Source: %d\n", static_cast<int>(directory.source_kind));
        std::printf("Complete: %s\n", complete ? "yes" : "no");
        std::printf("Fatal Errors: %d\n", halt_count);
        std::fflush(stdout);
    }
    // The event is added, then the session is ended and a new one started, so later events of this
    // process land in a new session.
    if (ins_analytics) {
        ins_analytics->add_install_event(stats, directory, complete, halt_count, receipt_kind);
        ins_analytics->end_session();
        ins_analytics->start_session("Skyloom Installer", "5.2.1-r1", 0);
    }
}

void any_run_install::leave()
{
    // Only a running install is abandoned. Leaving before the first update, or after
    // finish_install, deletes nothing.
    if (run_state == state_running)
        abandon();
    run_state = state_entered;
}

void any_run_install::abandon()
{
    ins_abort_downloads();
    if (new_install)
        delete_new_copy();
    report_statistics(false);
}

int any_run_install::can_leave(int)
{
    // When the automation query answers true, leaving needs no dialog. Otherwise the dialog's
    // answer maps to 1 (leave) or 0 (stay).
    if (UTL_automation_query(UTL_cmdline, 11))
        return 1;
    return ins_show_abort_dialog(translate_text("CANCEL INSTALLATION IN PROGRESS?"), texts.cancel_question,
                                 texts.cancel_label, texts.cancel_text, texts.continue_label, texts.continue_text)
                   ? 1
                   : 0;
}
