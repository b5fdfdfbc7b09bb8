// Performance reports and their archives, read back with minizip.
#include "core/gfx/gfx_device_factories.h"
#include "core/gfx/gfx_memory_resource.h"
#include "core/gfx/gfx_perf_report.h"

#include "support/environment_value.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// A report of fixed text that records what happened to it.
class text_report : public gfx_perf_report {
public:
    text_report(std::string name, std::string kind, std::string source, std::vector<std::string>* events = nullptr)
        : gfx_perf_report(std::move(name), std::move(kind)), m_source(std::move(source)), m_events(events)
    {
    }

    // Copies the source into the text that gets written, so later changes to m_source do not reach
    // the archive.
    void prepare_data() override
    {
        m_text = m_source; // the snapshot
        note("prepare " + get_name());
    }
    void release_data() override { note("release " + get_name()); }
    void write_contents() override { write(m_text); }

    // Public so a test can change it after the snapshot was taken.
    std::string m_source;

private:
    void note(const std::string& event)
    {
        if (m_events)
            m_events->push_back(event);
    }

    std::string m_text;
    std::vector<std::string>* m_events;
};

struct test_factory : gfx_perf_report_factory {};

// Adds a new report to the container, which then holds its only reference.
template <class Report, class... Args>
Report* add(gfx_perf_report_container& container, Args&&... args)
{
    // The local handle drops its reference on return, so the container holds the only one. The
    // returned pointer stays usable only while the container lives.
    gfx_object_handle<Report> report(new Report(std::forward<Args>(args)...));
    container.add_report(report.get());
    return report.get();
}

// Entry names and contents of an archive, in archive order.
std::vector<std::pair<std::string, std::string>> read_archive(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> entries;
    // A missing or unreadable archive fails the test and yields no entries.
    unzFile archive = unzOpen64(path.c_str());
    EXPECT_NE(archive, nullptr) << path;
    if (archive == nullptr)
        return entries;
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
        unz_file_info64 info{};
        char name[512] = {};
        unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // Every entry must be stored deflated.
        EXPECT_EQ(info.compression_method, static_cast<unsigned long>(Z_DEFLATED)) << name;
        std::string data(info.uncompressed_size, '\0');
        unzOpenCurrentFile(archive);
        // An empty entry is opened and closed without a read.
        if (!data.empty())
            unzReadCurrentFile(archive, data.data(), static_cast<unsigned>(data.size()));
        unzCloseCurrentFile(archive);
        entries.emplace_back(name, data);
    }
    unzClose(archive);
    return entries;
}

TEST(gfx_perf_report, archive_entries_are_named_after_their_reports)
{
    scratch_dir folder;
    test_factory factory;
    gfx_object_handle<gfx_perf_report_container> container = factory.create_perf_report_container(folder.path());
    add<text_report>(*container.get(), "Memory", "csv", "first");
    add<text_report>(*container.get(), "Memory", "csv", "second");
    add<text_report>(*container.get(), "Pools", "csv", "pools");
    add<text_report>(*container.get(), "Pools", "csv", "pools again");
    add<text_report>(*container.get(), "Notes", "", "no extension");
    gfx_object_handle<gfx_compound_perf_report> compound(new gfx_compound_perf_report("Device"));
    // Children of a compound report record no events.
    for (auto [name, kind] : {std::pair{"budget", "csv"}, std::pair{"budget", "csv"}, std::pair{"raw", ""}}) {
        gfx_object_handle<text_report> child(new text_report(name, kind, std::string(name) + " data"));
        compound->add_report(child.get());
    }
    container->add_report(compound.get());
    // After the reset, the container holds the compound's only reference.
    compound.reset();

    // An empty prefix gives a name of the form "Report - <date> <time>.zip" in the container's
    // folder.
    std::string path = gfx_write_perf_report_zip(container.get(), "");
    std::string file_name = std::filesystem::path(path).filename().string();
    EXPECT_EQ(std::filesystem::path(path).parent_path().string() + "/", folder.path());
    EXPECT_TRUE(std::regex_match(file_name, std::regex(R"(Report - \d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}\.zip)")))
        << file_name;

    // A repeated name gets a suffix counted across the whole archive, so the first repeat is (1)
    // and the second is (2), even under a different name. A report with no kind has no extension
    // at the top level but keeps the '.' inside a compound.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Memory.csv", "first"},
        {"Memory (1).csv", "second"},
        {"Pools.csv", "pools"},
        {"Pools (2).csv", "pools again"}, // the archive's second repeat
        {"Notes", "no extension"},
        {"Device/budget.csv", "budget data"},
        {"Device/budget (1).csv", "budget data"}, // a compound counts its own repeats
        {"Device/raw.", "raw data"},              // inside a compound the '.' stays
    };
    EXPECT_EQ(read_archive(path), expected);
}

TEST(gfx_perf_report, reports_are_snapshots_taken_when_added_and_released_in_order)
{
    scratch_dir folder;
    test_factory factory;
    std::vector<std::string> events;
    std::string path;
    {
        gfx_object_handle<gfx_perf_report_container> container = factory.create_perf_report_container(folder.path());
        text_report* first = add<text_report>(*container.get(), "a", "txt", "before", &events);
        add<text_report>(*container.get(), "b", "txt", "b", &events);
        first->m_source = "after"; // changed after the snapshot
        // Prepare runs as each report is added, before any archive is written.
        EXPECT_EQ(events, (std::vector<std::string>{"prepare a", "prepare b"}));
        path = gfx_write_perf_report_zip(container.get(), "Memory");
    }
    // By the end of the block each report was released, in the order they were added.
    EXPECT_EQ(events, (std::vector<std::string>{"prepare a", "prepare b", "release a", "release b"}));
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("Memory - ", 0), 0u);
    auto entries = read_archive(path);
    ASSERT_EQ(entries.size(), 2u);
    // The archive holds the snapshot taken at adding, not the later change.
    EXPECT_EQ(entries[0].second, "before");
}

