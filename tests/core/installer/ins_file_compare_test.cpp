// The comparison of the installed files with the install directory, the
// question about files the user changed, and the selection totals.
#include "core/installer/ins_file_compare.h"

#include "core/installer/ins_globals.h"
#include "directory_fixture.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Scripted answers by full path; every question asked is recorded with what
// the log held when it came.
class scripted_question {
public:
    // Each key is a full path under "/install/", and each value is the answer the hook returns for
    // that path.
    explicit scripted_question(std::map<std::string, int> answers) : m_answers(std::move(answers)) {}

    // Holds one entry per question in the order asked: the full path, and whether the question was
    // about a file to delete.
    std::vector<std::pair<std::string, bool>> asked;
    std::vector<std::string> log_at_question;

private:
    // A path with no entry here is answered with ins_modified_overwrite, so an empty map makes
    // every question an overwrite.
    std::map<std::string, int> m_answers;
    log_capture m_log;
    // Declared after m_answers and m_log, which are built first because members are built in
    // declaration order; the lambda can therefore use both. The hook stays filled only while this
    // object lives.
    UTL_hook<int(const std::string&, bool)>::test_scope m_question = ins_modified_file_question.fill_for_test(
        [this](const std::string& path, bool deleting) {
            asked.push_back({path, deleting});
            log_at_question.push_back(m_log.text());
            auto answer = m_answers.find(path);
            return answer == m_answers.end() ? ins_modified_overwrite : answer->second;
        });
};

class ins_file_compare : public directory_fixture {
protected:
    void SetUp() override
    {
        // The trailing slash matters because the expected questions and log lines are built as
        // "/install/" plus the file's relative path.
        ins_destination = "/install/";
        // Only the cell at longitude band 10, latitude band 13 is selected.
        ins_selected_cells[10][13] = 1;
    }

    // Sets the installed checksum as the scan leaves it: "NONE", or the MD5 of the text.
    static void installed(int index, const char* contents)
    {
        // A null text stands for a file that is not on disk.
        fixture_version(index).installed_checksum = contents ? md5_hex(contents) : "NONE";
    }
};

struct compare_case {
    const char* what;
    fixture_file file;
    const char* installed; // nullptr: missing
    bool asked;            // the user is asked (and answers overwrite)
    // Expected selected and delete_mark after the comparison; they are checked against the fixture
    // version of the same index.
    int selected;
    int delete_mark;
};

