#include "core/platform/platform_drives.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

// The kernel writes space, tab, newline and backslash of a mount folder as a
// backslash and three octal digits.
std::string decode_mount_field(std::string_view field)
{
    std::string decoded;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                decoded += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        decoded += field[i];
    }
    return decoded;
}

} // namespace

std::vector<std::string> optical_drive_roots_from_mount_table(std::string_view table)
{
    std::vector<std::string> roots;
    std::istringstream lines{std::string(table)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, folder, type;
        if (!(fields >> device >> folder >> type))
            continue;
        if (type != "iso9660" && type != "udf")
            continue;
        std::string root = decode_mount_field(folder);
        if (root.empty() || root.back() != '/')
            root += '/';
        roots.push_back(std::move(root));
    }
    return roots;
}

std::vector<std::string> optical_drive_roots()
{
    std::ifstream mounts("/proc/self/mounts");
    if (!mounts)
        return {};
    const std::string table((std::istreambuf_iterator<char>(mounts)), std::istreambuf_iterator<char>());
    return optical_drive_roots_from_mount_table(table);
}

} // namespace platform
