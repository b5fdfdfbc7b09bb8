// Telnet clients on a server of the test's own (a free port of the loopback
// addresses): the negotiation, the echoed line editor, telnet commands and
// escapes in the input (also split across receives), the output limit of a
// client that stops reading, the subnegotiation limit, clients leaving while
// their commands run, and scripts named over telnet.
#include "core/CLI/session/CLI_telnet_server.h"

#include "core/CLI/CLI_token.h"
#include "core/CLI/session/CLI_script_runner.h"

#include "core/CLI/session/cli_session_fixture.h"
#include "support/alert_recorder.h"
#include "support/client_socket.h"
#include "support/environment_value.h"
#include "support/scoped_temp_folder.h"
#include "support/step_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

namespace {

const std::string negotiation = "\xFF\xFB\x01\xFF\xFB\x03";
// How long a test waits for what it needs before it fails: sanitized
// builds on a machine with more work than cores are many times slower.
constexpr std::chrono::seconds patience(60);

class CLITelnet : public cli_session_fixture {
protected:
    void SetUp() override
    {
        cli_session_fixture::SetUp();
        testing::internal::CaptureStdout();
        CLI_init();
        server.emplace(0);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(server->port(), 0);
    }
    void TearDown() override
    {
        server.reset();
        cli_session_fixture::TearDown();
    }

    // Connects the client and runs frames until it has the negotiation; a
    // handle of its connection goes to `connection` when given.
    void connect(client_socket& client, CLI_pipe_handle* connection = nullptr)
    {
        ASSERT_EQ(client.connect_ipv4("127.0.0.1", server->port()), 0);
        ASSERT_EQ(receive(client, negotiation.size()), negotiation);
        // The newest connection is the last one listed.
        ASSERT_FALSE(server->connections().empty());
        if (connection)
            *connection = server->connections().back()->handle();
    }

    // Runs frames until the client has `count` bytes (or `patience` passed).
    std::string receive(client_socket& client, std::size_t count)
    {
        return client.receive(count, [this] { frame(); }, patience);
    }

    // Sends the bytes and runs frames until the client has `count` bytes back.
    std::string type(client_socket& client, const std::string& bytes, std::size_t count)
    {
        EXPECT_TRUE(client.send_all(bytes));
        return receive(client, count);
    }

    // Several frames and whatever arrived meanwhile.
    std::string settle(client_socket& client, int frames = 20)
    {
        std::string got;
        for (int i = 0; i < frames; ++i) {
            frame();
            got += client.take_available();
        }
        return got;
    }

    // Runs frames until `done` answers true; false when it still answers
    // false after `patience`.
    bool run_until(const std::function<bool()>& done)
    {
        return step_until(patience, done, [&] { frame(); });
    }

    // One frame of the command interface (or `poll` alone, for a frame in
    // which only part of it runs); what it prints on standard output and
    // standard error is kept.
    void frame(const std::function<void()>& poll = CLI_per_frame)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        poll();
        stderr_text += testing::internal::GetCapturedStderr();
        stdout_text += testing::internal::GetCapturedStdout();
    }

    std::optional<CLI_telnet_server> server;
    std::string stdout_text;
    std::string stderr_text;
};

TEST_F(CLITelnet, AClientGetsTheNegotiationAloneThenEditsAndRunsLines)
{
    client_socket client;
    ASSERT_NO_FATAL_FAILURE(connect(client));
    EXPECT_NE(stdout_text.find("Socket was accepted!\n"), std::string::npos);
    EXPECT_EQ(settle(client), ""); // no banner, no prompt
    ASSERT_EQ(server->connections().size(), 1u);

    EXPECT_EQ(type(client, "ec", 2), "ec");
    const std::string completed = "\b\b  \b\becho ";
    EXPECT_EQ(type(client, "\t", completed.size()), completed);
    EXPECT_EQ(type(client, "hi", 2), "hi");
    const std::string ran = "\r\nExecuting:     echo hi\r\nhi\r\n";
    EXPECT_EQ(type(client, "\r\n", ran.size()), ran);
    EXPECT_EQ(settle(client), ""); // the line feed after the return runs nothing more

    // The arrow up recalls the line; return runs it again.
    EXPECT_EQ(type(client, "\x1b[A", 7), "echo hi");
    EXPECT_EQ(type(client, "\r", ran.size()), ran);

    // The common start of several commands lists how each group goes on.
    EXPECT_EQ(type(client, "wait ", 5), "wait ");
    const std::string listing = "\r\n  text \r\n  ui \r\nwait ";
    EXPECT_EQ(type(client, "\t", listing.size()), listing);

}

