/*
 * Decides, for each file of the installer directory, whether it is downloaded, deleted or left
 * alone, by comparing the installed checksum with the wanted one. Files the package filter rejects
 * are skipped, and scenery files whose cell box misses the selected cells are treated as gone. A
 * present file whose checksum no version of it lists can be put to the user through the
 * ins_modified_file_question hook, whose answers may cover a whole folder.
 * ins_compute_selection_totals reruns the pass without asking and sums the results.
 */
#include "core/installer/ins_file_compare.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_checksum_reader.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_package_filter.h"
#include "core/installer/ins_scenery_cells.h"

#include <set>

// With no handler installed the question is not asked, and the file is kept.
UTL_hook<int(const std::string& full_path, bool deleting)> ins_modified_file_question{"ins_modified_file_question",
                                                                                     UTL_hook_default::nothing};

namespace {

// A wanted checksum equal to this marks a file that is deleted if present and never downloaded.
constexpr const char* gone_checksum = "GONE";

// What the comparison does with a present file that differs.
enum class verdict { proceed, keep, cancel };

// The folders for which the user already answered for every file.
struct folder_answers {
    // The folder answers last for one ins_compare_files call only, so a later call asks again.
    std::set<std::string> overwrite;
    std::set<std::string> keep;
};

verdict ask_about(const std::string& full_path, const UTL_installer_file_version& version, bool deleting,
                  folder_answers& answers)
{
    // Answers are keyed by the exact folder string, so they do not carry over into subfolders.
    const std::string folder = path_folder_part(full_path);
    if (answers.overwrite.count(folder))
        return verdict::proceed;
    if (answers.keep.count(folder))
        return verdict::keep;
    // This line is logged only when the user is actually asked, not for folders already answered.
    UTL_log_write_unprefixed("File: " + full_path + "  sig_want=" + version.wanted_checksum +
                             "  sig_have=" + version.installed_checksum + "\n");
    const int choice =
        ins_modified_file_question.installed() ? ins_modified_file_question(full_path, deleting) : ins_modified_keep;
    switch (choice) {
    case ins_modified_keep:
        return verdict::keep;
    case ins_modified_overwrite_folder:
        answers.overwrite.insert(folder);
        return verdict::proceed;
    case ins_modified_keep_folder:
        answers.keep.insert(folder);
        return verdict::keep;
    case ins_modified_cancel:
        return verdict::cancel;
    default:
        // Any other value lets this one file be replaced or deleted.
        return verdict::proceed;
    }
}

// Each file's progress fraction: the installed size of the selected files
// before it over that of all selected files (0.5 each when none is selected).
void write_progress_fractions(UTL_installer_directory& directory)
{
    const int count = static_cast<int>(directory.files.size());
    float total = 0.0f;
    for (int index = 0; index < count; ++index) {
        const UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, index);
        if (version.selected)
            total += static_cast<float>(version.installed_size);
    }
    float before = 0.0f;
    for (int index = 0; index < count; ++index) {
        UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, index);
        // Example: three selected files of 100, 300 and 600 get 0, 0.1 and 0.4; an unselected file
        // gets the fraction of the selected size before it without adding to it.
        version.progress_fraction = total > 0.0f ? before / total : 0.5f;
        if (version.selected)
            before += static_cast<float>(version.installed_size);
    }
}

} // namespace

bool ins_compare_files(bool ask_user)
{
    UTL_installer_directory& directory = ins_directory();
    folder_answers answers;
    for (int index = 0; index < static_cast<int>(directory.files.size()); ++index) {
        UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, index);
        // Every file starts unselected and unmarked, so a file the filter rejects ends with
        // neither and a rerun keeps no stale flags.
        version.selected = 0;
        version.delete_mark = 0;
        if (!ins_package_wanted(index))
            continue;

        bool gone = version.wanted_checksum == gone_checksum;
        const bool present = version.installed_checksum != ins_checksum_missing;
        bool same = present && version.installed_checksum == version.wanted_checksum;
        // A scenery file outside the selected cells is handled like a gone file: deleted if
        // present, never downloaded.
        if (version.scenery && !ins_cell_box_meets(ins_selected_cells, ins_cell_box_of(version))) {
            gone = true;
            same = false;
        }
        // A missing file is downloaded unless it is gone; it is never asked about or marked for
        // deletion.
        if (!present) {
            version.selected = gone ? 0 : 1;
            continue;
        }
        // Matching checksums need nothing; same can only hold for a present file.
        if (same)
            continue;

        // The user changed a file whose checksum no version of it has.
        if (ask_user && !UTL_installer_file_has_checksum(directory.files[static_cast<std::size_t>(index)],
                                                         version.installed_checksum)) {
            // A file with a known checksum is replaced or deleted without a question; only unknown
            // content reaches the user, and gone tells the hook whether the file would be deleted.
            const verdict answer = ask_about(ins_destination + version.path, version, gone, answers);
            // Cancel ends the pass at once: later files keep the flags the previous pass left, and
            // no progress fractions are written.
            if (answer == verdict::cancel)
                return false;
            if (answer == verdict::keep)
                continue;
        }
        if (gone)
            version.delete_mark = 1;
        else
            version.selected = 1;
    }
    write_progress_fractions(directory);
    return true;
}

void ins_compute_selection_totals()
{
    // Without asking, changed files are selected or marked rather than kept.
    ins_compare_files(false);
    // The totals are rebuilt from zero on each call.
    ins_selection_totals = {};
    UTL_installer_directory& directory = ins_directory();
    for (int index = 0; index < static_cast<int>(directory.files.size()); ++index) {
        const UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, index);
        if (version.selected) {
            ins_selection_totals.download_size += version.download_size;
            ins_selection_totals.installed_size += version.installed_size;
            ++ins_selection_totals.selected_count;
        }
        // A file counts in at most one of the two totals, since the pass never sets both flags.
        if (version.delete_mark)
            ++ins_selection_totals.delete_count;
    }
}
