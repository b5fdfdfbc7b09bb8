/*
 * Runs a numbered sequence of network checks and writes each to an open report file: a server-list
 * fetch, a directory fetch from one server, and ping and traceroute on a worker thread. When a
 * proxy is set, the list and directory fetches run again without it. The constructor writes the
 * header. After that the caller keeps calling update, which waits for the pending request or
 * command, writes its outcome, moves m_step on and starts the next step's work; it returns false
 * once step_complete is reached. Step numbers with no case in start_step start nothing and pass on
 * the next update. status_text and progress describe the current step to a window.
 */
#include "app/Installer-f/ins_common/network_diag.h"

#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/ins_globals.h"
#include "core/types/UTL_time.h"
#include "core/types/app_info.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"

#include <arpa/inet.h>

#include <cctype>
#include <chrono>

#include <ctime>
#include <fstream>
#include <thread>

const std::string report_separator = "\n" + std::string(80, '-') + "\n";

namespace {

// The server list is fetched from this path on the lookup host and saved under this name in the
// temp folder. The two must match for parsing in report_request.
constexpr const char* server_list_name = "server_list_12.txt";
constexpr const char* server_list_path = "/_lookup_12_/server_list_12.txt";
// Written when a fetch or a command has nothing to aim at, because no server list was read.
constexpr const char* empty_list_text = "Server list is empty due to earlier errors, skipping";

bool is_digits(std::string_view text)
{
    // Empty text fails, so "host:" with an empty port is rejected.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// RFC 1123: dot-separated labels of letters, digits and '-', each 1 to 63
// bytes, neither beginning nor ending with '-'.
bool is_host_name(std::string_view name)
{
    // Checks one label per pass. "a.b-c" passes. "a..b" and the trailing-dot "a." both fail on an
    // empty label. The overall length limit is checked by the caller.
    if (name.empty())
        return false;
    while (true) {
        std::size_t dot = name.find('.');
        std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-'))
                return false;
        if (dot == std::string_view::npos)
            return true;
        name.remove_prefix(dot + 1);
    }
}

bool is_ip_literal(const std::string& text)
{
    // Sixteen bytes hold an IPv6 address, which also covers the four an IPv4 address needs.
    // inet_pton returns 1 only on a valid literal.
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

std::string joined(const std::vector<std::string>& arguments)
{
    // Used only for the "Cannot run command" line, with single spaces between arguments.
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty())
            text += ' ';
        text += argument;
    }
    return text;
}

} // namespace

platform::spawn_outcome network_diag_spawn(const std::vector<std::string>& arguments)
{
    // An empty list starts nothing and returns a value-initialised outcome.
    if (arguments.empty())
        return {};
    return platform::spawn_program(arguments.front(), {arguments.begin() + 1, arguments.end()},
                                   platform::spawn_joined_output);
}

// Reduces a host setting to a bare name or address to pass to ping or traceroute. "[::1]:8080"
// gives "::1", "host.org:80" gives "host.org", and "::1" is kept whole because it has several
// colons. "host:abc" or "[::1" gives "", which the caller reports as invalid.
std::string network_diag_command_host(std::string_view host)
{
    if (!host.empty() && host.front() == '[') {
        // "[v6 address]" with an optional ":port".
        std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return {};
        std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && is_digits(rest.substr(1))))
            return {};
        host = host.substr(1, close - 1);
    } else if (std::size_t colon = host.find(':');
               colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
        // One colon: a name or a v4 address with a port (a v6 address has several).
        if (!is_digits(host.substr(colon + 1)))
            return {};
        host = host.substr(0, colon);
    }
    // A name of 253 bytes at most. A leading '-' would reach the command as an option, so it is
    // refused.
    if (host.empty() || host.size() > 253 || host.front() == '-')
        return {};
    std::string text(host);
    return is_ip_literal(text) || is_host_name(host) ? text : std::string();
}

std::string network_diag_directory_url(const UTL_installer_server_list& list, int server_index)
{
    // at() throws on a bad index. Both callers in this file pass ins_server_index only when it is
    // in range, and 0 otherwise.
    const UTL_installer_server& server = list.servers.at(static_cast<std::size_t>(server_index));
    return server.download_base() + list.final_install_name + "/directory.txt.zip";
}

network_diag::network_diag(std::FILE* report, network_diag_runner runner)
    : m_runner(std::move(runner)), m_report(report)
{
    // Writes at once, so the report must already be open when the object is made.
    write_header();
}

network_diag::~network_diag() = default;

