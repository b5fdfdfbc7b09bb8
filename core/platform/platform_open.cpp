#include "core/platform/platform_open.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace platform {

namespace {

std::string& opener()
{
    static std::string program = "xdg-open";
    return program;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The absolute, resolved path of an existing file, or empty.
std::string existing_path(const std::string& path)
{
    if (path.empty())
        return {};
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

} // namespace

bool is_web_address(std::string_view text) { return starts_with(text, "http://") || starts_with(text, "https://"); }

bool spawn_program(const std::string& program, const std::vector<std::string>& arguments, spawn_session session)
{
    if (program.empty())
        return false;
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.push_back(program);
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (session == spawn_session::own)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool open_with_default_program(const std::string& target)
{
    if (is_web_address(target))
        return spawn_program(opener(), {target});
    std::string local = existing_path(target);
    if (local.empty())
        return false;
    return spawn_program(opener(), {local});
}

bool open_or_run(const std::string& file, const std::string& parameters)
{
    if (!is_web_address(file)) {
        std::string local = existing_path(file);
        struct stat info {};
        if (!local.empty() && stat(local.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(local.c_str(), X_OK) == 0) {
            std::vector<std::string> arguments;
            if (!parameters.empty())
                arguments.push_back(parameters);
            return spawn_program(local, arguments);
        }
    }
    return open_with_default_program(file);
}

void set_opener_program(std::string program) { opener() = std::move(program); }

const std::string& opener_program() { return opener(); }

} // namespace platform
