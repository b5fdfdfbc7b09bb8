/*
 * Whole-file reads and writes, copies, moves, deletes, folder creation, folder listing and disk
 * queries, plus disc ejecting and launching another program. Paths are made absolute with
 * FILE_make_path_absolute before the system calls see them, except in FILE_fopen, and results come
 * back as FILE_result_code, 0 meaning success and otherwise the errno turned into a code. The tree
 * walks (copy, delete) list every entry with FILE_list_directory and FILE_kind_any, then look at
 * each entry with lstat before entering it, because the listing reports a link to a folder as a
 * folder. Folder paths handed to the listing and delete calls are expected to end in a separator,
 * since entry names are appended to them directly.
 */
#include "core/files/FILE_ops.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_paths.h"
#include "core/platform/platform_fd.h"
#include "core/platform/platform_drives.h"
#include "core/platform/platform_mounts.h"
#include "core/platform/platform_open.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <dirent.h>

namespace {

// The system calls below take the result of this, not the caller's path.
std::string absolute(const std::string& path)
{
    std::string result = path;
    FILE_make_path_absolute(result);
    return result;
}

// Only one separator goes: "a//" becomes "a/", and "/" becomes "".
std::string without_trailing_separator(std::string path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// The code of the failed system call whose errno is current.
FILE_result_code last_error() { return FILE_result_from_errno(errno); }

// The failure-location pair of the whole-file operations.
class failure_location {
public:
    // Clearing the outputs at construction means a call that succeeds leaves an empty file name
    // and a line of -1.
    failure_location(std::string* file, int* line) : file_(file), line_(line)
    {
        if (file_)
            file_->clear();
        if (line_)
            *line_ = -1;
    }
    // Stores the short form of this source file's path with the line the caller passes, which is
    // the __LINE__ of the step that failed.
    void set(int line)
    {
        if (file_)
            *file_ = FILE_short_source_path(__FILE__);
        if (line_)
            *line_ = line;
    }

private:
    std::string* file_;
    int* line_;
};

// Writes all of [data, data + size); 0 or the failure code.
FILE_result_code write_all(int fd, const char* data, std::size_t size)
{
    // platform::write_all reports an errno value, 0 on success.
    int error = platform::write_all(fd, data, size);
    return error == 0 ? 0 : FILE_result_from_errno(error);
}

// The code of a close that failed (0 when it succeeded).
FILE_result_code close_error(platform::unique_fd& file)
{
    // A failing close counts as a failure of the whole operation, so its errno becomes the result.
    int error = file.close();
    return error == 0 ? 0 : FILE_result_from_errno(error);
}

bool is_symbolic_link(const std::string& path)
{
    struct stat info;
    // lstat does not follow the link, so this sees the link itself; a missing path gives false.
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Copies the link itself (its target text), replacing whatever the target is.
FILE_result_code copy_symbolic_link(const std::string& source, const std::string& target)
{
    // readlink writes no terminator, so one byte more than it is offered is kept for the '\0' set
    // below.
    std::vector<char> link(PATH_MAX + 1);
    ssize_t length = readlink(source.c_str(), link.data(), link.size() - 1);
    if (length < 0)
        return last_error();
    link[static_cast<std::size_t>(length)] = '\0';
    // symlink will not replace an existing name, so the target is unlinked first; a missing target
    // is fine, but a folder at the target cannot be unlinked and that error is returned.
    if (unlink(target.c_str()) != 0 && errno != ENOENT)
        return last_error();
    if (symlink(link.data(), target.c_str()) != 0)
        return last_error();
    return 0;
}

// Case-blind order of the listing: ASCII letters lower-cased, each byte
// compared as a signed 8-bit value, a prefix before the longer name.
bool name_sorts_before(const std::string& a, const std::string& b)
{
    // Example: "apple" before "Apricot", since 'p' < 'r' once lower-cased; a byte of 0x80 or above
    // is negative as signed char, so "\xC3..." sorts before any ASCII name.
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto lower = [](char c) { return static_cast<signed char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
        signed char x = lower(a[i]), y = lower(b[i]);
        if (x != y)
            return x < y;
    }
    // "ab" sorts before "abc"; names equal apart from case are neither before the other, so the
    // stable sort leaves them in listing order.
    return a.size() < b.size();
}

bool ends_with_ignoring_case(const std::string& name, const char* ending)
{
    std::size_t length = std::strlen(ending);
    return name.size() >= length && strncasecmp(name.c_str() + name.size() - length, ending, length) == 0;
}

// Maps a name's ending, case-blind, to a numeric kind, or -1. The four-character endings are tried
// only when a dot stands four characters from the end; the five-character ones are always tried.
// Example: "plane.acf" gives 3, "shot.png" and "shot.BMP" both give 14, "notes" gives -1.
int typed_kind_of(const std::string& name)
{
    struct typed_ending {
        const char* ending;
        int kind;
    };
    static constexpr typed_ending four[] = {
        {".ACF", 3},  {".AFL", 4},  {".WPN", 5},  {".OBJ", 6},  {".WAV", 7},  {".CSL", 8},  {".SIT", 9},
        {".REP", 10}, {".TXT", 11}, {".FMS", 12}, {".FDR", 13}, {".BMP", 14}, {".PNG", 14}, {".PSS", 18},
        {".IXN", 21}, {".JOY", 22}, {".PRF", 24}, {".FLP", 25}, {".FML", 26},
    };
    static constexpr typed_ending five[] = {{".KEYS", 23}, {".inst", 17}, {".json", 27}};
    if (name.size() >= 4 && name[name.size() - 4] == '.')
        for (const typed_ending& row : four)
            if (ends_with_ignoring_case(name, row.ending))
                return row.kind;
    for (const typed_ending& row : five)
        if (ends_with_ignoring_case(name, row.ending))
            return row.kind;
    return -1;
}

} // namespace

// Starts out doing nothing; FILE_launch_and_quit calls it with 0 or 1 just before the process
// exits.
UTL_hook<void(int)> FILE_shutdown{"FILE_shutdown", UTL_hook_default::nothing};

// Creates or truncates the file (mode 0666 less the umask), writes every byte and closes it. The
// open truncates any earlier content, so a failed write or close leaves no regular file behind
// rather than the old one; the failure location is filled in on each failing step.
FILE_result_code FILE_write_file(const std::string& path, const char* begin, const char* end, std::string* failure_file,
                                 int* failure_line)
{
    failure_location where(failure_file, failure_line);
    std::string full = absolute(path);
    platform::unique_fd file = platform::open_file(full, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file.valid()) {
        where.set(__LINE__);
        return last_error();
    }
    // Only a regular file is removed after a failure, never a device.
    struct stat info;
    // Taken before writing; if fstat fails the file counts as not regular, so nothing is removed
    // afterwards.
    bool regular = fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
    FILE_result_code result = write_all(file.get(), begin, static_cast<std::size_t>(end - begin));
    if (result != 0) {
        where.set(__LINE__);
        // The descriptor is closed before the unlink, and the close result is dropped because the
        // write error is what gets reported.
        file.close();
        if (regular)
            unlink(full.c_str());
        return result;
    }
    if ((result = close_error(file)) != 0) {
        where.set(__LINE__);
        if (regular)
            unlink(full.c_str());
        return result;
    }
    return 0;
}

namespace {

// Shared body of the three FILE_read_file overloads; Buffer needs clear, resize, data, size and
// swap. The size comes from fstat and the bytes are read into place in requests of at most 1 GiB,
// retrying reads interrupted by a signal.
template <class Buffer>
FILE_result_code read_whole_file(const std::string& path, Buffer& bytes, std::string* failure_file,
                                 int* failure_line)
{
    failure_location where(failure_file, failure_line);
    bytes.clear();
    auto fail = [&](FILE_result_code code, int line) {
        // Swapping with an empty buffer releases the memory as well, so a failure leaves the
        // caller an empty buffer with no capacity.
        Buffer().swap(bytes);
        where.set(line);
        return code;
    };

    platform::unique_fd file = platform::open_file(absolute(path), O_RDONLY);
    if (!file.valid())
        return fail(last_error(), __LINE__);
    struct stat info;
    if (fstat(file.get(), &info) != 0)
        return fail(last_error(), __LINE__);
    if (S_ISDIR(info.st_mode))
        return fail(FILE_result_from_errno(EISDIR), __LINE__);
    // A file that grows after the fstat is read only up to this size; one reporting size 0 gives
    // an empty buffer without any read.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(file.get(), bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_error(), __LINE__);
        }
        if (got == 0)
            break; // the file shrank meanwhile: keep what it holds now
        done += static_cast<std::size_t>(got);
    }
    // Trims to what was read when the file ended early.
    bytes.resize(done);
    // A close failure discards the bytes too.
    if (FILE_result_code closed = close_error(file))
        return fail(closed, __LINE__);
    return 0;
}

} // namespace

