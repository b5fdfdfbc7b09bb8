// The installer's own frames and memory while it installs through its user
// interface: the real program (its entry's start-up, main-loop frames and
// shut-down, run in a process of its own started from this benchmark) driven
// by a UI script from the brand-new main menu through the full-install
// wizard, installing the 2,000 files of bench/sample_install.h from nginx on
// loopback (bench/nginx_server.h, which also serves the lookup host).
//
//   BM_InstallPageFrames: the server sends each response at most at 256 KB/s
//     (the installer fetches on several connections at once), so that the
//     install page shows its progress for a minute or two; the frame
//     time while it does (median, 90th and 99th percentile, longest, frame
//     count), the frames per second and the median period from one frame's
//     start to the next, and the median CPU time of the whole process in
//     such a period (cpu_per_frame_ms: all threads, the software driver's
//     rasterisers among them).
//   BM_InstallThroughUiMemory: the server at full speed; the peak resident
//     memory of the whole run, and the same frame figures.
//   BM_IdleMenuMemory: a run that shows the main menu for a few seconds and
//     quits; its resident memory at the end and its peak.
//   BM_SceneryPageFrames: the wizard stops at its scenery page, every region
//     selected (the world map draws all its images), for ten seconds; the
//     same frame figures for the frames of that page.
//
// A frame's time is the main loop's frame (command-interface poll, frame
// timer, draw and present, the graphics frame's end, the main-thread tasks)
// without the sleep with which the draw paces the loop near 30 frames a
// second: that sleep is taken after the frame instead, for the same length
// the draw would give it, so that the loop keeps its rhythm. The wait for
// window-system events between frames is not a frame's either. So the
// frame time is the work of a frame (the present waits for the software
// driver to finish drawing, so it includes the rasterising) and tells how
// much of the paced period is left; the frames per second stay near the
// pacing's 30 as long as that work fits in the period, and only fall once it
// does not. A frame counts as one of the install page when the run-install
// step was installing both before and after it (the frame that enters the
// step and reconciles the folder, and the one that ends it, are left out),
// and as one of the scenery page when that page was shown before and after
// it.
//
// The peak resident memory of the installation is to be read beside the idle
// menu's and beside bench_install_pipeline's (the engine alone, stepped once
// per frame as the install page steps it: BM_install_pipeline_frame_paced).
// What the installation adds ("install_adds_MB") is its peak less the
// resident memory at the last frame before it started, the scenery page's
// ("rss_before_install_MB"); the idle menu's resident memory is the program's
// own without any wizard page.
//
// Needs an X display (run it under Xvfb), VK_ICD_FILENAMES naming the
// lavapipe driver and nginx. Each run starts this program again as the
// installer ("--installer_run"), since the program starts once per process.
#include "app/Installer-f/app_command_line.h"
#include "app/Installer-f/app_hooks.h"
#include "app/Installer-f/full_install_wizard.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "core/CLI/session/CLI_widget_queries.h"
#include "core/files/FILE_folders.h"
#include "core/thread/UTL_thread.h"
#include "core/ui/shell/app_main_loop.h"
#include "core/ui/shell/win_main.h"
#include "core/ui/xtim_class.h"
#include "nginx_server.h"
#include "process_memory.h"
#include "sample_install.h"

#include "support/scoped_temp_folder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The installer's side: one run of the program in this process.

// Whether the main installer window's step is installing.
bool installing()
{
    for (gui_widget_controller* found : find_controllers_by_name("Installer UI main"))
        if (auto* window = dynamic_cast<ins_ui_main*>(found))
            if (auto* step = dynamic_cast<any_run_install*>(window->current_step()))
                return step->run_state == any_run_install::state_running;
    return false;
}

// The page whose frames a run times: the install page while it installs, or
// the full install's scenery page (the world map).
enum class timed_page { install, scenery };