TEST_F(CLITelnet, TelnetCommandsAndEscapesInTheInput)
{
    struct {
        const char* what;
        std::vector<std::string> sends; // each sent and handled on its own
        std::string runs;               // the line that runs, "" for none
        std::string echoed;             // the echoed bytes before the return
    } const cases[] = {
        {"a two-byte command", {"ec\xFF\xF1ho hi\r"}, "echo hi", "echo hi"},
        {"an option command", {"ec\xFF\xFD\x01ho hi\r"}, "echo hi", "echo hi"},
        {"a subnegotiation", {"ec\xFF\xFA\x18\x01\xFF\xFF\x02\xFF\xF0ho hi\r"}, "echo hi", "echo hi"},
        {"an escaped data byte", {"echo a\xFF\xFF" "b\r"}, "echo a\xFF" "b", "echo a\xFF" "b"},
        {"a command split across sends", {"echo a\xFF", "\xFD", "\x01" "b\r"}, "echo ab", "echo ab"},
        {"a subnegotiation split across sends", {"echo a\xFF\xFA\x18", "xyz\xFF", "\xF0" "b\r"}, "echo ab", "echo ab"},
        {"an escape split across sends", {"echo a\x1b", "[", "Db\r"}, "echo ba",
         "echo a\x1b[D" + std::string(6, '\b') + std::string(6, ' ') + std::string(6, '\b') + "echo ba\x1b[D"},
        {"zero bytes", {"echo a", std::string("\0\0b\r", 4)}, "echo ab", "echo ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client_socket client;
        ASSERT_NO_FATAL_FAILURE(connect(client));
        std::string got;
        for (const std::string& piece : c.sends) {
            ASSERT_TRUE(client.send_all(piece));
            got += settle(client, 5);
        }
        const std::string expected_run =
            c.echoed + "\r\nExecuting:     " + c.runs + "\r\n" + c.runs.substr(5) + "\r\n";
        got += receive(client, expected_run.size() - got.size());
        EXPECT_EQ(got, expected_run);
    }
}

TEST_F(CLITelnet, UnknownEscapesAreReportedOnStandardOutputOnly)
{
    client_socket client;
    ASSERT_NO_FATAL_FAILURE(connect(client));
    const auto printed = [this](const char* text) {
        return run_until([this, text] { return stdout_text.find(text) != std::string::npos; });
    };
    ASSERT_TRUE(client.send_all("\x1b" "x\x1b[Z\x1b"));
    EXPECT_TRUE(printed("UNKNOWN ESCAPE SEQUENCE 27 120\nUNKNOWN ESCAPE SEQUENCE 27 91 90\n")) << stdout_text;
    // The lone escape at the end waits: with 'q' it is another unknown pair.
    ASSERT_TRUE(client.send_all("q"));
    EXPECT_TRUE(printed("UNKNOWN ESCAPE SEQUENCE 27 113\n")) << stdout_text;
    EXPECT_EQ(settle(client), ""); // none of it is echoed
}

// Each sequence sent in two pieces, split at every position, on a connection
// of its own: the reading keeps its place across receives, so the line typed
// and what is reported on standard output never depend on where a receive
// ends.
TEST_F(CLITelnet, SequencesSplitAcrossReceivesAtEveryPositionReadAsOne)
{
    struct {
        const char* what;
        std::string bytes;
        std::string line;    // the line typed
        std::string printed; // on standard output
    } const cases[] = {
        {"an escaped data byte", "a\xFF\xFF" "b", "a\xFF" "b", ""},
        {"an option command", "a\xFF\xFD\x01" "b", "ab", ""},
        {"a two-byte command", "a\xFF\xF1" "b", "ab", ""},
        {"SE without SB", "a\xFF\xF0" "b", "ab", ""},
        {"a subnegotiation", "a\xFF\xFA\x18\x01xy\xFF\xF0" "b", "ab", ""},
        // IAC IAC inside it is a data byte: the SE after it does not end it.
        {"IAC IAC inside a subnegotiation", "a\xFF\xFA\x18\xFF\xFF\xF0q\xFF\xF0" "b", "ab", ""},
        {"another command inside a subnegotiation", "a\xFF\xFA\x18\xFF\xF1q\xFF\xF0" "b", "ab", ""},
        {"an empty subnegotiation", "a\xFF\xFA\xFF\xF0" "b", "ab", ""},
        {"an arrow", "ab\x1b[Dc", "acb", ""},
        {"an unknown escape pair", "a\x1bxb", "ab", "UNKNOWN ESCAPE SEQUENCE 27 120\n"},
        {"an unknown escape triple", "a\x1b[Zb", "ab", "UNKNOWN ESCAPE SEQUENCE 27 91 90\n"},
        {"an escape then a command", "a\x1b\xFF\xFF\xFD\x01" "b", "ab", "UNKNOWN ESCAPE SEQUENCE 27 255\n"},
        {"zero bytes", std::string("a\0\0b", 4), "ab", ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.bytes.front(), 'a'); // its echo shows that the first piece was read
        for (std::size_t split = 1; split < c.bytes.size(); ++split) {
            SCOPED_TRACE(std::string(c.what) + ", split after byte " + std::to_string(split));
            client_socket client;
            CLI_pipe_handle connection;
            ASSERT_NO_FATAL_FAILURE(connect(client, &connection));
            ASSERT_EQ(server->connections().size(), 1u);
            const auto line = [&] {
                auto* open = static_cast<CLI_telnet_connection*>(connection.get());
                return open ? open->session().current_line() : std::string("(closed)");
            };
            stdout_text.clear();
            // Each piece is sent in one segment and taken by one receive:
            // the echoed 'a' shows the first was read before the second goes.
            ASSERT_TRUE(client.send_all(c.bytes.substr(0, split)));
            ASSERT_EQ(receive(client, 1).substr(0, 1), "a");
            ASSERT_TRUE(client.send_all(c.bytes.substr(split)));
            for (const auto deadline = std::chrono::steady_clock::now() + patience;
                 line() != c.line && std::chrono::steady_clock::now() < deadline;)
                frame();
            EXPECT_EQ(line(), c.line);
            EXPECT_EQ(stdout_text, c.printed);
            client.reset();
            ASSERT_TRUE(run_until([&] { return connection.get() == nullptr; }));
        }
    }
}

// Sends the bytes while running frames, a piece whenever the socket takes
// one, until all are sent or the connection ends; answers what arrived
// meanwhile.
std::string send_framing(client_socket& client, std::string_view bytes, const std::function<void()>& frame)
{
    std::string got;
    while (!bytes.empty() && !client.ended) {
        const ssize_t sent = ::send(client.fd, bytes.data(), std::min<std::size_t>(bytes.size(), 65536),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
        frame();
        got += client.take_available();
    }
    return got;
}

// A subnegotiation is dropped as it is read; one still open after more bytes
// than the limit ends the client as a client that never reads does.
TEST_F(CLITelnet, ASubnegotiationStillOpenPastTheLimitCutsTheClientOff)
{
    const std::string open = "\xFF\xFA\x18";
    const std::size_t limit = CLI_telnet_subnegotiation_limit;
    {
        SCOPED_TRACE("open for as many bytes as the limit, the IAC of its end included, then closed");
        client_socket client;
        CLI_pipe_handle connection;
        ASSERT_NO_FATAL_FAILURE(connect(client, &connection));
        const std::string closed = open + std::string(limit - open.size() - 1, 'x') + "\xFF\xF0";
        std::string got = send_framing(client, closed + "echo ok\r", [this] { frame(); });
        const std::string ran = "echo ok\r\nExecuting:     echo ok\r\nok\r\n";
        got += receive(client, ran.size() - std::min(got.size(), ran.size()));
        EXPECT_EQ(got, ran);
        ASSERT_NE(connection.get(), nullptr);
        EXPECT_FALSE(static_cast<const CLI_telnet_connection*>(connection.get())->dropped());
    }
    {
        SCOPED_TRACE("still open after one byte more than the limit");
        client_socket client;
        CLI_pipe_handle connection;
        ASSERT_NO_FATAL_FAILURE(connect(client, &connection));
        const std::string past = open + std::string(limit - open.size() + 1, 'x');
        bool cut = false;
        // Whether the connection has ended, noting whether it was cut off.
        const auto ended = [&] {
            if (const auto* open_connection = static_cast<const CLI_telnet_connection*>(connection.get()))
                cut = cut || open_connection->dropped();
            return connection.get() == nullptr;
        };
        const auto watched_frame = [&] {
            ended();
            frame();
        };
        EXPECT_EQ(send_framing(client, past, watched_frame), "");
        EXPECT_TRUE(run_until(ended));
        EXPECT_TRUE(cut);
        EXPECT_EQ(connection.get(), nullptr);
        EXPECT_EQ(client.receive(1000), "");
        EXPECT_TRUE(client.ended);
    }
    // The next client is served.
    client_socket next;
    ASSERT_NO_FATAL_FAILURE(connect(next));
    const std::string ran = "echo ok\r\nExecuting:     echo ok\r\nok\r\n";
    EXPECT_EQ(type(next, "echo ok\r", ran.size()), ran);
}

// A command whose one run prints `size` bytes.
void register_spill(const char* pattern, std::size_t size)
{
    CLI_register_command(pattern,
                         CLI_make_callable_factory([size](CLI_output_pipe* pipe, const std::vector<std::string>&) {
                             const std::string text(size, 'z');
                             CLI_printf(pipe, "%s", text.c_str());
                         }),
                         "");
}

TEST_F(CLITelnet, AClientThatStopsReadingIsCutOffAtTheOutputLimit)
{
    register_spill("spill", 256 * 1024);
    client_socket greedy;
    CLI_pipe_handle connection;
    ASSERT_NO_FATAL_FAILURE(connect(greedy, &connection));

    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "spill\r";
    ASSERT_TRUE(greedy.send_all(lines));
    bool cut = false;
    EXPECT_TRUE(run_until([&] {
        if (const auto* open = static_cast<const CLI_telnet_connection*>(connection.get())) {
            EXPECT_LE(open->output_waiting(), CLI_telnet_output_limit);
            cut = cut || open->dropped();
        }
        return connection.get() == nullptr;
    }));
    EXPECT_TRUE(cut);
    // The cut-off client's commands ended and so did its connection; the
    // next client is served.
    EXPECT_TRUE(server->connections().empty());
    client_socket next;
    ASSERT_NO_FATAL_FAILURE(connect(next));
    const std::string ran = "echo ok\r\nExecuting:     echo ok\r\nok\r\n";
    EXPECT_EQ(type(next, "echo ok\r", ran.size()), ran);
}

TEST_F(CLITelnet, AClientLeavingWhileACommandRunsKeepsItsConnectionUntilTheQueueEnds)
{
    client_socket client;
    ASSERT_NO_FATAL_FAILURE(connect(client));
    ASSERT_TRUE(client.send_all("wait 5\recho after\r"));
    const std::string started = "wait 5\r\necho after\r\nExecuting:     wait 5\r\n";
    EXPECT_EQ(receive(client, started.size()), started);
    ::close(client.fd);
    client.fd = -1;
    settle(client, 5);
    ASSERT_EQ(server->connections().size(), 1u);
    EXPECT_FALSE(server->connections().front()->session().idle());
    advance(5);
    // The wait ends, "echo after" runs into the lost connection, and the
    // connection deletes itself.
    EXPECT_TRUE(run_until([this] { return server->connections().empty(); }));
    EXPECT_NE(stderr_text.find("Executing:     echo after\n"), std::string::npos);
}

// How a client leaves decides what it still gets. One that ends its input
// (as `nc -N` does once its input is sent) may still read: every answer
// reaches it and then its stream ends, also the answers of commands that end
// in a later frame than the one that read them and answers larger than the
// socket takes at once. One that has gone wholly ends its connection without
// waiting, its output lost with it. One that ended its input and reads
// nothing more is reset once CLI_telnet_closing_limit has passed without its
// output moving. The system keeps no socket of a connection that ended.
TEST_F(CLITelnet, HowAClientLeavesDecidesWhatItStillGets)
{
    constexpr std::size_t spill_size = 128 * 1024;
    register_spill("spill", spill_size);
    const std::string spilled = "Executing:     spill\r\n" + std::string(spill_size, 'z');
    enum class leaving { ends_input_and_reads, closes_wholly_after, ends_input_and_reads_nothing };
    struct {
        const char* what;
        std::string lines;
        leaving how;
        std::string leave_after; // closes_wholly_after: what the client reads before it closes
        std::string answer;      // ends_input_and_reads: all that arrives before the end
    } const cases[] = {
        {"a command that ends in a later frame than the one that read it", "wait 0.2\recho two\r",
         leaving::ends_input_and_reads, "",
         "wait 0.2\r\necho two\r\nExecuting:     wait 0.2\r\nExecuting:     echo two\r\ntwo\r\n"},
        {"several commands, more output than the socket takes at once", "spill\rspill\rspill\r",
         leaving::ends_input_and_reads, "", "spill\r\nspill\r\nspill\r\n" + spilled + spilled + spilled},
        {"a whole close before the output comes", "wait 0.2\rspill\r", leaving::closes_wholly_after,
         "wait 0.2\r\nspill\r\nExecuting:     wait 0.2\r\n", ""},
        {"an end of input, then nothing read", "spill\rspill\r", leaving::ends_input_and_reads_nothing, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client_socket client;
        client.narrow = true; // the output waits on the program's side
        CLI_pipe_handle connection;
        ASSERT_NO_FATAL_FAILURE(connect(client, &connection));
        const auto open = [&] { return static_cast<const CLI_telnet_connection*>(connection.get()); };
        const std::uint16_t own = server->port();
        const std::uint16_t peer = client.local_port();
        stderr_text.clear();
        ASSERT_TRUE(client.send_all(c.lines));
        if (c.how != leaving::closes_wholly_after)
            client.end_input();

        if (c.how == leaving::ends_input_and_reads_nothing) {
            ASSERT_TRUE(run_until([&] { return !open() || (open()->closing() && open()->output_waiting() > 0); }));
            ASSERT_NE(open(), nullptr) << "ended while its output waited";
            // The clock moves a second per frame; the output may still move
            // while the socket's buffers fill.
            double moved_at = cli_test_real_seconds;
            std::size_t waiting = open()->output_waiting();
            for (int second = 0; open() && second < 10 * CLI_telnet_closing_limit; ++second) {
                advance(1);
                frame();
                if (open() && open()->output_waiting() < waiting) {
                    waiting = open()->output_waiting();
                    moved_at = cli_test_real_seconds;
                }
            }
            ASSERT_EQ(open(), nullptr) << "never ended";
            const double unmoved = cli_test_real_seconds - moved_at;
            EXPECT_GE(unmoved, CLI_telnet_closing_limit);
            EXPECT_LE(unmoved, CLI_telnet_closing_limit + 1);
            // What had arrived is there to read; then the stream ends in a reset.
            client.receive(std::string::npos, std::chrono::milliseconds(patience));
            EXPECT_TRUE(client.ended);
            EXPECT_EQ(client.end_error, ECONNRESET);
        } else {
            std::string got;
            bool left = false;
            bool advanced = false;
            EXPECT_TRUE(run_until([&] {
                if (!left)
                    got += client.take_available();
                if (c.how == leaving::closes_wholly_after && !left && got == c.leave_after) {
                    ::close(client.fd); // nothing unread: an orderly end, no reset
                    client.fd = -1;
                    left = true;
                }
                // A wait ends once the clock has moved past it (after the
                // client has left, when it leaves); a whole second, as the
                // wait keeps its length as a float.
                if (!advanced && stderr_text.find("Executing:     wait 0.2\n") != std::string::npos &&
                    (left || c.how != leaving::closes_wholly_after)) {
                    advance(1);
                    advanced = true;
                }
                return !open() && (left || client.ended);
            })) << "connection " << (open() ? "still open" : "ended") << ", got " << got.size() << " bytes";
            if (c.how == leaving::ends_input_and_reads) {
                const auto differs = std::mismatch(got.begin(), got.end(), c.answer.begin(), c.answer.end());
                EXPECT_TRUE(got == c.answer)
                        << got.size() << " bytes of " << c.answer.size() << ", the first different at "
                        << (differs.first - got.begin()) << ": \"" << got.substr(0, 200) << "\"...";
                EXPECT_EQ(client.end_error, 0) << "an orderly end";
            } else {
                EXPECT_TRUE(left);
            }
        }
        // The program's side of the connection goes once the client has
        // taken the end (at once after a reset).
        EXPECT_TRUE(step_until(
                patience, [&] { return tcp_socket_state(own, peer) == tcp_no_socket; },
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }))
                << "state " << tcp_socket_state(own, peer);
    }
}

// Follows a server's list of connections frame by frame. The list must hold
// exactly the live connections: those seen before that are still live, in
// their order, then those accepted since (each accept prints "Socket was
// accepted!"). An entry is only compared by address until it is known to be
// a new connection, as an entry left behind by a closed connection points at
// freed memory.
class connection_watch {
public:
    connection_watch(const CLI_telnet_server& server, const std::string& stdout_text)
        : m_server(server), m_stdout(stdout_text), m_accepts_before(accepts())
    {
    }

    // Client `k` has connected (clients are accepted in the order they connect).
    void connected(int k) { m_waiting.push_back(k); }
    // Client `k` has left: its connection must end.
    void left(int k) { m_leaving.push_back(k); }

    // Checks the list after a frame and takes in the connections it accepted.
    void check()
    {
        std::vector<const void*> live;
        for (const tracked& known : m_tracked)
            if (known.handle.get())
                live.push_back(known.address);
        const std::size_t accepted = accepts() - m_accepts_before - m_tracked.size();
        const auto& listed = m_server.connections();
        ASSERT_EQ(listed.size(), live.size() + accepted)
            << live.size() << " connections live, " << accepted << " accepted in this frame";
        for (std::size_t i = 0; i < live.size(); ++i)
            ASSERT_EQ(static_cast<const void*>(listed[i]), live[i]) << "entry " << i;
        for (std::size_t i = live.size(); i < listed.size(); ++i) {
            ASSERT_FALSE(m_waiting.empty()) << "a connection that no client made";
            m_tracked.push_back({listed[i], listed[i]->handle(), m_waiting.front()});
            m_waiting.pop_front();
        }
    }

    // Every client that connected is accepted and every connection of a
    // client that left has ended.
    bool settled() const
    {
        return m_waiting.empty() && std::all_of(m_leaving.begin(), m_leaving.end(), [this](int k) {
                   return std::any_of(m_tracked.begin(), m_tracked.end(),
                                      [k](const tracked& known) { return known.client == k && !known.handle.get(); });
               });
    }

    // Whether every connection seen lay above `object` in memory (or, with
    // `above` false, every one below it).
    bool all_on_side(const void* object, bool above) const
    {
        return std::all_of(m_tracked.begin(), m_tracked.end(), [&](const tracked& known) {
            return std::less<const void*>()(object, known.address) == above;
        });
    }

    // Whether any connection seen is still live.
    bool any_live() const
    {
        return std::any_of(m_tracked.begin(), m_tracked.end(), [](const tracked& known) { return known.handle.get(); });
    }

private:
    struct tracked {
        const void* address;
        CLI_pipe_handle handle;
        int client;
    };

    std::size_t accepts() const
    {
        std::size_t count = 0;
        for (std::size_t at = m_stdout.find(accept_line); at != std::string::npos;
             at = m_stdout.find(accept_line, at + 1))
            ++count;
        return count;
    }

    static constexpr std::string_view accept_line = "Socket was accepted!\n";
    const CLI_telnet_server& m_server;
    const std::string& m_stdout;
    const std::size_t m_accepts_before;
    std::vector<tracked> m_tracked;
    std::deque<int> m_waiting;
    std::vector<int> m_leaving;
};

class CLITelnetChurn : public CLITelnet {
protected:
    void SetUp() override
    {
        CLITelnet::SetUp();
        // The process's server on the fixed port may take another test
        // program's client, whose accept would count here.
        CLI_telnet_server_stop();
    }

    // Clients leave and connect in the same frame and in successive frames;
    // after every frame the server lists exactly its live connections, and
    // every client still connected is served.
    void churn(CLI_telnet_server& churned, connection_watch& watch)
    {
        std::vector<std::unique_ptr<client_socket>> clients;
        const auto join = [&] {
            clients.push_back(std::make_unique<client_socket>());
            ASSERT_EQ(clients.back()->connect_ipv4("127.0.0.1", churned.port()), 0);
            watch.connected(static_cast<int>(clients.size()) - 1);
        };
        const auto leave = [&](int k) {
            clients[static_cast<std::size_t>(k)]->reset();
            watch.left(k);
        };
        const auto settle_watched = [&] {
            const auto deadline = std::chrono::steady_clock::now() + patience;
            while (!watch.settled()) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "clients not accepted or connections not ended";
                frame();
                ASSERT_NO_FATAL_FAILURE(watch.check());
            }
        };
        for (int i = 0; i < 3; ++i)
            ASSERT_NO_FATAL_FAILURE(join());
        ASSERT_NO_FATAL_FAILURE(settle_watched());
        {
            SCOPED_TRACE("one leaves as another connects");
            leave(0);
            ASSERT_NO_FATAL_FAILURE(join());
            ASSERT_NO_FATAL_FAILURE(settle_watched());
        }
        {
            SCOPED_TRACE("one connects in the frame after another's connection ended");
            leave(1);
            ASSERT_NO_FATAL_FAILURE(settle_watched());
            ASSERT_NO_FATAL_FAILURE(join());
            ASSERT_NO_FATAL_FAILURE(settle_watched());
        }
        {
            SCOPED_TRACE("two leave as two connect");
            leave(2);
            leave(3);
            ASSERT_NO_FATAL_FAILURE(join());
            ASSERT_NO_FATAL_FAILURE(join());
            ASSERT_NO_FATAL_FAILURE(settle_watched());
        }
        ASSERT_EQ(churned.connections().size(), 3u);
        for (int k = 4; k < 7; ++k) {
            SCOPED_TRACE("client " + std::to_string(k));
            client_socket& client = *clients[static_cast<std::size_t>(k)];
            ASSERT_EQ(receive(client, negotiation.size()), negotiation);
            const std::string line = "echo " + std::to_string(k);
            const std::string ran = line + "\r\nExecuting:     " + line + "\r\n" + std::to_string(k) + "\r\n";
            ASSERT_TRUE(client.send_all(line + "\r"));
            EXPECT_EQ(receive(client, ran.size()), ran);
        }
    }

    // Makes a server in `place`, churns its clients, checks that it polls
    // before its connections (or after them), then stops it: no connection
    // outlives it.
    void churn_then_stop(std::optional<CLI_telnet_server>& place, bool polled_first)
    {
        place.emplace(0);
        ASSERT_NE(place->port(), 0);
        connection_watch watch(*place, stdout_text);
        ASSERT_NO_FATAL_FAILURE(churn(*place, watch));
        ASSERT_TRUE(watch.all_on_side(&*place, polled_first))
            << "the server did not poll " << (polled_first ? "first" : "last");
        place.reset();
        EXPECT_FALSE(watch.any_live()) << "a connection outlived its server";
    }
};

// The live objects are polled in address order. A server in static storage
// lies below every heap block, so it polls before its connections and a
// connection that ends does so after the server's poll of that frame; one on
// the stack lies above them, so it polls last and may give a connection
// accepted in a frame the address freed earlier in that frame.
std::optional<CLI_telnet_server> server_below_the_heap;

TEST_F(CLITelnetChurn, AServerPolledBeforeItsConnectionsListsExactlyTheLiveOnes)
{
    struct stop_at_exit {
        ~stop_at_exit() { server_below_the_heap.reset(); }
    } stop;
    churn_then_stop(server_below_the_heap, true);
}

TEST_F(CLITelnetChurn, AServerPolledAfterItsConnectionsListsExactlyTheLiveOnes)
{
    std::optional<CLI_telnet_server> server_above_the_heap;
    churn_then_stop(server_above_the_heap, false);
}

TEST_F(CLITelnet, ASecondServerOnTheSamePortSaysSoAndServesNothing)
{
    testing::internal::CaptureStdout();
    CLI_telnet_server second(server->port());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to bind telnet socket\n");
    EXPECT_EQ(second.port(), 0);
    second.per_frame();
    EXPECT_TRUE(second.connections().empty());
}

TEST_F(CLITelnet, TheCommandInterfaceStartsAndStopsTheProcessServer)
{
    // Port 49000 may be another test program's: the server exists either way.
    ASSERT_NE(CLI_telnet_server_current(), nullptr);
    CLI_shutdown();
    EXPECT_EQ(CLI_telnet_server_current(), nullptr);
}

// The program's end closes every connection: one whose command runs and one
// that waits to send its last output to a client that ended its input.
TEST_F(CLITelnet, ServerShutDownEndsOpenConnections)
{
    register_spill("spill", 256 * 1024);
    client_socket running;
    ASSERT_NO_FATAL_FAILURE(connect(running));
    ASSERT_TRUE(running.send_all("wait 100\r"));
    client_socket closing;
    closing.narrow = true;
    CLI_pipe_handle closing_connection;
    ASSERT_NO_FATAL_FAILURE(connect(closing, &closing_connection));
    ASSERT_TRUE(closing.send_all("spill\r"));
    closing.end_input();
    ASSERT_TRUE(run_until([&] {
        const auto* open = static_cast<const CLI_telnet_connection*>(closing_connection.get());
        return open && open->closing() && stderr_text.find("Executing:     wait 100\n") != std::string::npos;
    }));
    server.reset();
    EXPECT_EQ(running.receive(1000), "wait 100\r\nExecuting:     wait 100\r\n") << "the stream ends";
    EXPECT_TRUE(running.ended);
    closing.receive(std::string::npos, std::chrono::milliseconds(patience));
    EXPECT_TRUE(closing.ended);
}

class CLITelnetScripts : public CLITelnet {
protected:
    std::string output_folder() const { return folder.path() + "data/Skyloom/Output/"; }

    scoped_temp_folder folder;
    environment_value data_home{"XDG_DATA_HOME", folder.path() + "data"};
    alert_recorder alerts;
};

TEST_F(CLITelnetScripts, OnlyScriptsBelowTheOutputFolderAreReadAndOthersAnswerAnError)
{
    std::filesystem::create_directories(output_folder());
    std::ofstream(folder.path() + "x") << "I\n1000\nCLI_SCRIPT\necho outside\n";
    struct {
        std::string path;
        std::string answer;
    } const cases[] = {
        {"../x", "ERROR: a script typed here must be a relative path inside Output/: ../x\r\n"},
        {"../../x", "ERROR: a script typed here must be a relative path inside Output/: ../../x\r\n"},
        {"/etc/hostname", "ERROR: a script typed here must be a relative path inside Output/: /etc/hostname\r\n"},
        {"missing.txt", "ERROR: unable to read command line script. " + output_folder() + "missing.txt\r\n"},
    };
    client_socket client;
    ASSERT_NO_FATAL_FAILURE(connect(client));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string line = "script " + c.path;
        const std::string expected = line + "\r\nExecuting:     " + line + "\r\n" + c.answer;
        EXPECT_EQ(type(client, line + "\r", expected.size()), expected);
    }
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(CLI_script_session(), nullptr);
    EXPECT_EQ(stdout_text.find("outside"), std::string::npos);
}

