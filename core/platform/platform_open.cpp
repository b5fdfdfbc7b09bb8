/*
 * Starts other programs through posix_spawn with an argument vector whose first element is the
 * program itself, and opens web addresses and local files with a replaceable opener program. start
 * does the spawning for both forms of spawn_program. The plain form hands the child to a detached
 * thread that reaps it, while the joined-output form reads the child's pipe and waits for it
 * before returning. open_or_run runs executable files directly and passes everything else to
 * open_with_default_program.
 */
#include "core/platform/platform_open.h"

#include <fcntl.h>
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

namespace {

// posix_spawn of the program with its argument vector (PATH lookup for a
// bare name); the child's pid, or -1 when it could not be started.
pid_t start(const std::string& program, const std::vector<std::string>& arguments, spawn_session session,
            const posix_spawn_file_actions_t* actions)
{
    if (program.empty())
        return -1;
    // The strings are copied into storage so the char pointers in argv stay valid until the spawn
    // call returns.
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
    // A name without '/' goes through posix_spawnp for the PATH lookup; a path is used exactly as
    // given.
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), actions, &attributes, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

} // namespace

bool spawn_program(const std::string& program, const std::vector<std::string>& arguments, spawn_session session)
{
    pid_t pid = start(program, arguments, session, nullptr);
    if (pid < 0)
        return false;
    // A detached thread waits for the child so that it does not linger as a zombie after it ends.
    std::thread([pid] { wait_for(pid); }).detach();
    return true;
}

spawn_outcome spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                            spawn_joined_output_t)
{
    spawn_outcome outcome;
    int ends[2];
    // Close-on-exec: no other program started meanwhile inherits the pipe and
    // keeps it open past this child's end.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto 1 and 2 puts both streams on the one pipe in the order written. The new
    // descriptors do not carry close-on-exec, so only the original end is closed in the child.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    // Standard input comes from /dev/null so the child never waits on this program's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = start(program, arguments, spawn_session::inherited, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or the read would never see end of
    // file once the child exits.
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return outcome;
    }
    outcome.started = true;
    char buffer[1024];
    for (;;) {
        ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got > 0)
            outcome.output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(ends[0]);
    int status = wait_for(pid);
    // A failed wait gives -1, leaving exited false and status -1; a signal leaves exited false
    // with the signal's number in status.
    if (status >= 0 && WIFEXITED(status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(status);
    } else if (status >= 0 && WIFSIGNALED(status)) {
        outcome.status = WTERMSIG(status);
    }
    return outcome;
}

bool open_with_default_program(const std::string& target)
{
    if (is_web_address(target))
        return spawn_program(opener(), {target});
    // Resolving to an absolute path refuses files that do not exist and keeps a leading '-' from
    // being read as an option.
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
        // Only a regular file with execute permission is run directly; folders and other files go
        // to the opener.
        if (!local.empty() && stat(local.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(local.c_str(), X_OK) == 0) {
            std::vector<std::string> arguments;
            // The parameters go as one argument and are never split at blanks.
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
