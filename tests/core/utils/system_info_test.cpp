#include "core/utils/UTL_system_info.h"

#include "core/debug/UTL_log.h"
#include "core/platform/platform_thread.h"
#include "support/hook_fills.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

TEST(SystemInfo, ProcessorDescriptionCleansTheNameAndBandsTheSpeed)
{
    const std::string cores = std::to_string(platform::processor_count());
    struct row {
        const char* name;
        std::uint32_t mhz;
        const char* clean_name;
        const char* speed;
    };
    const row rows[] = {
        {"Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz", 3696, "Intel Core i7-8700K CPU", "3.6-4.0"},
        {"  AMD Ryzen 7 5800X 8-Core Processor \t\n", 0, "AMD Ryzen 7 5800X 8-Core Processor", "0.0-0.4"},
        {"@ 2.0GHz", 2000, "@ 2.0GHz", "2.0-2.4"},
        {"", 399, "", "0.0-0.4"},
        {"Xeon(R)(TM) Gold", 400, "Xeon Gold", "0.4-0.8"},
    };
    for (const row& r : rows) {
        UTL_system_info info;
        UTL_format_cpu_description(info, r.name, r.mhz);
        EXPECT_STREQ(info.processor_name, r.clean_name) << r.name;
        EXPECT_EQ(std::string(info.processor_description),
                  std::string(r.clean_name) + " - Speed: " + r.speed + " GHz - Cores: " + cores)
            << r.name;
    }
}

TEST(SystemInfo, OverlongNameKeepsTheDescriptionSuffix)
{
    UTL_system_info info;
    std::string name(400, 'n');
    UTL_format_cpu_description(info, name.c_str(), 3000);
    std::string description = info.processor_description;
    EXPECT_EQ(description.size(), 255u);
    EXPECT_NE(description.find(" GHz - Cores: " + std::to_string(platform::processor_count())), std::string::npos);
    EXPECT_LE(std::string(info.processor_name).size(), 255u);
}

TEST(SystemInfo, ProcessorListGivesTheLastProcessorWithValues)
{
    const std::string cores = std::to_string(platform::processor_count());
    struct row {
        const char* list;
        const char* name;
        const char* description;
    };
    const row rows[] = {
        // Every processor overwrites the fields: the last one wins.
        {"processor\t: 0\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\ncpu MHz\t\t: 2200.000\n\n"
         "processor\t: 1\nmodel name\t: AMD EPYC 7B12\ncpu MHz\t\t: 3000.5\n\n",
         "AMD EPYC 7B12", "AMD EPYC 7B12 - Speed: 2.8-3.2 GHz"},
        // A processor without a speed keeps the band of 0 MHz.
        {"processor\t: 0\nmodel name\t: ARMv8 Processor\n", "ARMv8 Processor", "ARMv8 Processor - Speed: 0.0-0.4 GHz"},
        // A speed without a name describes an unnamed processor.
        {"processor\t: 0\ncpu MHz\t\t: 1600\n", "", " - Speed: 1.6-2.0 GHz"},
        // A later processor without either value leaves the fields alone.
        {"model name\t: First\ncpu MHz\t: 800\n\nprocessor\t: 1\n\n", "First", "First - Speed: 0.8-1.2 GHz"},
        {"", "", ""},
    };
    for (const row& r : rows) {
        UTL_system_info info;
        info.language_index = 3;
        std::istringstream list(r.list);
        UTL_read_cpu_info(info, list);
        EXPECT_EQ(info.language_index, -1); // start values are set first
        EXPECT_STREQ(info.processor_name, r.name) << r.list;
        const std::string expected = *r.description ? r.description + std::string(" - Cores: ") + cores : "";
        EXPECT_EQ(std::string(info.processor_description), expected) << r.list;
    }
}

TEST(SystemInfo, ProcessRecordStartsWithItsDefaults)
{
    UTL_system_info& info = UTL_get_system_info();
    EXPECT_EQ(&info, &UTL_get_system_info());
    EXPECT_EQ(info.language_index, -1);
    EXPECT_NE(std::string(info.processor_description).find(" - Cores: "), std::string::npos);
}

TEST(SystemInfo, LogHeaderPrintsTheProcessorAndFillsTheSystemFields)
{
    // The record reaches the log through the fills the entry installs.
    hook_install_scope installs;
    UTL_system_info_install_hooks();
    log_capture log;
    UTL_log_write_header();
    std::string text = log.text();
    const UTL_system_info& info = UTL_get_system_info();
    EXPECT_NE(text.find(std::string("CPU type: ") + info.processor_description + "\n"), std::string::npos);
    EXPECT_EQ(info.is_64_bit, 1);
    EXPECT_EQ(std::string(info.os_text).rfind("LIN", 0), 0u);
}
