/*
 * Tests the device's capability dump, its diagnostics summary and the alerts its hardware check
 * raises. A gfx_recording_setup supplies the detection callback, async-compute queue, diagnostics
 * flags, memory statistics and support status. log_capture collects the log, and gfx_line_text
 * cuts one info entry from it to compare with a golden file or with expected text.
 */
#include "core/gfx/gfx_device_capabilities.h"

#include "core/debug/UTL_alert.h"
#include "core/files/FILE_support_address.h"
#include "core/gfx/gfx_logical_device.h"

#include "core/gfx/gfx_recording_device.h"
#include "support/log_capture.h"
#include "core/utils/option_scope.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The text of the first info line with the tag "GFX" from `start` on: from
// behind its prefix to the line that the next log line begins after.
std::string gfx_line_text(const std::string& log, const std::string& start)
{
    std::size_t begin = log.find("I/GFX: " + start);
    if (begin == std::string::npos)
        return {};
    // Skips "I/GFX: ", which is 7 characters. The entry runs up to and including the newline
    // before the next timestamped line, or to the end of the log.
    begin += 7;
    std::size_t next = log.find("\n0:00:00.000 ", begin);
    return log.substr(begin, next == std::string::npos ? std::string::npos : next + 1 - begin);
}

// Sets many capabilities on, with odd values such as 16.9 for filtering and 3 samples, and
// compares the whole dump with the golden file.
TEST(GfxDeviceCapabilities, DumpMatchesTheGoldenFile)
{
    gfx_recording_setup setup;
    setup.async_compute_queue = true;
    setup.detect = [](gfx_device_capabilities& caps) {
        caps.anisotropic_avail = caps.tess_avail = caps.geom_avail = caps.viewport_arr = true;
        caps.msaa_shader_write = caps.shader_int16 = caps.alpha_to_one_avail = caps.has_sparse_bindings = true;
        caps.sparse_page_size = 65536;
        caps.max_iso_filtering = 16.9f;
        caps.max_samples = 3;
        caps.max_texture_size = 16384;
        caps.max_tex_units = 32;
    };
    gfx_recording_device device(setup);
    log_capture log;
    device.check_hardware(device);
    EXPECT_EQ(gfx_line_text(log.text(), "\n"),
              scratch_read_file(std::string(SKYLOOM_TEST_DATA_DIR) + "/gfx/capability_dump.txt"));
}

TEST(GfxDeviceCapabilities, DeviceDefaultsAndBucketWithoutAsyncCompute)
{
    gfx_recording_device device;
    log_capture log;
    device.check_hardware(device);
    EXPECT_EQ(device.device_bucket, gfx_bucket_vulkan);
    std::string dump = gfx_line_text(log.text(), "\n");
    // Entries in the same row end in a tab, and the last in a row ends in a newline.
    for (const char* entry : {"native_reverse_z    : 1\t", "has_reverse_z       : 1\t", "persistent map      : 1\t",
                              "max iso filtering   : 1\n", "max samples         : 1\n", "tess_avail          : 0\t",
                              "This video card is bucketed as: Vulkan\n"})
        EXPECT_NE(dump.find(entry), std::string::npos) << entry << " in\n" << dump;
}

TEST(GfxDeviceDiagnostics, SummaryByFlags)
{
    struct {
        std::uint32_t flags;
        const char* text;
    } const cases[] = {
        {0, "Diagnostics         : none\n\n"},
        {gfx_diagnostics_memory_report, "Diagnostics         : \n\n"},
        {gfx_diagnostics_memory_statistics | gfx_diagnostics_memory_report,
         "Diagnostics         : memory\t\nDevice memory       : 5000\nHost memory         : 7000\n\n\n"},
    };
    for (const auto& c : cases) {
        gfx_recording_setup setup;
        setup.diagnostics_flags = c.flags;
        setup.statistics = {5000, 6000, 7000, 8000};
        gfx_recording_device device(setup);
        log_capture log;
        device.dump_diagnostics();
        EXPECT_EQ(gfx_line_text(log.text(), "Diagnostics"), c.text) << c.flags;
    }
}

