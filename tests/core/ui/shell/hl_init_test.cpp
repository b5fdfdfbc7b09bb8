#include "core/ui/shell/hl_init.h"

#include "core/CLI/CLI_base.h"
#include "core/CLI/session/CLI_interface.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/environment.h"
#include "core/OGL/reno_class.h"
#include "core/TEX/tman.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/platform/platform_clock.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/ins_globals.h"
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_main_thread.h"
#include "core/thread/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/types/UTL_time.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/key_binding_table.h"
#include "core/ui/shell/app_alert.h"
#include "core/ui/shell/app_services.h"
#include "core/ui/shell/app_shutdown.h"
#include "core/ui/shell/win_main.h"
#include "core/ui/wmgr_monitors.h"
#include "core/ui/xtim_class.h"
#include "core/utils/UTL_cmdline.h"
#include "core/CLI/UTL_dev_command.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_machine_id.h"
#include "core/utils/UTL_mem_reserve.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_socket.h"

#include "support/death_test_folder.h"
#include "core/gfx/gfx_command_buffer.h"
#include "support/hook_fills.h"
#include "missing_images.h"
#include "recording_root.h"
#include "core/gfx/gfx_recording_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Moves the program's clock forward by hand on top of real time, so that no
// thread of the start-up sees it go back.
std::atomic<std::uint64_t> clock_jump_usec{0};

// Whether the command interface's registry holds the pattern (its tokens).
bool registered(const std::vector<std::string>& pattern)
{
    for (const CLI_registry_entry& entry : CLI_registry())
        if (entry.tokens == pattern)
            return true;
    return false;
}

