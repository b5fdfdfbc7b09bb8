/*
 * Makes every folder an installation needs before its files are written: the install destination
 * and the folders above it, each folder in the path of a selected and wanted file, then the
 * standard output folders. Folders below the destination go through FILE_safe_join before
 * FILE_make_dir, and a folder that already exists is not an error. A failure on the destination or
 * on a file folder shows the alert and ends the run with its code. Each output folder is tried
 * whatever happened to the others.
 */
#include "core/installer/ins_sim_folders.h"

#include "core/debug/UTL_alert.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_path_guard.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_package_filter.h"
#include "core/utils/UTL_translation.h"

#include <optional>
#include <set>

namespace {

// The program's standard folders inside an installation, parents first.
constexpr const char* output_folders[] = {
    "Output/", "Output/FMS plans/", "Output/logbooks/", "Output/replays/", "Output/situations/", "Output/preferences/",
};

// Makes one folder below the installation; 0 for a folder that exists or is refused.
FILE_result_code make_below_install_folder(const std::string& relative)
{
    // A join that is refused yields no path and counts as success, so creation goes on with the
    // next folder.
    const std::optional<std::string> path = FILE_safe_join(ins_destination, relative, "installation folder");
    if (!path)
        return 0;
    const FILE_result_code result = FILE_make_dir(*path);
    if (FILE_is_real_error(result)) {
        ins_show_folder_error(*path, result);
        return result;
    }
    return 0;
}

// The install folder and each folder above it; the part before the first
// '/' (a drive, or nothing before the root) is not made.
FILE_result_code make_install_folder()
{
    std::string whole = ins_destination;
    if (!whole.empty() && whole.back() == '/')
        whole.pop_back();
    std::size_t slash = whole.find('/');
    // The first slash is passed over. For "C:/Games/Sky" (trailing slash already dropped), only
    // "C:/Games" is made here and "C:/Games/Sky" is made below. For "/usr/sky" the prefix "/usr"
    // is made here.
    while (slash != std::string::npos && (slash = whole.find('/', slash + 1)) != std::string::npos) {
        const std::string part = whole.substr(0, slash);
        const FILE_result_code result = FILE_make_dir(part);
        if (FILE_is_real_error(result)) {
            ins_show_folder_error(part, result);
            return result;
        }
    }
    const FILE_result_code result = FILE_make_dir(whole);
    if (FILE_is_real_error(result)) {
        ins_show_folder_error(whole, result);
        return result;
    }
    return 0;
}

// The folders (without their trailing '/') of every selected, wanted file, sorted.
std::set<std::string> selected_file_folders()
{
    std::set<std::string> folders;
    UTL_installer_directory& directory = ins_directory();
    for (int index = 0; index < static_cast<int>(directory.files.size()); ++index) {
        const UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, index);
        if (!version.selected || !ins_package_wanted(index))
            continue;
        std::string path = version.path;
        // Each '/' from the right cuts one level, so "Data/plugins/a.bin" adds "Data/plugins" then
        // "Data". The set drops duplicates and sorts a parent before its children, because a
        // prefix sorts first.
        for (std::size_t slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/')) {
            path.resize(slash);
            if (!path.empty())
                folders.insert(path);
        }
    }
    return folders;
}

} // namespace

FILE_result_code ins_create_sim_folders()
{
    if (FILE_result_code result = make_install_folder())
        return result;
    for (const std::string& folder : selected_file_folders())
        if (FILE_result_code result = make_below_install_folder(folder + "/"))
            return result;
    // Results are ignored here: a failure has already raised its alert inside the helper, and the
    // remaining folders are still tried.
    for (const char* folder : output_folders)
        make_below_install_folder(folder);
    return 0;
}

void ins_show_folder_error(const std::string& path, FILE_result_code code)
{
    UTL_alert(translate_text("The installer is unable to install or update Skyloom. An error occurred while creating new "
                             "folders. Make sure the directory you are trying to install to is not set as read-only in "
                             "your operating system."),
              translate_text("Error: ") + UTL_error_code_to_text(code),
              translate_text("Install Location: ") + ins_destination, translate_text("Install Path:") + path, 1,
              "app/Installer-f/utils", 277);
}
