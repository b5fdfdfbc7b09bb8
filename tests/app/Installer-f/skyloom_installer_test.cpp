// Runs the built installer as a user would and reads what it leaves behind.
#include "app/Installer-f/app_command_line.h"
#include "core/files/FILE_folders.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/utils/UTL_cmdline.h"

#include "installer_run.h"
#include "support/golden_image.h"
#include "support/scoped_temp_folder.h"
#include "support/x11_damage.h"
#include "support/x11_keys.h"

#include "resources/shader_mapping_digests.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

    std::vector<std::uint32_t> windows;
    for (int i = 0; i < 500 && windows.empty(); ++i) {
        windows = x11_windows_of_process(run.pid());
        if (windows.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(windows.size(), 1u);
    std::uint32_t window = windows.front();
    // 800 x 700, centred on the monitor.
    EXPECT_EQ(x11_window_frame(window), (std::vector<int>{560, 190, 800, 700}));

    x11_damage_counter damage(window);
    ASSERT_TRUE(damage.available());
    EXPECT_GE(damage.reports_reaching(30, std::chrono::seconds(60)), 30) << "frames presented into the window";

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
    std::vector<std::uint32_t> windows;
    for (int i = 0; i < 1500 && windows.empty(); ++i) {
        windows = x11_windows_of_process(run.pid());
        if (windows.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (windows.size() != 1)
        return 0;
    x11_damage_counter damage(windows.front());
    if (damage.reports_reaching(frames, std::chrono::seconds(120)) < frames)
        return 0;
    return windows.front();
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
        const rgba_image before = x11_window_picture(window);
        EXPECT_TRUE(golden_matches(c.picture, before));

        ASSERT_TRUE(sender.send_keys(window, {"Escape", "Return"}));
        x11_damage_counter damage(window);
        damage.reports_reaching(10, std::chrono::seconds(60));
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
        bool shown = false;
        for (int i = 0; i < 3000 && !shown; ++i) {
            shown = native_box_shown(run.pid());
            if (!shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(shown) << "the native box never appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(waitpid(run.pid(), nullptr, WNOHANG), 0) << "the box waits for the user";

        auto signalled = std::chrono::steady_clock::now();
        run.signal(signal_number);
        EXPECT_EQ(run.wait(std::chrono::seconds(30)), 0) << strsignal(signal_number);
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
        {"passes.txt", "expect text \"No such text\" hidden\nquit\n", 0,
         {"Test succeeded: found \"No such text\" not in widget hierarchy\n"},
         {"Test failed"}},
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
        EXPECT_EQ(run.wait(std::chrono::seconds(120)), c.status) << c.name;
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
