#include "core/utils/UTL_profiler.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Profiler, DomainOptionBuildsTheMask)
{
    struct row {
        const char* value;
        std::int32_t previous, expected;
    };
    const row rows[] = {
        {nullptr, 0, -1},      {"", 0, -1},           {"gfx,net", 0, 0x84},
        {"misc,all", 0, -1},   {"nothing", 0, 0},     {"io", 0x10, 0x12},
        {"GFX,gfx,", 0, 0x04}, {"render,physics,atc", 0, 0x68},
    };
    for (const row& r : rows)
        EXPECT_EQ(UTL_profiler_parse_domains(r.previous, r.value), r.expected) << (r.value ? r.value : "(absent)");
}

TEST(Profiler, InitGivesTheThreadABufferAndReadsTheOption)
{
    std::int32_t mask = 0;
    std::int32_t capacity = 0;
    std::thread t([&] {
        UTL_cmdline_options options;
        options.options["--pfx_domains"] = "gfx,net";
        UTL_profiler_init(8192, options);
        mask = UTL_profiler_domain_mask();
        capacity = UTL_profiler_thread_buffer() ? UTL_profiler_thread_buffer()->capacity : 0;
    });
    t.join();
    EXPECT_EQ(mask, 0x84);
    EXPECT_EQ(capacity, 8192);
}

TEST(Profiler, ZonesAreKeyedByNameAndCategoryAddress)
{
    static const char category_a[] = "pool";
    static const char category_b[] = "pool";
    UTL_profiler_zone* zone = UTL_profiler_zone_id("Video Compression", category_a, 1);
    EXPECT_EQ(UTL_profiler_zone_id("Video Compression", category_a, 0), zone);
    EXPECT_EQ(zone->flag, 1);
    EXPECT_EQ(zone->domains, 0x01);
    EXPECT_NE(UTL_profiler_zone_id("Video Compression", category_b, 0), zone); // same text, other address
    EXPECT_NE(UTL_profiler_zone_id("Video Compressio", category_a, 0), zone);
}

TEST(Profiler, RecordingIsOffEvenWithABuffer)
{
    UTL_profiler_thread_init(16);
    int object = 0;
    EXPECT_EQ(UTL_profiler_record_event(2, 2, "task", &object), nullptr);
    EXPECT_EQ(UTL_profiler_thread_buffer()->count, 0);
    UTL_profiler_frame_marker();
}

TEST(Profiler, ZoneScopeIsClosedAtOnceOutsideTheProfiledDomains)
{
    UTL_profiler_zone* zone = UTL_profiler_zone_id("gui_layout_frame", "GUI", 0); // domain misc
    struct row {
        const char* domains;
        bool closed;
    };
    for (const row& r : {row{"gfx,net", true}, row{"misc", false}, row{"all", false}}) {
        UTL_cmdline_options options;
        options.options["--pfx_domains"] = r.domains;
        UTL_profiler_init(16, options);
        UTL_profiler_zone_scope scope(zone);
        EXPECT_EQ(scope.zone(), zone);
        EXPECT_EQ(scope.closed(), r.closed) << r.domains;
        profiler_zone_close(scope);
        EXPECT_TRUE(scope.closed());
        profiler_zone_close(scope); // closing twice is harmless
        EXPECT_TRUE(scope.closed());
    }
}
