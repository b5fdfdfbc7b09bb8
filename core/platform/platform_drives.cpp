#include "core/platform/platform_drives.h"

#include "core/platform/platform_fd.h"
#include "core/platform/platform_mounts.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>

namespace platform {

namespace {

std::vector<std::string> optical_roots(const std::vector<mount_entry>& entries)
{
    std::vector<std::string> roots;
    for (const mount_entry& entry : entries) {
        if (classify_mount(entry) != mount_kind::optical)
            continue;
        std::string root = entry.mount_point;
        if (root.empty() || root.back() != '/')
            root += '/';
        roots.push_back(std::move(root));
    }
    return roots;
}

int kernel_eject(const std::string& device)
{
    unique_fd drive = open_file(device, O_RDONLY | O_NONBLOCK);
    if (!drive.valid())
        return errno;
    return ioctl(drive.get(), CDROMEJECT, 0) == 0 ? 0 : errno;
}

drive_ejector& ejector_in_use()
{
    static drive_ejector ejector = kernel_eject;
    return ejector;
}

} // namespace

std::vector<std::string> optical_drive_roots_from_mount_table(std::string_view table)
{
    return optical_roots(parse_mounts(table));
}

std::vector<std::string> optical_drive_roots() { return optical_roots(read_mounts()); }

int eject_drive(const std::string& device) { return ejector_in_use()(device); }

void set_drive_ejector(drive_ejector ejector) { ejector_in_use() = ejector ? std::move(ejector) : kernel_eject; }

} // namespace platform
