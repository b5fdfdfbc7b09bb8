#pragma once
// Runs the built installer as a separate process, as a user would start it,
// for the tests that read what the real program prints and leaves behind.
// Test threads only.
#include "core/files/FILE_folders.h"

#include "support/scoped_temp_folder.h"
#include "support/step_until.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// How long a test waits for one step of the installer it runs (its start-up,
// frames reaching its window, its end) before it gives up. The limit only
// stops a hung run: on a loaded machine the software driver under the
// sanitizers makes each step many times slower than on a quiet one (a
// minute for 30 frames has been missed), and the folder's tests have 1500 s.
// Both grow alike with the build's slowness (SKYLOOM_TEST_TIME_SCALE, set by
// the build: three times under the thread checker).
inline constexpr std::chrono::seconds installer_step_limit{240 * SKYLOOM_TEST_TIME_SCALE};
// How long a scripted run of the installer may take as a whole, start to
// end: its script waits for each step itself. Only a hung run reaches it;
// with three times as many tests as processors, each beside a busy one, a
// script run under the address checker has taken over 240 s.
inline constexpr std::chrono::seconds installer_script_limit{900 * SKYLOOM_TEST_TIME_SCALE};

// The installer next to the test program in the build tree, unless
// SKYLOOM_INSTALLER_BINARY names another.
inline std::string installer_binary()
{
    const char* given = std::getenv("SKYLOOM_INSTALLER_BINARY");
    return given && *given ? given : get_program_path(2) + "app/Installer-f/skyloom_installer";
}

// One run of the installer with its standard output in a file and its own
// desktop and temporary folders. `environment` entries ("NAME=value") come
// after the run's own, so they replace them. A non-empty `working_folder` is
// the process's current folder (else the test's own).
class installer_run {
public:
    installer_run(const std::string& folder, std::vector<std::string> arguments,
                  const std::vector<std::string>& environment = {}, const std::string& working_folder = {})
        : output_(folder + "stdout.txt")
    {
        std::string binary = installer_binary();
        std::vector<std::string> env = {"XDG_DESKTOP_DIR=" + folder + "desktop", "TMPDIR=" + folder + "tmp",
                                        "HOME=" + folder + "home", "SKYLOOM_NONINTERACTIVE=1"};
        for (const char* name :
             {"DISPLAY", "XAUTHORITY", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS",
                           "VK_ICD_FILENAMES"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        for (const std::string& entry : environment) {
            std::string name = entry.substr(0, entry.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(entry);
        }
        for (const char* sub : {"desktop", "tmp", "home"})
            std::filesystem::create_directories(folder + sub);

        arguments.insert(arguments.begin(), binary);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!working_folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
        started_ = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~installer_run()
    {
        if (started_ && pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    installer_run(const installer_run&) = delete;
    installer_run& operator=(const installer_run&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    void signal(int number) { kill(pid_, number); }
    // The exit code, or -1 when the process did not exit normally in time.
    // `meanwhile`, when given, is called between the looks at the process.
    int wait(std::chrono::seconds limit = installer_step_limit, const std::function<void()>& meanwhile = {})
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                waited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (meanwhile)
                meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string output() const { return read_whole_file(output_); }

private:
    std::string output_;
    pid_t pid_ = 0;
    bool started_ = false;
    bool waited_ = false;
};

// Whether the file comes to hold the text within the limit.
inline bool wait_for_text(const std::string& path, const std::string& text,
                          std::chrono::seconds limit = installer_step_limit)
{
    return step_until(
        limit, [&] { return read_whole_file(path).find(text) != std::string::npos; },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
}