FILE_result_code FILE_read_file(const std::string& path, std::vector<char>& bytes, std::string* failure_file,
                                int* failure_line)
{
    return read_whole_file(path, bytes, failure_file, failure_line);
}

FILE_result_code FILE_read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string* failure_file,
                                int* failure_line)
{
    return read_whole_file(path, bytes, failure_file, failure_line);
}

FILE_result_code FILE_read_file(const std::string& path, FILE_byte_buffer& bytes, std::string* failure_file,
                                int* failure_line)
{
    return read_whole_file(path, bytes, failure_file, failure_line);
}

// Copies the contents and the permission bits of a regular file or device onto the target, in 1
// MiB reads; a folder as source gives the EISDIR code. A copy that fails part way removes a
// regular target.
FILE_result_code FILE_copy_file(const std::string& source, const std::string& target)
{
    std::string from = absolute(source), to = absolute(target);
    platform::unique_fd in = platform::open_file(from, O_RDONLY);
    if (!in.valid())
        return last_error();
    struct stat source_info;
    if (fstat(in.get(), &source_info) != 0)
        return last_error();
    if (S_ISDIR(source_info.st_mode))
        return FILE_result_from_errno(EISDIR);

    // Opened without truncating first: a copy of a file onto itself must not
    // empty it.
    platform::unique_fd out = platform::open_file(to, O_WRONLY | O_CREAT, source_info.st_mode & 0777);
    if (!out.valid())
        return last_error();
    struct stat target_info;
    if (fstat(out.get(), &target_info) != 0)
        return last_error();
    // Both opens name the same file when device and inode match; stopping here keeps the
    // truncation below from emptying the source.
    if (target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino)
        return FILE_make_result(FILE_domain_windows, 32); // ERROR_SHARING_VIOLATION, as a copy onto itself gives

    // A target that is no regular file (a device or a pipe) is neither truncated, nor given the
    // source's mode, nor removed on failure.
    bool regular = S_ISREG(target_info.st_mode);
    auto fail = [&](FILE_result_code code) {
        out.close();
        if (regular)
            unlink(to.c_str());
        return code;
    };
    // Truncation waits until the same-file check has passed.
    if (regular && ftruncate(out.get(), 0) != 0)
        return fail(last_error());
    std::vector<char> buffer(1 << 20);
    while (true) {
        ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_error());
        }
        if (got == 0)
            break;
        if (FILE_result_code result = write_all(out.get(), buffer.data(), static_cast<std::size_t>(got)))
            return fail(result);
    }
    // The mode given to open applies only when the file is created and is reduced by the umask;
    // fchmod sets the source's permission bits in every case.
    if (regular && fchmod(out.get(), source_info.st_mode & 0777) != 0)
        return fail(last_error());
    if (FILE_result_code result = close_error(out)) {
        if (regular)
            unlink(to.c_str());
        return result;
    }
    return 0;
}

