/*
 * Checks the text-file reader that the file layer installs. Each case gives a path, whether the
 * header is checked, the expected result and the expected body: -1 when the file cannot be opened,
 * and 0 when the version is refused or no header is checked.
 */
#include "core/utils/UTL_language.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

// The file layer's reader for the language code: mapped files and embedded
// assets, with or without the common text-file header.
TEST(LanguageFiles, ReaderInstalledByTheFileLayer)
{
    scratch_dir dir;
    scratch_write_file(dir / "good.txt", "A\r\n900\r\nTRANSLATION\r\nSTRING a====b\r\n");
    scratch_write_file(dir / "old.txt", "A\n899\nTRANSLATION\nSTRING a====b\n");
    scratch_write_file(dir / "marker.txt", "LANG fr\n");
    // Only 900 is accepted, so old.txt with 899 returns 0 and leaves the body empty.
    static const int versions[] = {900, 0};
    struct {
        std::string path;
        bool with_header;
        int result;
        std::string body;
    } cases[] = {
        {dir / "good.txt", true, 900, "STRING a====b\r\n"},
        {dir / "old.txt", true, 0, ""},
        {dir / "missing.txt", true, -1, ""},
        {dir / "marker.txt", false, 0, "LANG fr\n"},
        {dir / "missing.txt", false, -1, ""},
    };
    for (const auto& c : cases) {
        std::string body;
        EXPECT_EQ(lang_read_file(c.path, 10001, c.with_header ? versions : nullptr, "TRANSLATION", body), c.result)
            << c.path;
        EXPECT_EQ(body, c.body) << c.path;
    }
    std::string embedded;
    // The RESOURCE: prefix reads an embedded asset instead, and its header passes with version
    // 900.
    EXPECT_EQ(lang_read_file("RESOURCE:French.txt", 10001, versions, "TRANSLATION", embedded), 900);
    EXPECT_NE(embedded.find("STRING "), std::string::npos);
}

} // namespace
