#include "core/utils/UTL_socket.h"

#include <cstdio>

using platform::socket_family;
using platform::socket_handle;

namespace {

// Failures that only mean the connection is over, as opposed to a broken socket.
bool ends_connection(int error, bool sending)
{
    switch (error) {
    case platform::socket_error_connection_aborted:
    case platform::socket_error_connection_reset:
    case platform::socket_error_not_connected:
    case platform::socket_error_timed_out: return true;
    // A shut-down error on a send means this side already ended its sending, so the connection is
    // over; on a receive it counts as a real failure.
    case platform::socket_error_shut_down: return sending;
    default: return false;
    }
}

void close_handle(socket_handle& handle)
{
    platform::socket_close(handle);
    // Resetting to invalid_socket makes poll, accept and peer_ended_now skip the handle
    // afterwards.
    handle = platform::invalid_socket;
}

} // namespace

net_socket::~net_socket() { close(); }

void net_socket::fail(int error)
{
    // Failed is final: every other state change in this file first checks for it, so the cause in
    // m_last_error is never overwritten by a later close.
    m_state = net_socket_failed;
    m_last_error = error;
}

bool net_socket::set_up_handle(socket_handle handle, unsigned options)
{
    // No-delay is set first, then non-blocking mode unless the socket blocks; the first error
    // stops the rest and fails the socket.
    int error = 0;
    if (options & net_socket_no_delay)
        error = platform::socket_set_no_delay(handle);
    if (!error && !m_blocking)
        error = platform::socket_set_non_blocking(handle, true);
    if (error)
        fail(error);
    return !error;
}

bool net_socket::listen_on(socket_handle& handle, socket_family family, unsigned options)
{
    int error = platform::socket_create_tcp(family, handle);
    if (!error && family == socket_family::ipv6)
        error = platform::socket_set_ipv6_only(handle, true);
    if (error) {
        fail(error);
        return false;
    }
    if (!set_up_handle(handle, options))
        return false;
    error = platform::socket_bind_loopback(handle, family, m_port);
    if (!error)
        error = platform::socket_listen(handle);
    // With port 0 the system picked a port; reading it back into m_port makes the following ::1
    // call bind that same port.
    if (!error && m_port == 0)
        error = platform::socket_local_port(handle, m_port);
    if (error)
        fail(error);
    return !error;
}

void net_socket_listen(net_socket& socket, std::uint16_t port, bool listen, unsigned options)
{
    // Any earlier handles are released and every flag reset, so a socket can be set up again from
    // any state.
    socket.close();
    socket.m_state = net_socket_idle;
    socket.m_last_error = 0;
    socket.m_peer_closed = false;
    socket.m_send_shut = false;
    socket.m_listening = listen;
    socket.m_blocking = (options & net_socket_blocking) != 0;
    socket.m_port = port;

    if (!listen) {
        // A plain socket: dual-stack IPv6 where the system has IPv6, else IPv4.
        int error = platform::socket_create_tcp(socket_family::ipv6, socket.m_handle);
        if (error == platform::socket_error_family)
            error = platform::socket_create_tcp(socket_family::ipv4, socket.m_handle);
        else if (!error)
            error = platform::socket_set_ipv6_only(socket.m_handle, false);
        if (error)
            socket.fail(error);
        else
            socket.set_up_handle(socket.m_handle, options);
        return;
    }

    // 127.0.0.1 first: it settles the port that ::1 then shares. A port the
    // system picked on 127.0.0.1 may be taken on ::1; another pick follows then.
    constexpr int picks = 8;
    for (int pick = 1;; ++pick) {
        if (!socket.listen_on(socket.m_handle, socket_family::ipv4, options)) {
            socket.close();
            return;
        }
        if (socket.listen_on(socket.m_handle_ipv6, socket_family::ipv6, options))
            return;
        const int error = socket.m_last_error;
        if (error == platform::socket_error_family || error == platform::socket_error_address_not_available) {
            // No IPv6 in the system, or no ::1 on its loopback: IPv4 alone serves.
            close_handle(socket.m_handle_ipv6);
            socket.m_state = net_socket_idle;
            socket.m_last_error = 0;
            return;
        }
        socket.close();
        if (port != 0 || error != platform::socket_error_address_in_use || pick == picks)
            return;
        socket.m_state = net_socket_idle;
        socket.m_last_error = 0;
        socket.m_port = 0;
    }
}

