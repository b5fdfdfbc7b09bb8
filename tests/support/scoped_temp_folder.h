/*
 * Makes a uniquely named folder under TMPDIR, or /tmp when that is unset or empty, and deletes the
 * whole tree on destruction; read_whole_file returns a file's bytes unchanged.
 */
#pragma once
// A private folder for one test, removed with everything in it at the end.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class scoped_temp_folder {
public:
    scoped_temp_folder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/skyloom_test_XXXXXX";
        // When mkdtemp fails, path_ stays empty and the destructor then removes nothing.
        if (mkdtemp(pattern.data()))
            path_ = pattern + "/";
    }
    ~scoped_temp_folder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    scoped_temp_folder(const scoped_temp_folder&) = delete;
    scoped_temp_folder& operator=(const scoped_temp_folder&) = delete;

    // The folder, ending in '/'.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A file that cannot be opened yields an empty string.
inline std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
