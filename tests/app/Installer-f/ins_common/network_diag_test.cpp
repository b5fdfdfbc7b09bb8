// Network diagnostics runs against the fixture server as lookup service,
// download server and proxy, with the programs replaced by a recorder (one
// run uses the real ping and traceroute on 127.0.0.1): the report's header,
// sections and failures, the argument vectors the programs get, the hosts
// refused before anything starts, the progress and the status line.
#include "app/Installer-f/ins_common/network_diag.h"

#include "core/installer/UTL_http_hosts.h"
#include "core/installer/ins_globals.h"
#include "core/types/UTL_time.h"
#include "core/types/app_info.h"

#include "app/Installer-f/ins_common/diag_services.h"
#include "support/step_until.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using argument_vectors = std::vector<std::vector<std::string>>;

// Records every argument vector it gets and answers as told.
class recording_runner {
public:
    platform::spawn_outcome operator()(const std::vector<std::string>& arguments)
    {
        std::unique_lock guard(m_lock);
        m_seen.push_back(arguments);
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return !m_hold; });
        return m_answer;
    }
    network_diag_runner function()
    {
        return [this](const std::vector<std::string>& arguments) { return (*this)(arguments); };
    }
    argument_vectors seen()
    {
        std::lock_guard guard(m_lock);
        return m_seen;
    }
    void answer(platform::spawn_outcome outcome)
    {
        std::lock_guard guard(m_lock);
        m_answer = std::move(outcome);
    }
    // While held, a command does not end.
    void hold(bool held)
    {
        std::lock_guard guard(m_lock);
        m_hold = held;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    argument_vectors m_seen;
    platform::spawn_outcome m_answer{true, "program output\n", true, 0};
    bool m_hold = false;
};

// The clock at a fixed time, moved by the test (the status line's dots read it).
std::atomic<std::uint64_t> fixed_now{0};
std::uint64_t read_fixed() { return fixed_now.load(); }

class NetworkDiag : public testing::Test {
protected:
    std::string server_host() const { return services.server_host(); }
    void write_server_list(const std::string& host) { services.write_server_list(host); }

