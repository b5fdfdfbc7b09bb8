#pragma once
// File-system operations: whole files, copies, moves, deletion of files and
// folder trees, folders, listings, free space, disc eject and handing control
// to another program. Every failure comes back as a FILE_result_code: the
// errno of the system call mapped to its Windows error (domain 3), or domain 4
// for the program's own checks. Nothing here logs or shows anything, except the
// listing's alert for a folder path without its closing '/'.
//
// Any thread: the operations keep no shared state (the shut-down hook is
// installed once before start-up).
#include "core/files/FILE_result_code.h"
#include "core/platform/UTL_hook.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Relative paths are taken from the base folder (core/files/FILE_paths.h).

// Creates or truncates the file and writes [begin, end). On failure the
// partly written file is removed. The failure location (source file in its
// short form, line) is set to ("", -1) first and filled where a call fails.
FILE_result_code FILE_write_file(const std::string& path, const char* begin, const char* end,
                                 std::string* failure_file = nullptr, int* failure_line = nullptr);

// Reads the whole file into `bytes` (emptied first, and emptied with its
// storage freed on every failure).
FILE_result_code FILE_read_file(const std::string& path, std::vector<char>& bytes, std::string* failure_file = nullptr,
                                int* failure_line = nullptr);
// The same into bytes of the pipeline's kind (no copy between vector types).
FILE_result_code FILE_read_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                                std::string* failure_file = nullptr, int* failure_line = nullptr);

// Bytes that a resize leaves as they are instead of zero-filling them: for
// buffers that are read into at once, where the fill would be a second pass
// over every byte.
template <class T>
struct FILE_uninitialized_allocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = FILE_uninitialized_allocator<U>;
    };
    FILE_uninitialized_allocator() = default;
    template <class U>
    FILE_uninitialized_allocator(const FILE_uninitialized_allocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* place) noexcept
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};
using FILE_byte_buffer = std::vector<std::uint8_t, FILE_uninitialized_allocator<std::uint8_t>>;
// The same into a buffer that is not zero-filled before the read.
FILE_result_code FILE_read_file(const std::string& path, FILE_byte_buffer& bytes, std::string* failure_file = nullptr,
                                int* failure_line = nullptr);

// Copies one file, overwriting the target; a file onto itself fails.
FILE_result_code FILE_copy_file(const std::string& source, const std::string& target);

// Copies a file, or a folder tree entry by entry in sorted order. A symbolic
// link is copied as a link; the folder behind it is not entered.
FILE_result_code FILE_copy_tree(const std::string& source, const std::string& target);

// Renames folder + old_name to folder + new_name; an existing target is kept
// and gives 0x300000B7.
FILE_result_code FILE_move(const std::string& folder, const std::string& old_name, const std::string& new_name);

// A path ending in '/' or '\' removes that empty folder; any other path a
// file (or a symbolic link itself). An empty path gives 0x40000002.
FILE_result_code FILE_delete(const std::string& path);

// Deletes everything inside the folder (path ending in '/'), stopping at the
// first failure. Symbolic links are removed, never followed.
FILE_result_code FILE_delete_contents(const std::string& folder);
// FILE_delete_contents, then the folder itself.
FILE_result_code FILE_delete_tree(const std::string& folder);

// One folder (parents must exist) / the folder and its missing parents. One
// trailing '/' is dropped; an existing folder gives 0x300000B7.
FILE_result_code FILE_make_dir(const std::string& path);
FILE_result_code FILE_make_dir_tree(const std::string& path);

bool FILE_is_directory(const std::string& path);
// The path exists and is not a folder.
bool FILE_file_exists(const std::string& path);
// The size in bytes of the file the path names; false (size untouched) when
// there is none or it is a folder.
bool FILE_file_size(const std::string& path, std::uint64_t* size);

// Size and free space (for the calling user) of the volume that holds the
// folder part of the path; outputs are written only on success.
FILE_result_code FILE_get_disk_space(const std::string& path, std::uint64_t* total_bytes, std::uint64_t* free_bytes);

// Gives the owner write permission back when it is missing.
FILE_result_code FILE_clear_read_only(const std::string& path);

// Entry kinds of a listing.
enum FILE_entry_kind : int { FILE_kind_file = 0, FILE_kind_folder = 1, FILE_kind_any = 2 };

// Lists the folder (path ending in '/') into names and kinds (0 file, 1
// folder), sorted by name without regard to case; returns the count. Wanted
// kind 2 lists every entry, 0 skips dot-names, 1 lists only folders that are
// not typed files or the simulator's own folders. A missing folder lists 0.
int FILE_list_directory(const std::string& folder, int wanted_kind, std::vector<std::string>& names,
                        std::vector<int>& kinds);

// The listing's filter: false rejects the entry; may change `kind` (wanted
// kind 1 gives typed files their kind from the name ending).
bool FILE_filter_entry(const std::string& name, int wanted_kind, int& kind);

// The C library's fopen on the path as given (not made absolute).
std::FILE* FILE_fopen(const std::string& path, const std::string& mode);

// Ejects the medium of the disc drive that holds the path (the device of its
// mount). A path on any other mount, or one that does not exist, is refused
// with ENODEV's code and nothing is sent to any device.
FILE_result_code FILE_eject_disc(const std::string& path);

// Starts the program with the argument text as its one argument (none when
// empty), directly and never through a shell; then shuts this program down
// (the shut-down hook with the flag) and ends the process with status 0.
// Returns -1 only when the start failed.
int FILE_launch_and_quit(const std::string& program, const std::string& arguments, int shutdown_flag);

// The application's shut-down (1 a full one that saves state, 0 a short one),
// installed by the shell; uninstalled, the log is flushed only.
extern UTL_hook<void(int shutdown_flag)> FILE_shutdown;

// Non-zero and not "already exists" (0x300000B7, 0x40000011).
bool FILE_is_real_error(FILE_result_code code);

// "folder/file.cpp" of a source path; the file name alone when it has no folder.
std::string FILE_short_source_path(const std::string& source_path);