TEST_F(ins_file_compare, decides_every_file_by_presence_sameness_and_gone)
{
    // inside names band 10 and band 13, the only cell SetUp selects; outside names bands 3 and 4,
    // which no test selects.
    const std::array<int, 4> inside = {10, 13, 10, 13}, outside = {3, 3, 4, 4};
    // Worked cases: "old" matches an earlier version and is selected without a question; "edited"
    // matches nothing, so the user is asked; the empty script answers overwrite, so it is selected
    // (or marked for deletion when gone); identical scenery outside the selection is marked for
    // deletion.
    const compare_case cases[] = {
        {"missing, wanted", {"a/missing.txt", "new"}, nullptr, false, 1, 0},
        {"missing, gone", {"a/gone.txt", "", true}, nullptr, false, 0, 0},
        {"present, same", {"a/same.txt", "same"}, "same", false, 0, 0},
        {"present, an earlier version", {"a/old.txt", "new", false, {"old"}}, "old", false, 1, 0},
        {"present, changed by the user", {"a/edited.txt", "new", false, {"old"}}, "edited", true, 1, 0},
        {"present, gone, an earlier version", {"a/removed.txt", "", true, {"old"}}, "old", false, 0, 1},
        {"present, gone, changed by the user", {"b/removed.txt", "", true, {"old"}}, "edited", true, 0, 1},
        {"scenery outside the selection, identical", {"s/out.dsf", "tile", false, {}, 0, 0, true, outside},
         "tile", false, 0, 1},
        {"scenery outside the selection, missing", {"s/out2.dsf", "tile", false, {}, 0, 0, true, outside},
         nullptr, false, 0, 0},
        {"scenery inside the selection, missing", {"s/in.dsf", "tile", false, {}, 0, 0, true, inside},
         nullptr, false, 1, 0},
        {"scenery inside the selection, identical", {"s/in2.dsf", "tile", false, {}, 0, 0, true, inside},
         "tile", false, 0, 0},
        {"for another system", {"x/mac.txt", "new", false, {}, 1}, nullptr, false, 0, 0},
        {"extras not wanted", {"x/extra.txt", "new", false, {}, 0, 0x20}, "edited", false, 0, 0},
    };
    // The directory is built in table order, so fixture version i belongs to case i.
    std::vector<fixture_file> files;
    for (const compare_case& c : cases)
        files.push_back(c.file);
    set_fixture_directory(files);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        installed(i, cases[i].installed);
        // Flags left by an earlier comparison are cleared first.
        fixture_version(i).selected = 1;
        // Presetting both flags to 1 makes every expected 0 prove that the comparison reset it.
        fixture_version(i).delete_mark = 1;
    }

    scripted_question question({});
    ASSERT_TRUE(ins_compare_files(true));
    std::vector<std::pair<std::string, bool>> expected_questions;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const compare_case& c = cases[i];
        EXPECT_EQ(fixture_version(i).selected, c.selected) << c.what;
        EXPECT_EQ(fixture_version(i).delete_mark, c.delete_mark) << c.what;
        // Questions are expected in table order, each with the file's gone flag as the deleting
        // argument.
        if (c.asked)
            expected_questions.push_back({"/install/" + c.file.path, c.file.gone});
    }
    EXPECT_EQ(question.asked, expected_questions);
    // Each question comes after the file's line in the log.
    ASSERT_EQ(question.log_at_question.size(), 2u);
    // sig_want is the MD5 of the wanted text and sig_have is the MD5 of what is installed.
    EXPECT_NE(question.log_at_question[0].find("File: /install/a/edited.txt  sig_want=" + md5_hex("new") +
                                               "  sig_have=" + md5_hex("edited") + "\n"),
              std::string::npos)
        << question.log_at_question[0];
    // A gone file logs GONE as its wanted signature.
    EXPECT_NE(question.log_at_question[1].find("File: /install/b/removed.txt  sig_want=GONE  sig_have=" +
                                               md5_hex("edited") + "\n"),
              std::string::npos)
        << question.log_at_question[1];

    // Without asking, the same decisions come without a question.
    scripted_question silent({});
    ASSERT_TRUE(ins_compare_files(false));
    EXPECT_TRUE(silent.asked.empty());
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        EXPECT_EQ(fixture_version(i).selected, cases[i].selected) << cases[i].what;
        EXPECT_EQ(fixture_version(i).delete_mark, cases[i].delete_mark) << cases[i].what;
    }
}

// Five files the user changed in two folders, and one in a third: keeping
// all of the first folder's, overwriting all of the second's.
TEST_F(ins_file_compare, answers_for_a_whole_folder_hold_for_the_rest_of_it)
{
    set_fixture_directory({{"keep/1.txt", "new"},
                           {"keep/2.txt", "new"},
                           {"keep/sub/3.txt", "new"},
                           {"over/1.txt", "new"},
                           {"over/2.txt", "", true},
                           {"other/1.txt", "new"}});
    // Every installed copy differs from its wanted text, so every file reaches the question unless
    // an earlier folder answer covers it.
    for (int i = 0; i < 6; ++i)
        installed(i, "edited");
    scripted_question question({{"/install/keep/1.txt", ins_modified_keep_folder},
                                {"/install/over/1.txt", ins_modified_overwrite_folder},
                                {"/install/other/1.txt", ins_modified_keep}});
    ASSERT_TRUE(ins_compare_files(true));
    // keep/2.txt is covered by the keep-folder answer, but keep/sub/3.txt is still asked, so a
    // folder answer does not reach subfolders; over/2.txt is covered by the overwrite-folder
    // answer.
    EXPECT_EQ(question.asked, (std::vector<std::pair<std::string, bool>>{{"/install/keep/1.txt", false},
                                                                         {"/install/keep/sub/3.txt", false},
                                                                         {"/install/over/1.txt", false},
                                                                         {"/install/other/1.txt", false}}));
    // keep/sub/3.txt gets the default overwrite and is selected; other/1.txt was kept and is not
    // selected.
    const int selected[] = {0, 0, 1, 1, 0, 0};
    // over/2.txt is gone, so the folder's overwrite answer marks it for deletion.
    const int deleted[] = {0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(fixture_version(i).selected, selected[i]) << fixture_version(i).path;
        EXPECT_EQ(fixture_version(i).delete_mark, deleted[i]) << fixture_version(i).path;
    }
}

