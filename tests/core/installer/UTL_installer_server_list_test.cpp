#include "core/installer/UTL_installer_server_list.h"
#include "core/files/xmap_class.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::string servers_header = "I\n1100 Version\nSERVERS\n";

class server_list_file : public testing::Test {
protected:
    int parse(const std::string& text, const UTL_cmdline_options& options = {})
    {
        scratch_write_file(dir / "server_list_12.txt", text);
        return UTL_installer_parse_server_list(dir / "server_list_12.txt", list, options);
    }
    static UTL_cmdline_options with(std::initializer_list<std::pair<const std::string, std::string>> values)
    {
        UTL_cmdline_options options;
        options.options = values;
        return options;
    }

    scratch_dir dir;
    UTL_installer_server_list list;
};

TEST_F(server_list_file, unreadable_and_rejected_files_leave_no_servers_and_apply_no_option)
{
    const struct {
        const char* name;
        const char* text; // null: no file at all
        int result;
    } rows[] = {
        {"missing file", nullptr, 3},
        {"empty file", "", 3},
        {"first line not A or I", "X\n1100 Version\nSERVERS\nSERVER a\n/b\nc\n", 5},
        {"version 1200", "I\n1200 Version\nSERVERS\nSERVER a\n/b\nc\n", 5},
        {"keyword glued to letters", "I\n1100 Version\nSERVERSX\nSERVER a\n/b\nc\n", 5},
        {"other keyword", "A\n1100\nINSTALLER\n", 5},
        {"no keyword line", "I\n1100 Version\n", 5},
    };
    for (const auto& r : rows) {
        list.servers.push_back({"stale", "/", "stale"});
        int result = 0;
        if (r.text) {
            result = parse(r.text, with({{"--server", "x/y"}}));
        } else {
            result = UTL_installer_parse_server_list(dir / "absent.txt", list, with({{"--server", "x/y"}}));
        }
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_EQ(list.header_result, 0u) << r.name;
        EXPECT_TRUE(list.servers.empty()) << r.name;
    }

    // A path that names a folder cannot be read as a list.
    list.servers.push_back({"stale", "/", "stale"});
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(UTL_installer_parse_server_list(dir / "folder", list, with({{"--server", "x/y"}})), 3);
    EXPECT_TRUE(list.servers.empty());
}

