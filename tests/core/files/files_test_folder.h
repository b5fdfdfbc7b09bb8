#pragma once
// A private scratch folder for one test, removed with everything in it
// (without following symbolic links) when the test ends. Test thread only.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

class files_test_folder {
public:
    files_test_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "skyloom_files_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern + "/";
    }
    ~files_test_folder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    files_test_folder(const files_test_folder&) = delete;
    files_test_folder& operator=(const files_test_folder&) = delete;

    // The folder, ending in '/'.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

    void write(const std::string& name, const std::string& content) const
    {
        std::ofstream out(path_ + name, std::ios::binary);
        out << content;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path_ + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Writes the file and gives its path.
    std::string make(const std::string& name, const std::string& content) const
    {
        write(name, content);
        return path_ + name;
    }
    void make_folder(const std::string& name) const { std::filesystem::create_directories(path_ + name); }

private:
    std::string path_;
};

#include "core/debug/UTL_log.h"

// Opens the log in a scratch folder for one test; text() is what it holds so
// far. Test thread only.
class files_test_log {
public:
    files_test_log() { UTL_log_open_files(folder_.path().c_str(), false); }
    ~files_test_log() { UTL_log_close(); }
    files_test_log(const files_test_log&) = delete;
    files_test_log& operator=(const files_test_log&) = delete;

    std::string text()
    {
        UTL_log_flush();
        return folder_.read("Skyloom Installer Log.txt");
    }

private:
    files_test_folder folder_;
};

#include "core/debug/UTL_alert.h"
#include "support/hook_fills.h"

// Collects every alert raised while it lives instead of showing it.
// Test thread only.
class files_test_alerts {
public:
    struct alert {
        std::string text1, text2, text3, text4;
        int level = 0;
    };
    files_test_alerts()
    {
        m_fills.fill(UTL_alert_handler, [this](const std::string& t1, const std::string& t2, const std::string& t3,
                                               const std::string& t4, int level, const char*, int) {
            alerts.push_back({t1, t2, t3, t4, level});
            return true;
        });
    }
    files_test_alerts(const files_test_alerts&) = delete;
    files_test_alerts& operator=(const files_test_alerts&) = delete;

    std::vector<alert> alerts;

private:
    hook_fills m_fills;
};
