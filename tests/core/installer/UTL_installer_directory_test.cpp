/*
 * Tests of reading the installer's directory text, which is a header of format letter, version and
 * keyword followed by DIR prefixes, DISK numbers and FILE lines that become per-path lists of
 * versions in a UTL_installer_directory record. The fixture writes each text to a scratch file and
 * parses it into one reused record, so a later parse must replace whatever an earlier one left.
 * The results checked are 0 on success, 3 for an unreadable file, 5 for a refused header and
 * UTL_installer_bad_path for a path outside the install folder, while a path naming a folder ends
 * the process. The last test builds a sample distribution with a script and reads its server list
 * and zipped directory back.
 */
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_server_list.h"

#include "core/files/FILE_unzip.h"
#include "core/utils/UTL_md5.h"
#include "support/log_capture.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <map>


namespace {

// Accepted header with format letter I, version 1100 and the INSTALLER keyword; a parse reports
// 1100 in header_result, while a 1200 version or a SERVERS keyword is refused with 5.
const std::string header = "I\n1100 Version\nINSTALLER\n";

// Builds one FILE line of flags, build, the region numbers 1 2 3 4, download size 12.5, installed
// size, checksum and name. The name comes last, so it may hold blanks.
std::string file_line(int flags, int build, const std::string& name, const std::string& size = "1",
                      const std::string& checksum = "0123456789abcdef0123456789abcdef")
{
    return "FILE " + std::to_string(flags) + " " + std::to_string(build) + " 1 2 3 4 12.5 " + size + " " + checksum +
           " " + name + "\n";
}

class directory_file : public testing::Test {
protected:
    // Reuses one scratch file and one record for every call. Kind 1 is the network source, where
    // DISK lines change nothing, and kind 2 is the disc source, where they count.
    int parse(const std::string& text, std::uint32_t kind = 1, const UTL_cmdline_options& options = {})
    {
        scratch_write_file(dir / "directory.txt", text);
        return UTL_installer_directory::parse(dir / "directory.txt", record, kind, options);
    }
    // Options with only --install_numeric set, the value that replaces the selected build.
    static UTL_cmdline_options numeric(const std::string& value)
    {
        UTL_cmdline_options options;
        options.options["--install_numeric"] = value;
        return options;
    }

