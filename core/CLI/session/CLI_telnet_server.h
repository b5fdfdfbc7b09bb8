#pragma once
// Telnet access to the command interface: clients on this machine connect to
// TCP port 49000 and type command lines; there is no login and no prompt.
// Each connection runs its own session, edits the typed line with the
// session's line editor (echoed on the client's terminal) and sends the
// session's output back. The listener serves the loopback addresses only
// (net_socket), since anyone who reaches it may run any command.
//
// Everything is polled once per frame on non-blocking sockets: main thread only.
#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/session/CLI_interface.h"
#include "core/CLI/session/CLI_session.h"
#include "core/CLI/session/CLI_telnet_input.h"
#include "core/utils/UTL_socket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

constexpr std::uint16_t CLI_telnet_port = 49000;
// Output waiting for a client that does not read is held up to this size;
// past it the client counts as gone (see CLI_telnet_connection).
constexpr std::size_t CLI_telnet_output_limit = std::size_t(1) << 20;
// A subnegotiation's bytes are dropped as they come, none held; one still
// open after more bytes than this (its IAC SB included) makes the client
// count as gone, as no client needs so many to negotiate an option.
constexpr std::size_t CLI_telnet_subnegotiation_limit = std::size_t(1) << 20;

// A client that has ended its input but leaves output unread for this long
// (seconds of the frame timer's real clock) while its connection waits to
// send the last of it counts as gone: the connection is reset and ends.
constexpr double CLI_telnet_closing_limit = 30.0;

// One client. Its session's output is its pipe: line feeds become CR LF and
// the bytes wait until the socket takes them. It deletes itself in its
// per_frame once the client has gone and its session has nothing left to run.
//
// Input is read as telnet (CLI_telnet_input): each received byte once, as it
// arrives, the reading keeping its place between frames so that a sequence
// may arrive in pieces; the keys go to the session's line editor.
//
// A client that ends its input (a half-close, as `nc -N` does once its input
// is sent) may still read: its commands run to their end and every answer is
// sent before the connection closes, a piece per frame as the socket takes
// it. One that reads nothing more for CLI_telnet_closing_limit while the
// last output waits is reset. A client that has gone wholly (a receive or a
// send fails) ends the connection once its commands are done; their output
// is lost with it.
//
// A client that lets more than CLI_telnet_output_limit bytes pile up, or
// keeps a subnegotiation open past CLI_telnet_subnegotiation_limit bytes,
// counts as gone: its waiting output is dropped, nothing more is read from it
// or sent to it, and it ends once its session's commands are done.
class CLI_telnet_connection final : public CLI_output_pipe, public CLI_object {
public:
    using closed_callback = std::function<void(CLI_telnet_connection*)>;

    // Queues the negotiation IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, so
    // that the client leaves echoing to us and sends each key at once.
    CLI_telnet_connection(std::unique_ptr<net_socket> socket, closed_callback on_closed);
    // Calls the closed callback first.
    ~CLI_telnet_connection() override;

    int vprintf(const char* format, va_list args) override;
    void rewrite_line(const char* shown, const char* replacement) override;
    void bell() override;
    void flush() override {}
    // Gone once cut off or once the socket failed or closed; uncertain once
    // the client has ended its input (looked at on the socket now, so that
    // an end that arrived since the last frame counts).
    CLI_pipe_reader reader() override;

    void per_frame() override;

    CLI_session& session() { return m_session; }
    std::size_t output_waiting() const { return m_output.size(); }
    // The client counts as gone (see above).
    bool dropped() const { return m_dropped; }
    // The client has ended its input and its commands are done: the
    // connection sends what waits and then closes.
    bool closing() const { return m_closing_since.has_value(); }

private:
    void append_output(const char* bytes, std::size_t length);
    // Sends what the socket takes of the waiting output; the bytes sent.
    int send_waiting();
    // Reads the received bytes into the line editor.
    void handle_input(const std::uint8_t* bytes, std::size_t length);
    // Drops the waiting output; nothing more goes either way.
    void cut_off();
    // The socket still connects to a client that was not cut off.
    bool connected() const;

    std::unique_ptr<net_socket> m_socket;
    CLI_session m_session{this};
    std::vector<std::uint8_t> m_output;
    CLI_telnet_input m_input;
    closed_callback m_on_closed;
    bool m_dropped = false;
    // While closing: when the waiting output last moved (or closing began).
    std::optional<double> m_closing_since;
};

// The listener: accepts at most one connection per frame and keeps the list
// of open connections. Connections delete themselves and leave the list as
// they are destroyed, so at any moment it holds only live connections.
class CLI_telnet_server final : public CLI_object {
public:
    // Listens on `port` of 127.0.0.1 and ::1 (0 picks a free port); prints
    // "Failed to bind telnet socket" on standard output when it cannot, and
    // then never accepts anything.
    explicit CLI_telnet_server(std::uint16_t port);
    // Closes the listener and the connections still open.
    ~CLI_telnet_server() override;

    void per_frame() override;

    // The port listened on, 0 when the listener failed.
    std::uint16_t port() const;
    const std::vector<CLI_telnet_connection*>& connections() const { return m_connections; }

private:
    // Takes a connection that is being destroyed off the list.
    void forget(CLI_telnet_connection* closed);

    net_socket m_listener;
    std::vector<CLI_telnet_connection*> m_connections; // exactly the live ones
};

// Makes the process's server on CLI_telnet_port (CLI_init) and deletes it
// (CLI_shutdown); current is null outside that span.
void CLI_telnet_server_start();
void CLI_telnet_server_stop();
CLI_telnet_server* CLI_telnet_server_current();
