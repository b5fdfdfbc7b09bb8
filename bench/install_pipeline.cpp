// A whole installation through the install pipeline (download scheduler,
// URL reader, decompressors, disk writer) from nginx on loopback (started
// here, bench/nginx_server.h) into a temporary folder: 2,000 files of 1 KB to
// 100 KB, mixed kinds (plain files, single files packed as zip and as "7z",
// folders packed as one zip; bench/sample_install.h). Beside it in the same run, over the same
// packages from the same server, the baselines:
//   curl --parallel --parallel-max 8, merely downloading the packages;
//   curl over one connection, the same downloads one after another;
//   aria2c -j 8 downloading them, then unzip unpacking each archive into place.
// The engine runs one connection per server of its list: it installs from the
// server listed once (like for like with curl over one connection) and listed
// as eight mirrors (curl's eight connections); BM_alternating_pipeline_and_curl
// interleaves each with curl --parallel-max 8 against drifting load, and the
// one-server case with curl over one connection as well. The scheduler is
// stepped as the install step does, with a 1 ms pause between steps. The end
// of the run prints each baseline's time divided by the pipeline's (above 1:
// the pipeline is faster; curl over one connection against the one server
// only) and the peak resident memory of an installation.
// BM_install_pipeline_frame_paced installs from the one server with a step
// per frame of the install page at the main loop's fastest pace (about 30
// frames a second): its memory is the one to read beside bench_install_ui's
// installation. A step takes at most the results that the result queue holds,
// so at that pace the stages before it fill their queues, up to the downloads
// that the encoded queue holds (some 20 MB here); stepped every millisecond
// they seldom do, and the peak then depends on how far they ran ahead.
// TMPDIR chooses the file system that all of them write to (/dev/shm takes
// the disk out of the comparison).
// Every run writes into a folder of its own that no earlier run used, chosen
// outside the timing, and nothing is deleted until the program ends: a file
// system without a journal (ext4 without one, as on these machines) passes
// over every inode of the group freed in the last minute or so when it
// allocates one, so a run that follows the deletion of the previous run's
// 2,000 files pays for a scan per file that no installation into a real folder
// pays. For the same reason the folder of the runs is marked as the top of a
// tree (ext4's "T" attribute), so that each run's folder is placed in a group
// of the file system of its own. Others remove files all the time (compilers'
// temporary files, tests, the benchmark program before, which removes its data
// at its end), and a folder's group follows from its name: so before a run its
// folder is probed, outside the timing, by creating a hundred empty files in
// it, and a folder where that costs the scan is left for a folder of another
// name (the program says when none of twenty was free of it). That takes the
// previous program's removals out of the figures, but not removals that lie
// further on in the group than the probe reaches, nor removals made during the
// runs: on disk, start the program minutes after another one removed many
// files (the checksum benchmark removes 20,000); a cpu_s of curl above about
// 0.25 s shows a run that paid the scan. A full run keeps about 3 GB until the
// end. Generated data lives in a private temporary folder removed at the end.
#include "core/files/FILE_unzip.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_globals.h"
#include "core/ui/shell/app_main_loop.h"
#include "nginx_server.h"
#include "process_memory.h"
#include "sample_install.h"

#include "support/run_program.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int file_count = sample_install_files;

struct bench_data {
    std::string root; // ends in '/'
    std::string dist;
    std::string target; // of the current run
    std::string downloads; // of the current run (curl, aria2c)
    int runs = 0;
    std::unique_ptr<nginx_server> server;
    std::vector<std::string> packages; // relative to dist + "v12/"
    std::string aria_list;
    std::string curl_list; // curl config: each package into the downloads folder
};

bench_data* data = nullptr;
std::map<std::string, double> seconds_per_run;

int run(std::vector<std::string> args) { return run_program_status(std::move(args)); }