TEST_F(ins_file_compare, cancel_returns_at_once_and_leaves_later_files_and_fractions_as_they_were)
{
    set_fixture_directory({{"a.txt", "new"}, {"b.txt", "new"}, {"c.txt", "new"}, {"d.txt", "new"}});
    installed(0, nullptr);
    installed(1, "edited");
    installed(2, "edited");
    installed(3, nullptr);
    // Only b starts selected, and every file starts marked and at 0.25, so the results show which
    // files the comparison reached.
    for (int i = 0; i < 4; ++i) {
        fixture_version(i).selected = i == 1 ? 1 : 0;
        fixture_version(i).delete_mark = 1;
        fixture_version(i).progress_fraction = 0.25f;
    }
    scripted_question question({{"/install/b.txt", ins_modified_cancel}});
    EXPECT_FALSE(ins_compare_files(true));
    EXPECT_EQ(question.asked.size(), 1u);
    // a, which is missing, is selected and unmarked; b's flags are cleared before its question. c
    // and d are never reached and keep their preset flags, so d is left unselected even though it
    // is missing.
    const int selected[] = {1, 0, 0, 0};
    const int deleted[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fixture_version(i).selected, selected[i]) << i;
        EXPECT_EQ(fixture_version(i).delete_mark, deleted[i]) << i;
        EXPECT_EQ(fixture_version(i).progress_fraction, 0.25f) << i;
    }
}

// No scripted_question exists here, so the hook is left unfilled and both changed files are left
// as they are.
TEST_F(ins_file_compare, without_a_question_a_changed_file_is_kept)
{
    set_fixture_directory({{"a.txt", "new"}, {"b.txt", "", true}});
    installed(0, "edited");
    installed(1, "edited");
    ASSERT_TRUE(ins_compare_files(true));
    EXPECT_EQ(fixture_version(0).selected, 0);
    EXPECT_EQ(fixture_version(1).delete_mark, 0);
}

TEST_F(ins_file_compare, totals_and_fractions_follow_the_selected_files)
{
    std::vector<fixture_file> files = {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}, {"d.txt", "", true},
                                       {"e.txt", "e"}};
    files[0].installed_size = 8;
    files[0].download_size = 3;
    files[2].installed_size = 24;
    files[2].download_size = 5.5;
    set_fixture_directory(files);
    installed(0, nullptr);  // download
    installed(1, "b");      // same
    installed(2, "old c");  // download (no question without asking)
    installed(3, "d");      // delete
    installed(4, "e");      // same
    ins_compute_selection_totals();
    // Only the two downloaded files count: 3 + 5.5 = 8.5 to download and 8 + 24 = 32 installed.
    EXPECT_EQ(ins_selection_totals.download_size, 8.5);
    EXPECT_EQ(ins_selection_totals.installed_size, 32.0);
    EXPECT_EQ(ins_selection_totals.selected_count, 2);
    EXPECT_EQ(ins_selection_totals.delete_count, 1);
    // Each value equals the installed size of the selected files before it divided by 32: a 0/32,
    // b and c 8/32, d and e 32/32.
    const float fractions[] = {0.0f, 0.25f, 0.25f, 1.0f, 1.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(fixture_version(i).progress_fraction, fractions[i]) << i;

    // Nothing selected: every file is half done.
    installed(0, "a");
    installed(2, "c");
    ins_compute_selection_totals();
    EXPECT_EQ(ins_selection_totals.selected_count, 0);
    EXPECT_EQ(ins_selection_totals.installed_size, 0.0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fixture_version(i).progress_fraction, 0.5f) << i;
}

} // namespace
