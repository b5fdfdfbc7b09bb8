#pragma once
// Unpacking zip archives (a file or a buffer in memory) into a folder on disk.
// Any thread: every call works on its own archive handle and files; only the
// write seam below is shared.
//
// Every member name is checked before anything is written for it: a name that
// is absolute, has a drive prefix, a backslash, a "." or ".." component, or a
// joined path through a symbolic link is refused with 0x5FFFFF99 (bad zip file)
// and a log line. Files are created without following symbolic links.
#include "core/files/FILE_result_code.h"
#include "core/files/FILE_zip_member.h"
#include "core/platform/platform_fd.h"

#include <minizip/unzip.h>

#include <cstddef>
#include <string>
#include <sys/types.h>

// The program's own codes of the unzip code.
constexpr FILE_result_code FILE_unzip_cannot_open = 0x70004E21u; // 20001: not a zip archive
constexpr FILE_result_code FILE_unzip_short_read = FILE_zip_member_short; // 20002: member data cut short
constexpr FILE_result_code FILE_unzip_bad_zip = 0x5FFFFF99u;     // zip library -103

// Every member of the archive at `zip_path` into `out_dir` (ends in '/').
// `first_name` (optional) receives the name of the archive's first member.
// 0 when every member was written, else the code of the first failure.
FILE_result_code FILE_unzip_file(const std::string& zip_path, const std::string& out_dir, std::string* first_name);

// The same for zip data in [buffer, buffer + size), which the caller keeps.
FILE_result_code FILE_unzip_memory(const void* buffer, std::size_t size, const std::string& out_dir,
                                   std::string* first_name);

// The common body: a zip path (or null) or a buffer.
FILE_result_code FILE_unzip(const std::string* zip_path, const void* buffer, std::size_t size,
                            const std::string& out_dir, std::string* first_name);

// Writes the member the handle stands on to `target` (already validated). A
// member that fails leaves no file at `target`.
FILE_result_code FILE_unzip_member(unzFile handle, const std::string& target, const unz_file_info& info);

// Test seam: the system write used for member data (nullptr restores write(2)),
// so that a full disk can be simulated where no small file system can be made.
using FILE_unzip_write_function = platform::write_function;
void FILE_unzip_set_write_function(FILE_unzip_write_function function);
