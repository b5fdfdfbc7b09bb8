#include "core/CLI/session/CLI_telnet_server.h"

#include "core/CLI/CLI_base.h"
#include "core/debug/UTL_log.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace {

using CLI_telnet_byte::iac;
using CLI_telnet_byte::will;

constexpr std::uint8_t option_echo = 1;
constexpr std::uint8_t option_suppress_go_ahead = 3;
constexpr std::size_t receive_size = 10240;

// Deleted only by CLI_telnet_server_stop: a process that ends without the
// command interface's shut-down (a fatal alert) leaves it to the system, as
// the live-object set it belongs to may already be gone then.
CLI_telnet_server* current_server = nullptr;

} // namespace

CLI_telnet_connection::CLI_telnet_connection(std::unique_ptr<net_socket> socket, closed_callback on_closed)
    : m_socket(std::move(socket)), m_on_closed(std::move(on_closed))
{
    m_output = {iac, will, option_echo, iac, will, option_suppress_go_ahead};
}

CLI_telnet_connection::~CLI_telnet_connection()
{
    if (m_on_closed)
        m_on_closed(this);
}

void CLI_telnet_connection::cut_off()
{
    m_dropped = true;
    std::vector<std::uint8_t>().swap(m_output);
}

void CLI_telnet_connection::append_output(const char* bytes, std::size_t length)
{
    if (!connected())
        return; // cut off, or the client has gone: nothing would reach it
    if (m_output.size() + length > CLI_telnet_output_limit) {
        // The client has stopped reading: holding more would only grow the
        // program's memory for output nobody takes.
        UTL_log_printf(UTL_log_warning, "CLI",
                       "A telnet client left more than %zu bytes of output unread; it is cut off.",
                       CLI_telnet_output_limit);
        cut_off();
        return;
    }
    m_output.insert(m_output.end(), bytes, bytes + length);
}

int CLI_telnet_connection::vprintf(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return length;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));

    std::string converted;
    converted.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    append_output(converted.data(), converted.size());
    return length;
}

void CLI_telnet_connection::rewrite_line(const char* shown, const char* replacement)
{
    const std::size_t shown_length = std::char_traits<char>::length(shown);
    std::string bytes(shown_length, '\b');
    bytes.append(shown_length, ' ');
    bytes.append(shown_length, '\b');
    bytes += replacement;
    append_output(bytes.data(), bytes.size());
}

void CLI_telnet_connection::bell() { append_output("\a", 1); }

bool CLI_telnet_connection::connected() const
{
    const int state = m_socket->state();
    return !m_dropped && state != net_socket_closed && state != net_socket_failed;
}

CLI_pipe_reader CLI_telnet_connection::reader()
{
    if (!connected())
        return CLI_pipe_reader::gone;
    if (m_socket->peer_closed() || m_socket->peer_ended_now())
        return CLI_pipe_reader::uncertain;
    return CLI_pipe_reader::present;
}

int CLI_telnet_connection::send_waiting()
{
    if (m_output.empty())
        return 0;
    const int length = static_cast<int>(std::min<std::size_t>(m_output.size(), INT_MAX));
    const int sent = m_socket->send(m_output.data(), length);
    if (sent <= 0)
        return 0; // would block (nothing this frame), or the client has gone
    m_output.erase(m_output.begin(), m_output.begin() + sent);
    return sent;
}

void CLI_telnet_connection::per_frame()
{
    const int sent = connected() ? send_waiting() : 0;
    if (connected() && !m_socket->peer_closed()) {
        std::uint8_t buffer[receive_size];
        const int got = m_socket->receive(buffer, static_cast<int>(sizeof buffer));
        if (got > 0)
            handle_input(buffer, static_cast<std::size_t>(got));
        return;
    }
    // The client has ended its input, gone wholly or been cut off: nothing
    // more comes in. Its commands run on to their end first.
    if (!m_session.idle())
        return;
    if (connected() && !m_output.empty()) {
        // It may still read (a half-close): the last answers go out before
        // the connection closes, unless it has stopped taking them.
        const double now = CLI_real_seconds();
        if (!m_closing_since || sent > 0)
            m_closing_since = now;
        if (now - *m_closing_since < CLI_telnet_closing_limit)
            return;
        UTL_log_printf(UTL_log_warning, "CLI",
                       "A telnet client that ended its input read nothing for %.0f seconds; it is cut off.",
                       CLI_telnet_closing_limit);
        m_socket->abort();
        delete this;
        return;
    }
    if (connected())
        m_socket->shutdown_send();
    delete this;
}

void CLI_telnet_connection::handle_input(const std::uint8_t* bytes, std::size_t length)
{
    for (std::size_t at = 0; at < length; ++at) {
        if (const signed char key = m_input.read(bytes[at]))
            m_session.edit_key(key);
        if (m_input.unfinished() > CLI_telnet_subnegotiation_limit) {
            // Nothing is held for it, but one that goes on without end only
            // keeps the connection busy reading what nobody uses.
            UTL_log_printf(UTL_log_warning, "CLI",
                           "A telnet client sent a subnegotiation longer than %zu bytes; it is cut off.",
                           CLI_telnet_subnegotiation_limit);
            cut_off();
        }
        // A key may have cut the client off: the rest of its input goes with it.
        if (m_dropped)
            return;
    }
}

CLI_telnet_server::CLI_telnet_server(std::uint16_t port)
{
    net_socket_listen(m_listener, port, true, net_socket_no_delay);
    if (m_listener.state() == net_socket_failed) {
        std::printf("Failed to bind telnet socket\n");
        std::fflush(stdout);
    }
}

CLI_telnet_server::~CLI_telnet_server()
{
    // Connections end with the server, so that none outlives the command
    // interface with its socket open. Each one leaves the list as it goes.
    while (!m_connections.empty())
        delete m_connections.back();
    m_listener.close();
}

void CLI_telnet_server::per_frame()
{
    if (m_listener.poll() == net_socket_pending) {
        if (std::unique_ptr<net_socket> accepted = m_listener.accept())
            m_connections.push_back(new CLI_telnet_connection(
                std::move(accepted), [this](CLI_telnet_connection* closed) { forget(closed); }));
    }
}

void CLI_telnet_server::forget(CLI_telnet_connection* closed)
{
    // Called from the connection's destructor, while its address is still
    // its own: once it is freed, the next connection may be given the same
    // address, so a closed one is never remembered for later.
    std::erase(m_connections, closed);
}

std::uint16_t CLI_telnet_server::port() const
{
    return m_listener.state() == net_socket_failed ? 0 : m_listener.local_port();
}

void CLI_telnet_server_start()
{
    CLI_telnet_server_stop();
    current_server = new CLI_telnet_server(CLI_telnet_port);
}

void CLI_telnet_server_stop()
{
    delete current_server;
    current_server = nullptr;
}

CLI_telnet_server* CLI_telnet_server_current() { return current_server; }
