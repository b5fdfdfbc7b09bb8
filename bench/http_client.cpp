// Throughput of the HTTP client on loopback, beside the curl program fetching
// the same files from the same server in the same run: nginx, started here
// (bench/nginx_server.h), so that the server is not the limit:
//   - one large file of 256 MiB (MB/s); curl discarding it (-o /dev/null) and
//     keeping it in a file, the client keeping it in memory,
//   - 2,000 files of 100 KB (files/s), 16 transfers in flight at a time.
// Generated data lives in a private temporary folder removed at the end.
#include "core/installer/UTL_http.h"
#include "nginx_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <spawn.h>
#include <sys/wait.h>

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

void tear_down()
{
    if (!data)
        return;
    data->server.reset();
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

void BM_client_large_file(benchmark::State& state)
{
    for (auto _ : state) {
        UTL_http_get_file request(data->server->base_url() + "/large.bin", "", false, nullptr, nullptr, nullptr);
        request.wait(-1);
        if (request.get_result_code() != 0)
            state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large_file_bytes));
}

void BM_curl_large_file(benchmark::State& state)
{
    for (auto _ : state) {
        if (run_curl({"curl", "-s", "-o", "/dev/null", data->server->base_url() + "/large.bin"}) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large_file_bytes));
}

// curl keeping the body, as the client keeps it in memory: into a file of
// the private folder (its page cache), removed after each run.
void BM_curl_large_file_kept(benchmark::State& state)
{
    std::string kept = data->folder + "kept.bin";
    for (auto _ : state) {
        if (run_curl({"curl", "-s", "-o", kept, data->server->base_url() + "/large.bin"}) != 0)
            state.SkipWithError("curl failed");
        state.PauseTiming();
        std::filesystem::remove(kept);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * large_file_bytes));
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