std::future<network_diag::command_result> network_diag::run_command_async(std::vector<std::string> arguments,
                                                                          network_diag_runner runner)
{
    std::promise<command_result> promise;
    std::future<command_result> future = promise.get_future();
    // Detached: a run closed while a traceroute goes on does not wait for it;
    // the thread keeps what it needs and drops the result nobody takes.
    std::thread([arguments = std::move(arguments), runner = std::move(runner), promise = std::move(promise)]() mutable {
        platform::spawn_outcome outcome = runner(arguments);
        command_result result;
        // A program that never started still produces output, for example "Cannot run command:
        // ping -c 3 -W 3 host". success stays at its default in that case.
        if (!outcome.started) {
            result.output = "Cannot run command: " + joined(arguments);
        } else {
            result.output = std::move(outcome.output);
            result.success = outcome.exited;
        }
        promise.set_value(std::move(result));
    }).detach();
    return future;
}

void network_diag::write_text(const std::string& text)
{
    // Flushing before keeps this text after anything buffered by the request, whose verbose stream
    // is this same file. Flushing after puts the text on disk at once.
    std::fflush(m_report);
    std::fwrite(text.data(), 1, text.size(), m_report);
    std::fflush(m_report);
}

void network_diag::write_section(const std::string& text)
{
    // Step 6 with "Running ping command" writes a dashed line, "[6] Running ping command", and
    // another dashed line.
    write_text(report_separator + "[" + std::to_string(m_step) + "] " + text + report_separator);
}

void network_diag::write_header()
{
    std::string name;
    get_app_info().installer_name(name, true);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char started[64] = "";
    // The re-entrant forms write into local buffers. asctime's text ends in a newline, and 64
    // bytes is more than it needs.
    asctime_r(&local, started);

    std::string text = "Network diagnostics log for " + name + "\n";
    text += "Compiled on " __DATE__ " " __TIME__ " for Linux\n";
    text += "Started on " + std::string(started) + "\n";
    text += report_separator + "Running network checks";
    std::string proxy = UTL_http_get_proxy();
    if (!proxy.empty()) {
        // Read once, here. A proxy changed during the run does not change which steps repeat
        // without it.
        m_proxy_set = true;
        // The report goes to support: a password in the proxy setting stays here.
        text += " (proxy server: " + str_mask_credentials(proxy) + ")";
    }
    text += report_separator + "\n";
    write_text(text);
}

std::uint32_t network_diag::request_flags() const
{
    // Every request is verbose and opens a new connection. After step 8 with a proxy set, requests
    // also bypass the proxy.
    std::uint32_t flags = UTL_http_flag_verbose | UTL_http_flag_no_reuse;
    return m_without_proxy ? flags | UTL_http_flag_no_proxy : flags;
}

