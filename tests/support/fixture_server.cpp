/*
 * Runs the fixture server script as a child process and talks to it over two pipes, one line per
 * message. The child's standard input and output are the pipe ends it gets. Its first output line
 * must be "PORT <n>". After that, each command writes one line and reads one reply line. A reply
 * that starts with "ERROR", or an empty one, throws. m_pending holds bytes read past the last
 * returned line, so that read_line can return one line at a time. stop() closes the command pipe,
 * waits briefly for the child to exit and kills it if it has not.
 */
#include "tests/support/fixture_server.h"

#include <json/json.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

// The child is given the test process's own environment.
extern char** environ;

#ifndef SKYLOOM_TOOLS_DIR
#error "SKYLOOM_TOOLS_DIR must name the tools folder"
#endif

namespace test_support {

namespace {

// Both waits are in milliseconds; each read_line call is given one of them as its whole deadline.
constexpr int start_timeout_ms = 15000;
constexpr int reply_timeout_ms = 15000;

// Resetting to -1 makes repeated closes harmless, so stop() can run from both the constructor's
// failure path and the destructor.
void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// Matching ignores letter case and takes the first match. An absent header and an empty value both
// give "", so use has_header to tell them apart.
std::string recorded_request::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

bool recorded_request::has_header(const std::string& name) const
{
    for (const auto& entry : headers)
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

fixture_server::fixture_server(const std::string& root_folder)
{
    // A server that died must not kill the test through SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);

    // The pipes are close-on-exec, so the child keeps only the copies that dup2 places at
    // descriptors 0 and 1.
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("fixture server: pipe failed");
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        throw std::runtime_error("fixture server: pipe failed");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

    std::string script = std::string(SKYLOOM_TOOLS_DIR) + "/fixture_server.py";
    std::vector<std::string> args = {SKYLOOM_PYTHON, script, "--root", root_folder};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn takes argv[0] as the program's path as given, with no PATH search.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    m_to_server = in_pipe[1];
    m_from_server = out_pipe[0];
    if (rc != 0) {
        close_fd(m_to_server);
        close_fd(m_from_server);
        throw std::runtime_error("fixture server: cannot start " SKYLOOM_PYTHON);
    }
    m_pid = pid;

    // A server that stays silent for 15 s gives "", which fails the "PORT " check. For example,
    // "PORT 8080" yields port 8080.
    std::string first = read_line(start_timeout_ms);
    if (first.rfind("PORT ", 0) != 0) {
        // A constructor that throws gets no destructor call, so the child is stopped here.
        stop();
        throw std::runtime_error("fixture server: did not report its port (got '" + first + "')");
    }
    m_port = std::stoi(first.substr(5));
}

fixture_server::~fixture_server() { stop(); }

void fixture_server::stop()
{
    // Closing its input ends the server; kill it when it does not go in time.
    close_fd(m_to_server);
    if (m_pid > 0) {
        int status = 0;
        bool ended = false;
        // This is 200 polls 10 ms apart, about two seconds. ECHILD means the child has already
        // been reaped.
        for (int i = 0; i < 200 && !ended; ++i) {
            pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid || (r < 0 && errno == ECHILD))
                ended = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    close_fd(m_from_server);
}

std::string fixture_server::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

// Returns the next complete line without its newline. It returns "" on timeout, end of file or a
// read error, which looks the same as an empty line. The deadline is fixed before the loop, so
// retries after EINTR do not extend it.
std::string fixture_server::read_line(int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto nl = m_pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_from_server < 0)
            return {};
        pollfd p{m_from_server, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return {};
        char buffer[65536];
        ssize_t n = ::read(m_from_server, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

// The write loop resends whatever a partial write left over. Because SIGPIPE is ignored, a dead
// server makes write fail, and the call throws instead of killing the test.
std::string fixture_server::command(const std::string& line)
{
    std::string text = line + "\n";
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(m_to_server, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("fixture server: control pipe closed");
        p += n;
        left -= static_cast<size_t>(n);
    }
    std::string reply = read_line(reply_timeout_ms);
    if (reply.rfind("ERROR", 0) == 0 || reply.empty())
        throw std::runtime_error("fixture server: '" + line + "' failed: " + reply);
    return reply;
}

void fixture_server::behave(const std::string& json) { command("BEHAVE " + json); }

void fixture_server::clear() { command("CLEAR"); }

namespace {

Json::Value parse_reply(const std::string& reply)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors))
        throw std::runtime_error("fixture server: bad reply: " + errors);
    return root;
}

} // namespace

// Each call sends a new STATS command; the two counters never come from the same reply.
int fixture_server::max_in_flight()
{
    Json::Value stats = parse_reply(command("STATS"));
    if (!stats.isObject() || !stats["max_in_flight"].isInt())
        throw std::runtime_error("fixture server: bad statistics");
    return stats["max_in_flight"].asInt();
}

int fixture_server::in_flight()
{
    Json::Value stats = parse_reply(command("STATS"));
    if (!stats.isObject() || !stats["in_flight"].isInt())
        throw std::runtime_error("fixture server: bad statistics");
    return stats["in_flight"].asInt();
}

// Each logged item's "headers" is an array of [name, value] pairs, and their order is kept.
std::vector<recorded_request> fixture_server::requests()
{
    Json::Value root = parse_reply(command("REQUESTS"));
    if (!root.isArray())
        throw std::runtime_error("fixture server: bad request log");
    std::vector<recorded_request> out;
    for (const auto& item : root) {
        recorded_request r;
        r.method = item["method"].asString();
        r.path = item["path"].asString();
        r.body = item["body"].asString();
        for (const auto& h : item["headers"])
            r.headers.emplace_back(h[0].asString(), h[1].asString());
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace test_support
