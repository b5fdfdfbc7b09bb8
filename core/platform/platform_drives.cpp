/*
 * Lists the mount folders of optical file systems from a mount table and ejects drives. Ejecting
 * uses the kernel's CD-ROM eject request when the table in use is the kernel's, and otherwise
 * rewrites the test's table file without the device's lines. The eject goes through a replaceable
 * function object kept in a function-local static, so tests can record ejects instead.
 */
#include "core/platform/platform_drives.h"

#include "core/platform/platform_fd.h"
#include "core/platform/platform_mounts.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>

namespace platform {

namespace {

std::vector<std::string> optical_roots(const std::vector<mount_entry>& entries)
{
    std::vector<std::string> roots;
    for (const mount_entry& entry : entries) {
        // Only entries that classify_mount calls optical are kept.
        if (classify_mount(entry) != mount_kind::optical)
            continue;
        std::string root = entry.mount_point;
        // A '/' is appended once, also to an empty folder; one already ending in '/' stays as it
        // is.
        if (root.empty() || root.back() != '/')
            root += '/';
        roots.push_back(std::move(root));
    }
    return roots;
}

int kernel_eject(const std::string& device)
{
    unique_fd drive = open_file(device, O_RDONLY | O_NONBLOCK);
    // Returns the errno of the failed open.
    if (!drive.valid())
        return errno;
    // 0 on success, else the errno of the ioctl.
    return ioctl(drive.get(), CDROMEJECT, 0) == 0 ? 0 : errno;
}

// A drive of a test's table file opens by losing its lines there, as a
// disc taken out leaves the kernel's table; the file is replaced whole, so
// that a reader sees it before or after, never half written.
int table_eject(const std::string& table, const std::string& device)
{
    std::ifstream in(table, std::ios::binary);
    if (!in)
        return ENOENT;
    std::string kept, line;
    while (std::getline(in, line)) {
        // Each line is parsed alone; lines that parse to nothing, and lines of other devices, are
        // kept unchanged.
        const std::vector<mount_entry> entry = parse_mounts(line);
        if (entry.empty() || entry.front().source != device)
            kept += line + "\n";
    }
    in.close();
    const std::string replacement = table + ".eject";
    {
        std::ofstream out(replacement, std::ios::binary | std::ios::trunc);
        out << kept;
        if (!out.flush())
            return EIO;
    }
    // The rename swaps the new file in for the table in one step.
    return std::rename(replacement.c_str(), table.c_str()) == 0 ? 0 : errno;
}

int eject_in_table_in_use(const std::string& device)
{
    const std::string table = mount_table_path();
    // Chosen on each call, so a change of mount_table_path takes effect at the next eject.
    return table == kernel_mount_table ? kernel_eject(device) : table_eject(table, device);
}

drive_ejector& ejector_in_use()
{
    // Function-local static, so the default exists before the first eject or replacement.
    static drive_ejector ejector = eject_in_table_in_use;
    return ejector;
}

} // namespace

std::vector<std::string> optical_drive_roots_from_mount_table(std::string_view table)
{
    return optical_roots(parse_mounts(table));
}

std::vector<std::string> optical_drive_roots() { return optical_roots(read_mounts()); }

int eject_drive(const std::string& device) { return ejector_in_use()(device); }

void set_drive_ejector(drive_ejector ejector)
{
    // An empty function puts back the default.
    ejector_in_use() = ejector ? std::move(ejector) : eject_in_table_in_use;
}

} // namespace platform
