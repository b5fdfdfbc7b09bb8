// The installer's start as a user sees it: from starting the process to the
// first frame that shows the main menu, cold (no pipeline cache yet, nor any
// other cache of the start: each start has a data and cache folder of its
// own) and warm (the caches that an earlier start saved at its exit). The
// time the window was announced and that of the first frame drawn into it
// (the loading screen) are counters. Needs an X display (run it under Xvfb)
// and VK_ICD_FILENAMES naming the lavapipe driver; the installer is the one
// built beside this benchmark.
//
// Every window made on the display during a run is watched from the moment
// the server announces it (before the program can present into it); each
// drawing reported into a window of the started process after it is mapped
// is a frame. The server paints a window's background itself when it maps
// it: that drawing is reported too and is not a frame, so the watcher empties
// the window's damage once it sees the map and counts only what the server
// reports after that.
//
// What the main menu looks like is learnt before the timed starts from an
// untimed start driven by a UI script: once the menu's demo choice is in the
// widget tree and a few seconds have passed (images are loaded beside the
// frames), the window's picture is read from the server. A timed frame shows
// the menu when its picture is that one, but for the highlights that pulse
// with time. The picture of a frame is read after its report, so a frame
// that follows within that read (a few milliseconds) may stand for it.
#include "core/files/FILE_folders.h"

#include "support/golden_image.h"
#include "support/scoped_temp_folder.h"
#include "support/x11_damage.h"

#include <benchmark/benchmark.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

std::string installer_binary() { return get_program_path(2) + "../app/Installer-f/skyloom_installer"; }

// The process that owns `window` (its _NET_WM_PID), 0 when it has none.
std::uint32_t window_owner(xcb_connection_t* c, xcb_atom_t pid_atom, xcb_window_t window)
{
    auto* value = xcb_get_property_reply(c, xcb_get_property(c, 0, window, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::uint32_t owner = 0;
    if (value && xcb_get_property_value_length(value) == 4)
        std::memcpy(&owner, xcb_get_property_value(value), 4);
    std::free(value);
    return owner;
}

// When a start reached each of its marks.
struct start_marks {
    clock_type::time_point started;
    clock_type::time_point window_made;
    std::optional<clock_type::time_point> first_frame;
    std::optional<clock_type::time_point> menu_frame;
};

// Watches the display for new top-level windows and the drawing into them.
class display_watch {
public:
    display_watch()
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn))
            return;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_conn, &xcb_damage_id);
        if (!damage || !damage->present)
            return;
        m_damage_event = damage->first_event + XCB_DAMAGE_NOTIFY;
        std::free(xcb_damage_query_version_reply(m_conn, xcb_damage_query_version(m_conn, 1, 1), nullptr));
        auto* atom = xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, 11, "_NET_WM_PID"), nullptr);
        m_pid_atom = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(atom);
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        std::free(xcb_request_check(m_conn, xcb_change_window_attributes_checked(m_conn, root, XCB_CW_EVENT_MASK, &mask)));
        m_ready = m_pid_atom != XCB_ATOM_NONE;
    }
    ~display_watch() { xcb_disconnect(m_conn); }
    display_watch(const display_watch&) = delete;
    display_watch& operator=(const display_watch&) = delete;

    bool ready() const { return m_ready; }

    // Follows the frames drawn into the windows of `pid` for up to `limit`,
    // until `shows_menu` says that a frame's window shows the main menu;
    // whether one did. Fills in the marks reached.
    bool follow_start(pid_t pid, std::chrono::seconds limit, const std::function<bool(xcb_window_t)>& shows_menu,
                      start_marks& marks)
    {
        struct watched {
            clock_type::time_point announced;
            xcb_damage_damage_t damage;
            // Damage reported before the server handled this request of
            // ours (an emptying) has been seen already: at the map, the
            // background's; later, that of the frame looked at last.
            std::optional<std::uint32_t> frames_from;
        };
        std::map<xcb_window_t, watched> windows;
        std::set<xcb_window_t> others;
        auto deadline = clock_type::now() + limit;
        bool found = false;
        while (!found && clock_type::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_conn);
            if (!event) {
                pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
                poll(&fd, 1, 10);
                if (xcb_connection_has_error(m_conn))
                    break;
                continue;
            }
            auto now = clock_type::now();
            std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                // Watched at once: the program cannot have drawn into it yet.
                xcb_damage_damage_t damage = xcb_generate_id(m_conn);
                xcb_damage_create(m_conn, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(m_conn);
                windows[created->window] = {now, damage, std::nullopt};
            } else if (type == XCB_MAP_NOTIFY) {
                auto seen = windows.find(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
                if (seen != windows.end() && !seen->second.frames_from)
                    seen->second.frames_from = empty_damage(seen->second.damage);
            } else if (type == m_damage_event) {
                xcb_window_t drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable;
                auto seen = windows.find(drawn);
                if (seen != windows.end() && seen->second.frames_from &&
                    event->full_sequence >= *seen->second.frames_from && !others.count(drawn)) {
                    if (window_owner(m_conn, m_pid_atom, drawn) == static_cast<std::uint32_t>(pid)) {
                        if (!marks.first_frame) {
                            marks.first_frame = now;
                            marks.window_made = seen->second.announced;
                        }
                        // The next drawing is reported anew; then the picture.
                        seen->second.frames_from = empty_damage(seen->second.damage);
                        if (shows_menu(drawn)) {
                            marks.menu_frame = now;
                            found = true;
                        }
                    } else {
                        others.insert(drawn); // another client's window on a shared display
                    }
                }
            }
            std::free(event);
        }
        for (auto& [window, seen] : windows)
            xcb_damage_destroy(m_conn, seen.damage);
        xcb_flush(m_conn);
        return found;
    }