TEST_F(server_list_file, keyword_lines_fill_the_record)
{
    std::string text = "\xEF\xBB\xBF"
                       "A copyright line\r\n"
                       "1100 Version 12\r\n"
                       "SERVERS\r\n"
                       "BETA   v12_beta  \r\n"
                       "FINAL v12 final\r\n"
                       "FULL v12_full\r\n"
                       "BETA\r\n" // bare: skipped
                       "BETA_INSTALLER_WIN 5.3.0 Get the new installer\r\n"
                       "FINAL_INSTALLER_WIN\r\n"
                       "BETA_VERSION\r\n"
                       "FINAL_VERSION +120015 trailing words\r\n"
                       "SCENERY_BETA_VERSION -3\r\n"
                       "SCENERY_FINAL_VERSION 77\r\n"
                       "UNKNOWN line is skipped\r\n"
                       "SERVER example\r\n"
                       "\r\n"
                       "  /mirror\r\n"
                       "example/mirror\r\n"
                       "\tSERVER dl2.example\n/files/\ndl2.example/files/\n"
                       "MANIFEST v12/directory.txt.zip\n"
                       "BRANCH release-12.1\n"
                       "BRANCH_BUILD_NUMBER 121004\n"
                       "BRANCH_NAME Twelve one\n"
                       "BRANCH_PATH branches/12.1\n"
                       "BRANCH experimental\n"
                       "ENDOFLIST\n"
                       "SERVER after.end\n/x\nafter.end/x\n";
    ASSERT_EQ(parse(text), 0);
    EXPECT_EQ(list.header_result, 1100u);
    EXPECT_EQ(list.beta_install_name, "v12_beta  ");
    EXPECT_EQ(list.final_install_name, "v12 final");
    EXPECT_EQ(list.full_install_name, "v12_full");
    EXPECT_EQ(list.beta_installer_word, "5.3.0");
    EXPECT_EQ(list.beta_installer_text, "Get the new installer");
    EXPECT_EQ(list.final_installer_word, "");
    EXPECT_EQ(list.beta_build, 0) << "BETA_VERSION alone reads 0";
    EXPECT_EQ(list.final_build, 120015);
    EXPECT_EQ(list.scenery_beta_build, -3);
    EXPECT_EQ(list.scenery_final_build, 77);
    ASSERT_EQ(list.servers.size(), 2u) << "lines after ENDOFLIST are ignored";
    EXPECT_EQ(list.servers[0].host, "example");
    EXPECT_EQ(list.servers[0].path, "/mirror");
    EXPECT_EQ(list.servers[0].address, "example/mirror");
    EXPECT_EQ(list.servers[0].download_base(), "http://example/mirror");
    EXPECT_EQ(list.servers[1].host, "dl2.example");
    EXPECT_EQ(list.manifest_path, "v12/directory.txt.zip");
    ASSERT_EQ(list.branches.size(), 2u);
    EXPECT_EQ(list.branches[0].head_name, "release-12.1");
    EXPECT_EQ(list.branches[0].build_number, 121004);
    EXPECT_EQ(list.branches[0].name, "Twelve one");
    EXPECT_EQ(list.branches[0].path, "branches/12.1");
    EXPECT_EQ(list.branches[1].head_name, "experimental");
    EXPECT_EQ(list.branches[1].build_number, 0);
}

TEST_F(server_list_file, a_branch_field_before_any_branch_ends_the_list_but_options_still_apply)
{
    std::string text = servers_header + "SERVER a\n/p\na/p\nBRANCH_NAME orphan\nSERVER b\n/q\nb/q\n";
    ASSERT_EQ(parse(text, with({{"--add_server", "c/r"}})), 0);
    ASSERT_EQ(list.servers.size(), 2u);
    EXPECT_EQ(list.servers[0].host, "a");
    EXPECT_EQ(list.servers[1].address, "c/r");
    EXPECT_TRUE(list.branches.empty());
}

TEST_F(server_list_file, command_line_options_alter_the_list)
{
    const std::string three = servers_header + "SERVER a\n/1\na/1\nSERVER b\n/2\nb/2\nSERVER c\n/3\nc/3\nMANIFEST m/directory.txt.zip\n";
    struct row {
        const char* name;
        UTL_cmdline_options options;
        std::vector<std::string> addresses;
        std::vector<std::string> hosts_and_paths;
    };
    const row rows[] = {
        {"none", {}, {"a/1", "b/2", "c/3"}, {}},
        {"--server replaces all", with({{"--server", "server1/files/"}}), {"server1/files/"}, {"server1", "/files/"}},
        {"--add_server appends", with({{"--add_server", "d/4"}}), {"a/1", "b/2", "c/3", "d/4"}, {}},
        {"--server_clone 2 copies the first twice", with({{"--server_clone", "2"}}), {"a/1", "b/2", "c/3", "a/1", "a/1"}, {}},
        {"--server_clone 0 adds none", with({{"--server_clone", "0"}}), {"a/1", "b/2", "c/3"}, {}},
        {"--server then --server_clone", with({{"--server", "s/x/"}, {"--server_clone", "2"}}), {"s/x/", "s/x/", "s/x/"}, {}},
        {"--server without a slash serves from the root", with({{"--server", "mirror.local"}}), {"mirror.local"},
         {"mirror.local", "/"}},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(parse(three, r.options), 0) << r.name;
        std::vector<std::string> addresses;
        for (const auto& s : list.servers)
            addresses.push_back(s.address);
        EXPECT_EQ(addresses, r.addresses) << r.name;
        if (!r.hosts_and_paths.empty()) {
            EXPECT_EQ(list.servers[0].host, r.hosts_and_paths[0]) << r.name;
            EXPECT_EQ(list.servers[0].path, r.hosts_and_paths[1]) << r.name;
        }
    }

    ASSERT_EQ(parse(three, with({{"--install_name", "abc"}})), 0);
    EXPECT_EQ(list.beta_install_name, "abc");
    EXPECT_EQ(list.final_install_name, "abc");
    EXPECT_EQ(list.full_install_name, "abc");
    EXPECT_EQ(list.manifest_path, "abc/directory.txt.zip");

    ASSERT_EQ(parse(servers_header + "ENDOFLIST\n", with({{"--server_clone", "3"}})), UTL_installer_no_server);
    EXPECT_TRUE(list.servers.empty()) << "nothing to copy from an empty list";
}

