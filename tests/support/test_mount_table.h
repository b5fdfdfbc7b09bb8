#pragma once
// A mount table that a test writes and the whole program takes for the
// system's while the object lives: drive lists, the mount that holds a path
// (disc ejects) and the message pump's watcher all read it. Ejects sent to
// a drive are recorded instead of reaching the kernel. Test threads only.
#include "core/platform/platform_drives.h"
#include "core/platform/platform_mounts.h"
#include "support/scratch_dir.h"

#include <string>
#include <vector>

class test_mount_table {
public:
    // The table starts with the root file system only.
    test_mount_table()
    {
        write();
        platform::set_mount_table_path(m_table);
        platform::set_drive_ejector([this](const std::string& device) {
            ejects.push_back(device);
            return eject_result;
        });
    }
    ~test_mount_table()
    {
        platform::set_drive_ejector({});
        platform::set_mount_table_path({});
    }
    test_mount_table(const test_mount_table&) = delete;
    test_mount_table& operator=(const test_mount_table&) = delete;

    // Adds a mount line; a folder ending in '/' is listed without it, as the kernel lists it.
    void mount(const std::string& source, const std::string& folder, const std::string& type)
    {
        m_lines.push_back(source + " " + listed(folder) + " " + type + " ro 0 0");
        write();
    }
    // A disc drive "/dev/srN" holding the folder.
    void insert_disc(const std::string& folder, int drive = 0)
    {
        mount("/dev/sr" + std::to_string(drive), folder, "iso9660");
    }
    // Takes every line naming the folder out again.
    void unmount(const std::string& folder)
    {
        std::vector<std::string> kept;
        for (const std::string& line : m_lines)
            if (line.find(" " + listed(folder) + " ") == std::string::npos)
                kept.push_back(line);
        m_lines = kept;
        write();
    }
    const std::string& path() const { return m_table; }

    std::vector<std::string> ejects; // devices asked to eject, in order
    int eject_result = 0;            // what a recorded eject answers (an errno)

private:
    // The folder as the table lists it: no closing '/', blanks escaped.
    static std::string listed(std::string folder)
    {
        if (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        std::string escaped;
        for (char c : folder)
            escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        return escaped;
    }

    void write()
    {
        std::string text = "/dev/sda1 / ext4 rw 0 0\n";
        for (const std::string& line : m_lines)
            text += line + "\n";
        scratch_write_file(m_table, text);
    }

    scratch_dir m_folder;
    std::string m_table = m_folder / "mounts";
    std::vector<std::string> m_lines;
};
