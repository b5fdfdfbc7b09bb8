// Runs the built installer as a user would and reads what it leaves behind.
#include "app/Installer-f/app_command_line.h"
#include "core/GUI/gui_text_style.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/files/FILE_folders.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/utils/UTL_cmdline.h"

#include "core/ui/movie_test_support.h"
#include "installer_run.h"
#include "support/client_socket.h"
#include "support/golden_image.h"
#include "support/private_network.h"
#include "support/scoped_temp_folder.h"
#include "support/x11_damage.h"
#include "support/x11_keys.h"

#include "resources/shader_mapping_digests.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ifaddrs.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

class Installer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(installer_binary()))
            GTEST_SKIP() << "installer not built: " << installer_binary();
    }
    scoped_temp_folder folder;
};

// The named commands as "--cmnds=all" lists them: name in 50 columns, a blank, description.
std::string named_command_listing()
{
    const std::pair<const char*, const char*> commands[] = {
        {"sim/none/none", "Do nothing."},
        {"sim/operation/quit", "Quit Skyloom."},
        {"sim/operation/screenshot", "Take a screenshot."},
        {"sim/operation/show_menu", "Show the in-sim menu."},
        {"sim/operation/make_current_aircraft_icons", "(Re)generate all icons for the current aircraft."},
        {"sim/operation/make_single_icon", "(Re)generate the icon for the current aircraft & livery."},
        {"sim/operation/make_missing_icons", "Generate all missing aircraft & livery icons."},
    };
    std::string listing;
    for (const auto& [name, description] : commands)
        listing += name + std::string(50 - std::strlen(name), ' ') + " " + description + "\n";
    return listing;
}

TEST_F(Installer, EarlyOptionsPrintAndEndWithoutALog)
{
    struct {
        std::vector<std::string> arguments;
        std::string output;
    } const cases[] = {
        {{"--version"}, "Skyloom Installer 5.2.1-r1\n"},
        {{"--help", "--version"}, "Skyloom Installer 5.2.1-r1\n"},
        {{"--version_numeric", "--log_path=" + folder.path()}, "52101\n"},
        {{"--help"}, UTL_cmdline_help_text()},
        {{"-h"}, UTL_cmdline_help_text()},
        {{"--cmnds=all"}, named_command_listing()},
        {{"--cmnds=sim/"}, "none/\noperation/\n"},
        {{"--cmnds"}, "sim/\n"},
        {{"--cmnds=sim/operation/s"}, "creenshot\nhow_menu\n"},
    };
    for (const auto& c : cases) {
        installer_run run(folder.path(), c.arguments);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait(), 0) << c.arguments[0];
        EXPECT_EQ(run.output(), c.output) << c.arguments[0];
        EXPECT_FALSE(std::filesystem::exists(folder.path() + "Skyloom Installer Log.txt"));
        EXPECT_TRUE(std::filesystem::is_empty(folder.path() + "desktop"));
    }
    EXPECT_EQ(UTL_cmdline_help_text().rfind("Usage: Skyloom [options...]\n", 0), 0u);
}