// Copies a link as a link, a file with FILE_copy_file, and a folder by making the target folder
// and copying each entry, hidden ones included, depth first. The source and target are joined to
// entry names with "/", so they are passed without a trailing separator. The first failing entry
// stops the walk and leaves what was copied so far in place.
FILE_result_code FILE_copy_tree(const std::string& source, const std::string& target)
{
    if (is_symbolic_link(absolute(source)))
        return copy_symbolic_link(absolute(source), absolute(target));
    // A link already standing at the target is replaced, never written through.
    if (is_symbolic_link(absolute(target)) && unlink(absolute(target).c_str()) != 0)
        return last_error();
    if (!FILE_is_directory(source))
        return FILE_copy_file(source, target);

    std::string source_folder = source + "/";
    std::string target_folder = target + "/";
    // Its result is ignored: an existing folder is fine, and any other failure shows only when an
    // entry then fails to copy.
    FILE_make_dir(target_folder); // may exist already
    std::vector<std::string> names;
    std::vector<int> kinds;
    FILE_list_directory(source_folder, FILE_kind_any, names, kinds);
    for (const std::string& name : names)
        if (FILE_result_code result = FILE_copy_tree(source_folder + name, target_folder + name))
            return result;
    return 0;
}

// Both names are appended to folder as they are, so folder ends in a separator. RENAME_NOREPLACE
// makes an existing target fail with EEXIST instead of being replaced.
FILE_result_code FILE_move(const std::string& folder, const std::string& old_name, const std::string& new_name)
{
    std::string from = absolute(folder + old_name), to = absolute(folder + new_name);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    // Across volumes only a plain file is moved by copy and unlink; a folder or a link gets the
    // EXDEV code back. The existence check beforehand keeps the rename's no-replace rule.
    if (error == EXDEV && FILE_file_exists(from) && !is_symbolic_link(from)) {
        // Another volume: a file is copied and its original removed.
        if (FILE_file_exists(to) || FILE_is_directory(to))
            return FILE_result_from_errno(EEXIST);
        if (FILE_result_code result = FILE_copy_file(from, to))
            return result;
        // If the unlink fails, the file exists in both places and the unlink error is returned.
        return unlink(from.c_str()) == 0 ? 0 : last_error();
    }
    return FILE_result_from_errno(error);
}

