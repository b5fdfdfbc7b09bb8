#include "core/utils/UTL_mem_reserve.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

// Allocation that fails the next `failures` calls.
int failures = 0;
void* failing_malloc(std::size_t bytes)
{
    if (failures > 0) {
        --failures;
        return nullptr;
    }
    return std::malloc(bytes);
}

int count_of(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(MemorySize, FormatsWithTheLargestUnitBelow1024)
{
    struct row {
        double bytes;
        const char* text;
    };
    const row rows[] = {{0, "0.00 b"},           {1024, "1024.00 b"},          {4096, "4.00 kb"},
                        {1536.0 * 1024, "1.50 mb"}, {78643200, "75.00 mb"}, {3.0 * 1024 * 1024 * 1024, "3.00 gb"}};
    for (const row& r : rows)
        EXPECT_EQ(UTL_format_memory_size(r.bytes), r.text);
}

TEST(MemoryReserve, FirstFailureSpendsTheReserveThenFailuresAreReported)
{
    log_capture log;
    UTL_mem_set_malloc_function(&failing_malloc);

    // The flag is never cleared, so only the first run in a process starts
    // from 0 (each ctest run is a fresh process).
    static bool first_run = true;
    if (first_run) {
        EXPECT_EQ(UTL_mem_is_out_of_memory(), 0);
    }
    first_run = false;
    failures = 1;
    EXPECT_EQ(UTL_mem_try_alloc(64), nullptr);
    EXPECT_EQ(UTL_mem_is_out_of_memory(), 1);

    UTL_mem_install_reserve();
    EXPECT_TRUE(UTL_mem_reserve_held());
    EXPECT_EQ(std::get_new_handler(), &UTL_mem_new_handler);

    // The first failure gives the reserve back and the retry succeeds quietly.
    failures = 1;
    void* first = UTL_mem_alloc(4096);
    EXPECT_NE(first, nullptr);
    EXPECT_FALSE(UTL_mem_reserve_held());
    std::free(first);

    // Reserve gone: the report comes before the retry.
    failures = 1;
    void* second = UTL_mem_alloc(4096);
    EXPECT_NE(second, nullptr);
    std::free(second);

    // Both attempts fail: logged, reported again, null.
    failures = 2;
    EXPECT_EQ(UTL_mem_alloc(4096), nullptr);

    // The new-handler spends a reserve once, then reports and throws.
    UTL_mem_install_reserve();
    EXPECT_TRUE(UTL_mem_reserve_held());
    UTL_mem_new_handler();
    EXPECT_FALSE(UTL_mem_reserve_held());
    EXPECT_THROW(UTL_mem_new_handler(), std::bad_alloc);
    std::set_new_handler(nullptr);
    UTL_mem_set_malloc_function(nullptr);

    std::string text = log.text();
    EXPECT_EQ(count_of(text, "E/MEM: Malloc failed to allocate 4.00 kb\n"), 1);
    // Reports: before the second retry, twice for the double failure, once by the new-handler.
    EXPECT_EQ(count_of(text, "E/MEM: Memory status information:\n"), 4);
    EXPECT_EQ(count_of(text, "E/MEM: Physical memory usage: "), 4);
    EXPECT_EQ(count_of(text, "E/MEM: Process information:\n"), 4);
}
