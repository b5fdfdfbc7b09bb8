/*
 * Answers two path questions with file-system probes and modal alerts. A new install path is
 * checked in a fixed order: a name with a separator, an existing folder, a protected location,
 * then a real creation and deletion of the folder, whose failure codes
 * ins_classify_make_dir_failure sorts. An existing copy is judged by substrings of its path and,
 * through ins_is_sim_folder, by the folder names it holds.
 */
#include "app/Installer-f/ins_common/ins_install_path.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_result_code.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"

#include <vector>

namespace {

constexpr FILE_result_code access_denied = 0x30000005u;       // Windows error 5 (EACCES on Linux)
constexpr FILE_result_code errno_permission = 0x4000000Du;    // C error 13
constexpr FILE_result_code errno_read_only = 0x4000001Eu;     // C error 30 (EROFS on Linux)

bool begins_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void alert(const char* text1, const char* text2, const char* text3)
{
    // Empty texts stay empty instead of being passed to translation.
    auto translated = [](const char* text) { return *text ? translate_text(text) : std::string(); };
    UTL_alert(translated(text1), translated(text2), translated(text3), "", 1, __FILE__, __LINE__);
}

} // namespace

install_path_check ins_check_new_install_path(const std::string& install_name, const std::string& destination)
{
    if (install_name.find_first_of("/\\:") != std::string::npos)
        return path_bad_name;
    // Checked before the protected locations, so an existing "C:\Program Files\Sim" reports
    // path_exists.
    if (FILE_is_directory(destination))
        return path_exists;
    // Places where an installation is known to cause trouble, compared byte for byte.
    if (begins_with(destination, "/Applications") || destination == "/" ||
        begins_with(destination, "C:\\Program Files") || destination == "C:\\")
        return path_protected;
    const FILE_result_code made = FILE_make_dir(destination);
    if (made != 0) {
        const install_path_check failure = ins_classify_make_dir_failure(made);
        // Permission and read-only failures return without a log entry; only codes left as
        // path_failed are logged.
        if (failure != path_failed)
            return failure;
        UTL_log_printf(UTL_log_error, "INS", "Attempting to validate the install path %s returned error %s.\n",
                       destination.c_str(), UTL_error_code_to_text(made).c_str());
        return path_failed;
    }
    std::string folder = destination;
    // A separator is appended when missing, so "D:\Sim" is deleted as "D:\Sim/".
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    // The test folder is removed again so the check leaves nothing behind; a failed removal is
    // logged and reported as path_failed.
    const FILE_result_code removed = FILE_delete(folder);
    if (removed != 0) {
        UTL_log_printf(UTL_log_error, "INS", "Attempting to post-validate the install path %s returned error %s.\n",
                       destination.c_str(), UTL_error_code_to_text(removed).c_str());
        return path_failed;
    }
    return path_ok;
}

install_path_check ins_classify_make_dir_failure(FILE_result_code code)
{
    if (code == access_denied || code == errno_permission)
        return path_no_permission;
    if (code == errno_read_only)
        return path_read_only;
    return path_failed;
}

int ins_classify_install_path(const std::string& path)
{
    // The "steam" test runs first, so a path containing both "Program Files" and "steam" is
    // classified 2.
    if (str_icontains(path, "steam"))
        return 2;
    if (str_icontains(path, "Program Files"))
        return 1;
    return 0;
}

bool ins_check_existing_install_path(const std::string& path)
{
    switch (ins_classify_install_path(path)) {
    case 2:
        alert("The copy of Skyloom you selected appears to have been created by Steam.",
              "Only Steam's built-in updater can be used on this copy of the simulator.", "");
        return false;
    case 1:
        alert("The path you selected may be protected by the operating system against writing.",
              "This may cause problems when updating.",
              "We recommend installing Skyloom only in locations that are user-writable (like your desktop or "
              "documents folder).");
        return true;
    default:
        return true;
    }
}

bool ins_is_sim_folder()
{
    const std::string& folder = ins_destination;
    // Without a trailing separator the folder is not listed at all and the answer is false.
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        return false;
    std::vector<std::string> names;
    std::vector<int> kinds;
    FILE_list_directory(folder, FILE_kind_file, names, kinds);
    bool airfoils = false, instructions = false, output = false, resources = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Only folder entries count, and names match by substring, so a folder named "Old Output"
        // satisfies the Output test.
        if (kinds[i] != FILE_kind_folder)
            continue;
        const std::string& name = names[i];
        airfoils |= name.find("Airfoils") != std::string::npos;
        instructions |= name.find("Instructions") != std::string::npos;
        output |= name.find("Output") != std::string::npos;
        resources |= name.find("Resources") != std::string::npos;
    }
    return airfoils && instructions && output && resources;
}
