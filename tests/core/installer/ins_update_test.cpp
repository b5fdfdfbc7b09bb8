// An update from start to end against a local server, in the order the
// installer's steps run it: scan, installed-scenery scan, comparison with
// the question about files the user changed, folders, registration,
// clean-up, folders again, then the download scheduler until done.
#include "core/installer/UTL_installer.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_file_cleanup.h"
#include "core/installer/ins_file_compare.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/installer/ins_sim_folders.h"

#include "core/installer/ins_globals.h"
#include "directory_fixture.h"
#include "http_test_support.h"
#include "install_test_support.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::fixture_server;

// +40-080 is cell [10][13] and +50+050 is cell [23][14], matching the bounds given in the packings
// below.
const std::string tile = "Global Scenery/P/Earth nav data/+40-080/+45-075.dsf";
const std::string far_tile = "Global Scenery/P/Earth nav data/+50+050/+55+055.dsf";
// The file sits two folders deep so the test can check that folders left empty by its deletion go
// too.
const std::string gone_file = "Resources/old/deep/gone.txt";
// The file is reached through a link to a folder outside the installation. Its earlier sum matches
// the content written there, so only the refusal to follow the link keeps that file.
const std::string linked_gone_file = "Links/out/secret.txt";
// Cell [26][5], which no packing covers, so no update step may touch it.
const std::string local_tile = "Global Scenery/Q/Earth nav data/-40+080/local.dsf";

// The build installed first.
std::map<std::string, std::string> first_build()
{
    return {{"readme.txt", "read me"},
            {"Aircraft/plane.acf", "plane, first build"},
            {"Resources/edited.txt", "as shipped"},
            {gone_file, "obsolete"},
            {tile, "tile data"}};
}

sample_packing first_build_packing() { return {.scenery = {{tile, {10, 13, 10, 13}}}}; }

// The build published next: one file changed (its old sum an earlier
// version), one new, one removed (and one behind a link the user made),
// and a scenery tile the installation never had.
std::map<std::string, std::string> second_build()
{
    return {{"readme.txt", "read me"},
            {"Aircraft/plane.acf", "plane, second build"},
            {"Aircraft/new.acf", "a new plane"},
            {"Resources/edited.txt", "as shipped"},
            {tile, "tile data"},
            {far_tile, "far away"}};
}

sample_packing second_build_packing()
{
    sample_packing packing;
    packing.gone = {gone_file, linked_gone_file};
    // The installed plane.acf matches its earlier sum, so it is replaced without a question.
    // edited.txt matches no sum once the user changes it, so it is the only file asked about.
    packing.earlier = {{"Aircraft/plane.acf", md5_hex("plane, first build")},
                       {gone_file, md5_hex("obsolete")},
                       {linked_gone_file, md5_hex("outside")}};
    packing.scenery = {{tile, {10, 13, 10, 13}}, {far_tile, {23, 14, 23, 14}}};
    return packing;
}

// Runs once for each answer to the modified-file question.
class ins_update : public directory_fixture, public testing::WithParamInterface<int> {
protected:
    void SetUp() override { http_test_start_client(); }
    // Downloads are aborted only when a pipeline exists. The scan and the server list are global
    // state, so they are reset before the directory fixture is torn down.
    void TearDown() override
    {
        if (ins_pipeline_is_set_up())
            ins_abort_downloads();
        ins_scan_stop();
        ins_server_list().servers.clear();
        directory_fixture::TearDown();
    }

