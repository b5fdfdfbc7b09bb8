// The one zip-member reader: each kind of member read from an archive in
// memory, with the outcome and bytes it must give whichever way it is read
// (inflated whole into its stated size, or streamed when that is not safe).
#include "core/files/FILE_zip_member.h"
#include "core/files/UTL_zip_archive.h"

#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Numbered lines that start again after 977; laid down a whole round at a
// time, since the largest member alone is 64 MiB (line by line the text took
// a good part of the test's minute on a loaded machine).
std::string pattern_of(std::size_t size)
{
    std::string round;
    for (int i = 0; i < 977; ++i)
        round += "line " + std::to_string(i) + " of a text that repeats\n";
    std::string text;
    text.reserve(size + round.size());
    while (text.size() < size)
        text += round;
    text.resize(size);
    return text;
}

// The member's bytes, compared whole rather than copied into a string first.
bool same_bytes(const std::vector<std::uint8_t>& bytes, const std::string& text)
{
    return bytes.size() == text.size() && (bytes.empty() || std::memcmp(bytes.data(), text.data(), bytes.size()) == 0);
}

struct member_case {
    const char* name;
    zip_fixture_member member;
    FILE_zip_member_failure failure;
    FILE_result_code code;
    bool keeps_data; // on success the contents are the member's data
};

FILE_result_code zip_result(int minizip) { return FILE_make_result(FILE_domain_zip, minizip); }

std::vector<member_case> member_cases()
{
    const std::string few = "a few bytes of text";
    const auto few_size = static_cast<std::uint32_t>(few.size());
    return {
        {"deflated", {"m", few}, FILE_zip_member_failure::none, 0, true},
        {"stored", {"m", few, false}, FILE_zip_member_failure::none, 0, true},
        {"empty_deflated", {"m", ""}, FILE_zip_member_failure::none, 0, true},
        {"empty_stored", {"m", "", false}, FILE_zip_member_failure::none, 0, true},
        {"four_mebibytes_deflated", {"m", pattern_of(4u << 20)}, FILE_zip_member_failure::none, 0, true},
        // Above the size that is inflated whole: streamed, same bytes.
        {"above_the_whole_buffer_size", {"m", pattern_of((64u << 20) + 4097)}, FILE_zip_member_failure::none, 0, true},
        {"wrong_crc_deflated", {"m", few, true, false, true}, FILE_zip_member_failure::crc, zip_result(UNZ_CRCERROR)},
        {"wrong_crc_stored", {"m", few, false, false, true}, FILE_zip_member_failure::crc, zip_result(UNZ_CRCERROR)},
        // Stated sizes that the data does not fill: one byte more, more than the
        // data could ever inflate to, and a claim of 2 GB.
        {"claims_one_byte_more", {"m", few, true, false, false, 0, few_size + 1}, FILE_zip_member_failure::data,
         FILE_zip_member_short},
        {"claims_one_byte_more_stored", {"m", few, false, false, false, 0, few_size + 1}, FILE_zip_member_failure::data,
         FILE_zip_member_short},
        {"claims_more_than_deflate_can_give", {"m", few, true, false, false, 0, 1u << 20}, FILE_zip_member_failure::data,
         FILE_zip_member_short},
        {"claims_two_gigabytes", {"m", few, true, false, false, 0, 0x7FFFFFFFu}, FILE_zip_member_failure::data,
         FILE_zip_member_short},
        // Reading stops at the stated size; the cut data fails its CRC.
        {"claims_fewer_bytes", {"m", few, true, false, false, 0, 5}, FILE_zip_member_failure::crc,
         zip_result(UNZ_CRCERROR)},
        {"unknown_method", {"m", few, false, false, false, 99}, FILE_zip_member_failure::open,
         zip_result(UNZ_BADZIPFILE)},
    };
}

// Read through the archive handle alone, and with the whole archive's bytes
// at hand (stored bytes inflated where they lie): the same outcome both ways.
TEST(ZipMember, EachKindOfMemberGivesItsBytesOrItsFailure)
{
    // Each archive is built once and read both ways: the large members take
    // most of the test's time to make.
    for (const member_case& c : member_cases()) {
        const std::vector<std::uint8_t> bytes = zip_fixture_build({c.member});
        for (bool in_place : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (in_place ? ", in place" : ", copied out"));
            FILE_zip_memory_source source;
            FILE_zip_memory_io_init(source, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            unzFile archive = unzOpen2("", &source.functions);
            ASSERT_NE(archive, nullptr);
            ASSERT_EQ(unzGoToFirstFile(archive), UNZ_OK);
            std::string name;
            unz_file_info info;
            ASSERT_EQ(FILE_zip_current_member(archive, name, info), UNZ_OK);
            std::vector<std::uint8_t> contents = {1, 2, 3};
            FILE_zip_member_outcome outcome =
                in_place ? FILE_zip_read_member(archive, info, contents, bytes) : FILE_zip_read_member(archive, info, contents);
            unzClose(archive);
            EXPECT_EQ(outcome.failure, c.failure);
            EXPECT_EQ(outcome.code, c.code);
            if (c.keeps_data) {
                EXPECT_TRUE(same_bytes(contents, c.member.data)) << contents.size() << " bytes";
            } else {
                EXPECT_TRUE(contents.empty());
            }
        }
    }
}

// An archive behind other bytes (a self-extracting stub): its members lie
// further into the buffer than their offsets say; reading in place must
// stay inside the buffer and give the member's own bytes.
TEST(ZipMember, AMemberBehindLeadingBytesIsInflatedFromWhereItLies)
{
    const std::string text = pattern_of(100000);
    std::vector<std::uint8_t> bytes(777, 0x5A);
    std::vector<std::uint8_t> zip = zip_fixture_build({{"a", "other"}, {"m", text}});
    bytes.insert(bytes.end(), zip.begin(), zip.end());
    FILE_zip_memory_source source;
    FILE_zip_memory_io_init(source, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    unzFile archive = unzOpen2("", &source.functions);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(unzLocateFile(archive, "m", 1), UNZ_OK);
    std::string name;
    unz_file_info info;
    ASSERT_EQ(FILE_zip_current_member(archive, name, info), UNZ_OK);
    std::vector<std::uint8_t> contents;
    FILE_zip_member_outcome outcome = FILE_zip_read_member(archive, info, contents, bytes);
    unzClose(archive);
    EXPECT_EQ(outcome.code, 0u);
    EXPECT_TRUE(same_bytes(contents, text));
}

} // namespace