TEST_F(Installer, RunsItsMainLoopWithTheLogInTheGivenFolderAndEndsOnTerminate)
{
    std::string log_folder = folder.path() + "logs/";
    std::filesystem::create_directories(log_folder);
    installer_run run(folder.path(), {"--log_path=" + log_folder, "--os=LIN"});
    ASSERT_TRUE(run.started());
    std::string log_path = log_folder + "Skyloom Installer Log.txt";
    ASSERT_TRUE(wait_for_text(log_path, "Unscripted start as: "));
    // The main loop is running: the process is still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), 0);
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0);

    // Graphics start-up writes its own lines after it.
    std::string output = run.output();
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), "Log path changed to: " + log_folder + "\n");
    std::string log = read_whole_file(log_path);
    EXPECT_EQ(log.rfind("Installer log.txt for Skyloom Installer 5.2.1-r1 (", 0), 0u) << log;
    const std::string dashes(67, '-');
    EXPECT_NE(log.find(dashes + "\nApplication was launched with the following command line options...\n\t'--log_path'='" +
                       log_folder + "'\n\t'--os'='LIN'\n" + dashes + "\n\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\nos_dir_desktop        =" + folder.path() + "desktop/\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nos_dir_temp           =" + folder.path() + "tmp/skyloom-"), std::string::npos) << log;
    EXPECT_NE(log.find("\nos_dir_prefs          =" + folder.path() + "home/.local/share/Skyloom/\n\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" D/INS: Unscripted start as: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Log path changed"), std::string::npos) << log;
    // The private temporary folder went with the process.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() + "tmp"));
}

std::uint32_t word_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The built-in programs' pipeline caches, by module name: the file's path
// under the current fingerprint folder ("" when it is missing).
std::map<std::string, std::string> pipeline_cache_files(const std::string& vulkan_folder)
{
    std::map<std::string, std::string> files;
    for (const auto& fingerprint : std::filesystem::directory_iterator(vulkan_folder))
        for (const auto& digest : std::filesystem::directory_iterator(fingerprint.path()))
            for (const auto& file : std::filesystem::directory_iterator(digest.path()))
                if (file.path().extension() == ".pipeline")
                    files[file.path().stem().string()] = file.path().string();
    return files;
}

// The running installer's top-level windows, once it has mapped any.
std::vector<std::uint32_t> windows_of(const installer_run& run)
{
    const auto deadline = std::chrono::steady_clock::now() + installer_step_limit;
    std::vector<std::uint32_t> windows = x11_windows_of_process(run.pid());
    while (windows.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        windows = x11_windows_of_process(run.pid());
    }
    return windows;
}

// Started on the test display (one 1920 x 1080 monitor), the installer opens
// its main window on Vulkan at the set-up's size and place, presents frames
// into it under the validation layer, lists the monitor, makes its built-in
// textures (one is missing by design), and ends in order when the window
// manager asks its window to close. The drawing programs' pipelines for the
// window's passes were built during start-up: no draw reports a missing one,
// and their pipeline caches are saved at the exit.
TEST_F(Installer, OpensItsWindowPresentsFramesAndEndsOnItsClose)
{
    x11_key_sender sender; // made before the installer's window exists
    ASSERT_TRUE(sender.available());
    installer_run run(folder.path(), {"--log_path=" + folder.path(), "--gfx_validation"});
    ASSERT_TRUE(run.started());
    std::string log_path = folder.path() + "Skyloom Installer Log.txt";
    ASSERT_TRUE(wait_for_text(log_path, "Monitor 0: { 0, 0, 1920, 1080 }")) << read_whole_file(log_path);

    const std::vector<std::uint32_t> windows = windows_of(run);
    ASSERT_EQ(windows.size(), 1u);
    std::uint32_t window = windows.front();
    // 800 x 700, centred on the monitor.
    EXPECT_EQ(x11_window_frame(window), (std::vector<int>{560, 190, 800, 700}));

    x11_damage_counter damage(window);
    ASSERT_TRUE(damage.available());
    EXPECT_GE(damage.reports_reaching(30, installer_step_limit), 30) << "frames presented into the window";

    ASSERT_TRUE(sender.request_close(window));
    EXPECT_EQ(run.wait(), 0);
    std::string log = read_whole_file(log_path);
    EXPECT_NE(log.find("Created swapchain for "), std::string::npos) << log;
    // The one built-in texture that is not embedded, named in a raw line (no
    // time, level or tag) and the only missing texture.
    EXPECT_NE(("\n" + log).find("\nWARNING: we are missing the texture: RESOURCE:new_HUD.png.\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("missing the texture"), log.rfind("missing the texture")) << log;
    EXPECT_NE(run.output().find("Enabling Vulkan layers:\n\tVK_LAYER_KHRONOS_validation\n"), std::string::npos)
        << run.output();
    EXPECT_EQ(log.find("E/GFX/VK: Vulkan ("), std::string::npos) << log; // the validation layer's reports
    EXPECT_NE(log.find("Clean exit from threads."), std::string::npos) << log;
    EXPECT_EQ(log.find("Unsupported pipeline:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Affected shader:"), std::string::npos) << log;
    const std::map<std::string, std::string> caches =
        pipeline_cache_files(folder.path() + "home/.local/share/Skyloom/Output/shadercache/vulkan/");
    for (const char* module : {"legacy_flat", "legacy_depth", "minify"})
        EXPECT_TRUE(caches.count(module)) << module;
}

// The installer's window once it has presented `frames` frames (the first
// frames lay the page out and load its images).
std::uint32_t window_after_frames(const installer_run& run, int frames)
{
    const std::vector<std::uint32_t> windows = windows_of(run);
    if (windows.size() != 1)
        return 0;
    x11_damage_counter damage(windows.front());
    if (damage.reports_reaching(frames, installer_step_limit) < frames)
        return 0;
    return windows.front();
}

// The window's picture once it shows the reference `name`: the page's images
// load on workers beside the frames, as slowly as a loaded machine makes them,
// so the picture is taken again every few frames until it matches (or the
// step limit has passed, and golden_matches then tells how far it is off).
rgba_image picture_once_like(std::uint32_t window, const std::string& name)
{
    rgba_image picture = x11_window_picture(window);
    if (golden_update_requested())
        return picture;
    const rgba_image reference = png_read_rgba(golden_reference_folder() + name + ".png");
    const auto deadline = std::chrono::steady_clock::now() + installer_step_limit;
    while (!reference.empty() && !golden_compare(reference, picture, golden_tolerance{}).within(golden_tolerance{}) &&
           std::chrono::steady_clock::now() < deadline) {
        x11_damage_counter frames(window);
        frames.reports_reaching(2, installer_step_limit);
        picture = x11_window_picture(window);
    }
    return picture;
}

// Started as a user starts it (no disc, the registry as given), the installer
// opens on the main menu that fits: the page is drawn into its window; Escape
// and Enter change nothing on a menu (Back and Next lead nowhere); the
// window's close ends it with status 0.
TEST_F(Installer, OpensOnTheMainMenuThatFitsTheRegisteredCopies)
{
    x11_key_sender sender;
    ASSERT_TRUE(sender.available());
    struct {
        const char* picture;
        int copies;
        const char* start_line;
        const char* step_line;
    } const cases[] = {
        {"app/Installer-f/main_menu_brand_new", 0, "D/INS: Unscripted start as: brand new install (no DVD, no installs\n",
         "D/WIZ: Starting installer... opening wizard step \"Main Menu - No Existing Installation\"\n"},
        {"app/Installer-f/main_menu_existing_install", 1, "D/INS: Unscripted start as: existing install main menu\n",
         "D/WIZ: Starting installer... opening wizard step \"Main Menu - Existing Full Installation\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        scoped_temp_folder run_folder;
        if (c.copies == 1) {
            const std::string copy = run_folder.path() + "Skyloom 12/";
            std::filesystem::create_directories(copy + "Resources/bitmaps/Earth Orbit Textures/");
            for (int i = 0; i < 50; ++i)
                std::ofstream(copy + "Resources/bitmaps/Earth Orbit Textures/tile" + std::to_string(i) + ".png");
            std::filesystem::create_directories(run_folder.path() + "home/.local/share/Skyloom");
            std::ofstream(run_folder.path() + "home/.local/share/Skyloom/skyloom_install_12.txt") << copy << "\n";
        }
        installer_run run(run_folder.path(), {"--log_path=" + run_folder.path()});
        ASSERT_TRUE(run.started());
        const std::string log_path = run_folder.path() + "Skyloom Installer Log.txt";
        ASSERT_TRUE(wait_for_text(log_path, "Starting installer... opening wizard step")) << read_whole_file(log_path);
        const std::uint32_t window = window_after_frames(run, 20);
        ASSERT_NE(window, 0u);
        const rgba_image before = picture_once_like(window, c.picture);
        EXPECT_TRUE(golden_matches(c.picture, before));

        ASSERT_TRUE(sender.send_keys(window, {"Escape", "Return"}));
        x11_damage_counter damage(window);
        damage.reports_reaching(10, installer_step_limit);
        EXPECT_EQ(waitpid(run.pid(), nullptr, WNOHANG), 0) << "the keys ended the installer";
        const golden_difference keys_changed = golden_compare(before, x11_window_picture(window), golden_tolerance{});
        EXPECT_TRUE(keys_changed.within(golden_tolerance{})) << keys_changed.describe(golden_tolerance{});

        ASSERT_TRUE(sender.request_close(window));
        EXPECT_EQ(run.wait(), 0);
        std::string log = read_whole_file(log_path);
        EXPECT_NE(log.find(c.start_line), std::string::npos) << log;
        EXPECT_NE(log.find(c.step_line), std::string::npos) << log;
        EXPECT_EQ(log.find("Advancing from wizard step"), std::string::npos) << log;
    }
}

// Without a usable Vulkan driver the installer says why in its log and on
// standard output and ends at once with a failure status.
TEST_F(Installer, EndsWithAFailureWhenTheVulkanDriverIsMissing)
{
    installer_run run(folder.path(), {"--log_path=" + folder.path()},
                      {"VK_ICD_FILENAMES=" + folder.path() + "missing_icd.json"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.wait(), 1);
    std::string log = read_whole_file(folder.path() + "Skyloom Installer Log.txt");
    EXPECT_NE(log.find(" E/GFX/VK: Failed to create Vulkan instance, vkCreateInstance() reported "
                       "VK_ERROR_INCOMPATIBLE_DRIVER\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" E/GFX: Failed to initialize Vulkan\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unscripted start as: "), std::string::npos) << log;
    EXPECT_NE(run.output().find("Skyloom failed to initialize Vulkan and can't run.\n"), std::string::npos)
        << run.output();
}

// On the software driver the installer lists the device with the policy's
// warnings, picks it, reports it with its queues and goes on to its main loop.
TEST_F(Installer, PicksTheSoftwareDeviceReportsItAndGoesOn)
{
    installer_run run(folder.path(), {"--log_path=" + folder.path()});
    ASSERT_TRUE(run.started());
    std::string log_path = folder.path() + "Skyloom Installer Log.txt";
    ASSERT_TRUE(wait_for_text(log_path, "Unscripted start as: ")) << read_whole_file(log_path);
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0);

    std::string output = run.output();
    EXPECT_NE(output.find("\nPicking device: llvmpipe"), std::string::npos) << output;
    std::string log = read_whole_file(log_path);
    for (const char* text : {
             "\nDiscovered Vulkan devices, in order of preference:\n\t (0) llvmpipe",
             " lacks shaderSampledImageArrayDynamicIndexing, which our shaders do not use\n",
             " lacks the CLUSTERED subgroup operations, which our shaders do not use\n",
             "\nVulkan Device       : llvmpipe",
             "\nVulkan Version      : 1.",
             "\nThis video card is bucketed as: Vulkan\n",
             " I/GFX/VK: Device Queues:\nQueue 0: Generic, Transfer, Presentation, "
             "(VK_QUEUE_GRAPHICS_BIT|VK_QUEUE_COMPUTE_BIT|VK_QUEUE_TRANSFER_BIT)\n",
             " I/GFX/VK: Heap info (1 heaps)\n",
         })
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
}

// Start-up builds the built-in programs; a normal exit writes each one's
// pipeline cache under the current fingerprint and archive digest folder
// (other fingerprints' folders go); a damaged cache file is noticed by the
// header check at the next start and replaced by a fresh cache.
TEST_F(Installer, KeepsThePipelineCachesOfItsProgramsBetweenRuns)
{
    const std::string vulkan_folder = folder.path() + "home/.local/share/Skyloom/Output/shadercache/vulkan/";
    std::filesystem::create_directories(vulkan_folder + "an_old_driver/0123/");
    std::ofstream(vulkan_folder + "an_old_driver/0123/gstack.pipeline") << "old";
    // Each run logs into a folder of its own: the end of start-up is read from its log.
    auto run_once = [&](const std::string& log_folder) {
        std::filesystem::create_directories(log_folder);
        const std::string log_path = log_folder + "Skyloom Installer Log.txt";
        installer_run run(folder.path(), {"--log_path=" + log_folder});
        EXPECT_TRUE(run.started());
        EXPECT_TRUE(wait_for_text(log_path, "Unscripted start as: ")) << read_whole_file(log_path);
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(), 0);
        return read_whole_file(log_path);
    };

    std::string log = run_once(folder.path() + "first/");
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(vulkan_folder), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(vulkan_folder + "an_old_driver"));
    const std::map<std::string, const std::uint8_t*> mapping_digests = {
        {"gstack", k_shader_mapping_digest_gstack},
        {"in_place_blur", k_shader_mapping_digest_in_place_blur},
        {"single_pass_blur", k_shader_mapping_digest_single_pass_blur},
    };
    std::map<std::string, std::string> files = pipeline_cache_files(vulkan_folder);
    for (const auto& [name, mapping_digest] : mapping_digests) {
        ASSERT_TRUE(files.count(name)) << name;
        const std::string bytes = read_whole_file(files[name]);
        ASSERT_GT(bytes.size(), k_gfx_vk_pipeline_cache_header_size) << name;
        EXPECT_EQ(word_at(bytes, 0), k_gfx_vk_pipeline_cache_header_size) << name;
        EXPECT_EQ(word_at(bytes, 4), k_gfx_vk_pipeline_cache_magic) << name;
        EXPECT_EQ(word_at(bytes, 8), bytes.size() - k_gfx_vk_pipeline_cache_header_size) << name;
        const std::string payload = bytes.substr(k_gfx_vk_pipeline_cache_header_size);
        const gfx_digest payload_digest = gfx_digest_of(payload.data(), payload.size());
        EXPECT_EQ(bytes.compare(12, 16, reinterpret_cast<const char*>(payload_digest.data()), 16), 0) << name;
        EXPECT_EQ(bytes.compare(44, 16, reinterpret_cast<const char*>(mapping_digest), 16), 0) << name;
        // The folder above the file is named by the archive digest of the header.
        gfx_digest archive_digest;
        std::memcpy(archive_digest.data(), bytes.data() + 28, 16);
        EXPECT_EQ(std::filesystem::path(files[name]).parent_path().filename().string(),
                  gfx_digest_text(archive_digest))
            << name;
    }
    EXPECT_EQ(log.find("Starting with fresh pipeline cache"), std::string::npos) << log;

    // One payload byte of gstack's cache flipped.
    {
        std::fstream file(files["gstack"], std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(k_gfx_vk_pipeline_cache_header_size) + 5);
        char byte = 0;
        file.get(byte);
        file.seekp(static_cast<std::streamoff>(k_gfx_vk_pipeline_cache_header_size) + 5);
        file.put(static_cast<char>(byte ^ 0x40));
    }
    log = run_once(folder.path() + "second/");
    EXPECT_NE(log.find(" I/GFX/VK: Starting with fresh pipeline cache for shader gstack due to header mismatch\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Starting with fresh pipeline cache for shader in_place_blur"), std::string::npos) << log;
    EXPECT_EQ(log.find("Starting with fresh pipeline cache for shader single_pass_blur"), std::string::npos) << log;
    // The fresh cache was written back whole at the second exit.
    const std::string bytes = read_whole_file(pipeline_cache_files(vulkan_folder)["gstack"]);
    ASSERT_GT(bytes.size(), k_gfx_vk_pipeline_cache_header_size);
    const std::string payload = bytes.substr(k_gfx_vk_pipeline_cache_header_size);
    const gfx_digest payload_digest = gfx_digest_of(payload.data(), payload.size());
    EXPECT_EQ(bytes.compare(12, 16, reinterpret_cast<const char*>(payload_digest.data()), 16), 0);
}

TEST_F(Installer, LogPathWithoutTrailingSlashSelectsTheFolderAbove)
{
    installer_run run(folder.path(), {"--log_path=" + folder.path() + "missing_folder"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(wait_for_text(folder.path() + "Skyloom Installer Log.txt", "Unscripted start as: "));
    run.signal(SIGINT);
    EXPECT_EQ(run.wait(), 0);
}

// Whether this process's child shows a native box ("Weftcore Message") on
// the display.
bool native_box_shown(pid_t pid)
{
    std::string command = "xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                          " --name '^Weftcore Message$' 2>/dev/null";
    std::string found;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[64] = {};
        while (std::fgets(buffer, sizeof buffer, pipe))
            found += buffer;
        pclose(pipe);
    }
    return !found.empty();
}

// Started as a user would, on the software driver the installer tells in its
// native box that the graphics system is not fully up, and waits for the
// user. A terminate or interrupt signal ends that wait and the program, in
// order and with status 0, well within the test's limit.
TEST_F(Installer, ASignalEndsTheWaitOfTheNativeBoxAndShutsDownInOrder)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool missing";
    for (int signal_number : {SIGTERM, SIGINT}) {
        scoped_temp_folder run_folder;
        installer_run run(run_folder.path(), {"--log_path=" + run_folder.path()}, {"SKYLOOM_NONINTERACTIVE=0"});
        ASSERT_TRUE(run.started());
        std::string log_path = run_folder.path() + "Skyloom Installer Log.txt";
        ASSERT_TRUE(wait_for_text(log_path, "E/SYS: UTL_alert: Failed to properly initialize the graphics system!"))
            << read_whole_file(log_path);
        // The box maps its window after the alert is logged.
        const bool shown = step_until(
            installer_step_limit, [&] { return native_box_shown(run.pid()); },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        ASSERT_TRUE(shown) << "the native box never appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(waitpid(run.pid(), nullptr, WNOHANG), 0) << "the box waits for the user";

        auto signalled = std::chrono::steady_clock::now();
        run.signal(signal_number);
        EXPECT_EQ(run.wait(), 0) << strsignal(signal_number);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        RecordProperty(std::string("seconds_to_end_after_") + (signal_number == SIGTERM ? "SIGTERM" : "SIGINT"),
                       std::to_string(seconds));

        std::string log = read_whole_file(log_path);
        EXPECT_NE(log.find("Clean exit from threads.\n"), std::string::npos) << log;
        // Nothing of start-up runs after the request.
        EXPECT_EQ(log.find("Unscripted start as: "), std::string::npos) << log;
    }
}

TEST_F(Installer, RunsAUiScriptAndEndsWithItsOutcome)
{
    const std::string data = folder.path() + "data/";
    std::filesystem::create_directories(data);
    struct {
        std::string name;
        std::string body;
        int status;
        std::vector<std::string> printed;
        std::vector<std::string> absent;
    } const cases[] = {
        // What finishes at once behind "quit" still runs in its frame.
        {"passes.txt", "expect text \"No such text\" hidden\nquit\necho after\nwait 1\necho later\n", 0,
         {"Test succeeded: found \"No such text\" not in widget hierarchy\n",
          "Executing:     quit\nExecuting:     echo after\nafter\nExecuting:     wait 1\n"},
         {"Test failed", "Executing:     echo later"}},
        {"broken.txt", "echo first\nexpect txt x\nquit\n", 2,
         {"Command not found: 'expect txt x'.\n",
          "+-------------------------------------------------------------------------------\n"
          "Couldn't parse the line:\nexpect txt x\n\nFrom the file " + folder.path() + "broken.txt\n"},
         {"Executing:"}},
        {"fails.txt", "expect text \"No such text\"\necho after\nquit\n", 1,
         {"Test failed: during \"" + folder.path() + "fails.txt\", expected \"No such text\" visible, but found "
          "\"No such text\" not in widget hierarchy\n",
          "Test failed: In file '" + folder.path() + "fails.txt', line 4\n"},
         {"after\n"}},
    };
    for (const auto& c : cases) {
        const std::string script = folder.path() + c.name;
        std::ofstream(script) << "I\n1000\nCLI_SCRIPT\n" << c.body;
        installer_run run(folder.path(), {"--ui_script=" + script}, {"XDG_DATA_HOME=" + data});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait(installer_script_limit), c.status) << c.name;
        const std::string output = run.output();
        const std::size_t queued = output.find("Queueing script " + script + "\n");
        EXPECT_NE(queued, std::string::npos) << output;
        if (c.status != 2) {
            EXPECT_GT(output.find("LABEL: " + script + "\n"), queued) << output;
        }
        for (const std::string& text : c.printed)
            EXPECT_NE(output.find(text), std::string::npos) << c.name << ": " << text << "\n" << output;
        for (const std::string& text : c.absent)
            EXPECT_EQ(output.find(text), std::string::npos) << c.name << ": " << text << "\n" << output;
    }
    // The failed expectation's screenshot.
    EXPECT_TRUE(std::filesystem::exists(data + "Skyloom/Output/screenshots/Expected \"No such text\" visible.png"));
}

// The telnet port of the command interface.
constexpr std::uint16_t telnet_port = 49000;
const std::string telnet_negotiation = "\xFF\xFB\x01\xFF\xFB\x03";

// Connects to the program's telnet port on 127.0.0.1 once its main loop,
// which serves the port, runs (its log in `folder` tells).
bool connect_when_serving(client_socket& client, const std::string& folder)
{
    return wait_for_text(folder + "Skyloom Installer Log.txt", "Unscripted start as: ") &&
           client.connect_ipv4("127.0.0.1", telnet_port) == 0;
}

// An IPv4 address of this machine that is not a loopback address, or "".
std::string machine_address()
{
    std::string found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* entry = list; entry && found.empty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        if (std::string(text).rfind("127.", 0) != 0)
            found = text;
    }
    freeifaddrs(list);
    return found;
}

// Runs the body in a network of the test's own, where port 49000 is free
// whatever else runs on the machine; where the system refuses one, on the
// machine's network (the tests holding the port run one at a time). The body
// gets a non-loopback address of its network ("" when there is none).
void on_own_network(const std::function<void(const std::string&)>& body)
{
    if (!run_in_private_network([&] { body(private_network_other_address); }))
        body(machine_address());
}

// Started with "--testing", the program takes telnet clients on port 49000
// of its loopback addresses only: the negotiation alone, the echoed line
// editor with completion and history, commands run with their output, telnet
// commands in the input taken out. A second copy cannot have the port, says
// so and runs on.
TEST_F(Installer, TakesTelnetClientsOnItsLoopbackPortOnly)
{
    on_own_network([&](const std::string& other_address) {
        const std::string data = folder.path() + "data/";
        installer_run run(folder.path(), {"--testing", "--log_path=" + folder.path()}, {"XDG_DATA_HOME=" + data});
        ASSERT_TRUE(run.started());
        client_socket client;
        ASSERT_TRUE(connect_when_serving(client, folder.path())) << run.output();
        ASSERT_EQ(client.receive(telnet_negotiation.size()), telnet_negotiation);

        auto type = [&](const std::string& bytes, std::size_t count) {
            EXPECT_TRUE(client.send_all(bytes));
            return client.receive(count);
        };
        // Nothing came after the negotiation: the next bytes are the echo.
        EXPECT_EQ(type("ec", 2), "ec");
        EXPECT_EQ(type("\t", 10), "\x08\x08\x20\x20\x08\x08" "echo ");
        EXPECT_EQ(type("hi", 2), "hi");
        const std::string ran = "\r\nExecuting:     echo hi\r\nhi\r\n";
        EXPECT_EQ(type("\r\n", ran.size()), ran);
        EXPECT_EQ(type("\x1b[A", 7), "echo hi");
        EXPECT_EQ(type("\r", ran.size()), ran);
        ASSERT_TRUE(client.send_all("wait \t"));
        const std::string listing = client.receive_until("\r\nwait ");
        ASSERT_EQ(listing.rfind("wait \r\n", 0), 0u) << listing;
        const std::size_t text = listing.find("\r\n  text \r\n");
        ASSERT_NE(text, std::string::npos) << listing;
        EXPECT_LT(text, listing.find("\r\n  ui \r\n")) << listing;

        if (has_ipv6_loopback()) {
            client_socket ipv6;
            ASSERT_EQ(ipv6.connect_ipv6(in6addr_loopback, telnet_port), 0);
            EXPECT_EQ(ipv6.receive(telnet_negotiation.size()), telnet_negotiation);
        }
        if (!other_address.empty()) {
            client_socket outside;
            EXPECT_EQ(outside.connect_ipv4(other_address.c_str(), telnet_port), ECONNREFUSED) << other_address;
        }

        scoped_temp_folder second_folder;
        installer_run second(second_folder.path(), {"--testing", "--log_path=" + second_folder.path()},
                             {"XDG_DATA_HOME=" + second_folder.path() + "data/"});
        ASSERT_TRUE(second.started());
        EXPECT_TRUE(wait_for_text(second_folder.path() + "stdout.txt", "Failed to bind telnet socket\n"))
            << second.output();
        EXPECT_TRUE(wait_for_text(second_folder.path() + "Skyloom Installer Log.txt", "Unscripted start as: "));
        second.signal(SIGTERM);
        EXPECT_EQ(second.wait(), 0);

        // The first copy still takes clients.
        client_socket next;
        ASSERT_EQ(next.connect_ipv4("127.0.0.1", telnet_port), 0);
        EXPECT_EQ(next.receive(telnet_negotiation.size()), telnet_negotiation);
        const std::string again = "echo again\r\nExecuting:     echo again\r\nagain\r\n";
        ASSERT_TRUE(next.send_all("echo again\r"));
        EXPECT_EQ(next.receive(again.size()), again);

        // Telnet commands inside a line vanish whole, IAC IAC is the data
        // byte 255, and a command cut between two sends waits for its rest.
        struct {
            std::string sent;
            std::string then; // sent once what came before its command is echoed
            std::string runs;
        } const telnet_lines[] = {
            {"ec\xFF\xF1ho hi\r", "", "echo hi"},
            {"ec\xFF\xFD\x01ho hi\r", "", "echo hi"},
            {"ec\xFF\xFA\x18\x01\xFF\xF0ho hi\r", "", "echo hi"},
            {"echo a\xFF\xFF" "b\r", "", "echo a\xFF" "b"},
            {"echo a\xFF", "\xFD\x01" "b\r", "echo ab"},
        };
        for (const auto& c : telnet_lines) {
            const std::string ran = c.runs + "\r\nExecuting:     " + c.runs + "\r\n" + c.runs.substr(5) + "\r\n";
            ASSERT_TRUE(next.send_all(c.sent));
            std::string got;
            if (!c.then.empty()) {
                got = next.receive(c.sent.find('\xFF'));
                ASSERT_TRUE(next.send_all(c.then));
            }
            got += next.receive(ran.size() - got.size());
            EXPECT_EQ(got, ran);
        }
        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(), 0);
    });
}

// A script typed on a telnet line is read only from below the program's
// "Output/" folder; other paths answer an error on the line and the program
// runs on. A script started there runs to its end after its client leaves.
TEST_F(Installer, TelnetScriptsStayInTheOutputFolderAndOutliveTheirClient)
{
    on_own_network([&](const std::string&) {
        const std::string data = folder.path() + "data/";
        const std::string output = data + "Skyloom/Output/";
        std::filesystem::create_directories(output + "telnet");
        std::ofstream(output + "telnet/run.txt") << "I\n1000\nCLI_SCRIPT\nwait 2\necho finished\nquit\n";
        std::ofstream(folder.path() + "x") << "I\n1000\nCLI_SCRIPT\necho outside\n";
        installer_run run(folder.path(), {"--testing", "--log_path=" + folder.path()}, {"XDG_DATA_HOME=" + data});
        ASSERT_TRUE(run.started());
        client_socket client;
        ASSERT_TRUE(connect_when_serving(client, folder.path())) << run.output();
        ASSERT_EQ(client.receive(telnet_negotiation.size()), telnet_negotiation);

        const std::string refused = "ERROR: a script typed here must be a relative path inside Output/: ";
        struct {
            std::string path;
            std::string answer;
        } const cases[] = {
            {"../x", refused + "../x\r\n"},
            {"../../../x", refused + "../../../x\r\n"},
            {"/etc/hostname", refused + "/etc/hostname\r\n"},
            {"missing.txt", "ERROR: unable to read command line script. " + output + "missing.txt\r\n"},
        };
        for (const auto& c : cases) {
            const std::string line = "script " + c.path;
            ASSERT_TRUE(client.send_all(line + "\r"));
            const std::string expected = line + "\r\nExecuting:     " + line + "\r\n" + c.answer;
            EXPECT_EQ(client.receive(expected.size()), expected);
        }
        const std::string alive = "echo alive\r\nExecuting:     echo alive\r\nalive\r\n";
        ASSERT_TRUE(client.send_all("echo alive\r"));
        EXPECT_EQ(client.receive(alive.size()), alive);

        // The client names the script and ends its input in one segment
        // (as `printf 'script ...\r\n' | nc -N` does, but never split), so
        // the script starts with its client's input already over whatever
        // the pace of the frames: what it prints goes to standard output as
        // well, and on there alone once the connection has gone. The
        // client's own command is answered before its connection closes.
        const std::string line = "script telnet/run.txt";
        ASSERT_TRUE(client.send_then_end_input(line + "\r"));
        const std::string answered =
                client.receive(std::string::npos, std::chrono::milliseconds(installer_step_limit));
        EXPECT_EQ(answered.rfind(line + "\r\nExecuting:     " + line + "\r\n", 0), 0u) << answered;
        EXPECT_TRUE(client.ended);
        EXPECT_EQ(client.end_error, 0) << "an orderly end";
        // The script quits the program once it has run to its end; the
        // address checker's run ends without a report only when nothing
        // was used after it was freed and nothing leaked.
        EXPECT_EQ(run.wait(installer_script_limit), 0) << run.output();
        const std::string printed = run.output();
        EXPECT_NE(printed.find("Executing:     echo finished\nfinished\n"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("outside"), std::string::npos) << printed;
    });
}

// The capture commands of a script: screenshots of the window's size and a
// movie land in the screenshots folder (folders made there, never in the
// working folder), and a label's banner covers the screen with its text in
// the middle; the next label's banner replaces it at once.
TEST_F(Installer, AScriptCapturesIntoTheScreenshotsFolderAndShowsItsLabelsBanner)
{
    const std::string data = folder.path() + "data/";
    std::filesystem::create_directories(data);
    const std::string script = folder.path() + "capture.txt";
    std::ofstream(script) << "I\n1000\nCLI_SCRIPT\n"
                             "wait 0.5\n"
                             "screenshot plain\n"
                             "label \"Banner text\" 60\n"
                             "wait 0.5\n"
                             "expect ui \"Banner Overlay Window\"\n"
                             "screenshot banner\n"
                             "wait 0.5\n"
                             "label B 60\n"
                             "wait 0.3\n"
                             "screenshot replaced\n"
                             "label away\n"
                             "wait 0.2\n"
                             "expect ui \"Banner Overlay Window\" hidden\n"
                             "screenshot out/a/b\n"
                             "video_recording start clip\n"
                             "wait 2\n"
                             "video_recording stop\n"
                             "wait 0.5\n"
                             "quit\n";
    installer_run run(folder.path(), {"--ui_script=" + script}, {"XDG_DATA_HOME=" + data});
    ASSERT_TRUE(run.started());
    // The window's size on the display, read while the script runs (the
    // window is placed and sized before the script starts).
    ASSERT_TRUE(wait_for_text(folder.path() + "stdout.txt", "Executing:     screenshot plain\n")) << run.output();
    const std::uint32_t window = x11_find_window_of_process(run.pid());
    ASSERT_NE(window, 0u) << run.output();
    const std::vector<int> window_frame = x11_window_frame(window);
    ASSERT_EQ(window_frame.size(), 4u);
    EXPECT_EQ(run.wait(installer_script_limit), 0);
    const std::string output = run.output();
    std::size_t labelled = 0;
    for (const char* label : {"LABEL: Banner text\n", "LABEL: B\n", "LABEL: away\n"}) {
        labelled = output.find(label, labelled);
        EXPECT_NE(labelled, std::string::npos) << label << output;
    }
    EXPECT_NE(output.find("Test succeeded: found \"Banner Overlay Window\" visible\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Test succeeded: found \"Banner Overlay Window\" not in WC hierarchy\n"), std::string::npos)
        << output;

    const std::string shots = data + "Skyloom/Output/screenshots/";
    const rgba_image plain = png_read_rgba(shots + "plain.png");
    const rgba_image nested = png_read_rgba(shots + "out/a/b.png");
    const rgba_image banner = png_read_rgba(shots + "banner.png");
    const rgba_image replaced = png_read_rgba(shots + "replaced.png");
    ASSERT_GT(plain.width, 100);
    ASSERT_GT(plain.height, 100);
    EXPECT_EQ(std::make_pair(plain.width, plain.height), std::make_pair(window_frame[2], window_frame[3]))
        << "the window's size";
    EXPECT_EQ(std::make_pair(nested.width, nested.height), std::make_pair(plain.width, plain.height));
    EXPECT_EQ(std::make_pair(banner.width, banner.height), std::make_pair(plain.width, plain.height));
    EXPECT_EQ(std::make_pair(replaced.width, replaced.height), std::make_pair(plain.width, plain.height));
    EXPECT_FALSE(std::filesystem::exists("out/a/b.png")) << "nothing in the working folder";
    EXPECT_FALSE(std::filesystem::exists("plain.png"));

    // A banner's text: the pixels that differ from the plain screen lie on
    // one line in the middle of the window. The second label's picture holds
    // its short text alone: the first banner went when it came.
    std::filesystem::create_directories(golden_output_folder() + "app/");
    png_write_rgba(golden_output_folder() + "app/capture_banner.png", banner);
    png_write_rgba(golden_output_folder() + "app/capture_banner_replaced.png", replaced);
    struct text_box {
        int min_x, max_x, min_y, max_y;
        // The text's fullest pixel: the banner style's own colour when
        // nothing lies over it.
        int nearest_to_text;
    };
    const std::size_t text_colour_index = static_cast<std::size_t>(gui_get_text_style(57).color);
    const std::array<float, 3>& text_colour = OGL_palette_table().entries[text_colour_index];
    auto text_in = [&](const rgba_image& shot) {
        text_box box{shot.width, -1, shot.height, -1, 3 * 255};
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const std::uint8_t* p = shot.at(x, y);
                const std::uint8_t* q = plain.at(x, y);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) < 60)
                    continue;
                box.min_x = std::min(box.min_x, x), box.max_x = std::max(box.max_x, x);
                box.min_y = std::min(box.min_y, y), box.max_y = std::max(box.max_y, y);
                int distance = 0;
                for (std::size_t c = 0; c < 3; ++c)
                    distance += std::abs(p[c] - static_cast<int>(std::lround(text_colour[c] * 255)));
                box.nearest_to_text = std::min(box.nearest_to_text, distance);
            }
        return box;
    };
    const text_box long_text = text_in(banner);
    const text_box short_text = text_in(replaced);
    ASSERT_GE(long_text.max_x, 0) << "no text drawn";
    ASSERT_GE(short_text.max_x, 0) << "no text drawn for the second label";
    for (const text_box& box : {long_text, short_text}) {
        EXPECT_NEAR((box.min_x + box.max_x) / 2.0, banner.width / 2.0, 8.0);
        EXPECT_NEAR((box.min_y + box.max_y) / 2.0, banner.height / 2.0, 8.0);
        EXPECT_LT(box.max_y - box.min_y, 60) << "one line";
        EXPECT_LE(box.nearest_to_text, 12)
            << "the banner lies in front of the screen and of what dims the windows behind it";
    }
    EXPECT_GT(long_text.max_x - long_text.min_x, 60);
    EXPECT_LT(short_text.max_x - short_text.min_x, 30) << "\"B\" alone";

    // The movie: frames of 0.67 times the window's width, fitted (even, the
    // window's aspect), each a whole JPEG.
    const std::string movie = read_whole_file(shots + "clip.avi");
    const std::vector<std::string> frames = movie_test::movie_frames(movie);
    // Two seconds at up to twenty frames a second: as many as the program drew.
    EXPECT_GE(frames.size(), 2u);
    const int width = std::min((static_cast<int>(0.67 * plain.width) + 1) & ~1, plain.width);
    const int height = std::min(((width * plain.height) / plain.width + 1) & ~1, plain.height);
    for (const std::string& frame : frames) {
        const movie_test::decoded_image image =
            movie_test::decode_jpeg(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
        EXPECT_TRUE(image.ok);
        EXPECT_EQ(std::make_pair(image.width, image.height), std::make_pair(width, height));
    }
}

// The resident memory of a process, in bytes (0 when it cannot be read).
std::size_t resident_bytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key)
        if (key == "VmRSS:") {
            std::size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    return 0;
}