TEST_F(server_list_file, parsing_again_replaces_servers_and_branches)
{
    std::string text = servers_header + "SERVER a\n/p\na/p\nBRANCH one\nBRANCH_NAME First\nBETA_VERSION 5\nENDOFLIST\n";
    ASSERT_EQ(parse(text), 0);
    ASSERT_EQ(parse(servers_header + "SERVER a\n/p\na/p\nBRANCH one\nBRANCH_NAME First\nENDOFLIST\n"), 0);
    EXPECT_EQ(list.servers.size(), 1u);
    EXPECT_EQ(list.branches.size(), 1u) << "no stale branch from the first parse";
    EXPECT_EQ(list.beta_build, 5) << "a field the second file does not set keeps its value";

    ASSERT_EQ(parse(servers_header + "BRANCH two\nENDOFLIST\n"), UTL_installer_no_server) << "no server left";
    EXPECT_TRUE(list.servers.empty());
    EXPECT_EQ(list.branches.size(), 1u) << "the branches of the list are read all the same";
    ASSERT_EQ(parse(servers_header + "ENDOFLIST\n", with({{"--add_server", "h/p"}})), 0) << "an added server is a server";
    ASSERT_EQ(list.servers.size(), 1u);
    EXPECT_TRUE(list.branches.empty());
}

// The token readers as the two list formats use them.
TEST(list_tokens, integers_and_numbers_read_as_the_list_formats_write_them)
{
    scratch_dir dir;
    auto scanner_over = [&](const std::string& text) {
        scratch_write_file(dir / "tokens.txt", text + "\n");
        return std::make_unique<xmap_class>(dir / "tokens.txt");
    };
    const struct {
        const char* text;
        std::int32_t value;
        const char* next_word; // the word after the integer
    } ints[] = {
        {"  +12 x", 12, "x"},  {"12abc", 12, "abc"}, {"-7", -7, ""},
        {"- 3", 0, "3"},       {"99999999999", static_cast<std::int32_t>(1215752191u), ""},
        {"2147483647", 2147483647, ""}, {"-2147483648", INT32_MIN, ""},
    };
    for (const auto& r : ints) {
        auto scanner = scanner_over(r.text);
        EXPECT_EQ(scanner->read_int(), r.value) << r.text;
        std::string rest;
        scanner->read_word(&rest);
        EXPECT_EQ(rest, r.next_word) << r.text;
    }
    auto at_line_end = scanner_over("");
    EXPECT_EQ(at_line_end->read_int(), 0) << "0 when the line ends first";

    const struct {
        const char* text;
        float value;
    } numbers[] = {{"1", 1.0f}, {"4.5", 4.5f}, {"-0.25", -0.25f}, {"+2.", 2.0f}, {"1.2.3", 1.23f}, {"", 0.0f}};
    for (const auto& r : numbers)
        EXPECT_FLOAT_EQ(scanner_over(r.text)->read_float(), r.value) << r.text;
}

} // namespace
