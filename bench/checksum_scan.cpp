// The installed-file scan (16 "Checksum Reader" threads, "Checksum calc"
// threads as many as the processors up to 8, queues of 2048, one step a
// frame) over a generated tree of 20,000 files of 1 KB to 200 KB with the
// page cache warm, beside three baselines in the same run over the same tree:
//   find DIR -type f -print0 | xargs -0 -P N -n 500 cat > /dev/null
//   find DIR -type f -print0 | xargs -0 -P N -n 500 md5sum
//   md5deep -r -j N DIR
// with N = the processors this process may run on (so `taskset -c 0,1` gives
// the baselines two processes). The first reads every file in parallel and
// does nothing with it: the limit that no scan of these files goes below.
// BM_parallel_read_in_process is the same read done here by N threads (open,
// read whole into a buffer of their own, close), without the processes.
// The end of the run prints each baseline's time divided by the pipeline's
// (above 1: the pipeline is faster), and BM_alternating_scan_and_baselines
// gives the medians of rounds in which the three take turns.
// Generated data lives in a private temporary folder removed at the end.
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_globals.h"

#include "tests/support/run_program.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int file_count = 20000;
constexpr std::size_t min_size = 1u << 10;
constexpr std::size_t max_size = 200u << 10;

std::string folder; // ends in '/'
std::vector<std::string> relative_paths;
std::map<std::string, double> seconds_per_run;
std::map<std::string, double> cpu_seconds_per_run; // user + system, of this process and its children

double cpu_seconds()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

void generate_tree()
{
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/bench_scan_XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    folder = pattern + "/";
    // Slices of one random pool at random offsets: every file differs.
    std::mt19937 random(8);
    std::vector<char> pool(4u << 20);
    for (auto& b : pool)
        b = static_cast<char>(random());
    std::uniform_int_distribution<std::size_t> size_of(min_size, max_size);
    std::uniform_int_distribution<std::size_t> offset_of(0, pool.size() - max_size);
    UTL_installer_directory& directory = ins_directory();
    directory.clear();
    for (int i = 0; i < file_count; ++i) {
        char relative[64];
        std::snprintf(relative, sizeof relative, "d%03d/f%05d.bin", i % 200, i);
        std::string path = folder + relative;
        relative_paths.push_back(relative);
        if (i < 200)
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::size_t size = size_of(random);
        std::ofstream(path, std::ios::binary).write(pool.data() + offset_of(random), static_cast<std::streamsize>(size));
        UTL_installer_file_version version;
        version.path = relative;
        version.wanted_checksum = std::string(32, '0');
        version.selected = 1;
        directory.files.push_back({version});
    }
    ins_destination = folder;
}

int run(std::vector<std::string> args) { return run_program_status(std::move(args)); }

// The processors this process may run on.
int processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

std::string over_all_files(const std::string& tool)
{
    return "find '" + folder + "' -type f -print0 | xargs -0 -P " + std::to_string(processors()) + " -n 500 " + tool +
           " > /dev/null";
}
const std::string& parallel_read_command()
{
    static const std::string command = over_all_files("cat");
    return command;
}
const std::string& md5sum_command()
{
    static const std::string command = over_all_files("md5sum");
    return command;
}

// One scan as the checksum step runs it: ins_scan_installed_files once a
// frame (it feeds requests while there is room and takes every waiting
// result, both without waiting), then the rest of the frame, frames starting
// 1/60 s apart as a display paces them.
bool scan_once()
{
    constexpr auto frame = std::chrono::microseconds(1000000 / 60);
    int cursor = 0;
    float progress = 0.0f;
    int result = ins_scan_working;
    auto frame_start = std::chrono::steady_clock::now();
    while ((result = ins_scan_installed_files(&cursor, 0, &progress)) == ins_scan_working) {
        frame_start += frame;
        std::this_thread::sleep_until(frame_start);
    }
    bool all_read = result == ins_scan_done;
    for (int i = 0; i < file_count; ++i)
        all_read = all_read && UTL_installer_directory::pick_file_version(ins_directory(), i).installed_checksum != "NONE";
    return all_read;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians over the iterations, in seconds and in processor-seconds.
template <class Body>
void timed(benchmark::State& state, const char* name, Body body)
{
    std::vector<double> seconds, cpu;
    for (auto _ : state) {
        double cpu_start = cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        if (!body()) {
            state.SkipWithError("run failed");
            return;
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(cpu_seconds() - cpu_start);
    }
    seconds_per_run[name] = median(seconds);
    cpu_seconds_per_run[name] = median(cpu);
    state.SetItemsProcessed(state.iterations() * file_count);
}

void BM_scan_pipeline(benchmark::State& state) { timed(state, "pipeline", scan_once); }

void BM_find_xargs_parallel_read(benchmark::State& state)
{
    timed(state, "find | xargs cat (parallel read)", [] { return run({"sh", "-c", parallel_read_command()}) == 0; });
}

// Every file read whole by as many threads as processors, each into a buffer
// of its own: what the read costs without process start-ups.
bool read_in_process()
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < processors(); ++t)
        threads.emplace_back([&] {
            std::vector<char> buffer(1u << 20);
            for (std::size_t i; (i = next++) < relative_paths.size();) {
                int fd = open((folder + relative_paths[i]).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) {
                    ok = false;
                    continue;
                }
                while (read(fd, buffer.data(), buffer.size()) > 0) {
                }
                close(fd);
            }
        });
    for (auto& thread : threads)
        thread.join();
    return ok;
}