    // Runs `poll` (one look at the run) every millisecond until it answers
    // true; false when it has not after the limit. The run's steps fetch and
    // start the programs on threads of their own, as slowly as a loaded
    // machine lets them.
    static bool poll_until(const std::function<bool()>& poll)
    {
        return step_until(std::chrono::minutes(2), poll,
                          [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }

    // A whole run into a report file; the report's text. Records the
    // progress at every poll.
    std::string run(network_diag_runner runner)
    {
        const std::string path = temp / "report.txt";
        std::FILE* report = std::fopen(path.c_str(), "w");
        EXPECT_NE(report, nullptr);
        {
            network_diag diag(report, std::move(runner));
            progress.clear();
            EXPECT_TRUE(poll_until([&] {
                if (!diag.update())
                    return true;
                progress.push_back(diag.progress());
                last_step = diag.step();
                return false;
            })) << "the run did not end";
            EXPECT_EQ(diag.step(), network_diag::step_complete);
            EXPECT_FLOAT_EQ(diag.progress(), 1.0f);
        }
        std::fclose(report);
        return scratch_read_file(path);
    }
    // The text of the section with the number, up to the next section.
    static std::string section(const std::string& report, int step)
    {
        const std::string head = "\n[" + std::to_string(step) + "] ";
        std::size_t begin = report.find(head);
        if (begin == std::string::npos)
            return "<no section " + std::to_string(step) + ">";
        std::size_t end = report.find("\n[", begin + head.size());
        return report.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    static std::vector<int> section_numbers(const std::string& report)
    {
        std::vector<int> numbers;
        for (std::size_t at = report.find("\n["); at != std::string::npos; at = report.find("\n[", at + 1))
            numbers.push_back(std::stoi(report.substr(at + 2)));
        return numbers;
    }

    diag_services services;
    scratch_dir& served = services.served;
    scratch_dir& temp = services.temp;
    std::unique_ptr<test_support::fixture_server>& server = services.server;
    std::vector<float> progress;
    int last_step = 0;
};

std::string separator_line() { return std::string(80, '-'); }

TEST_F(NetworkDiag, ARunWithoutProxyReportsEverySectionAndPingsTheTargetAndTheChosenServer)
{
    recording_runner runner;
    const std::string report = run(runner.function());

    std::string name = "Skyloom Installer 5.2.1-r1 (" + get_app_info().commit_id + ")";
    EXPECT_EQ(report.rfind("Network diagnostics log for " + name + "\nCompiled on ", 0), 0u) << report;
    EXPECT_NE(report.find(" for Linux\nStarted on "), std::string::npos) << report;
    EXPECT_NE(report.find("\n" + separator_line() + "\nRunning network checks\n" + separator_line() + "\n\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(section_numbers(report), (std::vector<int>{2, 3, 6, 7, 8, 14, 15}));

    const std::string list_url = server->base_url() + "/_lookup_12_/server_list_12.txt";
    EXPECT_NE(section(report, 2).find("URL: " + list_url + ", IP: 127.0.0.1\nRequest succeeded\n"), std::string::npos)
        << section(report, 2);
    const std::string directory_url = "http://" + server_host() + "/dl/v12/directory.txt.zip";
    EXPECT_NE(section(report, 3).find("Fetching " + directory_url + "\n"), std::string::npos) << section(report, 3);
    EXPECT_NE(section(report, 3).find("URL: " + directory_url + ", IP: 127.0.0.1\nRequest succeeded\n"),
              std::string::npos)
        << section(report, 3);
    // The verbose transfer log of each request lies in its section.
    EXPECT_NE(section(report, 2).find("> GET /_lookup_12_/server_list_12.txt HTTP/1.1"), std::string::npos)
        << section(report, 2);
    EXPECT_NE(section(report, 8).find("Proxy not set, skipping no-proxy checks"), std::string::npos);
    for (int step : {6, 7, 14, 15})
        EXPECT_NE(section(report, step).find(separator_line() + "\nprogram output\n\n"), std::string::npos)
            << section(report, step);
    EXPECT_NE(report.find("\n\n" + separator_line() + "\nNetwork diagnostics complete\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.substr(report.size() - 29), "Network diagnostics complete\n");

    EXPECT_EQ(runner.seen(), (argument_vectors{{"ping", "-c", "3", "-W", "3", "probe.example"},
                                               {"traceroute", "-n", "-m", "15", "probe.example"},
                                               {"ping", "-c", "3", "-W", "3", "127.0.0.1"},
                                               {"traceroute", "-n", "-m", "15", "127.0.0.1"}}));
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/_lookup_12_/server_list_12.txt");
    EXPECT_EQ(requests[1].path, "/dl/v12/directory.txt.zip");
    EXPECT_FALSE(requests[0].has_header("Proxy-Authorization"));

    // Progress grows by one step per started step up to the whole bar.
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.front(), 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(last_step, 15);
}

TEST_F(NetworkDiag, WithAProxyTheChecksRunThroughItThenDirectAndTheReportNeverHoldsItsPassword)
{
    const std::string proxy = "http://user:secret@127.0.0.1:" + std::to_string(server->port());
    UTL_http_set_proxy(proxy);
    recording_runner runner;
    const std::string report = run(runner.function());

    EXPECT_NE(report.find("Running network checks (proxy server: http://user:***@127.0.0.1:" +
                          std::to_string(server->port()) + ")\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(section_numbers(report), (std::vector<int>{2, 3, 6, 7, 8, 10, 11, 14, 15}));
    EXPECT_EQ(section(report, 8).find("Proxy not set"), std::string::npos);
    EXPECT_NE(section(report, 10).find("Request succeeded"), std::string::npos) << section(report, 10);
    EXPECT_NE(section(report, 11).find("Request succeeded"), std::string::npos) << section(report, 11);
    for (const char* secret : {"secret", "dXNlcjpzZWNyZXQ="})
        EXPECT_EQ(report.find(secret), std::string::npos) << secret << " in\n" << report;
    EXPECT_NE(section(report, 2).find("> Proxy-Authorization: ***"), std::string::npos) << section(report, 2);

    // Steps 2 and 3 went through the proxy with its credentials, 10 and 11 direct.
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].path.rfind(server->base_url() + "/", 0), 0u) << requests[i].path;
        EXPECT_EQ(requests[i].header("Proxy-Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    }
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(requests[i].path.rfind("/", 0), 0u) << requests[i].path;
        EXPECT_FALSE(requests[i].has_header("Proxy-Authorization"));
    }
    EXPECT_EQ(runner.seen().size(), 4u);
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
}

TEST_F(NetworkDiag, FailedFetchesAndCommandsAreReportedInTheirSections)
{
    // A list that does not parse is copied into the report; no server is chosen.
    scratch_write_file(served / "_lookup_12_/server_list_12.txt", "not a list\nsecond line\n");
    recording_runner runner;
    runner.answer({false, "", false, -1});
    std::string report = run(runner.function());
    EXPECT_NE(section(report, 2).find("Request succeeded\nCannot parse server list file! Server file contents:\n"
                                      "not a list\nsecond line\nError response:\n"),
              std::string::npos)
        << section(report, 2);
    for (int step : {3, 14, 15})
        EXPECT_NE(section(report, step).find("Server list is empty due to earlier errors, skipping"),
                  std::string::npos)
            << section(report, step);
    EXPECT_NE(section(report, 6).find("Cannot run command: ping -c 3 -W 3 probe.example\n"), std::string::npos)
        << section(report, 6);
    EXPECT_NE(section(report, 7).find("Cannot run command: traceroute -n -m 15 probe.example\n"), std::string::npos)
        << section(report, 7);
    EXPECT_EQ(runner.seen().size(), 2u);

    // A server that answers 404 gives its body and the error; a command that
    // a signal ended without a word "has failed", one that said something keeps it.
    write_server_list(server_host());
    server->behave(R"({"path": "/dl/v12/directory.txt.zip", "status": 404, "body": "no such build"})");
    recording_runner failing;
    failing.answer({true, "", false, 9});
    report = run(failing.function());
    EXPECT_NE(section(report, 3).find("Server response:\nno such build\nError response:\n"
                                      "HTTP Error 404 (File Not Found)\n"),
              std::string::npos)
        << section(report, 3);
    for (int step : {6, 7, 14, 15})
        EXPECT_NE(section(report, step).find(separator_line() + "\nThe command has failed\n"), std::string::npos)
            << section(report, step);
    recording_runner talking;
    talking.answer({true, "ping: unknown host\n", true, 2});
    report = run(talking.function());
    EXPECT_NE(section(report, 6).find(separator_line() + "\nping: unknown host\n\n"), std::string::npos)
        << section(report, 6);
}

TEST_F(NetworkDiag, TheStatusLineGrowsItsDotsOncePerSecondWhileACommandRuns)
{
    recording_runner runner;
    runner.hold(true);
    const std::string path = temp / "report.txt";
    std::FILE* report = std::fopen(path.c_str(), "w");
    ASSERT_NE(report, nullptr);
    {
        network_diag diag(report, runner.function());
        std::string fetching;
        EXPECT_TRUE(poll_until([&] {
            if (diag.step() >= 6)
                return true;
            if (diag.step() == 2 && fetching.empty())
                fetching = diag.status_text();
            diag.update();
            return false;
        }));
        EXPECT_EQ(fetching, "Getting server list");
        ASSERT_EQ(diag.step(), 6);

        // The ping was started at the clock's time then; the test's own clock
        // takes over from here.
        fixed_now = time_now_usec();
        UTL_set_clock_source(&read_fixed);
        const std::uint64_t started = fixed_now.load();
        const struct {
            double seconds;
            const char* text;
        } rows[] = {
            {0.0, "Running ping command      "},  {0.5, "Running ping command      "},
            {1.0, "Running ping command.     "},  {5.9, "Running ping command..... "},
            {6.0, "Running ping command      "},  {13.2, "Running ping command.     "},
        };
        for (const auto& r : rows) {
            fixed_now = started + static_cast<std::uint64_t>(r.seconds * 1'000'000.0);
            EXPECT_TRUE(diag.update()) << "the command still runs";
            EXPECT_EQ(diag.status_text(), r.text) << r.seconds;
        }
        UTL_set_clock_source(nullptr);
        EXPECT_FLOAT_EQ(diag.progress(), 6.0f / 15.0f);
        runner.hold(false);
        const auto polled_past = [&diag](int step) {
            return [&diag, step] {
                if (diag.step() != step)
                    return true;
                diag.update();
                return false;
            };
        };
        EXPECT_TRUE(poll_until(polled_past(6)));
        EXPECT_EQ(diag.status_text(), "Running traceroute command      ") << "the next command's own dots";
        // The traceroute's result taken: its thread is done with the recorder.
        EXPECT_TRUE(poll_until(polled_past(7)));
        EXPECT_EQ(diag.status_text(), "");
    }
    std::fclose(report);
}

// Host names from the command line and from a downloaded server list reach
// the programs only as a host name or an address, never as text a shell or
// the program could read as something else.
TEST_F(NetworkDiag, OnlyHostNamesAndAddressesReachThePrograms)
{
    const struct {
        std::string host;
        std::string given; // empty: refused
    } rows[] = {
        {"a;b", ""},
        {"-x", ""},
        {"x y", ""},
        {"a|b", ""},
        {"$(id)", ""},
        {std::string(250, 'a') + ".com", ""}, // 254 bytes
        {"x & touch f", ""},
        {"a..b", ""},
        {"a-.b", ""},
        {"127.0.0.1:80x", ""},
        {"", ""},
        {"example.com", "example.com"},
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"127.0.0.1:8080", "127.0.0.1"},
        {"[::1]:8080", "::1"},
        {"dl-2.example.com:80", "dl-2.example.com"},
        {std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + "." + std::string(61, 'e'),
         std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(63, 'd') + "." + std::string(61, 'e')},
    };
    for (const auto& r : rows)
        EXPECT_EQ(network_diag_command_host(r.host), r.given) << r.host;

    // Through a run: a refused target and a refused server-list host start
    // nothing, with the real programs in place (a shell would make "f").
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(temp.path());
    UTL_http_hosts_settings().diag_target = "$(touch f)";
    write_server_list("x & touch f");
    const std::string report = run(network_diag_spawn);
    std::filesystem::current_path(cwd);
    for (int step : {6, 7, 14, 15})
        EXPECT_NE(section(report, step).find("Host name is not valid, skipping"), std::string::npos)
            << section(report, step);
    EXPECT_FALSE(scratch_exists(temp / "f"));

    // Accepted hosts reach the recorder without their port.
    for (const char* host : {"example.com", "127.0.0.1", "::1", "127.0.0.1:8080"}) {
        UTL_http_hosts_settings().diag_target = host;
        write_server_list(server_host());
        recording_runner runner;
        run(runner.function());
        const argument_vectors seen = runner.seen();
        ASSERT_EQ(seen.size(), 4u) << host;
        ASSERT_FALSE(seen[0].empty() || seen[1].empty()) << host;
        EXPECT_EQ(seen[0].back(), network_diag_command_host(host)) << host;
        EXPECT_EQ(seen[1].back(), network_diag_command_host(host)) << host;
    }
}

// The real programs on this machine's own address: their own output lands
// in their sections.
TEST_F(NetworkDiag, TheRealPingAndTracerouteWriteTheirOwnOutput)
{
    UTL_http_hosts_settings().diag_target = "127.0.0.1";
    const std::string report = run(network_diag_spawn);
    for (int step : {6, 14}) {
        const std::string text = section(report, step);
        EXPECT_EQ(text.find("Cannot run command"), std::string::npos) << text;
        // Where raw sockets are not allowed ping says so itself.
        EXPECT_TRUE(text.find("PING 127.0.0.1") != std::string::npos || text.find("ping:") != std::string::npos)
            << text;
    }
    for (int step : {7, 15}) {
        const std::string text = section(report, step);
        EXPECT_EQ(text.find("Cannot run command"), std::string::npos) << text;
        EXPECT_TRUE(text.find("traceroute to 127.0.0.1") != std::string::npos ||
                    text.find("traceroute:") != std::string::npos)
            << text;
    }
}

} // namespace