TEST_F(CLITelnetScripts, AScriptStartedByAClientRunsToItsEndAfterTheClientLeaves)
{
    std::filesystem::create_directories(output_folder() + "runs");
    std::ofstream(output_folder() + "runs/long.txt") << "I\n1000\nCLI_SCRIPT\necho first\nwait 3\necho last\n";
    client_socket client;
    ASSERT_NO_FATAL_FAILURE(connect(client));
    const std::string line = "script runs/long.txt";
    // The script session prints to the client that started the first script.
    const std::string started = line + "\r\nExecuting:     " + line + "\r\nExecuting:     label " + output_folder() +
                                "runs/long.txt\r\nExecuting:     echo first\r\nfirst\r\nExecuting:     wait 3\r\n";
    EXPECT_EQ(type(client, line + "\r", started.size()), started);
    client.reset();
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_TRUE(server->connections().empty());
    ASSERT_NE(CLI_script_session(), nullptr);
    EXPECT_FALSE(CLI_script_session()->idle());
    advance(3);
    frame();
    EXPECT_TRUE(CLI_script_session()->idle());
    EXPECT_NE(stdout_text.find("Executing:     echo last\nlast\n"), std::string::npos) << stdout_text;
    EXPECT_TRUE(alerts.alerts.empty());
}

