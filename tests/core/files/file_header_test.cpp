/*
 * Checks the file header that ouf_open writes and that xmap_class::check_file reads back. A text
 * header is a letter line followed by a line with the version number and the word Version. A
 * binary header is one letter followed by the version as four bytes, whose byte order the letter
 * gives. check_file takes a zero-terminated list of accepted versions and an optional keyword
 * line, returns the matched version or 0, and leaves the cursor just past what it read. Open
 * failures and bad types raise alerts, which files_test_alerts collects.
 */
#include "core/files/ouf_file.h"
#include "core/files/xmap_class.h"

#include "core/files/FILE_ops.h"
#include "core/utils/UTL_translation.h"
#include "files_test_folder.h"

#include <gtest/gtest.h>

TEST(FileHeader, TextAndBinaryHeadersAsWritten)
{
    using namespace std::string_literals;
    files_test_folder dir;
    {
        x_std::ofstream out;
        ASSERT_TRUE(ouf_open(out, dir / "plain.txt", ouf_type_text, 10, "no-copyright-string"));
        out << 1.5 << "\n";
    }
    EXPECT_EQ(dir.read("plain.txt"), "I\n10 Version\n1.500000\n");
    {
        x_std::ofstream out;
        ASSERT_TRUE(ouf_open(out, dir / "noticed.txt", ouf_type_text, 7, " (c) Skyloom"));
    }
    EXPECT_EQ(dir.read("noticed.txt"), "I\n7 Version (c) Skyloom\n");
    {
        x_std::ofstream out;
        ASSERT_TRUE(ouf_open(out, dir / "data.bin", ouf_type_binary, 0x0102030A, "no-copyright-string"));
        out << "body";
    }
    // The binary header is i followed by the version least significant byte first, so 0x0102030A
    // becomes 0A 03 02 01.
    EXPECT_EQ(dir.read("data.bin"), "i\x0A\x03\x02\x01"s + "body");
    {
        // The ending is lower-cased (ASCII letters of the last three characters only).
        x_std::ofstream out;
        ASSERT_TRUE(ouf_open(out, dir / "Settings.PRF", ouf_type_text, 10, "no-copyright-string"));
    }
    EXPECT_EQ(dir.read("Settings.prf"), "I\n10 Version\n");
}

TEST(FileHeader, OpenMakesOneMissingFolder)
{
    files_test_folder dir;
    files_test_alerts alerts;
    x_std::ofstream out;
    // A single missing folder level is created without an alert.
    EXPECT_TRUE(ouf_open(out, dir / "new/file.txt", ouf_type_text, 10, "no-copyright-string"));
    out.close();
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(dir.read("new/file.txt"), "I\n10 Version\n");

    // The alert's texts go through the loaded translation.
    dir.write("t.txt", "A\r\n900\r\nTRANSLATION\r\n"
                       "STRING The file could not be saved. Check that the directory still exists and is not "
                       "flagged read-only.====T:The file could not be saved. Check that the directory still exists "
                       "and is not flagged read-only.\r\n"
                       "STRING The file may be flagged as read-only.====T:The file may be flagged as read-only.\r\n"
                       "STRING Change the permission on the file so it's not read-only, or create the folder listed "
                       "in the file path.====T:Change the permission on the file so it's not read-only, or create "
                       "the folder listed in the file path.\r\n");
    lang_load_translation_file(1, dir / "t.txt");
    x_std::ofstream deep;
    // With two missing levels the open fails: no folder is made and the stream is left failed. One
    // level-1 alert carries the translated texts and the path, whose ending is already
    // lower-cased.
    EXPECT_FALSE(ouf_open(deep, dir / "a/b/file.TXT", ouf_type_text, 10, "no-copyright-string"));
    lang_unload();
    EXPECT_TRUE(deep.fail());
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].text1, "T:The file could not be saved. Check that the directory still exists and is not "
                                      "flagged read-only.");
    EXPECT_EQ(alerts.alerts[0].text2, dir / "a/b/file.txt");
    EXPECT_EQ(alerts.alerts[0].text3, "T:The file may be flagged as read-only.");
    EXPECT_EQ(alerts.alerts[0].text4, "T:Change the permission on the file so it's not read-only, or create the folder "
                                      "listed in the file path.");
    EXPECT_EQ(alerts.alerts[0].level, 1);
    EXPECT_FALSE(FILE_is_directory(dir / "a"));
}

TEST(FileHeader, BadTypesAlertAndFallBackToText)
{
    files_test_folder dir;
    files_test_alerts alerts;
    x_std::ofstream out;
    // Type 3 is neither text nor binary, so ouf_open raises an alert and writes a text header.
    EXPECT_TRUE(ouf_open(out, dir / "odd.txt", 3, 10, "no-copyright-string"));
    out.close();
    EXPECT_EQ(dir.read("odd.txt"), "I\n10 Version\n");

    xmap_class x(dir / "odd.txt");
    const int versions[] = {10, 0};
    // An unknown type 4 raises an alert at level 5 and is read as text, still returning version
    // 10.
    EXPECT_EQ(x.check_file(4, versions), 10);
    ASSERT_EQ(alerts.alerts.size(), 2u);
    EXPECT_EQ(alerts.alerts[0].text1, "Bad ouf_open type!");
    EXPECT_EQ(alerts.alerts[0].text2, dir / "odd.txt");
    EXPECT_EQ(alerts.alerts[1].text1, "Bad check_file type!");
    EXPECT_EQ(alerts.alerts[1].text2, dir / "odd.txt");
    EXPECT_EQ(alerts.alerts[1].level, 5);
}

