#pragma once
// The command interface's commands and registry. The registry sits low, below
// every folder that registers commands; the sessions that run command lines,
// the interface's start-up, per-frame poll and shut-down sit beside the shell
// (core/CLI/session).
//
// Any layer registers text commands here, in one way: with
// CLI_register_command at any time, or with a file-scope CLI_register_helper
// that registers itself once the command interface is up. A registered command is a pattern of literal
// words and argument tokens ("<int>", "<float>", "<string>", "<cmnd>", each
// optionally labelled as in "<float:seconds>"), a factory and a help text:
//
//   CLI_register_helper rebuild_command("wmgr force rebuild <int>", "Re-build window resources",
//       [](CLI_output_pipe* pipe, const std::vector<std::string>& tokens) { ... });
//
// Main thread only: registration, the per-frame poll, command creation and
// every command body. Static registration objects are built while globals are
// constructed, before any other thread exists.
#include "core/platform/UTL_hook.h"

#include <memory>
#include <string>
#include <vector>

class CLI_output_pipe;

// One running command, made for one command line and run by a session: its
// per_frame is called every frame while it heads its session's queue, until
// is_done answers true.
class CLI_command {
public:
    // text becomes the tokens joined by single spaces. skip_pause_check 0
    // lets the simulated-clock check of sim_time_elapsed run (sim-time waits).
    CLI_command(CLI_output_pipe* pipe, const std::vector<std::string>& tokens, int skip_pause_check);
    virtual ~CLI_command() = default;
    CLI_command(const CLI_command&) = delete;
    CLI_command& operator=(const CLI_command&) = delete;

    virtual void per_frame() {}
    virtual bool is_done() = 0;

    // Simulated seconds since the command started running. In a scripted run
    // ("--script" or "--ui_script") a command made with skip_pause_check 0
    // reports once that the simulated clock is paused, while it is, unless a
    // debugger is attached or the program is quitting: such a command would
    // otherwise wait for ever.
    double sim_time_elapsed();

    static constexpr double not_started = -9e9;

    std::string text;
    int line = 0;      // line in its script, 0 when none
    std::string file;  // its script, empty when none
    CLI_output_pipe* pipe;
    int skip_pause_check;
    double start_sim_time = not_started;
    double start_wall_time = not_started;
};

using CLI_command_list = std::vector<std::unique_ptr<CLI_command>>;

// Makes the commands that carry out one matched line, in running order (at
// least one). tokens are all tokens of the line, the command words included.
class CLI_command_factory {
public:
    virtual ~CLI_command_factory() = default;
    virtual void create(CLI_command_list& commands, CLI_output_pipe* pipe, const std::vector<std::string>& tokens) = 0;
};

// One new Command(pipe, tokens) per line, for commands with state.
template <class Command>
class CLI_simple_factory final : public CLI_command_factory {
public:
    void create(CLI_command_list& commands, CLI_output_pipe* pipe, const std::vector<std::string>& tokens) override
    {
        commands.clear();
        commands.push_back(std::make_unique<Command>(pipe, tokens));
    }
};

// A command whose body runs once, in the frame in which it heads its queue.
// The body is a function or closure taking (pipe, tokens).
template <class Body>
class CLI_callable_command final : public CLI_command {
public:
    CLI_callable_command(CLI_output_pipe* pipe, const std::vector<std::string>& tokens, Body body)
        : CLI_command(pipe, tokens, 1), m_tokens(tokens), m_body(std::move(body))
    {
    }
    void per_frame() override { m_body(pipe, m_tokens); }
    bool is_done() override { return true; }

private:
    std::vector<std::string> m_tokens;
    Body m_body;
};

template <class Body>
class CLI_callable_command_factory final : public CLI_command_factory {
public:
    explicit CLI_callable_command_factory(Body body) : m_body(std::move(body)) {}
    void create(CLI_command_list& commands, CLI_output_pipe* pipe, const std::vector<std::string>& tokens) override
    {
        commands.clear();
        commands.push_back(std::make_unique<CLI_callable_command<Body>>(pipe, tokens, m_body));
    }

private:
    Body m_body;
};

template <class Body>
std::unique_ptr<CLI_command_factory> CLI_make_callable_factory(Body body)
{
    return std::make_unique<CLI_callable_command_factory<Body>>(std::move(body));
}

// One registered pattern.
struct CLI_registry_entry {
    std::vector<std::string> tokens; // the pattern as the tokenizer splits it
    std::string help;                // may be empty
    CLI_command_factory* factory;    // owned by the registry's factory store
};

// Appends an entry at the end of the registry, which keeps the factory for
// the life of the program. No duplicate check: a pattern registered twice
// stands twice (and then matches no line). Allowed at any time, also before
// CLI_init or when the command interface is not allowed.
void CLI_register_command(const std::string& pattern, std::unique_ptr<CLI_command_factory> factory,
                          const std::string& help);
// The entries in registration order.
const std::vector<CLI_registry_entry>& CLI_registry();

// Base of the static registration objects: a list of every object alive,
// newest at the tail. An object built while the registry is live registers at
// once; the others register when the command interface starts, newest first.
// Destroying an object unlinks it; its registry entry stays.
class CLI_register_base {
public:
    virtual ~CLI_register_base();
    CLI_register_base(const CLI_register_base&) = delete;
    CLI_register_base& operator=(const CLI_register_base&) = delete;

    virtual void register_now() = 0;

    const std::string& pattern() const { return m_pattern; }
    const std::string& help() const { return m_help; }
    CLI_register_base* newer() const { return m_newer; }
    CLI_register_base* older() const { return m_older; }

protected:
    // Links the object as the newest.
    CLI_register_base(std::string pattern, std::string help);
    // The last step of a derived constructor: registers when the registry is live.
    void register_if_live();

private:
    CLI_register_base* m_newer = nullptr;
    CLI_register_base* m_older = nullptr;
    std::string m_pattern;
    std::string m_help;
};

// The newest static registration object alive, or null.
CLI_register_base* CLI_register_newest();

// A static registration of one command body (a function or closure taking
// (pipe, tokens); a closure may capture the object it works on).
template <class Body>
class CLI_register_helper final : public CLI_register_base {
public:
    CLI_register_helper(std::string pattern, std::string help, Body body)
        : CLI_register_base(std::move(pattern), std::move(help)), m_body(std::move(body))
    {
        register_if_live();
    }
    void register_now() override { CLI_register_command(pattern(), CLI_make_callable_factory(m_body), help()); }

private:
    Body m_body;
};

// Registers every static registration object, newest first, and makes the
// registry live (the end of CLI_register_builtins).
void CLI_register_static_commands();
bool CLI_registry_live();
// Empties the registry and the token handlers; the registry is no longer
// live (the command interface's shut-down). Factories stay alive.
void CLI_clear_registry();

// The clocks of the frame timer as the command interface reads them (seconds
// since start, real and simulated), installed by the frame timer's folder.
extern UTL_hook<double()> CLI_real_seconds;
extern UTL_hook<double()> CLI_sim_seconds;
// True while the frame timer's simulated clock stands still (its speed
// factor is exactly 0); installed by the frame timer's folder.
extern UTL_hook<bool()> CLI_sim_paused;
// True once the program was asked to quit; installed by the shell's state.
extern UTL_hook<bool()> CLI_quit_requested;
// Reports a failed test of a running command (its text, script file and
// line) with the expected and found texts and the seconds; installed by the
// shell with the sessions' test report.
extern UTL_hook<void(CLI_command& command, const std::string& expected, const std::string& found, double seconds)>
    CLI_report_command_failure;
