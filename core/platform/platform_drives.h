#pragma once
// Optical drives (CD-ROM, DVD) as this system shows them: the mounted file
// systems of type iso9660 or udf. Any thread; nothing is kept between calls.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The mount folders (each ending in '/') of the optical file systems listed in
// a mount table in the /proc/self/mounts format, in table order. Escaped
// characters of mount folders ("\040" for a space) are decoded.
std::vector<std::string> optical_drive_roots_from_mount_table(std::string_view table);

// The same over the running system's mount table; empty when it cannot be read.
std::vector<std::string> optical_drive_roots();

// Asks the kernel to eject the medium of the drive device ("/dev/sr0"):
// 0, or the errno of the failed open or request.
int eject_drive(const std::string& device);

} // namespace platform
