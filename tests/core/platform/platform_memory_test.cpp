#include "core/platform/platform_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct free_deleter {
    void operator()(unsigned char* p) const { std::free(p); }
};

bool huge_pages_available()
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    return !text.empty() && text.find("[never]") == std::string::npos;
}

// The hint covers only whole huge pages inside the range: the system refuses
// a range whose start is not page aligned, so a buffer that does not begin on
// a huge page must still be advised (from its first whole page on), and a
// range without a whole huge page is left alone.
TEST(PlatformMemory, HugePageHintCoversTheWholePagesInsideARangeAndKeepsItsBytes)
{
    constexpr std::size_t page = platform::huge_page_bytes;
    std::unique_ptr<unsigned char, free_deleter> buffer(static_cast<unsigned char*>(std::aligned_alloc(page, 4 * page)));
    ASSERT_TRUE(buffer);
    unsigned char* base = buffer.get();
    for (std::size_t i = 0; i < 4 * page; ++i)
        base[i] = static_cast<unsigned char>(i * 7);

    struct range {
        const char* what;
        std::size_t offset, size;
        bool whole_page;
    };
    const range ranges[] = {
        {"empty", 0, 0, false},
        {"less than a page", 0, page - 1, false},
        {"unaligned, no whole page", 1, page, false},
        {"unaligned, one whole page inside", 1, 2 * page, true},
        {"aligned, ending mid-page", 0, 3 * page + 5, true},
        {"exactly aligned pages", page, 2 * page, true},
    };
    for (const range& r : ranges) {
        bool advised = platform::advise_huge_pages(base + r.offset, r.size);
        if (!r.whole_page) {
            EXPECT_FALSE(advised) << r.what;
        } else if (huge_pages_available()) {
            EXPECT_TRUE(advised) << r.what;
        }
    }
    EXPECT_FALSE(platform::advise_huge_pages(nullptr, 4 * page));
    for (std::size_t i = 0; i < 4 * page; ++i)
        ASSERT_EQ(base[i], static_cast<unsigned char>(i * 7)) << "at " << i;
}

} // namespace