void BM_parallel_read_in_process(benchmark::State& state) { timed(state, "parallel read in process", read_in_process); }

void BM_find_xargs_md5sum(benchmark::State& state)
{
    timed(state, "find | xargs md5sum", [] { return run({"sh", "-c", md5sum_command()}) == 0; });
}

void BM_md5deep(benchmark::State& state)
{
    std::string command = "md5deep -r -j " + std::to_string(processors()) + " '" + folder + "' > /dev/null";
    timed(state, "md5deep", [&] { return run({"sh", "-c", command}) == 0; });
}

// The machine may be shared: load that drifts between two benchmarks favours
// one of them. Here the scan, md5sum and the two parallel reads take turns,
// seven rounds, and the medians of their times and of the per-round ratios
// are reported: md5sum_over_scan above 1, the scan_over_read ratios as low as
// they go.
void BM_alternating_scan_and_baselines(benchmark::State& state)
{
    std::vector<double> scan, md5sum, read, read_here, md5sum_over_scan, scan_over_read, scan_over_read_here;
    auto seconds_of = [](auto body) {
        auto start = std::chrono::steady_clock::now();
        bool ok = body();
        return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1.0;
    };
    for (auto _ : state) {
        for (int round = 0; round < 7; ++round) {
            double s = seconds_of(scan_once);
            double m = seconds_of([] { return run({"sh", "-c", md5sum_command()}) == 0; });
            double r = seconds_of([] { return run({"sh", "-c", parallel_read_command()}) == 0; });
            double h = seconds_of(read_in_process);
            if (s < 0 || m < 0 || r < 0 || h < 0) {
                state.SkipWithError("a run failed");
                return;
            }
            scan.push_back(s);
            md5sum.push_back(m);
            read.push_back(r);
            read_here.push_back(h);
            md5sum_over_scan.push_back(m / s);
            scan_over_read.push_back(s / r);
            scan_over_read_here.push_back(s / h);
        }
    }
    state.counters["scan_ms"] = 1000 * median(scan);
    state.counters["md5sum_ms"] = 1000 * median(md5sum);
    state.counters["read_ms"] = 1000 * median(read);
    state.counters["md5sum_over_scan"] = median(md5sum_over_scan);
    state.counters["scan_over_read"] = median(scan_over_read);
    state.counters["read_in_process_ms"] = 1000 * median(read_here);
    state.counters["scan_over_read_in_process"] = median(scan_over_read_here);
}

BENCHMARK(BM_scan_pipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_find_xargs_parallel_read)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_parallel_read_in_process)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_find_xargs_md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_md5deep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_alternating_scan_and_baselines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    generate_tree();
    scan_once(); // warms the page cache
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double pipeline = seconds_per_run["pipeline"];
    double pipeline_cpu = cpu_seconds_per_run["pipeline"];
    for (const auto& [name, seconds] : seconds_per_run)
        std::printf("%s: %.3f s per scan, %.2f processor-seconds (medians)\n", name.c_str(), seconds,
                    cpu_seconds_per_run[name]);
    if (pipeline > 0)
        for (const auto& [name, seconds] : seconds_per_run)
            if (name != "pipeline")
                std::printf("ratio %s / pipeline: %.2f in time, %.2f in processor time (%d processors)\n", name.c_str(),
                            seconds / pipeline, cpu_seconds_per_run[name] / pipeline_cpu, processors());
    for (const char* read_name : {"find | xargs cat (parallel read)", "parallel read in process"})
        if (auto read = seconds_per_run.find(read_name); pipeline > 0 && read != seconds_per_run.end() && read->second > 0)
            std::printf("pipeline / %s: %.2f in time (the read is the limit)\n", read_name, pipeline / read->second);
    std::filesystem::remove_all(folder);
    return 0;
}
