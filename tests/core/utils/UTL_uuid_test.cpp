#include "core/utils/UTL_uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

// Version 4 in the third group, variant 10xx in the fourth; every call new.
TEST(RandomUuid, VersionFourVariantTenAndNeverRepeated)
{
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = UTL_random_uuid();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        variants.insert(uuid[19]);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'})) << "the two free variant bits are random";
}

} // namespace
