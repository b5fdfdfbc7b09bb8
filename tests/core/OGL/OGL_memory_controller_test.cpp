// The drawing layer's memory front end on the recording device: what a
// pressure change prints and logs, and what a memory report holds.
#include "core/OGL/OGL_memory_controller.h"

#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_shader_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Constructing the controller links it both ways: the device reports it as its memory controller,
// and the controller reports the device it was given.
TEST(OGL_memory_controller, attaches_itself_to_the_device)
{
    gfx_recording_device device;
    OGL_memory_controller controller(&device);
    EXPECT_EQ(device.get_memory_controller(), &controller);
    EXPECT_EQ(controller.get_device(), &device);
}

TEST(OGL_memory_controller, pressure_changes_print_and_log_under_MEM)
{
    // One row per pressure level: the level passed in, the exact text expected on standard output,
    // and a log substring that must appear, or null when the MEM channel must stay silent.
    struct level_case {
        std::int32_t level;
        const char* printed;
        const char* logged; // null: nothing logged
    };
    // Levels 0 to 3 have names, while 9 and -1 print "Unknown". Levels 0 and 1 log at info, level
    // 3 logs a warning (W/ rather than I/), and level 2 only prints.
    const level_case cases[] = {
        {0, "Memory pressure changed to negative_pressure\n", "I/MEM: Entered negative memory pressure state\n"},
        {1, "Memory pressure changed to no_pressure\n", "I/MEM: Entered regular memory pressure state\n"},
        {2, "Memory pressure changed to slight_pressure\n", nullptr},
        {3, "Memory pressure changed to heavy_pressure\n", "W/MEM: Entered heavy memory pressure state\n"},
        {9, "Memory pressure changed to Unknown\n", nullptr},
        {-1, "Memory pressure changed to Unknown\n", nullptr},
    };
    gfx_recording_device device;
    OGL_memory_controller controller(&device);
    // One controller serves every level, but each pass opens a fresh log capture and stdout
    // capture, so output from one level cannot satisfy the checks of the next.
    for (const level_case& c : cases) {
        log_capture log;
        testing::internal::CaptureStdout();
        controller.on_pressure_changed(c.level);
        // The whole of standard output is compared, so the print must be exactly that one line
        // with its trailing newline.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.level;
        const std::string written = log.text();
        if (c.logged) {
            // The log is searched rather than compared, so other lines in the capture do not
            // matter.
            EXPECT_NE(written.find(c.logged), std::string::npos) << c.level << ": " << written;
        } else {
            // For silent levels, no line that mentions MEM may appear at all.
            EXPECT_EQ(written.find("MEM"), std::string::npos) << c.level << ": " << written;
        }
    }
}

// A report that has only a name and the "csv" kind and writes nothing, so the test can tell
// reports apart by name.
class named_report : public gfx_perf_report {
public:
    explicit named_report(std::string name) : gfx_perf_report(std::move(name), "csv") {}
    void write_contents() override {}
};

// A device whose diagnostics make a backend memory report.
class reporting_device : public gfx_recording_device {
public:
    // The diagnostics flags decide whether the controller asks this device for its own report.
    explicit reporting_device(std::uint32_t flags) : gfx_recording_device(setup(flags)) {}
    // Each call hands back a new report named "Backend", so that name in the container shows the
    // device's report was requested.
    gfx_object_handle<gfx_perf_report> create_memory_report() override
    {
        return gfx_object_handle<gfx_perf_report>(new named_report("Backend"));
    }

private:
    static gfx_recording_setup setup(std::uint32_t flags)
    {
        gfx_recording_setup made;
        made.diagnostics_flags = flags;
        return made;
    }
};

// A report source for the drawing layer that yields a fresh "Textures" report on each call.
gfx_object_handle<gfx_perf_report> texture_report()
{
    return gfx_object_handle<gfx_perf_report>(new named_report("Textures"));
}
// An empty handle, which the expected names show is left out of the container.
gfx_object_handle<gfx_perf_report> no_report() { return {}; }

// Names come out in container order; an empty container handle turns into the single name "no
// container", so that failure shows up in the compared list.
std::vector<std::string> report_names(OGL_memory_controller& controller)
{
    gfx_object_handle<gfx_perf_report_container> container = controller.create_memory_report();
    std::vector<std::string> names;
    if (!container)
        return {"no container"};
    for (const auto& report : container->reports())
        names.push_back(report->get_name());
    return names;
}

TEST(OGL_memory_controller, report_holds_the_backend_resources_and_the_drawing_layers_sources)
{
    data_home home; // the diagnostic-reports folder
    // The same source is registered twice, yet the expected names hold "Textures" once.
    OGL_add_memory_report_source(&texture_report);
    OGL_add_memory_report_source(&no_report); // a source with nothing to say adds nothing
    OGL_add_memory_report_source(&texture_report);

    // With the memory-report flag the device's "Backend" report comes first, then "Resources",
    // then the registered sources.
    reporting_device with_backend_report(gfx_diagnostics_memory_statistics | gfx_diagnostics_memory_report);
    OGL_memory_controller first(&with_backend_report);
    EXPECT_EQ(report_names(first), (std::vector<std::string>{"Backend", "Resources", "Textures"}));

    // With statistics alone there is no "Backend" report, but "Resources" is still made.
    reporting_device without(gfx_diagnostics_memory_statistics);
    OGL_memory_controller second(&without);
    EXPECT_EQ(report_names(second), (std::vector<std::string>{"Resources", "Textures"}));
}

} // namespace