// A trailing separator selects rmdir, which removes only an empty folder; anything else is
// unlinked. Example: "cache/" removes the folder cache, while "cache" naming a folder fails in
// unlink. An empty path gives the no-entry code.
FILE_result_code FILE_delete(const std::string& path)
{
    if (path.empty())
        return FILE_result_errno_no_entry;
    std::string full = absolute(path);
    if (full.back() == '/' || full.back() == '\\') {
        full.pop_back();
        return rmdir(full.c_str()) == 0 ? 0 : last_error();
    }
    return unlink(full.c_str()) == 0 ? 0 : last_error();
}

// Empties the folder, which must end in a separator, and keeps the folder itself; the first
// failing entry stops it. A missing folder lists no entries and gives 0.
FILE_result_code FILE_delete_contents(const std::string& folder)
{
    // A link in place of the folder leads somewhere else: nothing there is ours.
    if (is_symbolic_link(absolute(without_trailing_separator(folder))))
        return FILE_result_from_errno(ENOTDIR);
    std::vector<std::string> names;
    std::vector<int> kinds;
    FILE_list_directory(folder, FILE_kind_any, names, kinds);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string entry = folder + names[i];
        FILE_result_code result;
        // The listing marks a link to a folder as a folder, so lstat decides: only a real folder
        // is entered, a link is unlinked as itself.
        if (kinds[i] == FILE_kind_folder && !is_symbolic_link(absolute(entry))) {
            result = FILE_delete_contents(entry + "/");
            if (result == 0)
                result = FILE_delete(entry + "/");
        } else {
            result = FILE_delete(entry); // a file, or a link removed as itself
        }
        if (result != 0)
            return result;
    }
    return 0;
}

// folder is expected with its trailing separator: the contents listing and FILE_delete's choice of
// rmdir both depend on it.
FILE_result_code FILE_delete_tree(const std::string& folder)
{
    std::string root = absolute(without_trailing_separator(folder));
    if (is_symbolic_link(root))
        return unlink(root.c_str()) == 0 ? 0 : last_error(); // the link itself, not what it names
    if (FILE_result_code result = FILE_delete_contents(folder))
        return result;
    return FILE_delete(folder);
}

// Makes one level only, mode 0777 less the umask; an existing path gives the EEXIST code, which
// FILE_is_real_error does not count as an error.
FILE_result_code FILE_make_dir(const std::string& path)
{
    std::string full = absolute(without_trailing_separator(path));
    return mkdir(full.c_str(), 0777) == 0 ? 0 : last_error();
}

