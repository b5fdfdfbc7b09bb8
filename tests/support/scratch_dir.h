#pragma once
// A private folder for one test, removed with everything in it (symbolic links
// removed, never followed) when the object goes. Test threads only.
#include <cstddef>
#include <string>

class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    // The folder, ending in '/'.
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + relative; }

private:
    std::string m_path;
};

// Whole-file helpers for fixtures.
bool scratch_write_file(const std::string& path, const std::string& bytes);
std::string scratch_read_file(const std::string& path);
bool scratch_exists(const std::string& path);   // lstat: a dangling link exists too
std::size_t scratch_entry_count(const std::string& folder);   // names in the folder itself