    scratch_dir dir;
    UTL_installer_directory record;
};

TEST_F(directory_file, file_lines_fill_version_records)
{
    // A DIR with a trailing slash, one without, and an empty DIR that drops the prefix again; the
    // IGNORED line is passed over without an error.
    std::string text = header + "DIR Resources/plugins/\n" +
                       "FILE 218 1200 -1 2 3 4 512.25 4.5 d41d8cd98f00b204e9800998ecf8427e my plugin.xpl\n" +
                       "IGNORED line\n" + "DIR Aircraft\n" + file_line(0, 1100, "/c172.acf") + "DIR \n" +
                       file_line(1, 1000, "readme.txt");
    ASSERT_EQ(parse(text), 0);
    EXPECT_EQ(record.header_result, 1100u);
    EXPECT_EQ(record.source_kind, 1u);
    ASSERT_EQ(record.files.size(), 3u);
    // Each entry of files lists the versions of one path; a path seen once has its only version at
    // index 0.
    const auto& plugin = record.files[0][0];
    EXPECT_EQ(plugin.path, "Resources/plugins/my plugin.xpl") << "the name keeps its inner blank";
    // The flags value 218 is split into bit groups: 218 & 3 is 2, 218 & 0x30 is 16, and the
    // expected compression kind 192 equals 218 & 0xC0.
    EXPECT_EQ(plugin.target_system, 218 & 3);
    EXPECT_EQ(plugin.kind_bits, 218 & 0x30);
    EXPECT_EQ(plugin.scenery, 1);
    EXPECT_EQ(plugin.compression_kind, 192);
    EXPECT_EQ(plugin.build, 1200);
    EXPECT_EQ(std::vector<int>(plugin.region, plugin.region + 4), (std::vector<int>{-1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(plugin.download_size, 512.25);
    // The size 4.5 is rounded up to the next multiple of 4, giving 8.
    EXPECT_DOUBLE_EQ(plugin.installed_size, 8.0);
    EXPECT_EQ(plugin.wanted_checksum, "d41d8cd98f00b204e9800998ecf8427e");
    // With a network source no file gets a disc number, and parsing sets no installed checksum and
    // no match, selection or delete marks.
    EXPECT_EQ(plugin.disc_number, -1);
    EXPECT_TRUE(plugin.installed_checksum.empty());
    EXPECT_EQ(plugin.match + plugin.selected + plugin.delete_mark, 0);
    EXPECT_EQ(record.files[1][0].path, "Aircraft/c172.acf") << "a prefix without '/' is joined directly";
    EXPECT_EQ(record.files[2][0].path, "readme.txt");
    EXPECT_EQ(record.files[2][0].target_system, 1);
    // highest_build is the largest build over all lines, here 1200 against 1100 and 1000. Without
    // --install_numeric the selected build defaults to it.
    EXPECT_EQ(record.highest_build, 1200);
    EXPECT_EQ(record.selected_build, 1200);
}

TEST_F(directory_file, installed_sizes_round_up_to_whole_clusters)
{
    const struct {
        const char* size;
        double installed;
    } rows[] = {{"1", 4}, {"4.0", 4}, {"4", 4}, {"4.5", 8}, {"0", 0}, {"4.001", 8}, {"8191.9", 8192}, {"12288", 12288}};
    std::string text = header;
    for (const auto& r : rows)
        text += file_line(0, 1, std::string("f") + r.size, r.size);
    ASSERT_EQ(parse(text), 0);
    ASSERT_EQ(record.files.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_DOUBLE_EQ(record.files[i][0].installed_size, rows[i].installed) << rows[i].size;
}

TEST_F(directory_file, consecutive_lines_of_one_path_are_versions_and_the_selected_build_picks_one)
{
    // The two a.txt lines in a row share one entry, with builds 100 and 200. b.txt breaks the run,
    // so the last a.txt starts a third entry.
    std::string text = header + file_line(0, 100, "a.txt", "1", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa") +
                       file_line(0, 200, "a.txt", "1", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb") + file_line(0, 150, "b.txt") +
                       file_line(0, 100, "a.txt");
    ASSERT_EQ(parse(text), 0);
    ASSERT_EQ(record.files.size(), 3u) << "a path that comes back starts a new entry";
    ASSERT_EQ(record.files[0].size(), 2u);

    const struct {
        const char* numeric; // null: the default selection
        int picked_build;
    } rows[] = {{nullptr, 200}, {"150", 200}, {"250", 200}, {"50", 100}, {"200", 200}, {"-1", 100}};
    for (const auto& r : rows) {
        // Each row parses again, because the selected build is fixed during the parse from the
        // options.
        ASSERT_EQ(parse(text, 1, r.numeric ? numeric(r.numeric) : UTL_cmdline_options{}), 0);
        EXPECT_EQ(UTL_installer_directory::pick_file_version(record, 0).build, r.picked_build)
            << (r.numeric ? r.numeric : "default");
    }

    // The checksum search over an entry's versions needs the exact text: other letter case or a
    // shorter prefix fails, and an empty version list never matches.
    EXPECT_TRUE(UTL_installer_file_has_checksum(record.files[0], "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
    EXPECT_FALSE(UTL_installer_file_has_checksum(record.files[0], "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"));
    EXPECT_FALSE(UTL_installer_file_has_checksum(record.files[0], "bbbb"));
    EXPECT_FALSE(UTL_installer_file_has_checksum({}, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
}

TEST_F(directory_file, install_numeric_overrides_the_selection_and_is_logged)
{
    log_capture log;
    ASSERT_EQ(parse(header + file_line(0, 300, "x"), 1, numeric("12345")), 0);
    // The override is taken as given even though no line has build 12345, and highest_build still
    // reports the largest build read.
    EXPECT_EQ(record.selected_build, 12345);
    EXPECT_EQ(record.highest_build, 300);
    EXPECT_TRUE(log.contains("D/INS: Build number selected to 12345 by command line.")) << log.text();
}

TEST_F(directory_file, disc_numbers_count_only_for_a_disc_source)
{
    // Kind 1 leaves -1 on every file. Kind 2 numbers the line before any DISK as disc 0 and the
    // line after DISK 2 as disc 2.
    std::string text = header + file_line(0, 1, "a") + "DISK 2\n" + file_line(0, 1, "b");
    ASSERT_EQ(parse(text, 1), 0);
    EXPECT_EQ(record.files[0][0].disc_number, -1);
    EXPECT_EQ(record.files[1][0].disc_number, -1) << "a DISK line in a network directory changes nothing";
    ASSERT_EQ(parse(text, 2), 0);
    EXPECT_EQ(record.files[0][0].disc_number, 0);
    EXPECT_EQ(record.files[1][0].disc_number, 2);
}

TEST_F(directory_file, rejected_or_unreadable_files_leave_the_list_empty)
{
    const struct {
        const char* name;
        std::string text;
        int result;
    } rows[] = {
        {"version 1200", "I\n1200 Version\nINSTALLER\n" + file_line(0, 1, "a"), 5},
        {"server list header", "I\n1100 Version\nSERVERS\n" + file_line(0, 1, "a"), 5},
        {"empty", "", 3},
    };
    for (const auto& r : rows) {
        // Each row first fills the record with a good parse. The checks then show that a failed
        // parse resets it, leaving no files, header_result 0 and selected_build -1 even though
        // --install_numeric 77 is given.
        ASSERT_EQ(parse(header + file_line(0, 1, "old")), 0);
        EXPECT_EQ(parse(r.text, 1, numeric("77")), r.result) << r.name;
        EXPECT_TRUE(record.files.empty()) << r.name;
        EXPECT_EQ(record.header_result, 0u) << r.name;
        EXPECT_EQ(record.selected_build, -1) << r.name << ": --install_numeric is not applied";
    }
    // A missing file and a folder both give 3, the same result as an empty file.
    EXPECT_EQ(UTL_installer_directory::parse(dir / "none.txt", record, 1), 3);
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(UTL_installer_directory::parse(dir / "folder", record, 1), 3) << "a folder is not a readable file";
}

TEST_F(directory_file, paths_that_cannot_be_installed_fail_the_parse_without_ending_the_program)
{
    // The paths refused are a parent step, a leading slash, a drive letter, any backslash, a DIR
    // prefix that climbs out and an empty name without a prefix. Flags 192 pack a file with its
    // folder, so a file at the top level is refused too.
    const struct {
        const char* dir_line;
        const char* name;
        int flags;
        const char* logged;
    } rows[] = {
        {"", "../x", 0, "outside the installation folder"},
        {"", "/abs", 0, "outside the installation folder"},
        {"", "C:\\x", 0, "outside the installation folder"},
        {"", "a\\b", 0, "outside the installation folder"},
        {"DIR a/../../\n", "b", 0, "outside the installation folder"},
        {"", "", 0, "outside the installation folder"},
        {"", "loose.txt", 192, "packed with its folder but has no folder"},
    };
    for (const auto& r : rows) {
        log_capture log;
        // A good line comes before the bad one, yet the record is emptied all the same, so nothing
        // read before the bad line survives.
        std::string text = header + file_line(0, 1, "fine.txt") + r.dir_line + file_line(r.flags, 1, r.name);
        EXPECT_EQ(parse(text), UTL_installer_bad_path) << r.name;
        EXPECT_TRUE(record.files.empty()) << r.name;
        EXPECT_EQ(record.header_result, 0u) << r.name;
        EXPECT_EQ(record.highest_build, 0) << r.name << ": the good line before counts for nothing";
        EXPECT_EQ(record.selected_build, -1) << r.name;
        EXPECT_TRUE(log.contains(r.logged)) << r.name << "\n" << log.text();
    }
    // Under a folder prefix the same 192 flags are accepted.
    EXPECT_EQ(parse(header + "DIR Custom Scenery/\n" + file_line(192, 1, "tile.dsf")), 0) << "a folder archive in a folder is fine";
}

// A path ending in '/' names a folder, not a file: the directory cannot be
// installed, and the fatal alert (level 4) ends the program with status 1.
TEST_F(directory_file, a_path_naming_a_folder_raises_the_fatal_alert)
{
    const struct {
        const char* dir_line;
        const char* name;
        const char* path;
    } rows[] = {{"", "sub/", "sub/"}, {"DIR folder/\n", "", "folder/"}};
    for (const auto& r : rows) {
        std::string text = header + file_line(0, 1, "fine.txt") + r.dir_line + file_line(0, 1, r.name);
        // EXPECT_EXIT runs the parse in a child process. The pattern skips the support-contact
        // line with [^\n]* and requires the offending path on the last line.
        EXPECT_EXIT(parse(text), testing::ExitedWithCode(1),
                    std::string("While reading the directory text file, Skyloom found a path that has no file.\n"
                                "This cannot be used in the installer.\n"
                                "Please report this problem, with the path below, to Skyloom customer support at "
                                "[^\n]*\n") +
                        r.path + "\n")
            << r.path;
    }
}

// The sample distribution that the tests of the pipeline download: its lists
// must read back as written.
TEST(sample_distribution, the_builder_writes_lists_that_parse_back)
{
    scratch_dir tree;
    scratch_dir dist;
    // Four files: one plain file at the top, one with a blank in its path to be zipped alone, and
    // two in one folder to be zipped together.
    std::map<std::string, std::string> files = {
        {"readme.txt", "read me"},
        {"Aircraft/c172 sp.acf", std::string(5000, 'a')},
        {"Resources/plugins/p1.xpl", "plugin one"},
        {"Resources/plugins/p2.xpl", "plugin two"},
    };
    for (const auto& [path, data] : files) {
        std::filesystem::create_directories(std::filesystem::path(tree / path).parent_path());
        scratch_write_file(tree / path, data);
    }
    // The script writes the tree into dist under the install name v12 with build 120015 and one
    // server. It zips the aircraft file on its own and the plugins folder as one archive.
    ASSERT_EQ(run_tool_status("make_sample_distribution.py",
                              {"--tree", tree.path(), "--out", dist.path(), "--name", "v12", "--build", "120015",
                               "--server", "127.0.0.1:9/", "--zip-file", "Aircraft/c172 sp.acf", "--zip-folder",
                               "Resources/plugins"}),
              0);

    UTL_installer_server_list list;
    // The server list is read from the lookup folder. Its server base gains a scheme prefix, and
    // the manifest path points at the zipped directory under v12.
    ASSERT_EQ(UTL_installer_parse_server_list(dist / "_lookup_12_/server_list_12.txt", list, {}), 0);
    EXPECT_EQ(list.final_install_name, "v12");
    EXPECT_EQ(list.final_build, 120015);
    ASSERT_EQ(list.servers.size(), 1u);
    EXPECT_EQ(list.servers[0].download_base(), "http://127.0.0.1:9/");
    EXPECT_EQ(list.manifest_path, "v12/directory.txt.zip");

    scratch_dir unpacked;
    ASSERT_EQ(FILE_unzip_file(dist / "v12/directory.txt.zip", unpacked.path(), nullptr), 0u);
    UTL_installer_directory directory;
    ASSERT_EQ(UTL_installer_directory::parse(unpacked / "directory.txt", directory, 1, {}), 0);
    // Each file is still its own entry, even when its folder is packed as one archive.
    ASSERT_EQ(directory.files.size(), files.size());
    std::map<std::string, int> kinds;
    for (int i = 0; i < static_cast<int>(directory.files.size()); ++i) {
        const auto& version = UTL_installer_directory::pick_file_version(directory, i);
        kinds[version.path] = version.compression_kind;
        ASSERT_TRUE(files.count(version.path)) << version.path;
        const std::string& data = files[version.path];
        EXPECT_EQ(version.wanted_checksum, md5_hex(data)) << version.path;
        EXPECT_EQ(version.build, 120015);
    }
    // Kind 0 marks a plain file, 64 a file zipped alone and 192 a folder archive. The checks on
    // disk match this: the plain copy, the file with .zip appended, and the folder name with .zip
    // appended.
    EXPECT_EQ(kinds["readme.txt"], 0);
    EXPECT_EQ(kinds["Aircraft/c172 sp.acf"], 64);
    EXPECT_EQ(kinds["Resources/plugins/p1.xpl"], 192);
    EXPECT_TRUE(scratch_exists(dist / "v12/readme.txt"));
    EXPECT_TRUE(scratch_exists(dist / "v12/Aircraft/c172 sp.acf.zip"));
    EXPECT_TRUE(scratch_exists(dist / "v12/Resources/plugins.zip"));
}

} // namespace
