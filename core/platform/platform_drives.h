#pragma once
// Optical drives (CD-ROM, DVD) as this system shows them: the mounted file
// systems of type iso9660 or udf. Any thread; nothing is kept between calls.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The mount folders (each ending in '/') of the optical file systems listed in
// a mount table in the /proc/self/mounts format, in table order. Escaped
// characters of mount folders ("\040" for a space) are decoded.
std::vector<std::string> optical_drive_roots_from_mount_table(std::string_view table);

// The same over the system's mount table (mount_table_path); empty when it
// cannot be read. The program's one drive lister.
std::vector<std::string> optical_drive_roots();

// Asks the kernel to eject the medium of the drive device ("/dev/sr0"):
// 0, or the errno of the failed open or request. While the program reads a
// test's table file instead of the kernel's (platform_mounts.h), the drive's
// lines are taken out of that file instead, as if its disc had gone.
int eject_drive(const std::string& device);

// What eject_drive does with a device: the request above unless a test
// records ejects instead. An empty function restores the request above.
// Main thread, before use.
using drive_ejector = std::function<int(const std::string& device)>;
void set_drive_ejector(drive_ejector ejector);

} // namespace platform
