/*
 * Wraps the POSIX socket calls for TCP on IPv4 or IPv6 loopback and reports every failure as a
 * socket_error code mapped from errno. Calls that return a status give 0 for success or that code.
 * socket_receive and socket_send return a byte count, or the code negated on failure. Interrupted
 * poll, accept, recv and send calls are retried here, so callers never see the interrupted code
 * from them.
 */
#include "core/platform/platform_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

int socket_error_from_errno(int error)
{
    switch (error) {
    case EINTR: return socket_error_interrupted;
    case EBADF: return socket_error_bad_handle;
    case EACCES:
    case EPERM: return socket_error_access;
    case EFAULT: return socket_error_fault;
    case EMFILE:
    case ENFILE: return socket_error_too_many;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK: return socket_error_would_block;
    case EINPROGRESS:
    case EALREADY: return socket_error_in_progress;
    case ENOTSOCK: return socket_error_not_socket;
    case EMSGSIZE: return socket_error_message_size;
    case EPROTONOSUPPORT: return socket_error_protocol;
    case EOPNOTSUPP: return socket_error_not_supported;
    case EAFNOSUPPORT: return socket_error_family;
    case EADDRINUSE: return socket_error_address_in_use;
    case EADDRNOTAVAIL: return socket_error_address_not_available;
    case ENETDOWN: return socket_error_network_down;
    case ENETUNREACH: return socket_error_network_unreachable;
    case ENETRESET: return socket_error_network_reset;
    case ECONNABORTED: return socket_error_connection_aborted;
    case ECONNRESET: return socket_error_connection_reset;
    case ENOBUFS:
    case ENOMEM: return socket_error_no_buffers;
    case EISCONN: return socket_error_connected;
    case ENOTCONN: return socket_error_not_connected;
    case EPIPE:
    case ESHUTDOWN: return socket_error_shut_down;
    case ETIMEDOUT: return socket_error_timed_out;
    case ECONNREFUSED: return socket_error_refused;
    case EHOSTUNREACH: return socket_error_host_unreachable;
    // Any errno not listed above maps to the one generic code.
    default: return socket_error_invalid;
    }
}

namespace {

int last_error() { return socket_error_from_errno(errno); }

// errno is read only after a failed call, since success does not set it.
int result_of(int call_result) { return call_result == 0 ? 0 : last_error(); }

} // namespace

int socket_create_tcp(socket_family family, socket_handle& out)
{
    // Close-on-exec keeps the socket out of programs this process starts.
    out = ::socket(family == socket_family::ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return out == invalid_socket ? last_error() : 0;
}

int socket_set_no_delay(socket_handle handle)
{
    int on = 1;
    return result_of(::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
}

int socket_set_ipv6_only(socket_handle handle, bool only)
{
    int value = only ? 1 : 0;
    return result_of(::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value));
}

int socket_set_non_blocking(socket_handle handle, bool non_blocking)
{
    // The current flags are read first so that only O_NONBLOCK changes and the others stay as they
    // were.
    int flags = ::fcntl(handle, F_GETFL, 0);
    if (flags < 0)
        return last_error();
    flags = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return result_of(::fcntl(handle, F_SETFL, flags));
}

int socket_bind_loopback(socket_handle handle, socket_family family, std::uint16_t port)
{
    if (family == socket_family::ipv6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        // A port of 0 lets the system pick a free port, which socket_local_port then reports.
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        return result_of(::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return result_of(::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int socket_listen(socket_handle handle) { return result_of(::listen(handle, SOMAXCONN)); }

int socket_local_port(socket_handle handle, std::uint16_t& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return last_error();
    // The family written by getsockname decides which structure holds the port, so IPv4 and IPv6
    // sockets both work.
    if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    else
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return 0;
}

int socket_check(socket_handle handle, bool want_read, bool want_write, socket_readiness& out)
{
    out = {};
    pollfd entry{};
    entry.fd = handle;
    // POLLPRI and POLLRDHUP are always asked for, so the exception and peer-ended results are
    // filled in even when neither read nor write is wanted.
    entry.events = static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0) | POLLPRI | POLLRDHUP);
    int ready;
    do {
        // A zero timeout makes this a check that never waits.
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return last_error();
    // POLLNVAL means the handle is not an open descriptor, which is reported as not a socket.
    if (entry.revents & POLLNVAL)
        return socket_error_not_socket;
    // Hang-up and error count as readable so that a following receive reports the end or the error
    // instead of being skipped. POLLOUT appears only when writing was asked for, so writable needs
    // no second test.
    out.readable = (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && want_read;
    out.writable = (entry.revents & POLLOUT) != 0;
    out.exception = (entry.revents & (POLLPRI | POLLERR)) != 0;
    out.peer_ended = (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    return 0;
}

int socket_accept(socket_handle handle, socket_handle& out)
{
    do {
        out = ::accept4(handle, nullptr, nullptr, SOCK_CLOEXEC);
    } while (out == invalid_socket && errno == EINTR);
    return out == invalid_socket ? last_error() : 0;
}

long socket_receive(socket_handle handle, void* buffer, std::size_t size)
{
    ssize_t got;
    do {
        got = ::recv(handle, buffer, size, 0);
    } while (got < 0 && errno == EINTR);
    // The error is negated so one long holds either a byte count or a failure; 0 means the peer
    // ended its sending.
    return got < 0 ? -static_cast<long>(last_error()) : static_cast<long>(got);
}

long socket_send(socket_handle handle, const void* bytes, std::size_t length)
{
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE failure, reported as
        // shut down, instead of a SIGPIPE that would end the process.
        sent = ::send(handle, bytes, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -static_cast<long>(last_error()) : static_cast<long>(sent);
}

// Only the sending side is closed, so data from the peer can still be received.
int socket_shutdown_send(socket_handle handle) { return result_of(::shutdown(handle, SHUT_WR)); }

void socket_close(socket_handle handle)
{
    if (handle != invalid_socket)
        ::close(handle);
}

void socket_close_reset(socket_handle handle)
{
    if (handle == invalid_socket)
        return;
    // A zero linger time makes the close send a reset instead of the
    // orderly end, and drop what the socket still held.
    const linger reset{1, 0};
    ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(handle);
}

} // namespace platform