    // Polls the scheduler every millisecond until it is done, halted or waiting for the next disc,
    // and returns -1 if 60 seconds pass first.
    int pump_downloads()
    {
        int request = 0, result = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const int status = ins_pump_downloads(&request, -1, &result);
            if (status == ins_pump_done || status == ins_pump_halted || status == ins_pump_next_disc)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

    // Two distributions, the installation, the folder the link points at, and the folder where
    // registration writes its file.
    scratch_dir first_dist, second_dist, install, outside, prefs;
    quiet_stdout quiet;
};

TEST_P(ins_update, downloads_only_what_changed_and_removes_what_is_gone)
{
    const int answer = GetParam();
    const std::string root = install.path();

    // The first build, installed.
    ASSERT_TRUE(copy_sample_distribution(first_build(), first_build_packing(), first_dist.path()));
    ASSERT_TRUE(load_sample_directory(first_dist.path(), root));
    make_install_folders();
    {
        // The first server is scoped so that only the second one is reachable during the update.
        fixture_server first_server(first_dist.path());
        set_download_servers({first_server.port()});
        ASSERT_EQ(pump_downloads(), ins_pump_done);
    }
    // Confirms the obsolete file was installed, so its later absence proves the update deleted it.
    ASSERT_EQ(scratch_read_file(root + gone_file), "obsolete");

    // What the user did meanwhile: edited a file, linked a folder of theirs
    // into the installation, and added a scenery tile of their own.
    ASSERT_TRUE(scratch_write_file(root + "Resources/edited.txt", "changed by hand"));
    ASSERT_TRUE(scratch_write_file(outside / "secret.txt", "outside"));
    fs::create_directories(root + "Links");
    fs::create_directory_symlink(outside.path(), root + "Links/out");
    ASSERT_NO_FATAL_FAILURE(write_tree(root, {{local_tile, "my own tile"}}));

    // The second build, published on the server.
    ASSERT_TRUE(copy_sample_distribution(second_build(), second_build_packing(), second_dist.path()));
    fixture_server server(second_dist.path());
    set_download_servers({server.port()});
    ASSERT_TRUE(load_sample_directory(second_dist.path(), root));

    log_capture log;
    int cursor = 0;
    float progress = 0.0f;
    int scanned = ins_scan_working;
    // Steps the scan until it stops working, then requires it to finish rather than fail.
    while ((scanned = ins_scan_installed_files(&cursor, 0, &progress)) == ins_scan_working) {
    }
    ASSERT_EQ(scanned, ins_scan_done);
    // Marks [10][13] and [26][5] as installed. far_tile's cell [23][14] stays unmarked, so it is
    // never fetched.
    ins_scan_installed_scenery(false);

    std::vector<std::string> asked;
    // Records every path asked about and gives the same answer each time.
    auto question = ins_modified_file_question.fill_for_test([&](const std::string& path, bool) {
        asked.push_back(path);
        return answer;
    });
    // The steps run in the installer's order. The first folder pass must report 0, and the second
    // pass follows deletion.
    ASSERT_TRUE(ins_compare_files(true));
    ASSERT_EQ(ins_create_sim_folders(), 0u);
    UTL_installer_register_install({prefs.path(), false}, root);
    ins_delete_marked_files();
    ins_create_sim_folders();
    ASSERT_EQ(pump_downloads(), ins_pump_done);

    EXPECT_EQ(asked, std::vector<std::string>{root + "Resources/edited.txt"}) << "only the file no build shipped";
    // Request paths carry the "/v12/" prefix. Unchanged files such as readme.txt and the tile must
    // not appear.
    std::set<std::string> fetched;
    for (const auto& request : server.requests())
        fetched.insert(request.path);
    std::set<std::string> expected = {"/v12/Aircraft/plane.acf", "/v12/Aircraft/new.acf"};
    if (answer == ins_modified_overwrite)
        expected.insert("/v12/Resources/edited.txt");
    EXPECT_EQ(fetched, expected);

    EXPECT_EQ(scratch_read_file(root + "Aircraft/plane.acf"), "plane, second build");
    EXPECT_EQ(scratch_read_file(root + "Aircraft/new.acf"), "a new plane");
    EXPECT_EQ(scratch_read_file(root + "Resources/edited.txt"),
              answer == ins_modified_overwrite ? "as shipped" : "changed by hand");
    EXPECT_FALSE(scratch_exists(root + gone_file));
    // The emptied chain of folders is removed, but the parent that still holds files stays.
    EXPECT_FALSE(scratch_exists(root + "Resources/old"));
    EXPECT_TRUE(fs::is_directory(root + "Resources"));
    EXPECT_FALSE(scratch_exists(root + far_tile)) << "a tile outside the installed cells is not fetched";
    EXPECT_EQ(scratch_read_file(root + local_tile), "my own tile") << "a cell no region covers is left alone";
    EXPECT_EQ(scratch_read_file(outside / "secret.txt"), "outside");
    EXPECT_TRUE(fs::is_symlink(root + "Links/out"));
    EXPECT_TRUE(fs::is_directory(root)) << "the installation folder stays";
    EXPECT_TRUE(fs::is_directory(root + "Output/preferences"));
    EXPECT_EQ(scratch_read_file(prefs / "skyloom_install_12.txt"), root + "\n");

    const std::string text = log.text();
    // One log line is expected for the file and one for each emptied folder. Nothing under Links
    // may be logged as deleted.
    for (const std::string& deleted : {root + gone_file + ": ", root + "Resources/old/deep/: ", root + "Resources/old/: "})
        EXPECT_NE(text.find("I/INS: Deleting file " + deleted), std::string::npos) << deleted << "\nin:\n" << text;
    EXPECT_EQ(text.find("Deleting file " + root + "Links"), std::string::npos) << text;
}

// Names the instances after the answer so that failures read "overwrite" or "keep".
INSTANTIATE_TEST_SUITE_P(answers, ins_update, testing::Values(ins_modified_overwrite, ins_modified_keep),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == ins_modified_overwrite ? std::string("overwrite")
                                                                         : std::string("keep");
                         });

} // namespace