// Asks the file system to spread the folders made below `folder` over its
// groups; a file system without the attribute keeps its own placement.
void mark_top_of_tree(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_TOPDIR_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Processor time (not wall time, so that a loaded machine does not pass for
// a scan) of creating empty files in `folder`, per file. They stay: removing
// them would start the scan anew.
double seconds_to_create_a_file(const std::string& folder)
{
    constexpr int probe_files = 100;
    double start = thread_cpu_seconds();
    for (int file = 0; file < probe_files; ++file) {
        int fd = ::open((folder + ".probe" + std::to_string(file)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return (thread_cpu_seconds() - start) / probe_files;
}

// A new folder for the next run in a group of the file system without recent
// removals: a file there costs some 15 us of processor time to create, in a
// group with thousands of inodes freed in the last minute ten to forty times
// as much. A folder's group follows from its name, so another name is tried.
std::string new_run_folder()
{
    constexpr double normal_seconds_per_file = 40e-6;
    constexpr int most_names = 20;
    std::string run;
    double cost = 0;
    for (int name = 0; name < most_names; ++name) {
        run = data->root + "runs/" + std::to_string(data->runs++) + "/";
        std::filesystem::create_directories(run);
        cost = seconds_to_create_a_file(run);
        if (cost <= normal_seconds_per_file)
            return run;
    }
    std::fprintf(stderr, "no folder without recent removals nearby (%.0f us per file): this run may time the "
                         "file system's scan over them\n", cost * 1e6);
    return run;
}

void set_up()
{
    data = new bench_data;
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/bench_install_XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    data->root = pattern + "/";
    std::string tree = data->root + "tree/";
    data->dist = data->root + "dist/";
    std::filesystem::create_directories(data->root + "runs");
    mark_top_of_tree(data->root + "runs");

    if (!make_sample_install(tree, data->dist, "127.0.0.1:9/"))
        std::abort();

    for (const auto& entry : std::filesystem::recursive_directory_iterator(data->dist + "v12/")) {
        if (!entry.is_regular_file())
            continue;
        std::string relative = entry.path().string().substr(data->dist.size() + 4);
        if (relative != "directory.txt.zip")
            data->packages.push_back(relative);
    }
    data->server = std::make_unique<nginx_server>(data->dist);

    data->aria_list = data->root + "aria2.txt";
    std::ofstream list(data->aria_list);
    for (const std::string& package : data->packages)
        list << data->server->base_url() << "/v12/" << package << "\n  out=" << package << "\n";

    // Outputs relative to the run's folder (--output-dir).
    data->curl_list = data->root + "curl.txt";
    std::ofstream curl_list(data->curl_list);
    for (const std::string& package : data->packages)
        curl_list << "url = \"" << data->server->base_url() << "/v12/" << package << "\"\noutput = \"" << package
                  << "\"\n";
}

void load_directory()
{
    std::string unpacked = data->root + "unpacked/";
    std::filesystem::create_directories(unpacked);
    if (FILE_unzip_file(data->dist + "v12/directory.txt.zip", unpacked, nullptr) != 0)
        std::abort();
    UTL_installer_directory& directory = ins_directory();
    directory.clear();
    if (UTL_installer_directory::parse(unpacked + "directory.txt", directory, 1, {}) != 0)
        std::abort();
    directory.source_folder = "v12";
}

// The engine runs one reader (one connection) per server of the list: the
// one server listed as eight mirrors gives it the eight connections that
// curl --parallel-max 8 uses.
void list_servers(int mirrors)
{
    UTL_installer_server_list& list = ins_server_list();
    list.servers.clear();
    std::string host = "127.0.0.1:" + std::to_string(data->server->port());
    for (int mirror = 0; mirror < mirrors; ++mirror)
        list.servers.push_back({host, "/", host + "/"});
}

// Folders for the next run, never used before: an empty installation folder
// with the folders the files need, as the install step leaves it, and a
// folder for the baselines' downloads.
void fresh_target()
{
    std::string run = new_run_folder();
    data->target = run + "install/";
    data->downloads = run + "downloads/";
    ins_destination = data->target;
    UTL_installer_directory& directory = ins_directory();
    std::set<std::string> folders;
    for (auto& versions : directory.files)
        for (auto& version : versions) {
            version.selected = 1;
            version.match = 0;
            folders.insert(std::filesystem::path(data->target + version.path).parent_path().string());
        }
    for (const std::string& folder : folders)
        std::filesystem::create_directories(folder);
}

// Processor seconds spent so far by this program's threads and by the
// programs it waited for (curl, aria2c, unzip): a run's difference is its
// processor time ("cpu_s"), the server's excluded.
double cpu_seconds()
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(self.ru_utime) + s(self.ru_stime) + s(children.ru_utime) + s(children.ru_stime);
}

template <class Body>
void timed(benchmark::State& state, const std::string& name, Body body)
{
    double total = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fresh_target();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        double cpu_start = cpu_seconds();
        if (!body()) {
            state.SkipWithError("run failed");
            return;
        }
        cpu += cpu_seconds() - cpu_start;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
    seconds_per_run[name] = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * file_count);
}

// One installation, with `pause` between two scheduler steps.
bool install_stepping_every(std::chrono::milliseconds pause)
{
    int cursor = 0, finished = 0;
    for (;;) {
        int status = ins_pump_downloads(&cursor, -1, &finished);
        if (status == ins_pump_done)
            break;
        if (status == ins_pump_halted) {
            ins_abort_downloads();
            return false;
        }
        std::this_thread::sleep_for(pause);
    }
    ins_download_stats stats;
    ins_get_statistics(&stats);
    return stats.files_finished == file_count;
}

bool install_once() { return install_stepping_every(std::chrono::milliseconds(1)); }

// The install page's rhythm: the draw's pacing sleep after a frame that took no time.
bool install_frame_paced() { return install_stepping_every(std::chrono::milliseconds(app_frame_pacing_ms(0.0f))); }

bool aria2c_download()
{
    return run({"aria2c", "-j", "8", "-q", "--file-allocation=none", "--allow-overwrite=true",
                "--auto-file-renaming=false", "-d", data->downloads, "-i", data->aria_list}) == 0;
}

bool aria2c_and_unzip_once()
{
    if (!aria2c_download())
        return false;
    for (const std::string& package : data->packages) {
        std::string file = data->downloads + package;
        std::string folder = std::filesystem::path(data->target + package).parent_path().string();
        bool archive = package.ends_with(".zip") || package.ends_with(".7z");
        if (archive) {
            if (run({"unzip", "-o", "-q", file, "-d", folder}) != 0)
                return false;
        } else if (!std::filesystem::copy_file(file, data->target + package,
                                               std::filesystem::copy_options::overwrite_existing)) {
            return false;
        }
    }
    return true;
}

// Without --parallel curl downloads the list one package after another and
// keeps its one connection to the server between them.
bool curl_download(int connections)
{
    std::vector<std::string> args = {"curl", "-s", "--no-progress-meter", "--fail", "--create-dirs",
                                     "--output-dir", data->downloads, "-K", data->curl_list};
    if (connections > 1)
        args.insert(args.end(), {"--parallel", "--parallel-max", std::to_string(connections)});
    return run(std::move(args)) == 0;
}
bool curl_parallel_download() { return curl_download(8); }
bool curl_one_connection_download() { return curl_download(1); }

const std::string curl_one_connection_name = "curl, one connection, download only";

// The peak since reset_peak_resident_bytes, which each run calls once the
// data is generated: the peak is then the installation's own.
std::size_t peak_resident_bytes() { return static_cast<std::size_t>(process_status_bytes("VmHWM:")); }

void report_memory(benchmark::State& state, double before)
{
    const double peak = static_cast<double>(peak_resident_bytes());
    state.counters["peak_rss_MB"] = peak / 1e6;
    state.counters["rss_before_MB"] = before / 1e6;
    state.counters["adds_MB"] = (peak - before) / 1e6;
}

std::size_t install_peak_bytes = 0;

std::string pipeline_name(int mirrors)
{
    return mirrors == 1 ? "pipeline, 1 server" : "pipeline, " + std::to_string(mirrors) + " mirrors";
}

void BM_install_pipeline(benchmark::State& state)
{
    int mirrors = static_cast<int>(state.range(0));
    list_servers(mirrors);
    const double before = reset_peak_resident_bytes();
    timed(state, pipeline_name(mirrors).c_str(), install_once);
    install_peak_bytes = std::max(install_peak_bytes, peak_resident_bytes());
    report_memory(state, before);
}
void BM_install_pipeline_frame_paced(benchmark::State& state)
{
    list_servers(1);
    const double before = reset_peak_resident_bytes();
    for (auto _ : state) {
        state.PauseTiming();
        fresh_target();
        state.ResumeTiming();
        if (!install_frame_paced()) {
            state.SkipWithError("run failed");
            return;
        }
    }
    report_memory(state, before);
}
void BM_curl_parallel_download(benchmark::State& state)
{
    timed(state, "curl --parallel-max 8 download only", curl_parallel_download);
}
void BM_curl_one_connection_download(benchmark::State& state)
{
    timed(state, curl_one_connection_name, curl_one_connection_download);
}
void BM_aria2c_unzip(benchmark::State& state) { timed(state, "aria2c -j 8 + unzip", aria2c_and_unzip_once); }
// The download half of the baseline alone, for reading the figures.
void BM_aria2c_download_only(benchmark::State& state)
{
    timed(state, "aria2c -j 8 download only", aria2c_download);
}

// The machine may be shared: load that drifts between two benchmarks favours
// one of them. Here the installation (from the server listed once, or as
// eight mirrors) and curl --parallel-max 8 take turns, five rounds each, and
// the ratio of their summed times is reported; from the one server, curl over
// one connection takes a turn in each round too.
void BM_alternating_pipeline_and_curl(benchmark::State& state)
{
    int mirrors = static_cast<int>(state.range(0));
    list_servers(mirrors);
    double pipeline = 0, parallel = 0, one_connection = 0;
    auto turn = [&](double& total, bool (*body)()) {
        auto start = std::chrono::steady_clock::now();
        bool ok = body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok;
    };
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            fresh_target();
            if (!turn(pipeline, install_once)) {
                state.SkipWithError("installation failed");
                return;
            }
            bool downloaded = turn(parallel, curl_parallel_download);
            if (downloaded && mirrors == 1) {
                fresh_target(); // new files, as the others write
                downloaded = turn(one_connection, curl_one_connection_download);
            }
            if (!downloaded) {
                state.SkipWithError("curl failed");
                return;
            }
        }
    }
    state.counters["curl_over_pipeline"] = parallel / pipeline;
    if (mirrors == 1)
        state.counters["curl_1conn_over_pipeline"] = one_connection / pipeline;
}

// First: the installations after it start where the threads of the earlier
// ones left the allocator (glibc keeps the top of each thread's arena, about a
// megabyte each, and the next threads take it again), and this one's figure is
// to match the installer's, whose process has not installed before.
BENCHMARK(BM_install_pipeline_frame_paced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_install_pipeline)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_curl_parallel_download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_curl_one_connection_download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_alternating_pipeline_and_curl)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_aria2c_unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_aria2c_download_only)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    curl_global_init(CURL_GLOBAL_ALL);
    set_up();
    load_directory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, seconds] : seconds_per_run)
        std::fprintf(stderr, "%s: %.3f s per installation of %d files (%zu packages)\n", name.c_str(), seconds,
                     file_count, data->packages.size());
    for (const auto& [pipeline, pipeline_seconds] : seconds_per_run)
        if (pipeline.starts_with("pipeline") && pipeline_seconds > 0)
            for (const auto& [name, seconds] : seconds_per_run)
                if (!name.starts_with("pipeline") &&
                    (name != curl_one_connection_name || pipeline == pipeline_name(1)))
                    std::fprintf(stderr, "ratio %s / %s: %.2f\n", name.c_str(), pipeline.c_str(),
                                 seconds / pipeline_seconds);
    if (install_peak_bytes > 0)
        std::fprintf(stderr, "peak resident memory of the installation: %.1f MB\n",
                     static_cast<double>(install_peak_bytes) / 1e6);
    data->server.reset();
    std::filesystem::remove_all(data->root);
    return 0;
}
