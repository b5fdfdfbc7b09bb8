#pragma once
// A plain TCP client for tests of the program's listening sockets: blocking
// calls bounded by two-second time-outs, closed on scope exit. The thread
// that uses it only.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct client_socket {
    int fd = -1;
    // The peer ended the stream or reset the connection (seen by a receive).
    bool ended = false;
    // The errno of the receive that saw a failed connection (ECONNRESET for
    // a reset); 0 while none did, and after an orderly end.
    int end_error = 0;
    // Asks before connecting for a small receive buffer and small segments,
    // so that what the peer sends while this end does not read soon waits on
    // the peer's side (the peer's send buffer grows with the segment size:
    // on loopback, to megabytes).
    bool narrow = false;

    client_socket() = default;
    client_socket(const client_socket&) = delete;
    client_socket& operator=(const client_socket&) = delete;
    ~client_socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // 0 when connected, else the errno.
    int connect_to(const sockaddr* address, socklen_t length)
    {
        fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        if (narrow) {
            const int buffer = 4096;
            const int segment = 536;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
        timeval limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return ::connect(fd, address, length) == 0 ? 0 : errno;
    }
    int connect_ipv4(const char* text, std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, text, &address.sin_addr);
        return connect_to(reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    int connect_ipv6(const in6_addr& host, std::uint16_t port)
    {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = host;
        return connect_to(reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // The port this end is bound to, 0 when it is not.
    std::uint16_t local_port() const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 0;
        return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                                                   : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    // Ends this side's sending only; the client may go on reading.
    void end_input() { ::shutdown(fd, SHUT_WR); }
    // Sends the bytes and ends this side's sending in one segment (held back
    // by TCP_CORK until the end joins them), so that the peer reads the two
    // together; false when the connection did not take the bytes.
    bool send_then_end_input(std::string_view bytes)
    {
        const int cork = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
        const bool sent = send_all(bytes);
        end_input();
        return sent;
    }
    // Closes with a reset instead of the orderly end.
    void reset()
    {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd);
        fd = -1;
    }
    // Sends all of the bytes; false when the connection took fewer in time.
    bool send_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // What has arrived, without waiting ("" when nothing has).
    std::string take_available()
    {
        std::string taken;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                taken.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) {
                ended = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                ended = true;
                end_error = errno;
            }
            return taken;
        }
    }
    // Waits (at most `limit`) until `count` bytes have arrived in all, the
    // stream ended, or `more` answers false; `between` runs before each
    // look (for tests that drive the program's frames themselves).
    template <class Between>
    std::string receive(std::size_t count, Between between,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < count && !ended && std::chrono::steady_clock::now() < deadline) {
            between();
            got += take_available();
        }
        return got;
    }
    std::string receive(std::size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(30000))
    {
        return receive(count, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }, limit);
    }
    // Waits (at most `limit`) until what arrived ends with `ending` or the stream ended.
    std::string receive_until(std::string_view ending,
                              std::chrono::milliseconds limit = std::chrono::milliseconds(30000))
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!std::string_view(got).ends_with(ending) && !ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            got += take_available();
        }
        return got;
    }
};

// One TCP socket of this machine as the kernel lists it (/proc/net/tcp and
// tcp6): addresses in the table's hexadecimal form ("0100007F" is
// 127.0.0.1), ports as numbers, the state as the kernel numbers it.
struct tcp_table_entry {
    std::string table;
    std::string local_address;
    std::uint16_t local_port = 0;
    std::string remote_address;
    std::uint16_t remote_port = 0;
    int state = 0;
    std::string inode;
};
constexpr int tcp_established = 0x01;
constexpr int tcp_listening = 0x0A;

inline std::vector<tcp_table_entry> tcp_table()
{
    std::vector<tcp_table_entry> entries;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const std::size_t local_colon = local.rfind(':');
            const std::size_t remote_colon = remote.rfind(':');
            if (local_colon == std::string::npos || remote_colon == std::string::npos)
                continue;
            entries.push_back({table, local.substr(0, local_colon),
                               static_cast<std::uint16_t>(std::stoul(local.substr(local_colon + 1), nullptr, 16)),
                               remote.substr(0, remote_colon),
                               static_cast<std::uint16_t>(std::stoul(remote.substr(remote_colon + 1), nullptr, 16)),
                               static_cast<int>(std::stoul(state, nullptr, 16)), inode});
        }
    }
    return entries;
}

// The state of the socket whose own port is `local` and whose peer's port is
// `remote`, or tcp_no_socket when the system keeps none (in no state:
// TIME_WAIT and the states of an end still delivering count as kept).
constexpr int tcp_no_socket = -1;
inline int tcp_socket_state(std::uint16_t local, std::uint16_t remote)
{
    for (const tcp_table_entry& entry : tcp_table())
        if (entry.local_port == local && entry.remote_port == remote)
            return entry.state;
    return tcp_no_socket;
}

// True when a socket can be bound to the IPv6 loopback address (::1), which
// some containers do not configure.
inline bool has_ipv6_loopback()
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}