// How much a program may grow while it serves a client that reads nothing:
// far less than the hundreds of megabytes it would have sent. The thread
// checker keeps shadow memory for what the program touches (several bytes
// for each of its bytes) and keeps it after the memory is freed: its build
// has grown by up to 101 MiB there, against up to 23 MiB without it.
#if defined(SKYLOOM_TSAN)
constexpr std::size_t unread_output_growth_limit = std::size_t(256) << 20;
#else
constexpr std::size_t unread_output_growth_limit = std::size_t(64) << 20;
#endif

// A client that sends "help" lines and reads nothing is cut off once 1 MiB
// of output waits for it: the program's memory does not grow with what it
// would have sent, and the next client is served. A screenshot path that
// leaves the screenshots folder writes nothing; a label typed on a connection
// is printed on standard output, not sent to the client.
TEST_F(Installer, ATelnetClientThatStopsReadingIsCutOffAndOthersAreServed)
{
    on_own_network([&](const std::string&) {
        const std::string data = folder.path() + "data/";
        // Without the address checker's quarantine of freed blocks, the
        // resident size shows what the program holds.
        const char* checker = std::getenv("ASAN_OPTIONS");
        installer_run run(folder.path(), {"--testing", "--log_path=" + folder.path()},
                          {"XDG_DATA_HOME=" + data,
                           "ASAN_OPTIONS=" + std::string(checker ? checker : "") + ":quarantine_size_mb=0"});
        ASSERT_TRUE(run.started());
        client_socket greedy;
        ASSERT_TRUE(connect_when_serving(greedy, folder.path())) << run.output();
        ASSERT_EQ(greedy.receive(telnet_negotiation.size()), telnet_negotiation);
        const std::size_t resident_before = resident_bytes(run.pid());

        // 40000 lines, each worth kilobytes of help: hundreds of megabytes
        // of output for a client that reads none of it.
        std::string lines;
        for (int i = 0; i < 1000; ++i)
            lines += "help\r";
        for (int i = 0; i < 40 && greedy.send_all(lines); ++i) {
        }
        const std::string log_path = folder.path() + "Skyloom Installer Log.txt";
        EXPECT_TRUE(
            wait_for_text(log_path, "A telnet client left more than 1048576 bytes of output unread; it is cut off."))
            << read_whole_file(log_path);
        // From here on it can read at most what the system's buffers already
        // hold, far less than it asked for, and then its connection ends.
        const std::string rest = greedy.receive(std::size_t(64) << 20);
        EXPECT_TRUE(greedy.ended) << "its connection ends";
        EXPECT_LT(rest.size(), std::size_t(32) << 20);
        const std::size_t resident_after = resident_bytes(run.pid());
        EXPECT_LT(resident_after, resident_before + unread_output_growth_limit)
            << resident_before << " bytes before, " << resident_after << " after";

        client_socket next;
        ASSERT_EQ(next.connect_ipv4("127.0.0.1", telnet_port), 0);
        ASSERT_EQ(next.receive(telnet_negotiation.size()), telnet_negotiation);
        // Each line's answer, exactly: a label typed here is printed on the
        // program's standard output only; a comment needs its "#" apart.
        struct {
            std::string line;
            std::string answer; // after the echoed line
        } const typed[] = {
            {"screenshot ../../x", "Executing:     screenshot ../../x\r\n"},
            {"label A 2", "Executing:     label A 2\r\n"},
            {"help seconds", "Executing:     help seconds\r\n"
                             "wait <float:seconds> - Wait a number of seconds real-time, ignoring sim rate\r\n"
                             "wait <float:seconds> sim_time - Wait a number of seconds of sim-time\r\n"},
            {"# a b", "Executing:     # a b\r\n"},
            {"#a b", "Command not found: '#a b'.\r\n"},
            {"echo done", "Executing:     echo done\r\ndone\r\n"},
        };
        for (const auto& l : typed) {
            ASSERT_TRUE(next.send_all(l.line + "\r"));
            const std::string expected = l.line + "\r\n" + l.answer;
            EXPECT_EQ(next.receive(expected.size()), expected);
        }
        EXPECT_TRUE(wait_for_text(folder.path() + "stdout.txt", "LABEL: A\n")) << run.output();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            EXPECT_NE(entry.path().filename(), "x.png") << entry.path();
        EXPECT_FALSE(std::filesystem::exists("x.png"));
        EXPECT_FALSE(std::filesystem::exists("../../x.png"));

        run.signal(SIGTERM);
        EXPECT_EQ(run.wait(), 0);
    });
}

TEST(CommandLineText, ArgumentsAreJoinedSoThatOptionsReadBackWhole)
{
    struct {
        std::vector<const char*> argv;
        std::string text;
    } const cases[] = {
        {{"skyloom_installer"}, ""},
        {{"skyloom_installer", "--log_path=/tmp/My Logs/", "--os=LIN"}, "--log_path=\"/tmp/My Logs/\" --os=LIN"},
        {{"skyloom_installer", "SCNC:/Games/Skyloom 12/"}, "SCNC:/Games/Skyloom 12/"},
        {{"skyloom_installer", "--no_prefs", "UPG/opt/sky/"}, "--no_prefs UPG/opt/sky/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_command_line_text(static_cast<int>(c.argv.size()), c.argv.data()), c.text);

    const char* argv[] = {"skyloom_installer", "--log_path=/tmp/My Logs/", "--lang=de"};
    UTL_cmdline_options options;
    UTL_cmdline_tokenize(options, app_command_line_text(3, argv).c_str());
    EXPECT_EQ(UTL_cmdline_get_value(options, "--log_path"), "/tmp/My Logs/");
    EXPECT_EQ(UTL_cmdline_get_value(options, "--lang"), "de");
}

} // namespace
