// The installer's start as a user sees it: from starting the process to the
// first frame the X server reports drawn into its window, cold (no pipeline
// cache yet) and warm (the caches that an untimed start saved at its exit).
// Needs an X display
// (run it under Xvfb) and VK_ICD_FILENAMES naming the lavapipe driver; the
// installer is the one built beside this benchmark.
//
// Every window made on the display during a run is watched from the moment
// the server announces it (before the program can present into it); the
// first drawing reported into a window of the started process after it is
// mapped ends the run. The server paints a window's background itself when
// it maps it: that drawing is reported too and is not a frame, so the
// watcher empties the window's damage once it sees the map and counts only
// what the server reports after that.
#include "core/files/FILE_folders.h"

#include "support/scoped_temp_folder.h"

#include <benchmark/benchmark.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>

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

    // Waits up to `limit` for the first frame drawn into a window of `pid`;
    // its time, or nothing. `window_made` gets the time that window was announced.
    std::optional<clock_type::time_point> first_frame_of(pid_t pid, std::chrono::seconds limit,
                                                         clock_type::time_point& window_made)
    {
        struct watched {
            clock_type::time_point announced;
            xcb_damage_damage_t damage;
            // Damage reported before the server handled this request of
            // ours (our emptying at the map) is the background's.
            std::optional<std::uint32_t> frames_from;
        };
        std::map<xcb_window_t, watched> windows;
        std::set<xcb_window_t> others;
        auto deadline = clock_type::now() + limit;
        while (clock_type::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_conn);
            if (!event) {
                pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
                poll(&fd, 1, 10);
                if (xcb_connection_has_error(m_conn))
                    return std::nullopt;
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
                auto found = windows.find(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
                if (found != windows.end() && !found->second.frames_from) {
                    // The map, background painting included, is done: empty
                    // the damage so that the next drawing is reported anew.
                    found->second.frames_from =
                            xcb_damage_subtract(m_conn, found->second.damage, XCB_NONE, XCB_NONE).sequence;
                    xcb_flush(m_conn);
                }
            } else if (type == m_damage_event) {
                xcb_window_t drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event)->drawable;
                auto found = windows.find(drawn);
                if (found != windows.end() && found->second.frames_from &&
                    event->full_sequence >= *found->second.frames_from && !others.count(drawn)) {
                    if (window_owner(m_conn, m_pid_atom, drawn) == static_cast<std::uint32_t>(pid)) {
                        window_made = found->second.announced;
                        std::free(event);
                        return now;
                    }
                    others.insert(drawn); // another client's window on a shared display
                }
            }
            std::free(event);
        }
        return std::nullopt;
    }

private:
    xcb_connection_t* m_conn = nullptr;
    std::uint8_t m_damage_event = 0;
    xcb_atom_t m_pid_atom = XCB_ATOM_NONE;
    bool m_ready = false;
};

// Starts the installer with its standard output (the device report) discarded.
pid_t start_quiet(std::string binary, std::string option)
{
    char* argv[] = {binary.data(), option.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

double milliseconds(clock_type::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Starts the installer with the application data folder `data_home` and
// ends it in order once its first frame is drawn; when that frame came,
// when it came and when its window was announced.
std::optional<clock_type::time_point> start_to_first_frame(display_watch& watch, const std::string& data_home,
                                                           clock_type::time_point& started,
                                                           clock_type::time_point& window_made)
{
    scoped_temp_folder folder;
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    started = clock_type::now();
    pid_t pid = start_quiet(installer_binary(), "--log_path=" + folder.path());
    if (pid < 0)
        return std::nullopt;
    auto first_frame = watch.first_frame_of(pid, std::chrono::seconds(60), window_made);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return first_frame;
}

// Process start to the first presented frame; the window's creation is a
// counter. Each start takes the application data folder `home` gives it
// (where the pipeline caches are kept between runs); `primed` starts one
// first, untimed.
void run_starts(benchmark::State& state, const std::function<std::string()>& home, bool primed)
{
    setenv("SKYLOOM_NONINTERACTIVE", "1", 1); // the software device's warning box would wait for a click
    display_watch watch;
    if (!watch.ready()) {
        state.SkipWithError("no X display with the DAMAGE extension");
        return;
    }
    clock_type::time_point started, window_made;
    if (primed && !start_to_first_frame(watch, home(), started, window_made)) {
        state.SkipWithError("no frame reached the installer's window");
        return;
    }
    double window_total = 0;
    for (auto _ : state) {
        auto first_frame = start_to_first_frame(watch, home(), started, window_made);
        if (!first_frame) {
            state.SkipWithError("no frame reached the installer's window");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*first_frame - started).count());
        window_total += milliseconds(window_made - started);
    }
    state.counters["window_ms"] = benchmark::Counter(window_total, benchmark::Counter::kAvgIterations);
}

// Every start with an empty data folder: every pipeline is compiled.
void BM_ProcessStartToFirstPresentedFrameCold(benchmark::State& state)
{
    std::vector<std::unique_ptr<scoped_temp_folder>> homes;
    run_starts(
            state,
            [&] {
                homes.push_back(std::make_unique<scoped_temp_folder>());
                return homes.back()->path();
            },
            false);
}
BENCHMARK(BM_ProcessStartToFirstPresentedFrameCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Every start with the pipeline caches an earlier start saved at its exit.
void BM_ProcessStartToFirstPresentedFrameWarm(benchmark::State& state)
{
    scoped_temp_folder home;
    run_starts(state, [&] { return home.path(); }, true);
}
BENCHMARK(BM_ProcessStartToFirstPresentedFrameWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
