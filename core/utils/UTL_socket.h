#pragma once
// Polled TCP sockets: a listener asked once per frame whether a connection is
// waiting, and connections read and written without blocking. Only the main
// thread uses them (the command interface polls its sockets from the frame).
//
// A listener serves this machine only: it is bound to the loopback addresses
// 127.0.0.1 and, where IPv6 is present, ::1. The command interface behind it
// has no login, so it must not be reachable from other machines.
#include "core/platform/platform_socket.h"

#include <cstdint>
#include <memory>

enum net_socket_state : int {
    net_socket_idle = 1,      // idle, or listening with nothing waiting
    net_socket_pending = 2,   // a connection waits to be accepted
    net_socket_connected = 3,
    net_socket_closed = 4,    // closed by either side
    net_socket_failed = 5,    // final; last_error() holds the cause
};

// Option bits of net_socket_listen.
enum net_socket_option : unsigned {
    net_socket_no_delay = 1u << 0, // no send coalescing (TCP no-delay)
    net_socket_blocking = 1u << 2, // calls block; by default the socket is non-blocking
};

class net_socket {
public:
    net_socket() = default;
    ~net_socket();
    net_socket(const net_socket&) = delete;
    net_socket& operator=(const net_socket&) = delete;

    // The state after checking the socket without waiting.
    int poll();
    // A new connected socket for a waiting connection, or null. Prints
    // "Socket was accepted!\n" first, whatever the outcome.
    std::unique_ptr<net_socket> accept();
    // Bytes read; 0 when nothing is waiting; -1 when the connection ended or failed.
    int receive(void* buffer, int size);
    // Bytes taken (maybe fewer than offered); 0 when none can be taken now; -1
    // when the connection ended or failed.
    int send(const void* bytes, int length);

    // A receive has seen the peer end its sending side.
    bool peer_closed() const { return m_peer_closed; }
    // Whether the peer has ended its sending side or the connection is over,
    // looked at now without reading: true as soon as the end has arrived,
    // also while bytes sent before it wait unread. (A peer that ended only
    // its sending side may still read; one that closed wholly cannot, and
    // the two look alike until a send fails.)
    bool peer_ended_now() const;
    // Closes this side's sending direction; the peer's close then ends the connection.
    void close_send();
    // Closes this side's sending direction and marks the socket closed (unless failed).
    void shutdown_send();
    // Releases the system sockets.
    void close();
    // Releases the connection's system socket with a reset: what waits to be
    // sent is dropped and the system keeps nothing of the connection. The
    // socket is closed from then on.
    void abort();

    int state() const { return m_state; }
    // The Windows sockets error number that made the socket fail, else 0.
    int last_error() const { return m_last_error; }
    bool listening() const { return m_listening; }
    bool blocking() const { return m_blocking; }
    // The port a listener is bound to (useful when it was asked for port 0).
    std::uint16_t local_port() const { return m_port; }

private:
    friend void net_socket_listen(net_socket& socket, std::uint16_t port, bool listen, unsigned options);

    void fail(int error);
    // What a receive or send answers for a failed call: 0 when it would block,
    // else -1 with the state closed (the connection is over) or failed.
    int transfer_failed(int error, bool sending);
    bool set_up_handle(platform::socket_handle handle, unsigned options);
    bool listen_on(platform::socket_handle& handle, platform::socket_family family, unsigned options);

    platform::socket_handle m_handle = platform::invalid_socket;
    platform::socket_handle m_handle_ipv6 = platform::invalid_socket; // a listener's ::1 side
    int m_state = net_socket_idle;
    int m_last_error = 0;
    bool m_peer_closed = false;
    bool m_send_shut = false;
    bool m_listening = false;
    bool m_blocking = false;
    std::uint16_t m_port = 0;
};

// Sets up `socket`: creates it and, with `listen`, binds it to the loopback
// addresses on `port` (0 picks a free one) and listens. On failure the socket
// is in state net_socket_failed with the error number kept (10048 when the
// port is taken).
void net_socket_listen(net_socket& socket, std::uint16_t port, bool listen, unsigned options);

// The network services' start (start-up) and end (shut-down). The socket
// library needs no start on this system: net_startup always succeeds; they
// only mark the span in which the services are up (net_started). Main thread.
bool net_startup();
void net_cleanup();
bool net_started();