// A script started by a client writes what it prints after the client left
// on standard output, also when the script session is polled before the
// connection has read the client's end (the poll goes in address order): the
// end that has arrived counts. A client that only ended its input may still
// read, so it gets the output as well while its connection lasts.
TEST_F(CLITelnetScripts, AScriptPrintsOnStandardOutputOnceItsClientHasLeft)
{
    std::filesystem::create_directories(output_folder() + "runs");
    std::ofstream(output_folder() + "runs/long.txt") << "I\n1000\nCLI_SCRIPT\necho first\nwait 3\necho last\n";
    struct {
        const char* what;
        std::function<void(client_socket&)> leave;
        bool still_reads;
    } const cases[] = {
        {"a reset", [](client_socket& client) { client.reset(); }, false},
        {"an orderly close",
         [](client_socket& client) {
             ::close(client.fd);
             client.fd = -1;
         },
         false},
        {"an end of input", [](client_socket& client) { client.end_input(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLI_end_script_session(); // each case's client starts the script session
        client_socket client;
        CLI_pipe_handle connection;
        ASSERT_NO_FATAL_FAILURE(connect(client, &connection));
        const std::uint16_t own = server->port();
        const std::uint16_t peer = client.local_port();
        const std::string line = "script runs/long.txt";
        const std::string started = line + "\r\nExecuting:     " + line + "\r\nExecuting:     label " +
                                    output_folder() + "runs/long.txt\r\nExecuting:     echo first\r\nfirst\r\n" +
                                    "Executing:     wait 3\r\n";
        ASSERT_EQ(type(client, line + "\r", started.size()), started);
        c.leave(client);
        // The client's end reaches the program's socket; no frame reads it.
        ASSERT_TRUE(step_until(
                patience, [&] { return tcp_socket_state(own, peer) != tcp_established; },
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }));
        ASSERT_NE(connection.get(), nullptr);
        advance(3);
        stdout_text.clear();
        frame([] { CLI_script_session()->per_frame(); });
        EXPECT_TRUE(CLI_script_session()->idle());
        EXPECT_NE(stdout_text.find("Executing:     echo last\nlast\n"), std::string::npos) << stdout_text;
        std::string got;
        EXPECT_TRUE(run_until([&] {
            if (c.still_reads)
                got += client.take_available();
            return connection.get() == nullptr && (!c.still_reads || client.ended);
        }));
        if (c.still_reads) {
            EXPECT_EQ(got, "Executing:     echo last\r\nlast\r\n");
        }
    }
    EXPECT_TRUE(alerts.alerts.empty());
}

} // namespace
