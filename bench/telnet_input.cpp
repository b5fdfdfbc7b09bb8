// The telnet server's handling of a client's input, frame by frame: a client
// on the loopback address sends 8 MiB as fast as the server takes them while
// the main thread runs the command interface's frames without pause. Each run
// reports the frames it took, the longest and the mean frame (wall time, and
// the longest in the main thread's CPU time, which a loaded machine's
// preemptions do not lengthen), the bytes the server took before the
// connection ended, and the resident memory the run added at its peak.
//
//   subnegotiation_unterminated: IAC SB, an option byte, then data without
//     IAC SE (a client that never ends its subnegotiation);
//   subnegotiations_complete: window-size subnegotiations one after another;
//   typed_text: text and returns of lines that name no command (the line
//     editor's echo and the "Command not found" answers).
#include "core/CLI/session/CLI_interface.h"
#include "core/CLI/session/CLI_telnet_server.h"
#include "core/utils/UTL_cmdline.h"

#include "support/client_socket.h"

#include "process_memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <time.h>

namespace {

constexpr std::size_t stream_bytes = std::size_t(8) << 20;

std::string stream(int kind)
{
    std::string bytes;
    bytes.reserve(stream_bytes);
    if (kind == 0) {
        bytes = "\xFF\xFA\x18";
        bytes.resize(stream_bytes, 'x');
        return bytes;
    }
    const std::string piece = kind == 1 ? std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9)
                                        : std::string("no such command here\r");
    while (bytes.size() + piece.size() <= stream_bytes)
        bytes += piece;
    return bytes;
}

// Sends the stream, reading the answers meanwhile, then ends its side and
// reads until the server ends the connection; `sent` counts what the server
// took.
void send_stream(std::uint16_t port, const std::string& bytes, std::atomic<std::size_t>& sent,
                 std::atomic<bool>& done)
{
    client_socket client;
    if (client.connect_ipv4("127.0.0.1", port) == 0) {
        std::string_view left = bytes;
        while (!left.empty() && !client.ended) {
            const std::size_t piece = std::min<std::size_t>(left.size(), 65536);
            const ssize_t got = ::send(client.fd, left.data(), piece, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (got > 0) {
                sent += static_cast<std::size_t>(got);
                left.remove_prefix(static_cast<std::size_t>(got));
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                break; // the server cut the connection off
            }
            if (client.take_available().empty() && got <= 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::shutdown(client.fd, SHUT_WR);
        while (!client.ended)
            if (client.take_available().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
}

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_telnet_input(benchmark::State& state)
{
    UTL_cmdline.options["--testing"] = "";
    const std::string bytes = stream(static_cast<int>(state.range(0)));
    double frames = 0;
    double longest = 0;
    double longest_cpu = 0;
    double total = 0;
    double taken = 0;
    double added = 0;
    for (auto _ : state) {
        CLI_telnet_server server(0);
        std::atomic<std::size_t> sent{0};
        std::atomic<bool> done{false};
        const double before = reset_peak_resident_bytes();
        std::thread client(send_stream, server.port(), std::cref(bytes), std::ref(sent), std::ref(done));
        bool accepted = false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < give_up) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = thread_cpu_seconds();
            CLI_per_frame();
            const double cpu = thread_cpu_seconds() - cpu_start;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            accepted = accepted || !server.connections().empty();
            if (accepted) {
                ++frames;
                total += seconds;
                longest = std::max(longest, seconds);
                longest_cpu = std::max(longest_cpu, cpu);
            }
            if (done || (accepted && server.connections().empty()))
                break;
        }
        client.join();
        taken += static_cast<double>(sent);
        added += process_status_bytes("VmHWM:") - before;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["frames"] = frames / runs;
    state.counters["longest_frame_ms"] = longest * 1e3;
    state.counters["longest_frame_cpu_ms"] = longest_cpu * 1e3;
    state.counters["mean_frame_us"] = frames > 0 ? total / frames * 1e6 : 0;
    state.counters["taken_MiB"] = taken / runs / (1 << 20);
    state.counters["peak_rss_added_MB"] = added / runs / 1e6;
}
BENCHMARK(BM_telnet_input)
    ->ArgName("subnegotiation_unterminated")
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_telnet_input)
    ->ArgName("subnegotiations_complete")
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_telnet_input)->ArgName("typed_text")->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
