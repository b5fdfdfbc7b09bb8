#pragma once
// Thin POSIX socket calls for the program's TCP sockets. Failures come back as
// Windows sockets error numbers (10035 would block, 10048 address in use,
// 10054 reset, ...), so callers keep one set of codes on every system.
// Any thread, each handle used by one thread at a time. Sending never raises
// SIGPIPE.
#include <cstddef>
#include <cstdint>

namespace platform {

using socket_handle = int;
constexpr socket_handle invalid_socket = -1;

enum socket_error : int {
    socket_error_interrupted = 10004,
    socket_error_bad_handle = 10009,
    socket_error_access = 10013,
    socket_error_fault = 10014,
    socket_error_invalid = 10022,
    socket_error_too_many = 10024,
    socket_error_would_block = 10035,
    socket_error_in_progress = 10036,
    socket_error_not_socket = 10038,
    socket_error_message_size = 10040,
    socket_error_protocol = 10043,
    socket_error_not_supported = 10045,
    socket_error_family = 10047,
    socket_error_address_in_use = 10048,
    socket_error_address_not_available = 10049,
    socket_error_network_down = 10050,
    socket_error_network_unreachable = 10051,
    socket_error_network_reset = 10052,
    socket_error_connection_aborted = 10053,
    socket_error_connection_reset = 10054,
    socket_error_no_buffers = 10055,
    socket_error_connected = 10056,
    socket_error_not_connected = 10057,
    socket_error_shut_down = 10058,
    socket_error_timed_out = 10060,
    socket_error_refused = 10061,
    socket_error_host_unreachable = 10065,
};

// The Windows sockets number for an errno of a socket call; 10022 for an
// errno without a counterpart, never 0.
int socket_error_from_errno(int error);

enum class socket_family { ipv4, ipv6 };

// Each returns 0 or a socket error number.
int socket_create_tcp(socket_family family, socket_handle& out);
int socket_set_no_delay(socket_handle handle);
int socket_set_ipv6_only(socket_handle handle, bool only);
int socket_set_non_blocking(socket_handle handle, bool non_blocking);
// Binds to the loopback address of the family (127.0.0.1 or ::1).
int socket_bind_loopback(socket_handle handle, socket_family family, std::uint16_t port);
int socket_listen(socket_handle handle);
int socket_local_port(socket_handle handle, std::uint16_t& port);

struct socket_readiness {
    bool readable = false;
    bool writable = false;
    bool exception = false; // error, hang-up or urgent data
    // The peer has ended its sending side or the connection is over; seen
    // without reading, also while bytes sent before the end wait unread.
    bool peer_ended = false;
};
// Checks without waiting; 0 or a socket error number.
int socket_check(socket_handle handle, bool want_read, bool want_write, socket_readiness& out);

int socket_accept(socket_handle handle, socket_handle& out);

// Bytes moved (0 for a receive means the peer closed), or minus a socket
// error number.
long socket_receive(socket_handle handle, void* buffer, std::size_t size);
long socket_send(socket_handle handle, const void* bytes, std::size_t length);

int socket_shutdown_send(socket_handle handle);
void socket_close(socket_handle handle);
// Closes with a reset: what waits to be sent is dropped and the system keeps
// nothing of the connection (after a plain close it goes on trying to
// deliver what waits, to a peer that may never read it).
void socket_close_reset(socket_handle handle);

} // namespace platform