// Any existing path, file or folder, gives the EEXIST code without making anything.
FILE_result_code FILE_make_dir_tree(const std::string& path)
{
    std::string full = absolute(without_trailing_separator(path));
    if (full.empty())
        return FILE_result_from_errno(ENOENT);
    struct stat info;
    if (stat(full.c_str(), &info) == 0)
        return FILE_result_from_errno(EEXIST);
    // Create every missing level from the top down.
    for (std::size_t slash = full.find('/', 1); ; slash = full.find('/', slash + 1)) {
        std::string level = full.substr(0, slash);
        if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return last_error();
        if (slash == std::string::npos)
            break;
    }
    // Catches a last level that turned up meanwhile as something other than a folder, which mkdir
    // reports only as EEXIST.
    return FILE_is_directory(full) ? 0 : FILE_result_from_errno(ENOTDIR);
}

// stat follows links, so a link to a folder counts as a folder.
bool FILE_is_directory(const std::string& path)
{
    struct stat info;
    return stat(absolute(without_trailing_separator(path)).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True for anything that exists and is not a folder, devices and links to files included; a
// dangling link gives false.
bool FILE_file_exists(const std::string& path)
{
    struct stat info;
    return stat(absolute(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// On false, *size is left untouched.
bool FILE_file_size(const std::string& path, std::uint64_t* size)
{
    struct stat info;
    if (stat(absolute(path).c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

FILE_result_code FILE_get_disk_space(const std::string& path, std::uint64_t* total_bytes, std::uint64_t* free_bytes)
{
    // A path without a folder part names a file in the working folder.
    const std::string folder = path_folder_part(absolute(path));
    struct statvfs info;
    if (statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0)
        return last_error();
    // f_bavail is the space an unprivileged user may fill, which can be less than the free blocks;
    // either output pointer may be null.
    if (total_bytes)
        *total_bytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    if (free_bytes)
        *free_bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return 0;
}

// Adds only the owner's write bit, and only when missing; the other mode bits, setuid and sticky
// included, are kept.
FILE_result_code FILE_clear_read_only(const std::string& path)
{
    std::string full = absolute(path);
    struct stat info;
    if (stat(full.c_str(), &info) != 0)
        return last_error();
    if ((info.st_mode & S_IWUSR) == 0 && chmod(full.c_str(), (info.st_mode & 07777) | S_IWUSR) != 0)
        return last_error();
    return 0;
}

// Decides whether a listed entry is kept. ".", ".." and "" are always dropped; FILE_kind_any keeps
// everything else, hidden names included; past that, dot names are dropped and FILE_kind_file
// keeps the rest, folders too, with kind left as it is.
bool FILE_filter_entry(const std::string& name, int wanted_kind, int& kind)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    if (wanted_kind == FILE_kind_any)
        return true;
    if (name[0] == '.')
        return false;
    if (wanted_kind == FILE_kind_file)
        return true;

    // For any other wanted kind the value itself is not looked at: a typed ending overwrites kind,
    // and an entry passes only if kind is still FILE_kind_folder, so files and folders with typed
    // endings are dropped.
    int typed = typed_kind_of(name);
    if (typed >= 0)
        kind = typed;
    if (kind != FILE_kind_folder)
        return false;
    // Example: "Global Scenery" is dropped by the case-sensitive prefix test, "Plugins" by the
    // case-blind name list.
    if (name.starts_with("Global Scenery") || name.starts_with("custom scenery"))
        return false;
    for (const char* reserved : {"resources", "plugins", "liveries", "cockpit"})
        if (strcasecmp(name.c_str(), reserved) == 0)
            return false;
    return true;
}

// Fills names and kinds with the entries that FILE_filter_entry keeps, sorted by
// name_sorts_before, and returns their count. A folder that cannot be opened gives 0 and two empty
// lists.
int FILE_list_directory(const std::string& folder, int wanted_kind, std::vector<std::string>& names,
                        std::vector<int>& kinds)
{
    names.clear();
    kinds.clear();
    std::string full = absolute(folder);
    // A path shorter than four characters is not checked; the alert is raised but the listing goes
    // on.
    if (full.size() >= 4 && full.back() != '/' && full.back() != '\\')
        UTL_alert("Working path does not appear to be a directory!",
                  "This is not consistent with my labelling practices!",
                  "I need to end all paths with the directory indicator!", full, 5, __FILE__, __LINE__);

    DIR* dir = opendir(full.c_str());
    if (!dir)
        return 0;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // A link to a folder lists as a folder, as the folder it names; the
        // tree walks look at the link itself before they enter anything.
        bool is_folder = entry->d_type == DT_DIR;
        // With DT_UNKNOWN or DT_LNK the type is taken from fstatat, which follows links; a
        // dangling link counts as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info;
            is_folder = fstatat(dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        int kind = is_folder ? FILE_kind_folder : FILE_kind_file;
        if (FILE_filter_entry(name, wanted_kind, kind)) {
            names.push_back(std::move(name));
            kinds.push_back(kind);
        }
    }
    closedir(dir);

    // Sorting an index order rather than the names keeps each kind paired with its name.
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return name_sorts_before(names[a], names[b]); });
    std::vector<std::string> sorted_names;
    std::vector<int> sorted_kinds;
    for (std::size_t i : order) {
        sorted_names.push_back(std::move(names[i]));
        sorted_kinds.push_back(kinds[i]);
    }
    names = std::move(sorted_names);
    kinds = std::move(sorted_kinds);
    return static_cast<int>(names.size());
}

// Unlike the calls above, the path goes to fopen as given, so a relative one resolves against the
// working folder.
std::FILE* FILE_fopen(const std::string& path, const std::string& mode) { return std::fopen(path.c_str(), mode.c_str()); }

FILE_result_code FILE_eject_disc(const std::string& path)
{
    // Only the drive of a disc is ever asked: a folder on any other mount (a
    // stand-in folder, or a disc's root left behind after it was unmounted)
    // lies on the system disk or a stick, which must never be ejected.
    std::optional<platform::mount_entry> mount = platform::mount_holding(absolute(path));
    // A path that no mount holds, or whose mount is not optical, gives the ENODEV code.
    if (!mount || platform::classify_mount(*mount) != platform::mount_kind::optical)
        return FILE_result_from_errno(ENODEV);
    int error = platform::eject_drive(mount->source);
    return error == 0 ? 0 : FILE_result_from_errno(error);
}


// On success this does not return: the log is flushed, FILE_shutdown runs with 0 or 1, and the
// process exits with status 0. If the program cannot be started, -1 comes back and this process
// keeps running.
int FILE_launch_and_quit(const std::string& program, const std::string& arguments, int shutdown_flag)
{
    std::string path = absolute(without_trailing_separator(program));
    UTL_log_write_unprefixed("Launching: " + path + " with " + arguments + "\n");

    std::vector<std::string> argument_list;
    // The whole arguments string is handed on as one list entry; an empty string gives an empty
    // list.
    if (!arguments.empty())
        argument_list.push_back(arguments);
    // Its own session: the program goes on when this one's terminal closes.
    if (!platform::spawn_program(path, argument_list, platform::spawn_session::own))
        return -1;

    UTL_log_flush();
    FILE_shutdown(shutdown_flag ? 1 : 0);
    std::exit(0);
}

// Besides success, the two already-exists codes count as no error, so making a folder that is
// already there passes.
bool FILE_is_real_error(FILE_result_code code)
{
    return code != 0 && code != FILE_result_already_exists && code != FILE_result_errno_exists;
}

// Keeps the last folder and the file name. Examples: "src/core/files/FILE_ops.cpp" gives
// "files/FILE_ops.cpp", "FILE_ops.cpp" comes back whole, and "/x.cpp" or "a//x.cpp" give "x.cpp",
// since the folder between the two separators is empty.
std::string FILE_short_source_path(const std::string& source_path)
{
    std::size_t last = source_path.find_last_of("/\\");
    if (last == std::string::npos)
        return source_path;
    std::size_t before = last == 0 ? std::string::npos : source_path.find_last_of("/\\", last - 1);
    std::size_t folder_start = before == std::string::npos ? 0 : before + 1;
    std::string file = source_path.substr(last + 1);
    if (folder_start == last)
        return file;
    return source_path.substr(folder_start, last - folder_start) + "/" + file;
}
