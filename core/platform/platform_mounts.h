#pragma once
// Mounted file systems and their changes, read from the kernel's mount table
// (/proc/self/mounts): the one reader of that table. Drives and discs
// appearing or going away show here. The reading functions may be called from
// any thread; a watcher is used by one thread (the main thread's message pump).
#include "core/platform/platform_fd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct mount_entry {
    std::string source;      // device or remote name
    std::string mount_point; // octal escapes (\040 ...) decoded
    std::string fs_type;
    bool operator==(const mount_entry&) const = default;
};

inline constexpr const char* kernel_mount_table = "/proc/self/mounts";

// The table that the program takes for the system's: the kernel's, unless a
// test points the whole program (drive lists, disc ejects, the message
// pump's watcher) at a table file it writes itself: in-process through
// set_mount_table_path, or, for a run of the real program, through the
// environment variable below (a test-only setting). An empty path restores
// that default. Any thread.
inline constexpr const char* test_mount_table_variable = "SKYLOOM_TEST_MOUNT_TABLE";
void set_mount_table_path(std::string table_path);
std::string mount_table_path();

// Lines "source mount-point type options freq pass"; malformed lines skipped.
std::vector<mount_entry> parse_mounts(std::string_view table);

// The entries of a table in that format; empty when it cannot be read.
std::vector<mount_entry> read_mounts(const std::string& table_path);
std::vector<mount_entry> read_mounts(); // of mount_table_path()

// The mount that holds `path` (after resolving links): the one with the
// longest mount point that contains it. None when the path does not exist.
std::optional<mount_entry> mount_holding(const std::string& path, const std::string& table_path);
std::optional<mount_entry> mount_holding(const std::string& path); // in mount_table_path()

enum class mount_kind {
    optical, // a disc (iso9660, udf)
    device,  // another file system on a local block device (/dev/...)
    other,   // network, virtual and memory file systems
};
mount_kind classify_mount(const mount_entry& entry);

struct mount_change {
    bool arrived; // false: went away
    mount_entry entry;
};

class mount_watcher {
public:
    // The table is read once here; changes are reported against it.
    explicit mount_watcher(std::string table_path = mount_table_path());
    ~mount_watcher();
    mount_watcher(const mount_watcher&) = delete;
    mount_watcher& operator=(const mount_watcher&) = delete;

    // Mounts that appeared or went away since the last call; never waits.
    // The kernel's table is re-read only when the kernel flags a change;
    // any other file is re-read on every call.
    std::vector<mount_change> poll_changes();

    const std::string& table_path() const { return m_path; }

private:
    std::vector<mount_entry> read_table();

    std::string m_path;
    unique_fd m_table; // kept open on the kernel's table to learn of changes
    std::vector<mount_entry> m_known;
};

} // namespace platform
