#pragma once
// Runs a program with an argument vector (never a shell unless the vector names
// one) and waits for it. For tests and benchmarks; the calling thread only.
#include <spawn.h>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// Starts the program without waiting; its process id, or -1 when it could not
// be started. The caller waits for it (waitpid).
inline pid_t start_program(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The program's exit status, or -1 when it could not be started or did not exit normally.
inline int run_program_status(std::vector<std::string> args)
{
    pid_t pid = start_program(std::move(args));
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs one of the Python tools of tools/ (`script`, e.g. "make_sample_distribution.py")
// with `args` on the interpreter the build found, and returns its exit status
// as run_program_status does.
inline int run_tool_status(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> command = {SKYLOOM_PYTHON, std::string(SKYLOOM_TOOLS_DIR) + "/" + script};
    command.insert(command.end(), args.begin(), args.end());
    return run_program_status(std::move(command));
}