TEST(StartUpValues, TextureResolutionOption)
{
    struct {
        bool given;
        const char* value;
        int resolution;
    } const cases[] = {{false, "", 5}, {true, "-3", 0}, {true, "9", 5}, {true, "abc", 0}, {true, "3", 3},
                       {true, "", 0},  {true, "4x", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(hl_texture_resolution(c.given, c.value), c.resolution) << c.value;
}

TEST(StartUpValues, ProgressFractions)
{
    EXPECT_FLOAT_EQ(hl_progress_fraction(0), 0.02f);
    EXPECT_FLOAT_EQ(hl_progress_fraction(1), 1.0f / 18.0f);
    EXPECT_FLOAT_EQ(hl_progress_fraction(16), 16.0f / 18.0f);
    EXPECT_FLOAT_EQ(hl_progress_fraction(17), 0.9f);
}

// Every hook records its call, so the order of start-up can be read back.
std::vector<std::string> calls;

void record(const std::string& call) { calls.push_back(call); }

// What the services that start-up calls directly have done so far: the
// memory reserve, the main thread's name, the worker pool, the sorted
// developer commands.
std::string started()
{
    std::string done;
    if (UTL_mem_reserve_held())
        done += " reserve";
    if (UTL_thread_name() == "Main Thread")
        done += " named";
    if (UTL_threadpool_instance())
        done += " pool";
    if (UTL_dev_commands_sorted())
        done += " commands";
    return "[" + done + " ]";
}

// The loading screen made at start-up.
recording_root loading_screen("loading screen", nullptr);

// The installer's main window: shows the floating window the entry made of
// it, and that the entry gives it the keyboard focus.
class main_window_controller : public gui_layout_widget_controller {
public:
    main_window_controller() : gui_layout_widget_controller("main window") {}
    bool accepts_focus() override
    {
        gui_floating_window_mgr& windows = gui_window_mgr();
        if (gui_floating_window_controller* window = windows.find_window(this))
            record("window layer " + std::to_string(window->layer()) + " style " +
                   std::to_string(window->decoration()) + " mode " + std::to_string(window->mode()) + " monitor " +
                   std::to_string(window->monitor()) + (windows.is_window_visible(this) ? " shown" : " hidden"));
        record("focus asked");
        return true;
    }
};

// Hooks filled in a death test's child, kept until the child ends.
hook_fills& child_fills()
{
    static hook_fills* fills = new hook_fills;
    return *fills;
}

// The command buffer current on the calling thread: start-up records into
// "Init" from the drawing layer's set-up until its builds are done.
std::string current_commands()
{
    gfx_logical_device* device = gfx_get_current_device();
    gfx_command_buffer* commands = device ? device->get_current_command_buffer() : nullptr;
    return commands ? commands->get_name() : "none";
}

// The installer application as the entry sees it: records what it is asked,
// and makes the main window after the analytics session opened.
class recording_installer final : public app_installer {
public:
    explicit recording_installer(gui_widget_controller* window) : m_window(window) {}
    void choose_first_wizard(const scripted_start& start) override
    {
        // The registry has been read for the choice.
        record("choose_first_wizard" + std::string(start.path.empty() ? " unscripted" : " path") + " known " +
               std::to_string(ins_known_installs.size()));
    }
    gui_widget_controller* enter_first_step_and_make_window() override
    {
        // The session opens before the main window: its document names
        // the product, the graphics device and each monitor.
        if (ins_analytics && ins_analytics->has_session()) {
            const Json::Value& session = ins_analytics->session();
            record("analytics " + session["product"].asString() + " " + session["product_version"].asString());
            gfx_logical_device* device = gfx_get_current_device();
            if (session["gpu"].asString() != (device ? device->get_device_name() : std::string()) ||
                static_cast<int>(session["display_devices"].size()) != win32_monitor_count())
                record("analytics machine differs: " + session.toStyledString());
        }
        record("enter_first_step_and_make_window");
        return m_window;
    }

private:
    gui_widget_controller* m_window;
};

// Start-up's "Init" command buffer, as a drawing step saw it current.
gfx_object_handle<gfx_command_buffer> init_commands;

// Builds the recording modules hold, finished so far.
std::size_t builds_finished = 0;

// The texture manager's built-ins load and upload on the device.
void take_built_in_textures(gfx_recording_setup& device)
{
    device.detect = [](gfx_device_capabilities& caps) { caps.max_texture_size = 16384; };
    constexpr std::uint32_t sampled = gfx_texture_capability::sampling | gfx_texture_capability::sampling_linear;
    auto format = [](gfx_render_surface_format f, std::uint32_t bytes) {
        return gfx_format_info{.format = f, .capabilities = sampled, .channels = bytes, .block_bytes = bytes};
    };
    using fmt = gfx_render_surface_format;
    device.formats = {format(fmt::rgba8, 4), format(fmt::rg8, 2), format(fmt::alpha8, 1), format(fmt::depth32f, 4)};
}

// A static registration: the command interface's start-up registers it,
// which shows when that start-up ran.
class command_interface_witness final : public CLI_register_base {
public:
    command_interface_witness() : CLI_register_base("start-up witness", "") { register_if_live(); }
    void register_now() override { record("CLI_init " + started()); }
};

// Alerts are recorded too unless the shell's own handler is wanted.
void install_recording_hooks(bool record_alerts = true)
{
    // The dialogs made at start-up find no interface image: no GPU loads the skin here.
    static missing_images no_images;
    hook_fills& fills = child_fills();
    static command_interface_witness witness;
    // Every pipeline build of the start-up group is held until a main-thread
    // task finishes them: start-up must help run that task before it goes on.
    // The texture manager's start-up shows itself where it asks for the
    // drawing layer's "aa-lines" texture.
    fills.fill(TEX_make_aa_lines_texture, [](tman_class&) -> TEX_obj* {
        // The user interface's draw context draws with the main window's
        // state, and the render defaults are in place for the textures.
        const bool bound = OGL_current_state() && OGL_ui_draw_context().drawing_state() == OGL_current_state();
        record("tman_class::TEX_init into " + current_commands() +
               (bound ? ", draw context on the main thread's state" : ", draw context without a state") +
               (reno_settings().comp_texes == 1 ? ", render defaults set" : ", render defaults missing"));
        gfx_logical_device* device = gfx_get_current_device();
        if (gfx_command_buffer* current = device ? device->get_current_command_buffer() : nullptr) {
            gfx_object::retain(current);
            init_commands = gfx_object_handle<gfx_command_buffer>(current);
        }
        UTL_make_continuation(job_system::ctx_main_thread, [] {
            gfx_for_each_shader_module([](gfx_shader_module& module) {
                builds_finished += dynamic_cast<gfx_recording_shader_module&>(module).finish_pending();
            });
            record("builds finished");
        }).resume();
        return nullptr;
    });
    app_alert_hooks& dialogs = app_alert_service_hooks();
    fills.fill(dialogs.create_loading_screen, [](int) -> gui_widget_controller* { return &loading_screen; });
    fills.fill(dialogs.loading_screen_set_progress,
               [](gui_widget_controller*, const std::string& text, float fraction) {
                   static bool bindings_seen = false;
                   if (!bindings_seen && !key_binding_table_instance().bindings().empty()) {
                       bindings_seen = true;
                       record("key_binding_table::load_defaults " + started());
                   }
                   char line[128];
                   std::snprintf(line, sizeof line, "hl_show_progress %s %.4f", text.c_str(), fraction);
                   record(line);
               });
    if (!record_alerts)
        return;
    fills.fill(UTL_alert_handler, [](const std::string& text1, const std::string&, const std::string&,
                                     const std::string&, int level, const char* source, int line) {
        record("UTL_alert " + std::to_string(level) + " " + source + ":" + std::to_string(line) + " " +
               text1.substr(0, 40));
        return true;
    });
}

// Reports a mismatch on standard error and ends the child with 1.
[[noreturn]] void finish(const std::vector<std::string>& expected)
{
    if (calls == expected)
        std::_Exit(0);
    for (size_t i = 0; i < std::max(calls.size(), expected.size()); ++i)
        std::fprintf(stderr, "%-60s | %s\n", i < calls.size() ? calls[i].c_str() : "-",
                     i < expected.size() ? expected[i].c_str() : "-");
    std::_Exit(1);
}

TEST(StartUpDeathTest, StepsRunInTheirFixedOrder)
{
    death_test_folder folder;
    std::string command_line =
        "--log_path=" + folder.path() + " --testing --tex_res=9 --lock_main_thread --monitor_bounds=1";
    EXPECT_EXIT(
        {
            install_recording_hooks();
            // The graphics device records its start-up calls in turn with the hooks.
            gfx_recording_setup device;
            device.on_call = [](const std::string& call) {
                if (call == "post_startup") {
                    // The environment constants are made last, once the builds are done,
                    // and start-up's own GPU work went out before.
                    record(std::string("environment constants ") + (environment_ubo_get() ? "made" : "missing") +
                           " after " + std::to_string(builds_finished) + " builds");
                    record(std::string("post_startup, Init ") +
                           (init_commands && init_commands->get_recording_state() == gfx_recording_state::submitted
                                ? "submitted"
                                : "not submitted") +
                           ", recording into " + current_commands());
                } else if (call != "poll" && call.rfind("create_texture ", 0) != 0 && call != "make_sampler" &&
                           call != "submit Init CSM depth") {
                    // Graphics threads poll at their own pace; the built-in
                    // textures' objects are not what this test follows.
                    record(call);
                }
            };
            take_built_in_textures(device);
            gfx_recording_backend::install({}, true, device);
            // No stored language and none that the system names: a run
            // without a user is not asked and keeps language 0.
            setenv("HOME", folder.path().c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            // The locale environment names no language the program offers.
            unsetenv("LC_MESSAGES");
            unsetenv("LANG");
            setenv("LC_ALL", "C", 1);
            EXPECT_FALSE(is_main_thread());
            const char* argv[] = {command_line.c_str()};
            hl_init(1, argv);
            if (!is_main_thread() || main_thread_registered() != 1 || app_shell_ui().app_state != -1 ||
                !app_shell_ui().ui_ready || !app_shell_ui().dialogs_ready || lang_selected_index != 0)
                record("wrong state after start-up");
            // The command interface starts with the shell's "command" lines, on the frame timer's clocks.
            if (CLI_registry().empty() ||
                CLI_registry().front().help != "Execute the specified command for the specified duration, in seconds")
                record("no shell commands in the command interface");
            // The block pool's command comes with the interface's start-up, the
            // shared archives' dump with their registry's.
            if (!registered({"mempool", "state"}))
                record("no \"mempool state\" in the command interface");
            if (!registered({"class", "UTL_zip_archive", "dump"}))
                record("no \"class UTL_zip_archive dump\" in the command interface");
            if (CLI_real_seconds() != app_frame_timer_elapsed() ||
                CLI_sim_seconds() != app_frame_timer().simulated_elapsed)
                record("the command interface does not run on the frame timer");
            if (reno_settings().tex_res != 5)
                record("texture resolution " + std::to_string(reno_settings().tex_res));
            // Start-up released its "Init" command buffer: besides the test's
            // reference only the queue's is left, until the GPU retires it.
            if (!init_commands || init_commands->reference_count() > 2)
                record("the Init command buffer is still held");
            if (current_commands() != "none")
                record("start-up left " + current_commands() + " current");
            // The log's time stamps run on the frame timer: a line written an
            // hour of frames later carries that hour.
            UTL_set_clock_source([] { return platform::monotonic_usec() + clock_jump_usec.load(); });
            app_frame_timer().reset_pending = true; // the modal screens' frames may have run it already
            app_frame_timer().update(0.0, app_shell_ui());
            clock_jump_usec += 3725'000'000;
            app_frame_timer().update(0.0, app_shell_ui());
            UTL_log_printf(UTL_log_info, "TEST", "an hour of frames later");
            UTL_set_clock_source(nullptr);
            finish({
                "CLI_init [ reserve ]",
                "detect_capabilities",
                "get_support_status",
                "create_transfer_coordinator",
                "create_window 560 190 800 700 800 600 0 0 0 Weftcore",
                // The first window brings the window passes.
                "create_render_pass window direct present",
                "create_render_pass window final post-capture annotate",
                // The drawing layer's programs, then the graphics layer's own, on one group.
                "create_shader_module legacy_flat",
                "create_shader_module legacy_depth",
                "create_shader_module minify",
                "create_shader_module font",
                "create_shader_module gstack",
                "create_shader_module in_place_blur",
                "create_shader_module single_pass_blur",
                "tman_class::TEX_init into Init, draw context on the main thread's state, render defaults set",
                "builds finished",
                // 15 legacy 2D and 3D states for the window pass, 120 minify,
                // the font program's 4 keys for each of the two window passes
                // and 84 + 2 + 1 built-in variants.
                "environment constants made after 230 builds",
                "post_startup, Init submitted, recording into none",
                "begin_frame",
                "flush transfers",
                // Each modal frame ends the graphics frame (the current
                // colour becomes white, once) and begins the next. A run
                // without a user shows no language picker: the first modal
                // frame is the progress screen's.
                "hl_show_progress Will initialize plugins. 0.0200",
                "on_constants_changed 4 2",
                "end_frame",
                "flush transfers",
                "begin_frame",
                "flush transfers",
                "key_binding_table::load_defaults [ reserve named pool commands ]",
                "hl_show_progress Starting application. 0.0556",
                "end_frame",
                "flush transfers",
                "begin_frame",
                "flush transfers",
            });
        },
        testing::ExitedWithCode(0), "");

    std::string log = read_whole_file(folder.path() + "Skyloom Installer Log.txt");
    EXPECT_EQ(log.rfind("Installer log.txt for Skyloom Installer 5.2.1-r1 (", 0), 0u);
    const std::string dashes(67, '-');
    EXPECT_NE(log.find(dashes + "\nApplication was launched with the following command line options...\n"
                                "\t'--lock_main_thread'\n"
                                "\t'--log_path'='" +
                       folder.path() + "'\n\t'--monitor_bounds'='1'\n\t'--testing'\n\t'--tex_res'='9'\n" + dashes +
                       "\n\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" is now 1.\n"), std::string::npos);
    // Start-up comes before the first frame: its lines read 0.
    EXPECT_NE(log.find("\n0:00:00.000 "), std::string::npos) << log;
    std::size_t late = log.find(" I/TEST: an hour of frames later\n");
    ASSERT_NE(late, std::string::npos) << log;
    std::size_t line_start = log.rfind('\n', late) + 1;
    EXPECT_EQ(log.substr(line_start, 6), "1:02:0") << log.substr(line_start);
}

// A graphics device that is refused ends start-up with the native box and a
// failure status; "--force_run" lets a level-2 device through with a warning.
TEST(StartUpDeathTest, GraphicsVerdictDecidesWhetherStartUpGoesOn)
{
    struct {
        const char* options;
        int exit_status;
        const char* log_line;
    } const cases[] = {
        {"", 1, "E/SYS: UTL_alert: Skyloom failed to initialize Vulkan and can't run.\n"},
        {" --force_run", 0, "W/TEST: alert 1 core/gfx/gfx_device_capabilities:124 Too little VRAM.\n"},
    };
    death_test_folder folder;
    for (const auto& c : cases) {
        std::string command_line = "--log_path=" + folder.path() + c.options;
        EXPECT_EXIT(
            {
                install_recording_hooks();
                child_fills().fill(UTL_alert_handler, [](const std::string& text1, const std::string&,
                                                          const std::string&, const std::string&, int level,
                                                          const char* source, int line) {
                    UTL_log_printf(UTL_log_warning, "TEST", "alert %d %s:%d %s", level, source, line,
                                   text1.c_str());
                    return true;
                });
                setenv("HOME", folder.path().c_str(), 1);
                unsetenv("XDG_DATA_HOME");
                gfx_recording_backend::install({2, "Too little VRAM.", "", ""});
                gfx_recording_backend::setup.shader_builds_finish_at_once = true;
                take_built_in_textures(gfx_recording_backend::setup);
                const char* argv[] = {command_line.c_str()};
                hl_init(1, argv);
                std::_Exit(0);
            },
            testing::ExitedWithCode(c.exit_status), "")
            << c.options;
        std::string log = read_whole_file(folder.path() + "Skyloom Installer Log.txt");
        EXPECT_NE(log.find(c.log_line), std::string::npos) << c.options << "\n" << log;
        EXPECT_EQ(log.find("E/GFX: Failed to initialize Vulkan\n") != std::string::npos, c.exit_status != 0)
            << c.options;
    }
}

// The hardware check refuses a device that start-up let through (its support
// status is worse than the verdict): the shell's own alert ends the program,
// and the exit status says it failed.
TEST(StartUpDeathTest, HardwareCheckRefusalEndsWithAFailureStatus)
{
    death_test_folder folder;
    std::string command_line = "--log_path=" + folder.path();
    const gfx_device_check_result accepted{0, "", "", ""}, refused{3, "No usable GPU.", "", ""};
    EXPECT_EXIT(
        {
            install_recording_hooks(false); // the shell's own alert handler
            setenv("HOME", folder.path().c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            gfx_recording_backend::install(accepted);
            gfx_recording_backend::setup.support_status = refused;
            const char* argv[] = {command_line.c_str()};
            hl_init(1, argv);
            std::_Exit(0);
        },
        testing::ExitedWithCode(1), "");
    std::string log = read_whole_file(folder.path() + "Skyloom Installer Log.txt");
    EXPECT_NE(log.find("E/SYS: | No usable GPU.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("E/SYS: | First, try updating or re-installing your graphics drivers.\n"), std::string::npos)
        << log;
}

TEST(StartUpDeathTest, NoOptionListingWithoutOptionsAndNoNetworkAlertWhenNetworkingStarts)
{
    death_test_folder home;
    std::string folder = home.path();
    EXPECT_EXIT(
        {
            setenv("XDG_DESKTOP_DIR", folder.c_str(), 1);
            install_recording_hooks();
            setenv("HOME", folder.c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            unsetenv("LC_MESSAGES");
            unsetenv("LANG");
            setenv("LC_ALL", "ru_RU.UTF-8", 1); // Russian
            const char* argv[] = {""};
            hl_init(1, argv);
            for (const std::string& call : calls)
                if (call.rfind("UTL_alert", 0) == 0)
                    std::_Exit(2);
            std::_Exit(lang_selected_index == 3 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    std::string log = read_whole_file(folder + "Skyloom Installer Log.txt");
    EXPECT_NE(log.find("case sensitive="), std::string::npos);
    EXPECT_EQ(log.find("-----"), std::string::npos);
}

TEST(EntryDeathTest, ChoosesTheFirstWizardOpensTheSessionShowsTheMainWindowThenRunsTheMainLoop)
{
    death_test_folder folder;
    std::string install = folder.path() + "Skyloom12/";
    std::filesystem::create_directories(install);
    // The one known installation, in the registry of the test's home folder.
    std::filesystem::create_directories(folder.path() + "home/.local/share/Skyloom");
    std::ofstream(folder.path() + "home/.local/share/Skyloom/skyloom_install_12.txt") << install << "\n";
    // Two scripts; the first frame asks to quit before either runs.
    for (const char* name : {"a.txt", "b.txt"})
        std::ofstream(folder.path() + name) << "I\n1000\nCLI_SCRIPT\necho never\n";
    std::string command_line = "--log_path=" + folder.path() + " --os=APL --ui_script=" + folder.path() + "a.txt&&" +
                               folder.path() + "b.txt";
    EXPECT_EXIT(
        {
            setenv("TMPDIR", folder.path().c_str(), 1); // the private temporary folder goes with the test's
            setenv("HOME", (folder.path() + "home").c_str(), 1);
            unsetenv("XDG_DATA_HOME");
            app_services& s = app_service_hooks();
            hook_fills& fills = child_fills();
            static missing_images no_images; // the shell's dialogs, made without a GPU
            static main_window_controller main_window;
            static recording_installer installer(&main_window);
            fills.fill(s.installer, [] { return static_cast<app_installer*>(&installer); });
            // The first main-loop frame that draws asks for the cursor.
            fills.fill(app_ui_service_hooks().gui_get_cursor, [](float, float, int&) {
                record("frame");
                app_request_quit();
            });
            // Left over from an earlier run of the engine: the entry starts every run afresh.
            ins_server_index = 7;
            ins_selection_totals.download_size = 5;
            ins_selection_totals.delete_count = 6;
            ins_current_disc = 2;
            ins_send_analytics = 1;
            ins_machine_id = "stale";
            int result = win_main(command_line.c_str());
            // Shut-down ran, a normal one (the command interface ended), and
            // ended the network services.
            if (!CLI_registry_live())
                record("app_shutdown normal");
            if (!net_started())
                record("app_shutdown net_cleanup");
            std::string machine_id;
            UTL_machine_id_string(machine_id);
            if (ins_server_index != 0 || ins_selection_totals.download_size != 0 ||
                ins_selection_totals.delete_count != 0 || ins_current_disc != -1 || ins_send_analytics != 0)
                record("download state not reset");
            if (ins_analytics)
                record("analytics recorder left after shut-down");
            if (ins_machine_id != machine_id)
                record("machine id " + ins_machine_id + " instead of " + machine_id);
            if (result != 0)
                record("returned " + std::to_string(result));
            record("target os " + std::to_string(ins_target_os));
            record(ins_temp_folder.rfind(folder.path() + "skyloom-", 0) == 0 ? "temp folder ok" : "temp folder bad");
            finish({
                "choose_first_wizard unscripted known 1",
                "analytics Skyloom Installer 5.2.1-r1",
                "enter_first_step_and_make_window",
                "window layer 2 style 1 mode 2 monitor -1 shown",
                "focus asked",
                "frame",
                "app_shutdown normal",
                "app_shutdown net_cleanup",
                "target os 1",
                "temp folder ok",
            });
        },
        testing::ExitedWithCode(0), "");

    std::string log = read_whole_file(folder.path() + "Skyloom Installer Log.txt");
    const char* in_order[] = {
        "\nos_dir_this_app       =",
        "\nos_dir_desktop        =",
        "\nos_dir_definstall     =/", // the home folder: new copies go below it
        "os_dir_temp           =/",
        "os_dir_prefs          =/",
        "Skyloom/\n\n",
    };
    // The scripts are queued by a deferred call, at the first frame's end.
    const std::string scripts[] = {"Starting CLI script at path: " + folder.path() + "a.txt",
                                   "Starting CLI script at path: " + folder.path() + "b.txt"};
    size_t at = 0;
    for (const char* piece : in_order) {
        size_t found = log.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << "\n" << log;
        at = found + std::strlen(piece);
    }
    for (const std::string& line : scripts) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found + line.size();
    }
}

} // namespace
