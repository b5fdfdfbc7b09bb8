/*
 * Deletes the installed files marked for deletion, then the folders they may leave empty. Each
 * marked path is joined to ins_destination through FILE_safe_join, unlocked, deleted and logged,
 * and its version record is reset to not matching and missing. The folders of every such path are
 * gathered in a sorted set, so the second pass can visit them deepest first.
 */
#include "core/installer/ins_file_cleanup.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_path_guard.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_checksum_reader.h"
#include "core/installer/ins_globals.h"

#include <optional>
#include <set>
#include <vector>

namespace {

void log_deletion(const std::string& path, FILE_result_code result)
{
    UTL_log_printf(UTL_log_info, "INS", "Deleting file %s: %s\n", path.c_str(), UTL_error_code_to_text(result).c_str());
}

// Every folder of the path below the installation folder.
void collect_folders(const std::string& full_path, std::set<std::string>& folders)
{
    std::string folder = path_folder_part(full_path);
    // Stops once the folder is no longer than ins_destination, so the installation folder itself
    // is never collected.
    while (folder.size() > ins_destination.size()) {
        folders.insert(folder);
        // Dropping the last character before asking for the folder part again moves up to the
        // parent when folder parts end in a separator.
        folder.pop_back();
        folder = path_folder_part(folder);
    }
}

bool is_empty_folder(const std::string& folder)
{
    std::vector<std::string> names;
    std::vector<int> kinds;
    // The names and kinds are discarded; only the call's return value decides.
    return FILE_list_directory(folder, FILE_kind_any, names, kinds) == 0;
}

} // namespace

void ins_delete_marked_files()
{
    UTL_installer_directory& directory = ins_directory();
    std::set<std::string> folders;
    for (int index = 0; index < static_cast<int>(directory.files.size()); ++index) {
        UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, index);
        if (!version.delete_mark)
            continue;
        const std::optional<std::string> full_path =
            FILE_safe_join(ins_destination, version.path, "file no longer listed");
        // A path the guard rejects is skipped entirely: not unlocked, not deleted, and its record
        // and folders are left unchanged.
        if (!full_path)
            continue;
        // The read-only attribute is cleared first so that a read-only file can be deleted.
        FILE_clear_read_only(*full_path);
        // The deletion result is only logged, whatever it is.
        log_deletion(*full_path, FILE_delete(*full_path));
        version.match = 0;
        version.installed_checksum = ins_checksum_missing;
        collect_folders(*full_path, folders);
    }
    // Reverse order visits a folder before its parent.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        if (is_empty_folder(*folder))
            log_deletion(*folder, FILE_delete(*folder));
}
