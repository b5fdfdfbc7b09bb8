#pragma once
// The command interface's objects, commands and registry.
//
// Any layer registers text commands here: with CLI_register_command at any
// time, or with a file-scope CLI_register_helper that registers itself once
// the command interface is up. A registered command is a pattern of literal
// words and argument tokens ("<int>", "<float>", "<string>", "<cmnd>", each
// optionally labelled as in "<float:seconds>"), a factory and a help text:
//
//   CLI_register_helper rebuild_command("wmgr force rebuild <int>", "Re-build window resources",
//       [](CLI_output_pipe* pipe, const std::vector<std::string>& tokens) { ... });
//
// Main thread only: registration, the per-frame poll, command creation and
// every command body. Static registration objects are built while globals are
// constructed, before any other thread exists.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLI_output_pipe;

// Everything polled once per frame (sessions, the telnet server and its
// connections). Constructing one adds it to the live-object set; destroying
// it removes it, also from within a poll: an object may delete itself or any
// other object in its per_frame.
class CLI_object {
public:
    CLI_object();
    virtual ~CLI_object();
    CLI_object(const CLI_object&) = delete;
    CLI_object& operator=(const CLI_object&) = delete;

    virtual void per_frame() = 0;
};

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

    // Simulated seconds since the command started running.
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

// The clocks of the frame timer as the command interface reads them (seconds
// since start, real and simulated). The shell installs its frame timer before
// CLI_init; until then both read the program's clock. Tests install their own.
using CLI_time_source = double (*)();
void CLI_set_time_sources(CLI_time_source real_elapsed, CLI_time_source sim_time);
double CLI_real_time();
double CLI_sim_time();

// Steps of start-up and shut-down that belong to layers above the command
// interface, installed by them before CLI_init; an empty hook is a part that
// this build does not have.
struct CLI_startup_hooks {
    // The application shell's "command <cmnd>" patterns and "<cmnd>" handler.
    std::function<void()> register_shell_commands;
    std::function<void()> start_telnet_server;
    std::function<void()> register_ui_test_commands;
    std::function<void()> register_test_setup_commands;
    // The graphics block pool's "mempool state".
    std::function<void()> register_mempool_commands;
    // Deletes the telnet server (shut-down).
    std::function<void()> stop_telnet_server;
};
CLI_startup_hooks& CLI_startup_service_hooks();

// True when "--testing", "--script" or "--ui_script" is on the command line.
bool CLI_allowed();
// Start-up; only when CLI_allowed() (else a fatal assertion).
void CLI_init();
// One poll of every live object, in the set's order; only when CLI_allowed().
void CLI_per_frame();
// Stops the telnet server and command timing, empties the registry, the
// token handlers and the live-object set (the objects are not deleted).
void CLI_shutdown();