int net_socket::poll()
{
    if (m_state == net_socket_idle && m_listening) {
        // Both sides are checked without waiting; the first readable one makes the listener
        // pending, and a check error fails it.
        for (socket_handle handle : {m_handle, m_handle_ipv6}) {
            if (handle == platform::invalid_socket)
                continue;
            platform::socket_readiness ready;
            if (int error = platform::socket_check(handle, true, false, ready)) {
                fail(error);
                break;
            }
            if (ready.readable) {
                m_state = net_socket_pending;
                break;
            }
        }
    } else if (m_state == net_socket_pending) {
        platform::socket_readiness ready;
        if (int error = platform::socket_check(m_handle, false, true, ready))
            fail(error);
        else if (ready.writable || ready.exception)
            m_state = (!ready.writable || ready.exception) ? net_socket_closed : net_socket_connected;
    }
    // Sockets in other states come back unchanged; poll changes nothing for them.
    return m_state;
}

std::unique_ptr<net_socket> net_socket::accept()
{
    std::printf("Socket was accepted!\n");
    std::fflush(stdout);

    // Take the connection from the side that has one waiting; with nothing
    // waiting anywhere, the 127.0.0.1 side answers (or blocks, for a blocking socket).
    socket_handle source = m_handle;
    for (socket_handle handle : {m_handle, m_handle_ipv6}) {
        platform::socket_readiness ready;
        if (handle != platform::invalid_socket && platform::socket_check(handle, true, false, ready) == 0 &&
            ready.readable) {
            source = handle;
            break;
        }
    }
    socket_handle connection = platform::invalid_socket;
    const int error = platform::socket_accept(source, connection);
    // The listener returns to idle even when the accept itself fails, so the next poll looks for
    // connections again.
    if (m_state != net_socket_failed)
        m_state = net_socket_idle;
    if (error)
        return nullptr;

    auto accepted = std::make_unique<net_socket>();
    accepted->m_handle = connection;
    accepted->m_state = net_socket_connected;
    accepted->m_blocking = m_blocking;
    accepted->m_port = m_port;
    // On this early return the unique_ptr's destructor closes the accepted connection.
    if (!m_blocking && platform::socket_set_non_blocking(connection, true) != 0)
        return nullptr; // a connection that could stall the frame is refused
    return accepted;
}

int net_socket::receive(void* buffer, int size)
{
    if (size <= 0)
        return 0; // a zero-byte read would look like the peer's close
    const long got = platform::socket_receive(m_handle, buffer, static_cast<std::size_t>(size));
    if (got > 0)
        return static_cast<int>(got);
    // A zero-byte read means the peer ended its sending. While this side may still send, 0 is
    // returned as for "nothing waiting" and peer_closed() tells the two apart; once close_send has
    // run, both directions are done and the socket closes.
    if (got == 0) {
        m_peer_closed = true;
        if (!m_send_shut)
            return 0;
        m_state = net_socket_closed;
        return -1;
    }
    // A negative result carries the error number negated.
    return transfer_failed(static_cast<int>(-got), false);
}

int net_socket::send(const void* bytes, int length)
{
    if (length <= 0)
        return 0;
    const long sent = platform::socket_send(m_handle, bytes, static_cast<std::size_t>(length));
    if (sent >= 0)
        return static_cast<int>(sent);
    return transfer_failed(static_cast<int>(-sent), true);
}

int net_socket::transfer_failed(int error, bool sending)
{
    // Would-block is not a failure: the caller simply retries in a later frame.
    if (error == platform::socket_error_would_block)
        return 0;
    if (ends_connection(error, sending))
        m_state = net_socket_closed;
    else
        fail(error);
    return -1;
}

void net_socket::close_send()
{
    platform::socket_shutdown_send(m_handle);
    // The state stays as it is; the flag makes a later receive that sees the peer's close mark the
    // socket closed.
    m_send_shut = true;
}

void net_socket::shutdown_send()
{
    platform::socket_shutdown_send(m_handle);
    if (m_state != net_socket_failed)
        m_state = net_socket_closed;
}

bool net_socket::peer_ended_now() const
{
    platform::socket_readiness ready;
    // An invalid handle or a failed check gives false; nothing is read, so waiting bytes stay for
    // receive.
    return m_handle != platform::invalid_socket && platform::socket_check(m_handle, true, false, ready) == 0 &&
           ready.peer_ended;
}

void net_socket::abort()
{
    platform::socket_close_reset(m_handle);
    m_handle = platform::invalid_socket;
    if (m_state != net_socket_failed)
        m_state = net_socket_closed;
}

void net_socket::close()
{
    // Only the system handles are released; state, error and flags stay until net_socket_listen
    // resets them.
    close_handle(m_handle);
    close_handle(m_handle_ipv6);
}

namespace {
bool network_started = false;
} // namespace

bool net_startup()
{
    // Only the flag is set; nothing is started in the system.
    network_started = true;
    return true;
}

void net_cleanup() { network_started = false; }

bool net_started() { return network_started; }
