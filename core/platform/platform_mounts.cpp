/*
 * Reads the mount table as triples of source, mount point and type, finds the mount holding a
 * path, sorts mounts into discs, device file systems and the rest, and reports mounts that come
 * and go. The table's path is one shared setting guarded by a mutex, and read_mounts and
 * mount_holding use it unless given a path. A mount_watcher keeps a descriptor open only on a
 * table under /proc/ and polls it for the kernel's change flag before re-reading. Any other table
 * is re-read and compared on every poll.
 */
#include "core/platform/platform_mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// The table escapes blank, tab, newline and backslash as \ooo.
std::string decode_octal(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        // An escape needs a backslash and three octal digits; anything shorter is copied as it
        // stands. For example "\040" gives (0<<6)|(4<<3)|0 = 32, a blank, and the loop then skips
        // the three digits.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The kernel's table, unless the run's environment names a test's table file.
std::string default_table_path()
{
    const char* given = std::getenv(test_mount_table_variable);
    return given && *given ? std::string(given) : std::string(kernel_mount_table);
}

// Guards both the assignment and the reads of the shared path, since any thread may call the
// setter or the getter.
std::mutex table_path_lock;
std::string& table_path_setting()
{
    // Set on first use from the environment and kept for the process; both callers hold the lock
    // when they get here.
    static std::string path = default_table_path();
    return path;
}

bool is_proc_table(const std::string& path) { return path.rfind("/proc/", 0) == 0; }

// The whole of an open table, read from its start. Reading the kernel's
// table to its end also clears its change flag.
std::string read_text(int fd)
{
    std::string text;
    char buffer[4096];
    // Rewinding lets a kept-open descriptor be read again from the start on each call.
    lseek(fd, 0, SEEK_SET);
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // End of file or any error other than an interrupted read ends the loop, so a failing read
        // gives the text read so far.
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

} // namespace

void set_mount_table_path(std::string table_path)
{
    std::lock_guard<std::mutex> hold(table_path_lock);
    // An empty path goes back to the environment's choice or the kernel table, and is never stored
    // as empty.
    table_path_setting() = table_path.empty() ? default_table_path() : std::move(table_path);
}

std::string mount_table_path()
{
    std::lock_guard<std::mutex> hold(table_path_lock);
    return table_path_setting();
}

std::vector<mount_entry> parse_mounts(std::string_view table)
{
    std::vector<mount_entry> entries;
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        std::string_view line = table.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A last line without a newline still counts, and start then jumps to the end so the loop
        // stops.
        start = end == std::string_view::npos ? table.size() : end + 1;
        std::vector<std::string_view> fields;
        std::size_t pos = 0;
        // Only the first three blank-separated words are split off; the options, freq and pass
        // words are never looked at.
        while (pos < line.size() && fields.size() < 3) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
                ++pos;
            std::size_t word = pos;
            while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
                ++pos;
            if (pos > word)
                fields.push_back(line.substr(word, pos - word));
        }
        // Blank lines and lines with fewer than three words land here and add no entry.
        if (fields.size() < 3)
            continue;
        entries.push_back({decode_octal(fields[0]), decode_octal(fields[1]), decode_octal(fields[2])});
    }
    return entries;
}

std::vector<mount_entry> read_mounts(const std::string& table_path)
{
    unique_fd table = open_file(table_path, O_RDONLY);
    if (!table.valid())
        return {};
    return parse_mounts(read_text(table.get()));
}

std::vector<mount_entry> read_mounts() { return read_mounts(mount_table_path()); }

std::optional<mount_entry> mount_holding(const std::string& path) { return mount_holding(path, mount_table_path()); }

std::optional<mount_entry> mount_holding(const std::string& path, const std::string& table_path)
{
    char resolved[PATH_MAX];
    // Resolving links first means a path through a symlink is matched by where it really lies; a
    // path that does not exist gives no mount.
    if (realpath(path.c_str(), resolved) == nullptr)
        return std::nullopt;
    const std::string real = resolved;
    std::optional<mount_entry> best;
    for (mount_entry& entry : read_mounts(table_path)) {
        const std::string& dir = entry.mount_point;
        // The '/' test stops "/mnt/a" from claiming "/mnt/ab"; "/mnt/a/x" matches, and the root
        // mount matches every path.
        bool contains = real == dir || dir == "/" ||
                        (real.size() > dir.size() && real.compare(0, dir.size(), dir) == 0 && real[dir.size()] == '/');
        // Of mounts stacked on one folder the last one listed is the one seen.
        if (contains && (!best || dir.size() >= best->mount_point.size()))
            best = std::move(entry);
    }
    return best;
}

mount_kind classify_mount(const mount_entry& entry)
{
    // The type is tested before the source, so a disc on /dev/sr0 counts as optical and not as a
    // device.
    if (entry.fs_type == "iso9660" || entry.fs_type == "udf")
        return mount_kind::optical;
    if (entry.source.rfind("/dev/", 0) == 0)
        return mount_kind::device;
    return mount_kind::other;
}

mount_watcher::mount_watcher(std::string table_path) : m_path(std::move(table_path))
{
    // Only /proc/ tables get a kept descriptor; a test's file is opened afresh on each read.
    if (is_proc_table(m_path))
        m_table = open_file(m_path, O_RDONLY);
    m_known = read_table();
}

mount_watcher::~mount_watcher() = default;

std::vector<mount_entry> mount_watcher::read_table()
{
    return m_table.valid() ? parse_mounts(read_text(m_table.get())) : read_mounts(m_path);
}

std::vector<mount_change> mount_watcher::poll_changes()
{
    if (m_table.valid()) {
        // The kernel flags the open table with POLLPRI|POLLERR after a change.
        pollfd p{m_table.get(), POLLPRI, 0};
        // With no flag raised the poll returns at once with nothing, and the table is not read.
        if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLPRI | POLLERR)))
            return {};
    }
    std::vector<mount_entry> now = read_table();
    std::vector<mount_change> changes;
    // Entries match on all three fields, so one that only moves in the list is no change, and a
    // remount with a new source shows as one going and one arriving.
    for (const mount_entry& e : m_known)
        if (std::find(now.begin(), now.end(), e) == now.end())
            changes.push_back({false, e});
    for (const mount_entry& e : now)
        if (std::find(m_known.begin(), m_known.end(), e) == m_known.end())
            changes.push_back({true, e});
    // The new list becomes the base that the next call compares against.
    m_known = std::move(now);
    return changes;
}

} // namespace platform
