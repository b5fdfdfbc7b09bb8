#pragma once
// Writing many files below one base folder (an installation): each file is
// staged beside its target and renamed into place (FILE_staged_file), in a
// folder this object holds open, so that a file costs its own few calls and
// not a walk of its whole path for every check and step.
//
// The paths are held to FILE_safe_join's rules: the text is checked, and no
// component below the base may be a symbolic link. The folders are opened
// one component at a time without following a link, so the check and the
// write cannot be told apart by a link planted in between. The base folder
// itself is taken as given. Folders are expected to exist: a missing one
// fails the file with the system's code.
//
// Threads: an object belongs to one thread at a time.
#include "core/files/FILE_result_code.h"
#include "core/files/FILE_staged_file.h"
#include "core/platform/platform_fd.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

class FILE_tree_writer {
public:
    // `what` names the files in the log line of a refused path ("install file").
    FILE_tree_writer(std::string base_folder, const char* what);
    FILE_tree_writer(const FILE_tree_writer&) = delete;
    FILE_tree_writer& operator=(const FILE_tree_writer&) = delete;

    const std::string& base_folder() const { return m_base; }

    // [bytes, bytes + size) as the whole new contents of base/relative. 0, or
    // the failure's code with its source position in failure_file/line: a
    // refused path is EINVAL, a path naming a folder EISDIR.
    FILE_result_code write_file(std::string_view relative, const void* bytes, std::size_t size,
                                FILE_durability durability, std::string* failure_file = nullptr,
                                int* failure_line = nullptr);

private:
    // The open folder `folder` ('/'-separated, below the base; empty: the
    // base), or -1 with the failure's code in `code`.
    int open_folder(const std::string& folder, std::string_view relative, FILE_result_code& code, int& line);

    // Open folders kept at most; beyond it they are all let go and opened
    // again as needed (a descriptor each).
    static constexpr std::size_t max_open_folders = 128;

    std::string m_base;
    const char* m_what;
    platform::unique_fd m_base_folder; // opened on first use
    std::unordered_map<std::string, platform::unique_fd> m_folders;
};
