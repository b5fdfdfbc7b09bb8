#pragma once
// Helpers shared by the job-system tests (main thread of the test).
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "support/hook_fills.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <unistd.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace job_test {

// The main-thread record and a pool of the given size, shut down at the end.
class session {
public:
    session(int background, int realtime)
    {
        UTL_register_main_thread();
        UTL_threadpool_start(background, realtime);
    }
    ~session()
    {
        if (UTL_threadpool_instance() || main_thread_registered())
            UTL_threadpool_shutdown();
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;
};

// A log file in a fresh folder; text() closes the log and returns its content.
class log_capture {
public:
    log_capture()
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("skyloom_job_log_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        std::filesystem::create_directories(m_folder);
        UTL_log_open_files(m_folder.c_str(), false);
    }
    ~log_capture()
    {
        UTL_log_close();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::string text()
    {
        UTL_log_close();
        std::ifstream in(m_folder / "Skyloom Installer Log.txt");
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }
    std::filesystem::path m_folder;
};

struct recorded_alert {
    std::string text1, text2, text3, text4;
    int level;
    std::string source_file = {};
    int line = 0;
};

// Records alerts instead of showing them; restores the default on exit.
class alert_recorder {
public:
    alert_recorder()
    {
        m_fills.fill(UTL_alert_handler, [this](const std::string& t1, const std::string& t2, const std::string& t3,
                                               const std::string& t4, int level, const char* file, int line) {
            std::lock_guard guard(m_lock);
            m_alerts.push_back({t1, t2, t3, t4, level, file ? file : "", line});
            return true;
        });
    }
    std::vector<recorded_alert> alerts()
    {
        std::lock_guard guard(m_lock);
        return m_alerts;
    }

private:
    std::mutex m_lock;
    std::vector<recorded_alert> m_alerts;
    hook_fills m_fills;
};

// Work item that runs a function; freed by its owner.
struct function_item : resume_base {
    explicit function_item(std::function<void()> f) : body(std::move(f))
    {
        run = [](resume_base* self) { static_cast<function_item*>(self)->body(); };
    }
    std::function<void()> body;
};

// Waits (bounded) for a condition set by another thread.
inline bool eventually(const std::function<bool()>& condition, int timeout_ms = 20000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace job_test