bool showing(timed_page page)
{
    if (page == timed_page::install)
        return installing();
    for (gui_widget_controller* found : find_controllers_by_name("Installer UI main"))
        if (auto* window = dynamic_cast<ins_ui_main*>(found))
            return dynamic_cast<dvd_scenery_install*>(window->current_step()) != nullptr;
    return false;
}

// The CPU time of the whole process so far (every thread: the main thread,
// the software driver's rasteriser threads, the workers), in milliseconds.
double process_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the main loop's frames, timing each without the draw's pacing sleep.
class timed_frames {
public:
    explicit timed_frames(timed_page page) : m_page(page) {}

    void frame()
    {
        xtim_class& timer = app_frame_timer();
        const bool before = installing();
        if (!before && !m_install_seen)
            rss_before_install = process_status_bytes("VmRSS:");
        m_install_seen = m_install_seen || before;
        const bool page_before = showing(m_page);
        // The draw sleeps only while the smoothed frame time is short: this
        // frame's is long, and the timer gets its real value back after.
        timer.smoothed_frame_time = 1.0f;
        const auto start = clock_type::now();
        const double cpu = process_cpu_ms();
        runloop_frame();
        const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        m_smoothed = 0.875f * m_smoothed + 0.125f * static_cast<float>(timer.raw_frame_time);
        timer.smoothed_frame_time = m_smoothed;
        if (page_before && showing(m_page)) {
            page_frames.push_back(ms);
            // From this frame's start to the next one's: the frame, the
            // pacing sleep and the wait for events, as the loop runs them.
            if (m_previous)
                page_periods.push_back({std::chrono::duration<double, std::milli>(start - m_previous->start).count(),
                                        cpu - m_previous->cpu});
            m_previous = frame_start{start, cpu};
        } else {
            m_previous.reset();
        }
        UTL_sleep_ms(app_frame_pacing_ms(m_smoothed));
    }

    // A whole period of the loop between two frames of the page: its
    // length and the CPU time the process spent in it (milliseconds).
    struct period {
        double ms;
        double cpu_ms;
    };