TEST(FileHeader, AcceptedAndRejectedTextHeaders)
{
    files_test_folder dir;
    files_test_alerts alerts;
    struct row {
        std::string bytes;
        const char* keyword;
        int result;
        std::string rest_after; // what the cursor stands on afterwards, when accepted
    };
    const row rows[] = {
        {"I\n10 Version\nbody", nullptr, 10, "body"},
        {"\xEF\xBB\xBF" "A\r\n12 Version\r\nbody", nullptr, 12, "body"},
        {"A whatever\r\n\r\n  +12 Version\r\n\r\nbody", nullptr, 12, "body"},
        {"\xEF\xBB\xBF" "A\r\n900\r\nTRANSLATION\r\nSTRING x", "TRANSLATION", 900, "STRING x"},
        {"I\n10 Version\nSERVERS\tlist\nrow", "SERVERS", 10, "row"},
        {"I\n10 Version\nSERVERS", "SERVERS", 10, ""},
        {"I\n10 Version\nSERVERSX\nrow", "SERVERS", 0, ""},
        {"I\n10 Version\n", "SERVERS", 0, ""},
        {"I\n10 Version\nservers\n", "SERVERS", 0, ""},
        {"I\n11 Version\n", nullptr, 0, ""},
        {"I\n0 Version\n", nullptr, 0, ""},
        {"X\n10 Version\n", nullptr, 0, ""},
        {"\xEF\xBB\xBF", nullptr, 0, ""},
        {"i\n10 Version\n", nullptr, 0, ""},
        {"I", nullptr, 0, ""},
    };
    // The list ends at 0, which is why a header claiming version 0 is refused.
    const int versions[] = {10, 12, 900, 0};
    for (const row& r : rows) {
        xmap_class x(dir.make("h.txt", r.bytes));
        std::string rest = "unset";
        EXPECT_EQ(x.check_file(xmap_class::type_text, versions, r.keyword, &rest), r.result) << r.bytes;
        if (r.result != 0) {
            EXPECT_EQ(std::string(x.cursor(), x.end()), r.rest_after) << r.bytes;
        }
    }
    // rest receives the version line after the number, here Version extra.
    xmap_class plain(dir.make("v.txt", "I\n10 Version extra\n"));
    std::string rest;
    EXPECT_EQ(plain.check_file(xmap_class::type_text, versions, nullptr, &rest), 10);
    EXPECT_EQ(rest, "Version extra");
    // Rejected text headers raise no alert.
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST(FileHeader, BinaryHeaders)
{
    using namespace std::string_literals;
    files_test_folder dir;
    files_test_alerts alerts;
    const int versions[] = {10, 0};
    struct row {
        std::string bytes;
        int result;
        bool swap;
    };
    // The letter a marks a big-endian version, so byte_swap is true, and i marks little-endian.
    // Either way the cursor stops after the five header bytes. Version 11 and the letter x are
    // refused.
    for (const row& r : {row{"a\x00\x00\x00\x0A"s + "data", 10, true}, row{"i\x0A\x00\x00\x00"s, 10, false},
                         row{"i\x0B\x00\x00\x00"s, 0, false}, row{"x\x0A\x00\x00\x00"s, 0, false}}) {
        xmap_class x(dir.make("b.bin", r.bytes));
        EXPECT_EQ(x.check_file(xmap_class::type_binary, versions), r.result);
        if (r.result) {
            EXPECT_EQ(x.byte_swap(), r.swap);
            EXPECT_EQ(x.cursor() - x.begin(), 5);
        }
    }
    EXPECT_TRUE(alerts.alerts.empty());

    // Three bytes cannot hold the four-byte version, so reading it raises the scan-beyond-end
    // alert.
    xmap_class short_file(dir.make("s.bin", "i\x0A\x00"s));
    EXPECT_EQ(short_file.check_file(xmap_class::type_binary, versions), 0);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].text1, "Trying to scan beyond the end of the file!");

    // An empty file returns 0, and so does a map that was never opened.
    xmap_class empty(dir.make("e.bin", ""));
    EXPECT_EQ(empty.check_file(xmap_class::type_binary, versions), 0);
    xmap_class closed;
    EXPECT_EQ(closed.check_file(xmap_class::type_text, versions), 0);
}

TEST(FileHeader, WrittenFilesReadBack)
{
    files_test_folder dir;
    {
        x_std::ofstream out;
        ASSERT_TRUE(ouf_open(out, dir / "list.txt", ouf_type_text, 1200, "no-copyright-string"));
        out << "DVD\nfirst line\n";
    }
    xmap_class x(dir / "list.txt");
    const int versions[] = {1000, 1100, 1200, 0};
    // A file written by ouf_open reads back with its version and keyword, and read_line then gives
    // the first body line without its newline.
    EXPECT_EQ(x.check_file(xmap_class::type_text, versions, "DVD"), 1200);
    std::string line;
    x.read_line(line);
    EXPECT_EQ(line, "first line");
}

TEST(FileHeader, EmbeddedTranslationFilesCarryTheirHeader)
{
    // A RESOURCE: path opens an embedded translation file, which must carry the same header with
    // version 900 and the TRANSLATION keyword.
    xmap_class x("RESOURCE:French.txt");
    ASSERT_TRUE(x.is_open());
    const int versions[] = {900, 0};
    EXPECT_EQ(x.check_file(xmap_class::type_text, versions, "TRANSLATION"), 900);
}