private:
    // Empties a window's damage; the sequence number of that request.
    std::uint32_t empty_damage(xcb_damage_damage_t damage)
    {
        std::uint32_t sequence = xcb_damage_subtract(m_conn, damage, XCB_NONE, XCB_NONE).sequence;
        xcb_flush(m_conn);
        return sequence;
    }

    xcb_connection_t* m_conn = nullptr;
    std::uint8_t m_damage_event = 0;
    xcb_atom_t m_pid_atom = XCB_ATOM_NONE;
    bool m_ready = false;
};

// Starts the installer with `options`; its standard output goes to
// `output_fd`, or is discarded when that is -1.
pid_t start_installer(std::vector<std::string> options, int output_fd = -1)
{
    std::string binary = installer_binary();
    std::vector<char*> argv = {binary.data()};
    for (std::string& option : options)
        argv.push_back(option.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a started installer in order (its caches are saved at its exit).
void end_in_order(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

double milliseconds(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Points the next start at the data folder `home` (preferences, pipeline
// caches) and at a cache folder inside it (the driver's own caches).
void use_home(const std::string& home)
{
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "cache").c_str(), 1);
}

// The main menu as it settles: the picture of the installer's window after
// an untimed start (data folder `home`) driven by a UI script found the
// menu's demo choice and waited a few seconds more. Empty when that failed.
rgba_image settled_menu_picture(const std::string& home)
{
    scoped_temp_folder folder;
    const std::string script = folder.path() + "settle.txt";
    const std::string marker = "main menu settled";
    const std::string printed = "\n" + marker + "\n"; // the echo's line, not the command's
    std::ofstream(script) << "I\n1000\nCLI_SCRIPT\n"
                             "wait text \"Install a Free Demo of Skyloom\" 120\n"
                             "wait 3\n"
                             "echo \"" << marker << "\"\n";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return {};
    use_home(home);
    pid_t pid = start_installer({"--log_path=" + folder.path(), "--ui_script=" + script}, out[1]);
    close(out[1]);
    rgba_image picture;
    if (pid >= 0) {
        std::string output;
        auto deadline = clock_type::now() + std::chrono::seconds(180);
        char buffer[4096];
        while (output.find(printed) == std::string::npos && clock_type::now() < deadline) {
            pollfd fd{out[0], POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0)
                continue;
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            output.append(buffer, static_cast<std::size_t>(got));
        }
        if (output.find(printed) != std::string::npos)
            picture = x11_window_picture(x11_find_window_of_process(pid));
        end_in_order(pid);
    }
    close(out[0]);
    return picture;
}

// Whether `window` shows the menu of `menu`: the same size, and at most 1% of
// the pixels off by more than 48 in a channel (the pulsing highlights). The
// loading screen, mostly black like the menu, is some 6% off.
bool shows_menu(const rgba_image& menu, xcb_window_t window)
{
    const golden_tolerance loose{48, 0.01, 255};
    rgba_image picture = x11_window_picture(window);
    return !picture.empty() && golden_compare(menu, picture, loose).within(loose);
}

// Starts the installer with the data folder `home` and ends it in order once
// a frame shows the main menu; the marks it reached.
start_marks start_to_menu(display_watch& watch, const std::string& home, const rgba_image& menu)
{
    scoped_temp_folder folder;
    use_home(home);
    start_marks marks;
    marks.started = clock_type::now();
    pid_t pid = start_installer({"--log_path=" + folder.path()});
    if (pid < 0)
        return marks;
    watch.follow_start(pid, std::chrono::seconds(120), [&](xcb_window_t window) { return shows_menu(menu, window); },
                       marks);
    end_in_order(pid);
    return marks;
}

// Process start to the first frame showing the main menu; the window's
// announcement and the first frame are counters. Each start takes the data
// folder `home` gives it (where the caches are kept between runs). The
// menu's picture comes from an untimed start into a folder `home` gives too:
// where `home` keeps one folder, that start leaves its caches to the first
// timed one.
void run_starts(benchmark::State& state, const std::function<std::string()>& home)
{
    setenv("SKYLOOM_NONINTERACTIVE", "1", 1); // the software device's warning box would wait for a click
    setenv("LC_ALL", "C", 1);                 // the script looks for the menu's English text
    display_watch watch;
    if (!watch.ready()) {
        state.SkipWithError("no X display with the DAMAGE extension");
        return;
    }
    const rgba_image menu = settled_menu_picture(home());
    if (menu.empty()) {
        state.SkipWithError("the UI script did not find the main menu");
        return;
    }
    double window_total = 0, first_frame_total = 0;
    for (auto _ : state) {
        start_marks marks = start_to_menu(watch, home(), menu);
        if (!marks.menu_frame) {
            state.SkipWithError(marks.first_frame ? "no frame showed the main menu"
                                                  : "no frame reached the installer's window");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*marks.menu_frame - marks.started).count());
        window_total += milliseconds(marks.window_made - marks.started);
        first_frame_total += milliseconds(*marks.first_frame - marks.started);
    }
    state.counters["window_ms"] = benchmark::Counter(window_total, benchmark::Counter::kAvgIterations);
    state.counters["first_frame_ms"] = benchmark::Counter(first_frame_total, benchmark::Counter::kAvgIterations);
}

// Every start with empty data and cache folders: every pipeline is compiled.
void BM_ProcessStartToMainMenuCold(benchmark::State& state)
{
    std::vector<std::unique_ptr<scoped_temp_folder>> homes;
    run_starts(state, [&] {
        homes.push_back(std::make_unique<scoped_temp_folder>());
        return homes.back()->path();
    });
}
BENCHMARK(BM_ProcessStartToMainMenuCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Every start with the caches an earlier start saved at its exit (the first
// timed one with those of the untimed start that showed the menu).
void BM_ProcessStartToMainMenuWarm(benchmark::State& state)
{
    scoped_temp_folder home;
    run_starts(state, [&] { return home.path(); });
}
BENCHMARK(BM_ProcessStartToMainMenuWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
