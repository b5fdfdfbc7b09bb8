#pragma once
// Mounted file systems and their changes, read from the kernel's mount table
// (/proc/self/mounts). Drives and discs appearing or going away show here.
// A watcher is used by one thread (the main thread's message pump).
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

// Lines "source mount-point type options freq pass"; malformed lines skipped.
std::vector<mount_entry> parse_mounts(std::string_view table);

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
    explicit mount_watcher(std::string table_path = "/proc/self/mounts");
    ~mount_watcher();
    mount_watcher(const mount_watcher&) = delete;
    mount_watcher& operator=(const mount_watcher&) = delete;

    // Mounts that appeared or went away since the last call; never waits.
    // The kernel's table is re-read only when the kernel flags a change;
    // any other file is re-read on every call.
    std::vector<mount_change> poll_changes();

private:
    std::vector<mount_entry> read_table();

    std::string m_path;
    int m_fd = -1; // kept open on the kernel's table to learn of changes
    std::vector<mount_entry> m_known;
};

} // namespace platform
