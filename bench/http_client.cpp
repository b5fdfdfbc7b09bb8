// Throughput of the HTTP client on loopback, beside the curl program fetching
// the same files from the same server in the same run: nginx, started here
// (bench/nginx_server.h), so that the server is not the limit:
//   - one large file of 256 MiB (MB/s); curl discarding it (-o /dev/null) and
//     keeping it in a file in memory (tmpfs), the client keeping it in memory,
//   - 2,000 files of 100 KB (files/s), 16 transfers in flight at a time.
// Generated data lives in a private temporary folder removed at the end.
#include "core/installer/UTL_http.h"
#include "nginx_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace {

constexpr std::size_t large_file_bytes = 256u << 20;
constexpr int small_file_count = 2000;
constexpr std::size_t small_file_bytes = 100u << 10;
constexpr int in_flight = 16;

struct bench_data {
    std::string folder; // ends in '/'
    std::unique_ptr<nginx_server> server;
    std::string curl_list; // curl config file for the many-files run
};

bench_data* data = nullptr;

void write_random_file(const std::string& path, std::size_t size, std::mt19937& random)
{
    std::vector<char> bytes(size);
    for (auto& b : bytes)
        b = static_cast<char>(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string small_url(int i) { return data->server->base_url() + "/small/" + std::to_string(i) + ".bin"; }

bench_data* set_up()
{
    auto* d = new bench_data;
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/bench_http_XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    d->folder = pattern + "/";
    std::filesystem::create_directories(d->folder + "small");
    std::mt19937 random(12);
    write_random_file(d->folder + "large.bin", large_file_bytes, random);
    for (int i = 0; i < small_file_count; ++i)
        write_random_file(d->folder + "small/" + std::to_string(i) + ".bin", small_file_bytes, random);
    d->server = std::make_unique<nginx_server>(d->folder);
    return d;
}

std::string kept_path();

void tear_down()
{
    if (!data)
        return;
    data->server.reset();
    std::error_code ignored;
    std::filesystem::remove(kept_path(), ignored);
    std::filesystem::remove_all(data->folder);
    delete data;
    data = nullptr;
}

int run_curl(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool client_large_file()
{
    UTL_http_get_file request(data->server->base_url() + "/large.bin", "", false, nullptr, nullptr, nullptr);
    request.wait(-1);
    return request.get_result_code() == 0 && request.is_http_ok();
}

bool curl_large_file() { return run_curl({"curl", "-s", "-o", "/dev/null", data->server->base_url() + "/large.bin"}) == 0; }

// curl keeping the body, as the client keeps it in memory: into a file in
// memory (tmpfs, /dev/shm) whatever file system TMPDIR names, else into the
// private folder (its page cache). The file is removed outside the timing.
std::string kept_path()
{
    static const std::string path = [] {
        std::error_code error;
        if (!std::filesystem::is_directory("/dev/shm", error))
            return data->folder + "kept.bin";
        return "/dev/shm/bench_http_kept_" + std::to_string(getpid()) + ".bin";
    }();
    return path;
}
bool curl_large_file_kept() { return run_curl({"curl", "-s", "-o", kept_path(), data->server->base_url() + "/large.bin"}) == 0; }

void BM_client_large_file(benchmark::State& state)
{
    for (auto _ : state)
        if (!client_large_file())
            state.SkipWithError("transfer failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large_file_bytes));
}

void BM_curl_large_file(benchmark::State& state)
{
    for (auto _ : state)
        if (!curl_large_file())
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large_file_bytes));
}

void BM_curl_large_file_kept(benchmark::State& state)
{
    for (auto _ : state) {
        if (!curl_large_file_kept())
            state.SkipWithError("curl failed");
        state.PauseTiming();
        std::filesystem::remove(kept_path());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large_file_bytes));
}

// The machine may be shared: load that drifts between benchmarks favours one
// of them. Here the client and both curl runs take turns, nine rounds, and
// each curl's median time over the client's median is reported (a rate
// ratio: above 0.9 the client reaches 0.9x curl's rate), with the load
// average of the last minute at the end.
double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_alternating_large_file(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    std::vector<double> client, discarding, keeping;
    auto timed = [](bool (*run)(), std::vector<double>& seconds) {
        auto start = clock::now();
        bool ok = run();
        seconds.push_back(std::chrono::duration<double>(clock::now() - start).count());
        return ok;
    };
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            if (!timed(client_large_file, client) || !timed(curl_large_file, discarding) ||
                !timed(curl_large_file_kept, keeping)) {
                state.SkipWithError("transfer failed");
                return;
            }
            std::filesystem::remove(kept_path());
        }
    }
    state.counters["client_MBps"] = static_cast<double>(large_file_bytes) / median_of(client) / 1e6;
    state.counters["rate_vs_curl_devnull"] = median_of(discarding) / median_of(client);
    state.counters["rate_vs_curl_kept"] = median_of(keeping) / median_of(client);
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        state.counters["load_1min"] = load[0];
}

// Counts completions so that the loop can refill as soon as any request ends.
class completion_counter : public UTL_http_completion_listener {
public:
    void on_http_complete() override { m_done.signal(); }
    void wait_one() { m_done.wait(-1); }

private:
    UTL_semaphore m_done{0};
};

void BM_client_many_files(benchmark::State& state)
{
    for (auto _ : state) {
        completion_counter completions;
        std::vector<std::unique_ptr<UTL_http_get_file>> running;
        int next = 0;
        int failed = 0;
        while (next < small_file_count || !running.empty()) {
            while (next < small_file_count && static_cast<int>(running.size()) < in_flight)
                running.push_back(std::make_unique<UTL_http_get_file>(small_url(next++), "", false, nullptr,
                                                                      &completions, nullptr));
            completions.wait_one();
            for (size_t i = 0; i < running.size();) {
                if (running[i]->is_complete()) {
                    failed += running[i]->get_result_code() != 0;
                    running[i] = std::move(running.back());
                    running.pop_back();
                } else {
                    ++i;
                }
            }
        }
        if (failed)
            state.SkipWithError("transfers failed");
    }
    state.SetItemsProcessed(state.iterations() * small_file_count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * small_file_count * small_file_bytes));
}

void BM_curl_many_files(benchmark::State& state)
{
    if (data->curl_list.empty()) {
        data->curl_list = data->folder + "curl_list.txt";
        std::ofstream list(data->curl_list);
        for (int i = 0; i < small_file_count; ++i)
            list << "url = \"" << small_url(i) << "\"\noutput = \"/dev/null\"\n";
    }
    for (auto _ : state) {
        if (run_curl({"curl", "-s", "--no-progress-meter", "--parallel", "--parallel-max", std::to_string(in_flight), "-K",
                      data->curl_list}) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetItemsProcessed(state.iterations() * small_file_count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * small_file_count * small_file_bytes));
}

BENCHMARK(BM_client_large_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_curl_large_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_curl_large_file_kept)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_alternating_large_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_client_many_files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_curl_many_files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    curl_global_init(CURL_GLOBAL_ALL);
    UTL_http_init();
    UTL_http_start_thread();
    data = set_up();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tear_down();
    UTL_http_stop_thread();
    return 0;
}
