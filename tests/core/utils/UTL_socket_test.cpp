#include "core/utils/UTL_socket.h"

#include "support/client_socket.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// How long a test waits for what the other end of a loopback connection did.
// Delivery is near-instant on an idle machine, but on a loaded one the
// kernel may hand it on only when its deferred network work gets to run.
constexpr std::chrono::milliseconds loopback_limit = std::chrono::seconds(20);

// Polls until the socket reaches `wanted` or the limit passes.
int poll_until(net_socket& socket, int wanted)
{
    const auto end = std::chrono::steady_clock::now() + loopback_limit;
    int state = socket.poll();
    while (state != wanted && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = socket.poll();
    }
    return state;
}

// Receives until something other than "nothing waiting" comes back.
int receive_until_settled(net_socket& socket, char* buffer, int size)
{
    const auto end = std::chrono::steady_clock::now() + loopback_limit;
    int got = socket.receive(buffer, size);
    while (got == 0 && !socket.peer_closed() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got = socket.receive(buffer, size);
    }
    return got;
}

// Waits until the client can read without blocking: bytes, the end of the
// stream or an error arrived.
bool readable_in_time(const client_socket& client)
{
    pollfd waiting{client.fd, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(loopback_limit.count())) == 1;
}

constexpr unsigned telnet_options = net_socket_no_delay | 2u; // what the telnet server passes

// Whether a socket of this process listens on 127.0.0.1 at the port, by the
// kernel's table of IPv4 sockets and the sockets among this process's files.
// Other processes' sockets do not count: another test may be given the same
// port number on 127.0.0.1 at any time.
bool this_process_listens_on_ipv4_loopback(std::uint16_t port)
{
    std::set<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    for (const tcp_table_entry& entry : tcp_table())
        if (entry.table == "/proc/net/tcp" && entry.state == tcp_listening && entry.local_address == "0100007F" &&
            entry.local_port == port && inodes.count(entry.inode))
            return true;
    return false;
}

class ListeningSocket : public testing::Test {
protected:
    void SetUp() override
    {
        net_socket_listen(listener, 0, true, telnet_options);
        ASSERT_EQ(listener.state(), net_socket_idle) << "error " << listener.last_error();
        ASSERT_NE(listener.local_port(), 0);
    }

    // Connects a client and accepts it on the listener.
    std::unique_ptr<net_socket> connect_and_accept(client_socket& client)
    {
        EXPECT_EQ(client.connect_ipv4("127.0.0.1", listener.local_port()), 0);
        EXPECT_EQ(poll_until(listener, net_socket_pending), net_socket_pending);
        testing::internal::CaptureStdout();
        auto connection = listener.accept();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(listener.state(), net_socket_idle);
        return connection;
    }

    net_socket listener;
};

} // namespace