    std::vector<double> page_frames; // milliseconds
    std::vector<period> page_periods;
    double rss_before_install = 0; // bytes, at the last frame before the installation

private:
    struct frame_start {
        clock_type::time_point start;
        double cpu;
    };
    timed_page m_page;
    bool m_install_seen = false;
    float m_smoothed = static_cast<float>(xtim_class::min_frame_time);
    std::optional<frame_start> m_previous;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the program with the options `options`, timing the frames of
// `page`, and writes its figures to `results` as "name value" lines.
int run_installer(const std::string& results, timed_page page, const std::vector<const char*>& options)
{
    // The entry's text of the arguments after the program's name.
    std::vector<const char*> argv = {"skyloom_installer"};
    argv.insert(argv.end(), options.begin(), options.end());
    const std::string command_line = app_command_line_text(static_cast<int>(argv.size()), argv.data());
    app_install_hooks();
    timed_frames frames(page);
    if (win_main_start(command_line.c_str()))
        win32_run_main_loop(runloop_idle, [&] { frames.frame(); });
    const double peak = process_status_bytes("VmHWM:"), resident = process_status_bytes("VmRSS:");
    const int status = win_main_finish();

    std::ofstream out(results);
    out << "exit_status " << status << "\npeak_rss " << peak << "\nrss " << resident << "\nrss_before_install "
        << frames.rss_before_install << "\n";
    std::vector<double>& times = frames.page_frames;
    out << "page_frames " << times.size() << "\n";
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        out << "median_ms " << times[times.size() / 2] << "\np90_ms " << times[times.size() * 9 / 10]
            << "\np99_ms " << times[times.size() * 99 / 100] << "\nmax_ms " << times.back() << "\n";
    }
    // Frames per second on the page, and the CPU time of a frame's period:
    // the figure that the other programs on a shared machine disturb least.
    const std::vector<timed_frames::period>& periods = frames.page_periods;
    if (!periods.empty()) {
        std::vector<double> lengths, cpu;
        double total = 0;
        for (const timed_frames::period& p : periods) {
            lengths.push_back(p.ms);
            cpu.push_back(p.cpu_ms);
            total += p.ms;
        }
        out << "fps " << 1000.0 * static_cast<double>(periods.size()) / total << "\nperiod_median_ms "
            << median(lengths) << "\ncpu_per_frame_ms " << median(cpu) << "\n";
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The benchmark's side.

struct bench_data {
    std::string root; // ends in '/'
    std::string dist;
};
bench_data* data = nullptr;

void set_up()
{
    data = new bench_data;
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/bench_install_ui_XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    data->root = pattern + "/";
    data->dist = data->root + "dist/";
    if (!make_sample_install(data->root + "tree/", data->dist, "127.0.0.1:9/"))
        std::abort();
}

// A UI script file's text from its command lines.
std::string script_text(const std::vector<std::string>& lines)
{
    std::string text = "I\n1000\nCLI_SCRIPT\n";
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

const std::string menu_choice = "Install a Free Demo of Skyloom";

// The main menu, shown for a few seconds.
std::vector<std::string> idle_menu_script()
{
    return {"wait text \"" + menu_choice + "\" 120", "wait 5", "quit"};
}

// From the brand-new menu through the full-install wizard into the folder
// `parent` (the copy is its "Skyloom 12") to its scenery page.
std::vector<std::string> to_scenery_page_script(const std::string& parent)
{
    return {"wait text \"" + menu_choice + "\" 120",
            "click \"Install a Skyloom Product Purchase\"",
            "wait text \"Installation Name\" 300",
            "set_installer_destination \"" + parent + "\"",
            // The page is built again for the folder: a click before that
            // would press a button that is gone by its release.
            "wait text \"inside the folder \u201c" + parent + ".\u201d\" 60",
            "click \"Continue\"",
            "wait text \"I agree to the terms of the EULA\" 120",
            "check \"I agree to the terms of the EULA\"",
            "click \"Continue\"",
            "wait text \"Click on the world map to select the scenery\" 120"};
}

// The same wizard to the end of the installation.
std::vector<std::string> full_install_script(const std::string& parent)
{
    std::vector<std::string> lines = to_scenery_page_script(parent);
    lines.insert(lines.end(), {"click \"Continue\"", "wait text \"Installation was successful.\" 1800", "quit"});
    return lines;
}

// The same wizard stopped at its scenery page, every region selected, for
// ten seconds.
std::vector<std::string> scenery_page_script(const std::string& parent)
{
    std::vector<std::string> lines = to_scenery_page_script(parent);
    lines.insert(lines.end(), {"click \"Select All\"", "wait 10", "quit"});
    return lines;
}

using figures = std::map<std::string, double>;

// Starts this program as the installer in fresh folders with `script`,
// served by `server` (null: no server), and waits for it; its figures, empty
// when it did not end in time or wrote none.
figures installer_run(const std::vector<std::string>& script, const nginx_server* server,
                      timed_page page = timed_page::install)
{
    scoped_temp_folder folder;
    const std::string& f = folder.path();
    for (const char* sub : {"data", "desktop", "home", "tmp", "log", "work"})
        std::filesystem::create_directories(f + sub);
    const std::string script_file = f + "script.txt";
    std::ofstream(script_file) << script_text(script);

    std::string self = get_program_path(2) + "bench_install_ui";
    std::vector<std::string> args = {self,
                                     "--installer_run",
                                     f + "results.txt",
                                     page == timed_page::scenery ? "scenery" : "install",
                                     "--ui_script=" + script_file,
                                     "--log_path=" + f + "log/"};
    if (server)
        args.push_back("--lookup_host=" + server->base_url());
    std::vector<std::string> env = {"XDG_DATA_HOME=" + f + "data", "XDG_DESKTOP_DIR=" + f + "desktop",
                                    "HOME=" + f + "home", "TMPDIR=" + f + "tmp", "LC_ALL=C"};
    // XAUTHORITY: a display started by xvfb-run answers only clients that bring its key.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "VK_ICD_FILENAMES"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);

    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, (f + "work").c_str());
    posix_spawn_file_actions_addopen(&actions, 1, (f + "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (f + "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    figures out;
    if (!started)
        return out;
    // The script's own waits end a run that stalls; a program that hangs
    // past them is ended here, so that the benchmark reports a failure.
    const auto deadline = clock_type::now() + std::chrono::minutes(60);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (clock_type::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        UTL_sleep_ms(100);
    }
    std::ifstream results(f + "results.txt");
    std::string name;
    double value = 0;
    while (results >> name >> value)
        out[name] = value;
    if (out.empty() || out["exit_status"] != 0) {
        // Kept for reading (beside the benchmark's own folder, which goes at
        // its end): the run's output and log.
        std::string kept = data->root.substr(0, data->root.size() - 1) + "_failed_run_" + std::to_string(pid);
        std::error_code ignored;
        std::filesystem::rename(f, kept, ignored);
        std::fprintf(stderr, "the installer's run failed; its folders are kept in %s\n", kept.c_str());
        out.clear();
    }
    return out;
}

void report_frames(benchmark::State& state, figures& run, const char* frames_name)
{
    state.counters[frames_name] = run["page_frames"];
    for (const char* name : {"median_ms", "p90_ms", "p99_ms", "max_ms", "fps", "period_median_ms", "cpu_per_frame_ms"})
        state.counters[name] = run[name];
}

void BM_IdleMenuMemory(benchmark::State& state)
{
    for (auto _ : state) {
        figures run = installer_run(idle_menu_script(), nullptr);
        if (run.empty()) {
            state.SkipWithError("the idle menu's run failed");
            return;
        }
        state.counters["rss_MB"] = run["rss"] / 1e6;
        state.counters["peak_rss_MB"] = run["peak_rss"] / 1e6;
    }
}
BENCHMARK(BM_IdleMenuMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void install_through_ui(benchmark::State& state, const std::string& rate_limit)
{
    nginx_server server(data->dist, rate_limit);
    if (!name_sample_install_server(data->dist, "127.0.0.1:" + std::to_string(server.port()) + "/")) {
        state.SkipWithError("no server list");
        return;
    }
    for (auto _ : state) {
        scoped_temp_folder destination;
        figures run = installer_run(full_install_script(destination.path()), &server);
        if (run.empty() || run["page_frames"] == 0) {
            state.SkipWithError("the installation through the user interface failed");
            return;
        }
        report_frames(state, run, "install_frames");
        state.counters["peak_rss_MB"] = run["peak_rss"] / 1e6;
        state.counters["rss_before_install_MB"] = run["rss_before_install"] / 1e6;
        state.counters["install_adds_MB"] = (run["peak_rss"] - run["rss_before_install"]) / 1e6;
    }
}

void BM_InstallPageFrames(benchmark::State& state) { install_through_ui(state, "256k"); }
BENCHMARK(BM_InstallPageFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_InstallThroughUiMemory(benchmark::State& state) { install_through_ui(state, ""); }
BENCHMARK(BM_InstallThroughUiMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SceneryPageFrames(benchmark::State& state)
{
    nginx_server server(data->dist, "");
    if (!name_sample_install_server(data->dist, "127.0.0.1:" + std::to_string(server.port()) + "/")) {
        state.SkipWithError("no server list");
        return;
    }
    for (auto _ : state) {
        scoped_temp_folder destination;
        figures run = installer_run(scenery_page_script(destination.path()), &server, timed_page::scenery);
        if (run.empty() || run["page_frames"] == 0) {
            state.SkipWithError("the scenery page's run failed");
            return;
        }
        report_frames(state, run, "scenery_frames");
    }
}
BENCHMARK(BM_SceneryPageFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--installer_run") == 0)
        return run_installer(argv[2], std::strcmp(argv[3], "scenery") == 0 ? timed_page::scenery : timed_page::install,
                             std::vector<const char*>(argv + 4, argv + argc));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    set_up();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(data->root);
    return 0;
}
