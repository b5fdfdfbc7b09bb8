#pragma once
// One network-diagnostics run: a fixed sequence of numbered steps that fetch
// the server list from the lookup service and the install directory's
// archive from a download server, and run ping and traceroute, first as the
// user's proxy setting has it and then, when a proxy is set, again without
// it. Everything goes into a plain-text report meant for support.
//
// The main thread makes the run, polls it once per frame (update), reads its
// status and progress and deletes it; no call waits. Requests run on the
// HTTP thread, which writes their verbose transfer logs (credentials masked)
// into the same report stream; each command runs on a thread of its own,
// since a traceroute can take minutes.
//
// The programs start with an argument vector, never through a shell, and
// only for a host that passes network_diag_command_host: the host names come
// from a downloaded server list and from the command line.
#include "core/installer/UTL_http.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/platform/platform_open.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Starts one program (argument 0 names it) and returns how it ended; called
// on the command's own thread. Tests put their own in place.
using network_diag_runner = std::function<platform::spawn_outcome(const std::vector<std::string>& arguments)>;

// The program's runner: platform::spawn_program with the output joined.
platform::spawn_outcome network_diag_spawn(const std::vector<std::string>& arguments);

// The host as the programs get it: a ":port" suffix taken off ("[v6]:port"
// too), then accepted only as an IP literal or an RFC 1123 host name that
// does not begin with '-' and has at most 253 bytes; empty when refused.
std::string network_diag_command_host(std::string_view host);

// Where the install directory's archive of a server lies: the server's
// download base, the list's final-release folder and "/directory.txt.zip".
std::string network_diag_directory_url(const UTL_installer_server_list& list, int server_index);

// "\n" + 80 '-' + "\n".
extern const std::string report_separator;

class network_diag {
public:
    struct command_result {
        std::string output; // everything the command printed, standard error joined
        bool success = false;
    };

    // Steps every run starts; the progress bar's full scale.
    static constexpr int steps_per_run = 15;
    // The step of a finished run.
    static constexpr int step_complete = 16;

    // Writes the report's header at once. The stream is not owned and must
    // outlive the run.
    explicit network_diag(std::FILE* report, network_diag_runner runner = network_diag_spawn);
    // Cancels a running request (waiting for the HTTP thread to let it go);
    // a running command is left to end on its own thread.
    virtual ~network_diag();
    network_diag(const network_diag&) = delete;
    network_diag& operator=(const network_diag&) = delete;

    // One poll: finishes at most one step and starts the next. True while
    // the run goes on, false once it is complete.
    bool update();
    // The status line of the current step (translated).
    std::string status_text() const;
    // Steps started / steps_per_run.
    float progress() const;

    int step() const { return m_step; }

    // Runs the program on a thread of its own; the future holds the output,
    // or "Cannot run command: " and the vector joined by blanks when the
    // program could not be started.
    static std::future<command_result> run_command_async(std::vector<std::string> arguments,
                                                         network_diag_runner runner);

private:
    void write_header();
    void write_section(const std::string& text);
    void write_text(const std::string& text);
    void report_request();
    void advance_step();
    void start_step();
    void fetch_server_list();
    void fetch_directory();
    void run_command(const char* program, const std::string& host);
    std::uint32_t request_flags() const;

    network_diag_runner m_runner;
    std::unique_ptr<UTL_http_get_file> m_request;
    std::future<command_result> m_command;
    std::FILE* m_report;
    int m_steps_started = 0;
    std::uint64_t m_command_start_usec = 0;
    int m_step = 0;
    bool m_proxy_set = false;
    bool m_without_proxy = false;
    std::string m_chosen_host;
};
