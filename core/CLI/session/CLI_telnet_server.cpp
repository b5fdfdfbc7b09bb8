#include "core/CLI/session/CLI_telnet_server.h"

#include "core/debug/UTL_log.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace {

constexpr std::uint8_t iac = 255;
constexpr std::uint8_t telnet_se = 240;
constexpr std::uint8_t telnet_sb = 250;
constexpr std::uint8_t telnet_will = 251;
constexpr std::uint8_t telnet_dont = 254;
constexpr std::uint8_t option_echo = 1;
constexpr std::uint8_t option_suppress_go_ahead = 3;
constexpr std::uint8_t escape = 27;
constexpr std::size_t receive_size = 10240;

// Line-editor keys of the arrows ESC [ A, B, C, D.
signed char arrow_key(std::uint8_t letter)
{
    switch (letter) {
    case 'A': return 30;
    case 'B': return 31;
    case 'C': return 29;
    case 'D': return 28;
    default: return 0;
    }
}

// Deleted only by CLI_telnet_server_stop: a process that ends without the
// command interface's shut-down (a fatal alert) leaves it to the system, as
// the live-object set it belongs to may already be gone then.
CLI_telnet_server* current_server = nullptr;

} // namespace

CLI_telnet_connection::CLI_telnet_connection(std::unique_ptr<net_socket> socket, closed_callback on_closed)
    : m_socket(std::move(socket)), m_on_closed(std::move(on_closed))
{
    m_output = {iac, telnet_will, option_echo, iac, telnet_will, option_suppress_go_ahead};
}

CLI_telnet_connection::~CLI_telnet_connection()
{
    if (m_on_closed)
        m_on_closed(this);
}

void CLI_telnet_connection::append_output(const char* bytes, std::size_t length)
{
    if (m_dropped)
        return;
    if (m_output.size() + length > CLI_telnet_output_limit) {
        // The client has stopped reading: holding more would only grow the
        // program's memory for output nobody takes.
        m_dropped = true;
        std::vector<std::uint8_t>().swap(m_output);
        std::vector<std::uint8_t>().swap(m_input);
        UTL_log_printf(UTL_log_warning, "CLI",
                       "A telnet client left more than %zu bytes of output unread; it is cut off.",
                       CLI_telnet_output_limit);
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

void CLI_telnet_connection::per_frame()
{
    const int state = m_socket->state();
    const bool busy = !m_session.idle();
    const bool open = !m_dropped && state != net_socket_closed && state != net_socket_failed;
    if ((open || busy) && ((!m_socket->peer_closed() && !m_dropped) || busy)) {
        if (m_dropped)
            return; // nothing more goes either way; the session runs on to its end
        if (!m_output.empty()) {
            const int length = static_cast<int>(std::min<std::size_t>(m_output.size(), INT_MAX));
            const int sent = m_socket->send(m_output.data(), length);
            if (sent > 0)
                m_output.erase(m_output.begin(), m_output.begin() + sent);
        }
        std::uint8_t buffer[receive_size];
        const int got = m_socket->receive(buffer, static_cast<int>(sizeof buffer));
        if (got > 0)
            m_input.insert(m_input.end(), buffer, buffer + got);
        handle_input();
        return;
    }
    if (open || busy)
        m_socket->shutdown_send();
    delete this;
}

std::size_t CLI_telnet_connection::telnet_command_length(std::size_t at) const
{
    const std::size_t left = m_input.size() - at;
    if (left < 2)
        return 0;
    const std::uint8_t command = m_input[at + 1];
    if (command >= telnet_will && command <= telnet_dont)
        return left >= 3 ? 3 : 0;
    if (command != telnet_sb)
        return 2; // IAC IAC (a data byte) and the two-byte commands
    // A subnegotiation runs to IAC SE; IAC IAC inside it is one of its data bytes.
    for (std::size_t i = at + 2; i + 1 < m_input.size(); ++i) {
        if (m_input[i] != iac)
            continue;
        if (m_input[i + 1] == telnet_se)
            return i + 2 - at;
        ++i;
    }
    return 0;
}

void CLI_telnet_connection::handle_input()
{
    std::size_t at = 0;
    while (at < m_input.size()) {
        const std::uint8_t byte = m_input[at];
        const std::size_t left = m_input.size() - at;
        if (byte == 0) {
            ++at;
        } else if (byte == iac) {
            const std::size_t length = telnet_command_length(at);
            if (length == 0)
                break;
            const bool data_byte = m_input[at + 1] == iac;
            at += length;
            if (data_byte)
                m_session.edit_key(static_cast<signed char>(iac));
        } else if (byte == escape && left > 2 && m_input[at + 1] == '[') {
            const std::uint8_t letter = m_input[at + 2];
            at += 3;
            if (signed char key = arrow_key(letter)) {
                m_session.edit_key(key);
            } else {
                std::printf("UNKNOWN ESCAPE SEQUENCE %d %d %d\n", escape, '[', letter);
                std::fflush(stdout);
            }
        } else if (byte == escape) {
            if (left < 2 || m_input[at + 1] == '[')
                break;
            std::printf("UNKNOWN ESCAPE SEQUENCE %d %d\n", escape, m_input[at + 1]);
            std::fflush(stdout);
            at += 2;
        } else {
            ++at;
            m_session.edit_key(static_cast<signed char>(byte));
        }
        // A key may have cut the client off: its input is gone with it.
        if (m_dropped)
            return;
    }
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(at));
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
    // interface with its socket open.
    const std::vector<CLI_telnet_connection*> open = m_connections;
    for (CLI_telnet_connection* connection : open)
        if (std::find(m_closed.begin(), m_closed.end(), connection) == m_closed.end())
            delete connection;
    m_listener.close();
}

void CLI_telnet_server::per_frame()
{
    if (m_listener.poll() == net_socket_pending) {
        if (std::unique_ptr<net_socket> accepted = m_listener.accept())
            m_connections.push_back(new CLI_telnet_connection(
                std::move(accepted), [this](CLI_telnet_connection* closed) { m_closed.push_back(closed); }));
    }
    std::erase_if(m_connections, [this](CLI_telnet_connection* connection) {
        return std::find(m_closed.begin(), m_closed.end(), connection) != m_closed.end();
    });
    m_closed.clear();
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
