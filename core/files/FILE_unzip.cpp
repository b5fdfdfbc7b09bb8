/*
 * Extracts a zip archive, from a path or a memory buffer, into a folder. FILE_unzip opens a
 * minizip handle and walks the members in order. It skips names starting with "__MACOSX" and
 * non-folder members that is_unix_symlink flags. Each other name is joined with FILE_safe_join,
 * and the member becomes a folder or a file, stopping at the first failure. unzip_member reads a
 * member whole through FILE_zip_read_member before replacing the target with an exclusive create
 * that does not follow links. Each call keeps its own failure_location for the log lines, while
 * the write function is one process-wide atomic.
 */
#include "core/files/FILE_unzip.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_path_forms.h"
#include "core/files/FILE_path_guard.h"
#include "core/files/FILE_zip_member.h"
#include "core/files/UTL_zip_archive.h"
#include "core/platform/platform_fd.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int zip_end_of_list = UNZ_END_OF_LIST_OF_FILE;

// Atomic so a test can swap it while extractions run; each member write loads it once.
std::atomic<FILE_unzip_write_function> write_function{nullptr};

// Where a failure arose, for the log lines. Kept per call: concurrent
// extractions then never print each other's location.
struct failure_location {
    const char* file = "";
    int line = 0;
    void set(const char* f, int l)
    {
        // Keeps only the last path component, e.g. "core/files/FILE_unzip.cpp" becomes
        // "FILE_unzip.cpp".
        const char* slash = std::strrchr(f, '/');
        file = slash ? slash + 1 : f;
        line = l;
    }
};
#define SET_FAILURE(where) (where).set(__FILE__, __LINE__)

FILE_result_code zip_code(int r) { return FILE_make_result(FILE_domain_zip, r); }

std::string decimal(FILE_result_code code) { return std::to_string(code); }

// Matches any name that begins with "__MACOSX", including "__MACOSX/x"; shorter names compare
// unequal.
bool is_macosx(const std::string& name) { return name.compare(0, 8, "__MACOSX") == 0; }
bool is_unix_symlink(const unz_file_info& info) { return (info.external_fa & 0xA0000000u) == 0xA0000000u; }

// `archive_bytes`: the whole archive when it is read from memory (its members
// are then inflated where they lie), else empty.
FILE_result_code unzip_member(unzFile handle, const std::string& target, const unz_file_info& info,
                              failure_location& where, std::span<const std::uint8_t> archive_bytes = {})
{
    // Read and checked whole before anything is on disk. Member data that
    // cannot be read to its end is a short read here, whatever stopped it.
    std::vector<std::uint8_t> contents;
    FILE_zip_member_outcome read = FILE_zip_read_member(handle, info, contents, archive_bytes);
    if (read.failure != FILE_zip_member_failure::none) {
        SET_FAILURE(where);
        // Only data failures become the short-read code; open and CRC failures keep the zip-domain
        // code from the read.
        return read.failure == FILE_zip_member_failure::data ? FILE_unzip_short_read : read.code;
    }

    // A file (or link) already there is replaced: removing it never follows a
    // link, and O_NOFOLLOW | O_EXCL refuses whatever appears in between.
    std::string absolute = target;
    FILE_make_path_absolute(absolute);
    ::unlink(absolute.c_str());
    // O_EXCL fails with EEXIST if any entry appeared after the unlink, and O_NOFOLLOW refuses a
    // link as the final component.
    platform::unique_fd file = platform::open_file(absolute, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (!file.valid()) {
        SET_FAILURE(where);
        return FILE_result_from_c_errno(errno);
    }
    int error = platform::write_all(file.get(), contents.data(), contents.size(), write_function.load());
    // The write error takes precedence; a close error still fails the member when the write itself
    // succeeded.
    int closed = file.close();
    if (error == 0)
        error = closed;
    if (error != 0) {
        // A partly written file would look like a good one to the next reader.
        ::unlink(absolute.c_str());
        SET_FAILURE(where);
        return FILE_result_from_c_errno(error);
    }
    return 0;
}

// A folder entry: "already exists" is no failure.
FILE_result_code make_member_folder(const std::string& target, failure_location& where)
{
    FILE_result_code code = FILE_make_dir(target);
    // A code that FILE_is_real_error does not count, such as the folder already existing, lets
    // extraction continue.
    if (!FILE_is_real_error(code))
        return 0;
    SET_FAILURE(where);
    return code;
}

void log_member_failure(FILE_result_code code, const failure_location& where, const std::string& target)
{
    // Success writes nothing, so callers can pass any code through.
    if (code != 0)
        UTL_log_write_unprefixed("Zip to file failed with error " + decimal(code) + ". file = " + where.file +
                           " line = " + std::to_string(where.line) + ". inFile=" + target + ".\n");
}

} // namespace