TEST_F(ListeningSocket, AcceptsAndExchangesBytes)
{
    EXPECT_TRUE(listener.listening());
    EXPECT_FALSE(listener.blocking());
    EXPECT_EQ(listener.poll(), net_socket_idle);

    client_socket client;
    auto connection = connect_and_accept(client);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->state(), net_socket_connected);
    EXPECT_FALSE(connection->listening());
    EXPECT_EQ(connection->poll(), net_socket_connected);

    ASSERT_EQ(::send(client.fd, "hello", 5, 0), 5);
    char buffer[64] = {};
    EXPECT_EQ(receive_until_settled(*connection, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    EXPECT_EQ(connection->send("welcome\r\n", 9), 9);
    char reply[16] = {};
    EXPECT_TRUE(readable_in_time(client));
    EXPECT_EQ(::recv(client.fd, reply, sizeof reply, 0), 9);
    EXPECT_EQ(std::string(reply, 9), "welcome\r\n");
    EXPECT_EQ(connection->state(), net_socket_connected);
}

TEST_F(ListeningSocket, AcceptWithNothingWaitingPrintsAndGivesNull)
{
    testing::internal::CaptureStdout();
    auto connection = listener.accept();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Socket was accepted!\n");
    EXPECT_FALSE(connection);
    EXPECT_EQ(listener.state(), net_socket_idle);
}

TEST_F(ListeningSocket, HowTheClientLeavesDecidesTheState)
{
    struct ending_case {
        const char* what;
        std::function<void(client_socket&)> client_action;
        bool server_closes_send_first;
        int receive_result;
        bool peer_closed;
        int state;
        bool ended_before_receiving; // what peer_ended_now() sees before any receive
    };
    const ending_case cases[] = {
        {"client connects and sends nothing", [](client_socket&) {}, false, 0, false, net_socket_connected, false},
        {"client closes its sending side", [](client_socket& c) { ::shutdown(c.fd, SHUT_WR); }, false, 0, true,
         net_socket_connected, true},
        {"client sends bytes, then closes its sending side",
         [](client_socket& c) {
             ASSERT_TRUE(c.send_all("ab"));
             ::shutdown(c.fd, SHUT_WR);
         },
         false, 2, false, net_socket_connected, true},
        {"client half-closes after this side closed sending",
         [](client_socket& c) { ::shutdown(c.fd, SHUT_WR); }, true, -1, true, net_socket_closed, true},
        {"client closes the whole connection after this side closed sending",
         [](client_socket& c) {
             ::close(c.fd);
             c.fd = -1;
         },
         true, -1, true, net_socket_closed, true},
        {"client resets the connection", [](client_socket& c) { c.reset(); }, false, -1, false, net_socket_closed,
         true},
    };
    for (const ending_case& c : cases) {
        SCOPED_TRACE(c.what);
        client_socket client;
        auto connection = connect_and_accept(client);
        ASSERT_TRUE(connection);
        if (c.server_closes_send_first) {
            connection->close_send();
            char end[4];
            EXPECT_TRUE(readable_in_time(client));
            EXPECT_EQ(::recv(client.fd, end, sizeof end, 0), 0); // the client sees the end of the stream
        }
        c.client_action(client);
        // The end is seen as soon as it has arrived, without reading: the
        // bytes before it are still there for the receive below.
        const auto end = std::chrono::steady_clock::now() + loopback_limit;
        while (c.ended_before_receiving && !connection->peer_ended_now() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(connection->peer_ended_now(), c.ended_before_receiving);
        EXPECT_FALSE(connection->peer_closed()) << "only a receive sees the end";
        char buffer[16];
        const int got = c.receive_result == 0 && !c.peer_closed
                            ? connection->receive(buffer, sizeof buffer)
                            : receive_until_settled(*connection, buffer, sizeof buffer);
        EXPECT_EQ(got, c.receive_result);
        EXPECT_EQ(connection->peer_closed(), c.peer_closed);
        EXPECT_EQ(connection->state(), c.state);
        EXPECT_EQ(connection->last_error(), 0);
    }
}

TEST_F(ListeningSocket, SendingToAResetPeerEndsTheConnectionWithoutSignal)
{
    client_socket client;
    auto connection = connect_and_accept(client);
    ASSERT_TRUE(connection);
    client.reset();
    // Sends are taken until the reset is seen; a later one must report the
    // end (and SIGPIPE must not end the test program).
    const std::string chunk(4096, 'x');
    int result = 0;
    const auto end = std::chrono::steady_clock::now() + loopback_limit;
    while (result >= 0 && std::chrono::steady_clock::now() < end) {
        result = connection->send(chunk.data(), static_cast<int>(chunk.size()));
        if (result >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(connection->state(), net_socket_closed);
    EXPECT_EQ(connection->last_error(), 0);
}

// A connection whose client reads nothing more: closed, the system keeps
// its socket to go on delivering what waits; aborted, it keeps nothing and
// the client's stream ends in a reset.
TEST_F(ListeningSocket, AbortingDropsWhatWaitsAndKeepsNoSocket)
{
    for (const bool aborting : {false, true}) {
        SCOPED_TRACE(aborting ? "aborted" : "closed");
        client_socket client;
        client.narrow = true;
        auto connection = connect_and_accept(client);
        ASSERT_TRUE(connection);
        const std::string chunk(65536, 'x');
        int sent = 0;
        while ((sent = connection->send(chunk.data(), static_cast<int>(chunk.size()))) > 0) {
        }
        ASSERT_EQ(sent, 0) << "the socket would not block";
        const std::uint16_t own = listener.local_port();
        const std::uint16_t peer = client.local_port();
        ASSERT_EQ(tcp_socket_state(own, peer), tcp_established);
        if (aborting) {
            connection->abort();
            EXPECT_EQ(connection->state(), net_socket_closed);
        } else {
            connection->close();
        }
        EXPECT_EQ(tcp_socket_state(own, peer) != tcp_no_socket, !aborting);
        if (aborting) {
            char buffer[65536];
            ssize_t got;
            do {
                got = ::recv(client.fd, buffer, sizeof buffer, 0);
            } while (got > 0);
            EXPECT_EQ(got, -1);
            EXPECT_EQ(errno, ECONNRESET);
        }
    }
}

TEST_F(ListeningSocket, SecondListenerOnTheSamePortFailsWithAddressInUse)
{
    net_socket second;
    net_socket_listen(second, listener.local_port(), true, telnet_options);
    EXPECT_EQ(second.state(), net_socket_failed);
    EXPECT_EQ(second.last_error(), platform::socket_error_address_in_use);
    EXPECT_EQ(second.poll(), net_socket_failed);
    // The first listener is unaffected.
    client_socket client;
    EXPECT_TRUE(connect_and_accept(client));
}

TEST_F(ListeningSocket, ShuttingDownSendingClosesTheConnection)
{
    client_socket client;
    auto connection = connect_and_accept(client);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->send("bye\r\n", 5), 5);
    connection->shutdown_send();
    EXPECT_EQ(connection->state(), net_socket_closed);
    char reply[16];
    EXPECT_TRUE(readable_in_time(client));
    EXPECT_EQ(::recv(client.fd, reply, sizeof reply, 0), 5); // what was sent still arrives
    EXPECT_TRUE(readable_in_time(client));
    EXPECT_EQ(::recv(client.fd, reply, sizeof reply, 0), 0); // then the end of the stream
}

TEST(NetSocket, PortTakenOnIpv6LoopbackOnlyFailsWholly)
{
    if (!has_ipv6_loopback())
        GTEST_SKIP() << "no ::1 on this machine";
    // Another program holds [::1]:port; 127.0.0.1 of that port is free.
    client_socket holder; // closed on every way out
    holder.fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder.fd, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder.fd, 1), 0);
    ASSERT_EQ(::getsockname(holder.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin6_port);

    net_socket listener;
    net_socket_listen(listener, port, true, telnet_options);
    EXPECT_EQ(listener.state(), net_socket_failed);
    EXPECT_EQ(listener.last_error(), platform::socket_error_address_in_use);
    // No half listener is left behind on 127.0.0.1 (the port is free there
    // only as far as this process goes).
    EXPECT_FALSE(this_process_listens_on_ipv4_loopback(port));
}

TEST_F(ListeningSocket, ServesLoopbackOnly)
{
    // 127.0.0.2 reaches any socket bound to the any-address, but not one bound to 127.0.0.1.
    {
        client_socket client;
        EXPECT_EQ(client.connect_ipv4("127.0.0.2", listener.local_port()), ECONNREFUSED);
    }
    // Every listening socket on the port is bound to a loopback address. The
    // kernel's socket tables tell, without sending anything to the machine's
    // other addresses.
    int listening = 0;
    for (const tcp_table_entry& entry : tcp_table()) {
        if (entry.state != tcp_listening || entry.local_port != listener.local_port())
            continue;
        EXPECT_TRUE(entry.local_address == "0100007F" || entry.local_address == "00000000000000000000000001000000")
                << entry.table << " " << entry.local_address;
        ++listening;
    }
    EXPECT_GE(listening, 1);
    EXPECT_TRUE(this_process_listens_on_ipv4_loopback(listener.local_port()));
}

TEST_F(ListeningSocket, AcceptsOnIpv6LoopbackWherePresent)
{
    if (!has_ipv6_loopback())
        GTEST_SKIP() << "no ::1 on this machine";
    client_socket client;
    ASSERT_EQ(client.connect_ipv6(in6addr_loopback, listener.local_port()), 0);
    ASSERT_EQ(poll_until(listener, net_socket_pending), net_socket_pending);
    testing::internal::CaptureStdout();
    auto connection = listener.accept();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(connection);
    ASSERT_EQ(::send(client.fd, "v6", 2, 0), 2);
    char buffer[8];
    EXPECT_EQ(receive_until_settled(*connection, buffer, sizeof buffer), 2);
}

TEST(NetSocket, SocketWithoutListenStaysIdle)
{
    net_socket socket;
    net_socket_listen(socket, 0, false, net_socket_no_delay | net_socket_blocking);
    EXPECT_EQ(socket.state(), net_socket_idle);
    EXPECT_FALSE(socket.listening());
    EXPECT_TRUE(socket.blocking());
    EXPECT_EQ(socket.poll(), net_socket_idle);
    EXPECT_TRUE(net_startup());
}

TEST(NetSocket, BlockingListenerHandsBlockingConnections)
{
    net_socket listener;
    net_socket_listen(listener, 0, true, net_socket_blocking);
    ASSERT_EQ(listener.state(), net_socket_idle);
    client_socket client;
    ASSERT_EQ(client.connect_ipv4("127.0.0.1", listener.local_port()), 0);
    testing::internal::CaptureStdout();
    auto connection = listener.accept();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->blocking());
    ASSERT_EQ(::send(client.fd, "abc", 3, 0), 3);
    char buffer[8];
    EXPECT_EQ(connection->receive(buffer, sizeof buffer), 3); // waits for the bytes
}

TEST(NetSocket, ErrnoWithoutCounterpartStillReportsFailure)
{
    EXPECT_EQ(platform::socket_error_from_errno(0), platform::socket_error_invalid);
    EXPECT_EQ(platform::socket_error_from_errno(EADDRINUSE), 10048);
    EXPECT_EQ(platform::socket_error_from_errno(ECONNRESET), 10054);
    EXPECT_EQ(platform::socket_error_from_errno(EPIPE), 10058);
}