TEST(gfx_perf_report, default_folder_is_the_diagnostic_reports_folder_of_the_application_data)
{
    scratch_dir data;
    // The application data folder is taken from XDG_DATA_HOME, pointed here at a scratch folder.
    environment_value data_home("XDG_DATA_HOME", data.path());
    test_factory factory;
    gfx_object_handle<gfx_perf_report_container> container = factory.create_perf_report_container("");
    std::string expected = data.path() + "Skyloom/Output/diagnostic reports/";
    // An empty folder argument selects a fixed path under the data folder, and the container
    // creates it.
    EXPECT_EQ(container->folder(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    add<text_report>(*container.get(), "a", "csv", "x");
    std::string path = gfx_write_perf_report_zip(container.get(), "");
    EXPECT_EQ(path.rfind(expected + "Report - ", 0), 0u) << path;
    EXPECT_EQ(read_archive(path).size(), 1u);
}

TEST(gfx_perf_report, an_archive_that_cannot_be_made_still_gives_its_path)
{
    test_factory factory;
    gfx_object_handle<gfx_perf_report_container> container =
        factory.create_perf_report_container("/proc/no such folder/");
    add<text_report>(*container.get(), "a", "csv", "x");
    // The path is built and returned even though no file could be written there.
    std::string path = gfx_write_perf_report_zip(container.get(), "");
    EXPECT_EQ(path.rfind("/proc/no such folder/Report - ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(gfx_perf_report, resources_report_lists_every_live_resource_as_a_csv_line_at_the_moment_it_is_added)
{
    using resource_handle = gfx_object_handle<gfx_memory_resource>;
    auto make = [](const char* name, gfx_memory_region region, gfx_memory_kind kind, std::uint64_t address,
                   std::uint64_t size) {
        resource_handle resource(new gfx_memory_resource(nullptr, name, nullptr, region, kind));
        resource->set_address(address);
        resource->set_memory_size(size);
        return resource;
    };
    resource_handle vertices = make("Vertices", gfx_memory_device, gfx_memory_buffer, 0x1f000, 4096);
    resource_handle quoted = make("Say \"hi\", twice", gfx_memory_host, gfx_memory_image, 0, 64);
    resource_handle plugin = make("Plugin", static_cast<gfx_memory_region>(7), gfx_memory_plugin_allocation, 0, 1);
    resource_handle odd = make("Odd", gfx_memory_device, static_cast<gfx_memory_kind>(9), 0xabc, 2);
    resource_handle unnamed = make("", gfx_memory_device, gfx_memory_buffer, 0, 16);
    char unnamed_name[64];
    std::snprintf(unnamed_name, sizeof unnamed_name, "\"Buffer: %p\"",
                  static_cast<const void*>(static_cast<gfx_memory_resource*>(unnamed.get())));

    scratch_dir folder;
    test_factory factory;
    gfx_object_handle<gfx_perf_report_container> container = factory.create_perf_report_container(folder.path());
    {
        // The report is made here; the handle is dropped once it is added, leaving the container's
        // reference.
        gfx_object_handle<gfx_perf_report> report = gfx_create_memory_resource_report();
        EXPECT_EQ(report->get_name(), "Resources");
        EXPECT_EQ(report->get_kind(), "csv");
        container->add_report(report.get());
    }
    // The live resource count at the moment of adding is the number of rows expected.
    std::size_t listed = gfx_memory_resource_count();
    // The report is the snapshot of the moment of adding: later changes do not show.
    resource_handle later = make("Later", gfx_memory_device, gfx_memory_buffer, 0, 8);
    vertices.reset();

    auto entries = read_archive(gfx_write_perf_report_zip(container.get(), ""));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "Resources.csv");
    std::vector<std::string> lines = lines_of(entries[0].second);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Name,Type,Region,Address,Size,Age");
    EXPECT_EQ(lines.size(), listed + 1);
    // Rows are compared as a set, so their order is not checked.
    std::set<std::string> rows(lines.begin() + 1, lines.end());
    for (const std::string& expected : {
             // Names are quoted with inner quotes doubled. An unknown region prints as an empty
             // quoted field, an unknown kind as "Unknown", and an unnamed resource by its kind and
             // address.
             std::string("\"Vertices\",\"Buffer\",\"Device\",0x1f000,4096,0"),
             std::string("\"Say \"\"hi\"\", twice\",\"Image\",\"Host\",0x0,64,0"), // quotes doubled
             std::string("\"Plugin\",\"Plugin Allocation\",\"\",0x0,1,0"),
             std::string("\"Odd\",\"Unknown\",\"Device\",0xabc,2,0"),
             std::string(unnamed_name) + ",\"Buffer\",\"Device\",0x0,16,0",
         })
        EXPECT_EQ(rows.count(expected), 1u) << expected;
    for (const std::string& row : rows) {
        // Every row, including resources made by other code, ends with an age of 0.
        EXPECT_EQ(row.substr(row.size() - 2), ",0") << row; // the age
        EXPECT_EQ(row.find("Later"), std::string::npos);
    }
}

} // namespace