void FILE_unzip_set_write_function(FILE_unzip_write_function function) { write_function.store(function); }

FILE_result_code FILE_unzip_member(unzFile handle, const std::string& target, const unz_file_info& info)
{
    failure_location where;
    FILE_result_code code = unzip_member(handle, target, info, where);
    log_member_failure(code, where, target);
    return code;
}

FILE_result_code FILE_unzip(const std::string* zip_path, const void* buffer, std::size_t size,
                            const std::string& out_dir, std::string* first_name)
{
    failure_location where;
    FILE_result_code code = 0;
    FILE_zip_memory_source source;
    unzFile handle = nullptr;
    std::string absolute_zip_path;
    std::span<const std::uint8_t> archive_bytes;
    if (zip_path) {
        absolute_zip_path = *zip_path;
        FILE_make_path_absolute(absolute_zip_path);
        handle = unzOpen(absolute_zip_path.c_str());
    } else if (size <= UINT32_MAX) {
        FILE_zip_memory_io_init(source, buffer, static_cast<std::uint32_t>(size));
        handle = unzOpen2("", &source.functions);
        // The span lets a whole-member read inflate from the buffer in place.
        archive_bytes = {static_cast<const std::uint8_t*>(buffer), size};
    }

    if (!handle) {
        UTL_log_printf(UTL_log_error, "ZIP", "Unable to decompress a downloaded zip archive.  Archive length = %d bytes.\n",
                       zip_path ? 0 : static_cast<int>(size > INT_MAX ? INT_MAX : size));
        code = FILE_unzip_cannot_open;
        SET_FAILURE(where);
    } else {
        unzGoToFirstFile(handle);
        bool first_stored = false;
        for (;;) {
            unz_file_info info{};
            std::string name;
            int r = FILE_zip_current_member(handle, name, info);
            if (r != UNZ_OK) {
                code = zip_code(r);
                UTL_log_write_unprefixed("unzGetCurrentFileInfo err != UNZ_OK! err=" + decimal(code) + "\n");
                break;
            }
            FILE_result_code member_code = 0;
            // The first name is stored before the skip test, so a skipped member can still be the
            // reported first name.
            if (first_name && !first_stored) {
                *first_name = name;
                first_stored = true;
            }
            std::string target;
            // A trailing '/' marks a folder entry, which is never skipped as a link.
            bool folder = !name.empty() && name.back() == '/';
            bool skipped = is_macosx(name) || (!folder && is_unix_symlink(info));
            if (member_code == 0 && !skipped) {
                std::optional<std::string> joined = FILE_safe_join(out_dir, name, "zip member");
                if (!joined) {
                    member_code = FILE_unzip_bad_zip;
                    SET_FAILURE(where);
                } else {
                    target = *joined;
                    member_code = folder ? make_member_folder(target, where)
                                         : unzip_member(handle, target, info, where, archive_bytes);
                    // Folder failures are logged only by the loop's line below; file failures also
                    // get a line naming the target.
                    if (!folder)
                        log_member_failure(member_code, where, target);
                }
            }
            if (member_code != 0) {
                UTL_log_write_unprefixed("UNZIP zip_to_file failed with err=" + decimal(member_code) + "\n");
                code = member_code;
                break;
            }
            // Moving past the last member returns UNZ_END_OF_LIST_OF_FILE, which the check after
            // the loop treats as success.
            r = unzGoToNextFile(handle);
            if (r != UNZ_OK) {
                code = zip_code(r);
                break;
            }
        }
        unzClose(handle);
        // The normal end returns 0 without logging; every other code reaches the summary log line.
        if (code == zip_code(zip_end_of_list))
            return 0;
        // Failures from minizip's own calls never set a position, so this place is recorded
        // instead.
        if (where.line == 0)
            SET_FAILURE(where);
    }
    UTL_log_write_unprefixed("Zip to file failed with error err = " + decimal(code) + ". file = " + where.file +
                       " line = " + std::to_string(where.line) + ". zip_file=" + absolute_zip_path +
                       ", out_dir=" + out_dir + ".\n");
    return code;
}

FILE_result_code FILE_unzip_file(const std::string& zip_path, const std::string& out_dir, std::string* first_name)
{
    // A path with no buffer selects the file branch, and size is ignored there.
    return FILE_unzip(&zip_path, nullptr, 0, out_dir, first_name);
}

FILE_result_code FILE_unzip_memory(const void* buffer, std::size_t size, const std::string& out_dir,
                                   std::string* first_name)
{
    // A null path selects the memory branch, which reads the caller's buffer in place.
    return FILE_unzip(nullptr, buffer, size, out_dir, first_name);
}