bool network_diag::update()
{
    // The request is checked before the command. Either one still pending keeps the same step for
    // another call.
    if (m_request && !m_request->is_complete())
        return true;
    if (m_command.valid()) {
        if (m_command.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return true;
        command_result result = m_command.get();
        // A failed command with no output gets a fixed line instead of an empty entry.
        write_text((!result.success && result.output.empty() ? std::string("The command has failed") : result.output) +
                   "\n");
    }
    // start_step reset m_request, so a request is reported only by the update that follows the
    // step that made it.
    if (m_request && m_step != step_complete)
        report_request();
    advance_step();
    if (m_step == step_complete)
        return false;
    start_step();
    return true;
}

void network_diag::report_request()
{
    std::string text = "URL: " + m_request->get_url() + ", IP: " + m_request->get_remote_ip() + "\n";
    if (m_request->is_http_ok()) {
        text += "Request succeeded\n";
        // Steps 2 and 10 are the server-list fetches. A parse failure dumps the saved file into
        // the report.
        if (m_step == 2 || m_step == 10) {
            const std::string path = ins_temp_folder + server_list_name;
            UTL_installer_server_list& list = ins_server_list();
            if (UTL_installer_parse_server_list(path, list) != UTL_installer_parsed) {
                text += "Cannot parse server list file! Server file contents:\n";
                std::ifstream in(path, std::ios::binary);
                if (!in) {
                    text += "Couldn't open " + path + "\n";
                } else {
                    for (std::string line; std::getline(in, line);)
                        text += line + "\n";
                }
                text += "Error response:\n" + UTL_error_code_to_text(m_request->get_result_code()) + "\n";
            } else if (m_chosen_host.empty() && !list.servers.empty()) {
                std::size_t index = static_cast<std::size_t>(ins_server_index);
                m_chosen_host = list.servers.at(index < list.servers.size() ? index : 0).host;
            }
        }
    } else {
        text += "Server response:\n" + m_request->get_body_string() + "\nError response:\n" +
                UTL_error_code_to_text(m_request->get_result_code()) + "\n";
    }
    write_text(text);
}

void network_diag::advance_step()
{
    if (m_step == step_complete)
        return;
    ++m_step;
    // Entering step 8 with a proxy turns on the no-proxy flag for the requests made at steps 10
    // and 11.
    if (m_step == 8 && m_proxy_set)
        m_without_proxy = true;
    if (m_step == step_complete)
        write_text("\n" + report_separator + "Network diagnostics complete\n");
}

void network_diag::start_step()
{
    // Counts every step entered, including steps that do nothing, so progress moves evenly.
    ++m_steps_started;
    m_request.reset();
    switch (m_step) {
    case 2:
        write_section("Fetching server list");
        fetch_server_list();
        break;
    case 3:
        write_section("Fetching from a CDN");
        fetch_directory();
        break;
    case 6:
        write_section("Running ping command");
        // Steps 6 and 7 test the host from the settings. Steps 14 and 15 test the host chosen from
        // the server list.
        run_command("ping", UTL_http_diag_target_host(UTL_http_hosts_settings()));
        break;
    case 7:
        write_section("Running traceroute command");
        run_command("traceroute", UTL_http_diag_target_host(UTL_http_hosts_settings()));
        break;
    case 8:
        write_section("Re-running the checks without proxy");
        // Without a proxy, steps 10 and 11 start nothing and write no section, while 14 and 15
        // still run.
        if (!m_proxy_set)
            write_text("Proxy not set, skipping no-proxy checks");
        break;
    case 10:
        if (m_proxy_set) {
            write_section("Fetching server list");
            fetch_server_list();
        }
        break;
    case 11:
        if (m_proxy_set) {
            write_section("Fetching from a CDN");
            fetch_directory();
        }
        break;
    case 14:
        write_section("Running ping command");
        run_command("ping", m_chosen_host);
        break;
    case 15:
        write_section("Running traceroute command");
        run_command("traceroute", m_chosen_host);
        break;
    default:
        break;
    }
}

void network_diag::fetch_server_list()
{
    UTL_http_options options;
    options.flags = request_flags();
    options.verbose_stream = m_report;
    // Saved to a file rather than held in memory, because report_request parses it from the temp
    // folder.
    m_request = std::make_unique<UTL_http_get_file>(
        UTL_http_lookup_url(UTL_http_hosts_settings(), UTL_cmdline, server_list_path), ins_temp_folder + server_list_name,
        false, nullptr, nullptr, &options);
}

void network_diag::fetch_directory()
{
    const UTL_installer_server_list& list = ins_server_list();
    // With no list there is no request, so the next update reports nothing for this step and moves
    // on.
    if (list.servers.empty()) {
        write_text(empty_list_text);
        return;
    }
    std::size_t index = static_cast<std::size_t>(ins_server_index);
    // With ins_server_index 5 and three servers, server 0 is used.
    std::string url = network_diag_directory_url(list, index < list.servers.size() ? ins_server_index : 0);
    write_text("Fetching " + url + "\n");
    UTL_http_options options;
    options.flags = request_flags();
    options.verbose_stream = m_report;
    m_request = std::make_unique<UTL_http_get_file>(UTL_http_get_file::to_memory, url, nullptr,
                                                    std::vector<std::string>{}, nullptr, nullptr, &options);
}

void network_diag::run_command(const char* program, const std::string& host)
{
    // Steps 14 and 15 get an empty host when no server list was read.
    if (host.empty()) {
        write_text(empty_list_text);
        return;
    }
    std::string checked = network_diag_command_host(host);
    if (checked.empty()) {
        write_text("Host name is not valid, skipping");
        return;
    }
    // Ping sends 3 probes and waits 3 seconds for each reply. Traceroute prints numeric addresses
    // and stops at 15 hops.
    std::vector<std::string> arguments =
        std::string_view(program) == "ping"
            ? std::vector<std::string>{"ping", "-c", "3", "-W", "3", checked}
            : std::vector<std::string>{"traceroute", "-n", "-m", "15", checked};
    // The start time drives the moving dots in status_text.
    m_command_start_usec = time_now_usec();
    m_command = run_command_async(std::move(arguments), m_runner);
}

std::string network_diag::status_text() const
{
    const char* text = nullptr;
    // Steps with no work give empty status text.
    switch (m_step) {
    case 2:
    case 10:
        text = "Getting server list";
        break;
    case 3:
    case 11:
        text = "Downloading from a random server";
        break;
    case 6:
    case 14:
        text = "Running ping command";
        break;
    case 7:
    case 15:
        text = "Running traceroute command";
        break;
    default:
        return {};
    }
    std::string status = translate_text(text);
    if ((m_step == 6 || m_step == 14 || m_step == 7 || m_step == 15) && m_command.valid()) {
        std::uint64_t now = time_now_usec();
        // After 8 seconds, 8 % 6 gives 2 dots and 4 spaces. The width stays at six, so the text
        // does not jump.
        std::uint64_t seconds = now > m_command_start_usec ? (now - m_command_start_usec) / 1'000'000 : 0;
        std::size_t dots = static_cast<std::size_t>(seconds % 6);
        status += std::string(dots, '.') + std::string(6 - dots, ' ');
    }
    return status;
}

float network_diag::progress() const
{
    // Steps entered over steps_per_run, capped at 1.
    float fraction = static_cast<float>(m_steps_started) / static_cast<float>(steps_per_run);
    return fraction < 1.0f ? fraction : 1.0f;
}
