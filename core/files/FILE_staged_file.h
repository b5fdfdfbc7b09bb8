#pragma once
// Writing a file beside its target and renaming it into place: the one way
// the program replaces a file whose previous contents must survive a failed
// write (installed files, preferences, the installations registry). Until the
// rename the target keeps what it held, so a full disk, a crash or an error
// part-way never leaves it truncated.
//
// - The temporary file is the target's name + ".skyloom-partial", in the same
//   folder (so the rename stays on one file system). Whatever an earlier run
//   left under that name is removed first, and the file is made with O_EXCL
//   and O_NOFOLLOW: a link planted there is never written through.
// - It gets the permissions of the target it replaces (a new target: 0666
//   less the umask).
// - Synced staging flushes the data to the disk before the rename, for files
//   whose loss would lose the user's data; the folder is synced after it.
// - On every failure the temporary file is removed and the target is untouched.
//
// Threads: a staged file belongs to one thread at a time.
#include "core/files/FILE_result_code.h"
#include "core/platform/platform_fd.h"

#include <cstddef>
#include <fcntl.h>
#include <string>

enum class FILE_durability { unsynced, synced };

class FILE_staged_file {
public:
    FILE_staged_file() = default;
    // An open file that was not committed is removed.
    ~FILE_staged_file() { discard(); }
    FILE_staged_file(const FILE_staged_file&) = delete;
    FILE_staged_file& operator=(const FILE_staged_file&) = delete;

    // The temporary name of a target (both absolute or both relative).
    static std::string temporary_name(const std::string& target) { return target + ".skyloom-partial"; }

    // Makes the temporary file for `target` (made absolute against the base
    // folder). 0 or the failure's code; the failure location is set as
    // FILE_write_file sets it.
    FILE_result_code open(const std::string& target, FILE_durability durability, std::string* failure_file = nullptr,
                          int* failure_line = nullptr);
    // The same for the file `name` (one component, no '/') in a folder the
    // caller holds open: no path is walked again for it. The folder must
    // stay open until the file is committed or discarded.
    FILE_result_code open_in(int folder, const std::string& name, FILE_durability durability,
                             std::string* failure_file = nullptr, int* failure_line = nullptr);
    // Appends bytes. After a failure the staged file is discarded.
    FILE_result_code write(const void* data, std::size_t size, std::string* failure_file = nullptr,
                           int* failure_line = nullptr);
    // Syncs (when asked), closes and renames the file over the target. After a
    // failure the staged file is discarded and the target is untouched.
    FILE_result_code commit(std::string* failure_file = nullptr, int* failure_line = nullptr);
    // Removes the temporary file; nothing happens to the target.
    void discard();

    bool is_open() const { return m_file.valid(); }
    const std::string& target() const { return m_target; }

private:
    FILE_result_code fail(int error, int line, std::string* failure_file, int* failure_line);
    // Makes the temporary file for m_target in m_folder.
    FILE_result_code create(std::string* failure_file, int* failure_line);

    platform::unique_fd m_file;
    int m_folder = AT_FDCWD; // the folder the names are in; AT_FDCWD: they are whole paths
    std::string m_target;
    std::string m_temporary;
    FILE_durability m_durability = FILE_durability::unsynced;
};

// [begin, end) as the whole new contents of `target`, through a staged file.
FILE_result_code FILE_write_file_staged(const std::string& target, const char* begin, const char* end,
                                        FILE_durability durability, std::string* failure_file = nullptr,
                                        int* failure_line = nullptr);