struct alert_record {
    int type;
    std::string place;
    std::vector<std::string> texts;
};

// Level 0 raises nothing. Level 1 raises a type 1 warning with the status text. Level 2 with
// --force_run raises type 1 led by the user message. Level 2 without it, and level 3 even with it,
// raise type 4 led by the status text.
TEST(GfxDeviceCapabilities, HardwareCheckTellsShortfallsByLevel)
{
    const std::string site = FILE_web_site_address();
    const std::string support = FILE_support_address();
    const std::vector<std::string> force_run_lines = {
        "Your system does not meet Skyloom's hardware requirements.",
        "You have used the force-run command inline option to run Skyloom anyway, but it may crash.",
        "Go to " + site + " for system requirements and tech support information."};
    const std::vector<std::string> fatal_lines = {"First, try updating or re-installing your graphics drivers.",
                                                  "If this does not help, check your graphics card specifications.",
                                                  "For tech support go to " + support};
    struct {
        const char* name;
        int level;
        const char* user_message;
        bool force_run;
        std::vector<alert_record> alerts;
    } const cases[] = {
        {"fine", 0, "", false, {}},
        {"warnings",
         1,
         "",
         false,
         {{1,
           "core/gfx/gfx_device_capabilities:132",
           {"Failed to properly initialize the graphics system!", "Slow GPU",
            "You can still run the simulator, but it might be unstable or have graphical issues.",
            "See " + site + " for the minimum system requirements for running Skyloom."}}}},
        {"level 2 with --force_run",
         2,
         "Too little VRAM.",
         true,
         {{1, "core/gfx/gfx_device_capabilities:124",
           {"Too little VRAM.", force_run_lines[0], force_run_lines[1], force_run_lines[2]}}}},
        {"level 2 without --force_run",
         2,
         "",
         false,
         {{4, "core/gfx/gfx_device_capabilities:124", {"Slow GPU", fatal_lines[0], fatal_lines[1], fatal_lines[2]}}}},
        {"level 3 with --force_run",
         3,
         "",
         true,
         {{4, "core/gfx/gfx_device_capabilities:124", {"Slow GPU", fatal_lines[0], fatal_lines[1], fatal_lines[2]}}}},
    };
    for (const auto& c : cases) {
        // A fresh option scope per case keeps --force_run from leaking into the next case.
        option_scope options;
        if (c.force_run)
            options.set("--force_run");
        std::vector<alert_record> alerts;
        gfx_recording_setup setup;
        setup.support_status = {c.level, "Slow GPU", c.user_message, ""};
        setup.detect = [](gfx_device_capabilities& caps) { caps.shader_cache_avail = true; };
        gfx_recording_device device(setup);
        log_capture log;
        {
            // The handler lives only inside this block, so it is removed before the assertions.
            // Returning true completes each alert.
            auto handler = UTL_alert_handler.fill_for_test([&](const std::string& t1, const std::string& t2,
                                                               const std::string& t3, const std::string& t4, int type,
                                                               const char* file, int line) {
                alerts.push_back({type, std::string(file) + ":" + std::to_string(line), {t1, t2, t3, t4}});
                return true;
            });
            device.check_hardware(device);
        }
        // Every level, including the fatal-type cases, leaves the detected pipeline-cache flag
        // set.
        EXPECT_TRUE(device.shader_cache_avail) << c.name << ": pipeline-cache files stay as detected";
        ASSERT_EQ(alerts.size(), c.alerts.size()) << c.name;
        for (std::size_t i = 0; i < alerts.size(); ++i) {
            EXPECT_EQ(alerts[i].type, c.alerts[i].type) << c.name;
            EXPECT_EQ(alerts[i].place, c.alerts[i].place) << c.name;
            EXPECT_EQ(alerts[i].texts, c.alerts[i].texts) << c.name;
        }
    }
}

} // namespace
