// Performance reports and their archives, read back with minizip.
#include "core/gfx/gfx_device_factories.h"
#include "core/gfx/gfx_perf_report.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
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

    void prepare_data() override
    {
        m_text = m_source; // the snapshot
        note("prepare " + get_name());
    }
    void release_data() override { note("release " + get_name()); }
    void write_contents() override { write(m_text); }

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
    gfx_object_handle<Report> report(new Report(std::forward<Args>(args)...));
    container.add_report(report.get());
    return report.get();
}

// Entry names and contents of an archive, in archive order.
std::vector<std::pair<std::string, std::string>> read_archive(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> entries;
    unzFile archive = unzOpen64(path.c_str());
    EXPECT_NE(archive, nullptr) << path;
    if (archive == nullptr)
        return entries;
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
        unz_file_info64 info{};
        char name[512] = {};
        unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        EXPECT_EQ(info.compression_method, static_cast<unsigned long>(Z_DEFLATED)) << name;
        std::string data(info.uncompressed_size, '\0');
        unzOpenCurrentFile(archive);
        if (!data.empty())
            unzReadCurrentFile(archive, data.data(), static_cast<unsigned>(data.size()));
        unzCloseCurrentFile(archive);
        entries.emplace_back(name, data);
    }
    unzClose(archive);
    return entries;
}

class environment_value {
public:
    environment_value(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_saved = old;
        setenv(name, value.c_str(), 1);
    }
    ~environment_value()
    {
        if (m_saved)
            setenv(m_name, m_saved->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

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
    for (auto [name, kind] : {std::pair{"budget", "csv"}, std::pair{"budget", "csv"}, std::pair{"raw", ""}}) {
        gfx_object_handle<text_report> child(new text_report(name, kind, std::string(name) + " data"));
        compound->add_report(child.get());
    }
    container->add_report(compound.get());
    compound.reset();

    std::string path = gfx_write_perf_report_zip(container.get(), "");
    std::string file_name = std::filesystem::path(path).filename().string();
    EXPECT_EQ(std::filesystem::path(path).parent_path().string() + "/", folder.path());
    EXPECT_TRUE(std::regex_match(file_name, std::regex(R"(Report - \d{4}-\d{2}-\d{2} \d{2}\.\d{2}\.\d{2}\.zip)")))
        << file_name;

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
        EXPECT_EQ(events, (std::vector<std::string>{"prepare a", "prepare b"}));
        path = gfx_write_perf_report_zip(container.get(), "Memory");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"prepare a", "prepare b", "release a", "release b"}));
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("Memory - ", 0), 0u);
    auto entries = read_archive(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second, "before");
}

TEST(gfx_perf_report, default_folder_is_the_diagnostic_reports_folder_of_the_application_data)
{
    scratch_dir data;
    environment_value data_home("XDG_DATA_HOME", data.path());
    test_factory factory;
    gfx_object_handle<gfx_perf_report_container> container = factory.create_perf_report_container("");
    std::string expected = data.path() + "Skyloom/Output/diagnostic reports/";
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
    std::string path = gfx_write_perf_report_zip(container.get(), "");
    EXPECT_EQ(path.rfind("/proc/no such folder/Report - ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
