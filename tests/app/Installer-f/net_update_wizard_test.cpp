// The network update end to end through the real steps in the main window,
// against a local server standing in for the lookup service and the
// download server: what it fetches, changes and deletes in the copy, what
// it logs and what its last page says; a copy already up to date; the beta
// folder; the scenery update; and a server list without a server.
#include "app/Installer-f/net_update_wizard.h"

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_frame.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/ins_globals.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/ui/shell/win_main.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_md5.h"

#include "ins_common/new_copy_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One scenery tile of the cell (10, 12).
const std::string tile =
        "Global Scenery/Skyloom 12 Global Scenery/Earth nav data/" + ins_tile_folder_name(10, 12) + "tile.dsf";

// The released build: the simulator, an unchanged file, a changed one, a
// scenery tile; "Resources/old.txt" is listed as GONE. The beta folder
// holds the same files.
const std::map<std::string, std::string> released = {
    {"Skyloom 12", "the simulator"},
    {"Resources/same.txt", "unchanged"},
    {"Resources/changed.txt", "the new text"},
    {tile, "the new tile"},
};

sample_packing update_packing()
{
    sample_packing p;
    p.gone = {"Resources/old.txt"};
    // The copy's older files carry checksums of earlier builds: files the
    // installer may replace without asking the user.
    p.earlier = {{"Resources/changed.txt", md5_hex("the old text")},
                 {"Resources/old.txt", md5_hex("to go")},
                 {tile, md5_hex("the old tile")}};
    p.scenery = {{tile, {10, 12, 10, 12}}};
    p.beta_name = "v12-beta";
    p.beta_files = released;
    p.beta_build = 1000;
    return p;
}

class NetUpdate : public new_copy_checks::new_copy_test {
protected:
    void SetUp() override
    {
        new_copy_test::SetUp();
        saved_betas = ins_get_betas;
        serve(released, update_packing());
    }
    void TearDown() override
    {
        new_copy_test::TearDown();
        ins_get_betas = saved_betas;
    }

    // An installed copy one build behind: the changed file holds its old
    // text and the file now gone is still there; the tile holds `tile_text`.
    std::string old_copy(const std::string& tile_text)
    {
        const std::string copy = games.path() + "Skyloom 12/";
        write_tree(copy, {{"Skyloom 12", "the simulator"},
                          {"Resources/same.txt", "unchanged"},
                          {"Resources/changed.txt", "the old text"},
                          {"Resources/old.txt", "to go"},
                          {tile, tile_text}});
        return copy;
    }

    // Runs the wizard from its welcome page to its last: Next on the welcome
    // page and, when it stays, on the disk page. Returns the frames that
    // ended on the disk page.
    int run_update(net_update_wizard& wizard)
    {
        open(wizard.first_step());
        turn();
        EXPECT_EQ(window->current_step(), wizard.first_step());
        window->handle_command(ins_main_next);
        wizard_func* disk = wizard.steps()[wizard.steps().size() - 3];
        int disk_frames = 0;
        const bool finished = frames_until([&] {
            if (window->current_step() == disk) {
                ++disk_frames;
                if (window->page().title == "Check Disk Space" && window->page().next)
                    window->handle_command(ins_main_next);
            }
            return window->current_step() == wizard.last_step();
        });
        EXPECT_TRUE(finished) << window->page().title << ": " << window->page().text;
        turn();
        return disk_frames;
    }

    int saved_betas = 0;
};

TEST_F(NetUpdate, AnOldCopyGetsTheChangedFileLosesTheGoneOneAndAFreshCopyFetchesNothing)
{
    const std::string copy = old_copy("the new tile");
    log_capture log;
    {
        net_update_wizard wizard(copy, nullptr, net_update_sim);
        EXPECT_GT(run_update(wizard), 1) << "the disk page waits for Next";
        EXPECT_EQ(wizard.status(), 0) << wizard.status_message();
        EXPECT_EQ(window->page().text, "Finished updating " + copy + ".");
        EXPECT_EQ(window->page().choice_labels, std::vector<std::string>{"Fly Skyloom Now"});
        EXPECT_EQ(window->page().choice_targets, std::vector<wizard_func*>{wizard_target_launch});
    }
    EXPECT_EQ(asked(), (std::vector<std::string>{"/_lookup_12_/server_list_12.txt", "/v12/directory.txt.zip",
                                                 "/v12/Resources/changed.txt"}));
    EXPECT_EQ(md5_hex(scratch_read_file(copy + "Resources/changed.txt")), md5_hex("the new text"));
    EXPECT_EQ(scratch_read_file(copy + "Resources/same.txt"), "unchanged");
    EXPECT_FALSE(fs::exists(copy + "Resources/old.txt"));
    EXPECT_FALSE(fs::exists(copy + "Global Scenery/installer_receipt.json")) << "a simulator update writes none";
    int selected = 0;
    for (const std::string& line : log.lines_with_tag("DST"))
        selected += line == "I/DST: Updater selected installation " + copy;
    EXPECT_EQ(selected, 1) << log.text();

    // Again: nothing to fetch; the disk page passes in its first frame.
    server->clear();
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    delete window;
    window = nullptr;
    net_update_wizard again(copy, nullptr, net_update_sim);
    EXPECT_EQ(run_update(again), 1);
    EXPECT_EQ(again.status(), 0) << again.status_message();
    EXPECT_EQ(window->page().text, "This copy of Skyloom (" + copy + ") is already up to date.");
    EXPECT_EQ(window->page().choice_labels, std::vector<std::string>{"Fly Skyloom Now"});
    EXPECT_EQ(asked(), (std::vector<std::string>{"/_lookup_12_/server_list_12.txt", "/v12/directory.txt.zip"}));
}

// The betas box on the welcome page fetches the packages from the beta folder.
TEST_F(NetUpdate, TheBetasBoxFetchesFromTheBetaFolder)
{
    ins_get_betas = 0;
    const std::string copy = old_copy("the new tile");
    net_update_wizard wizard(copy, nullptr, net_update_sim);
    open(wizard.first_step());
    turn();
    gui_layout_frame({0, 0, 1200, 800});
    gui_basic_button* box = modal_test::root_button("Check for new betas as well as updates");
    ASSERT_NE(box, nullptr);
    modal_test::click(box);
    EXPECT_EQ(ins_get_betas, 1);
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    delete window;
    window = nullptr;
    run_update(wizard);
    EXPECT_EQ(wizard.status(), 0) << wizard.status_message();
    EXPECT_EQ(asked(), (std::vector<std::string>{"/_lookup_12_/server_list_12.txt", "/v12/directory.txt.zip",
                                                 "/v12-beta/Resources/changed.txt"}));
    EXPECT_EQ(md5_hex(scratch_read_file(copy + "Resources/changed.txt")), md5_hex("the new text"));
}

// The scenery update compares no simulator file and writes the scenery receipt.
TEST_F(NetUpdate, TheSceneryUpdateLeavesTheSimulatorFilesAndWritesTheReceipt)
{
    const std::string copy = old_copy("the old tile");
    net_update_wizard wizard(copy, nullptr, net_update_scenery);
    run_update(wizard);
    EXPECT_EQ(wizard.status(), 0) << wizard.status_message();
    EXPECT_EQ(asked(), (std::vector<std::string>{"/_lookup_12_/server_list_12.txt", "/v12/directory.txt.zip",
                                                 "/v12/" + tile}));
    EXPECT_EQ(scratch_read_file(copy + tile), "the new tile");
    EXPECT_EQ(scratch_read_file(copy + "Resources/changed.txt"), "the old text");
    EXPECT_EQ(scratch_read_file(copy + "Resources/old.txt"), "to go");
    EXPECT_EQ(scratch_read_file(copy + "Global Scenery/installer_receipt.json"),
              "{\n\t\"version\":1,\n\t\"build_number\":1000\n}\n");
}

// A list that names no server, or clones of a server it does not have, ends
// on the failure page with the list's own status; no download is tried.
TEST_F(NetUpdate, AServerListWithoutAServerEndsOnTheFailurePage)
{
    const std::string copy = old_copy("the old tile");
    std::string list = scratch_read_file(server_list_file());
    const std::size_t first = list.find("SERVER ");
    const std::size_t manifest = list.find("MANIFEST ");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(manifest, std::string::npos);
    const std::string without_server = list.substr(0, first) + list.substr(manifest);
    const struct {
        const char* what;
        std::string list;
        const char* clones;
    } cases[] = {
        {"no server", without_server, nullptr},
        {"clones of no server", without_server, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(scratch_write_file(server_list_file(), c.list));
        if (c.clones)
            UTL_cmdline.options["--server_clone"] = c.clones;
        server->clear();
        net_update_wizard wizard(copy, nullptr, net_update_sim);
        run_update(wizard);
        EXPECT_EQ(static_cast<unsigned>(wizard.status()), 0x80000000u | UTL_installer_no_server);
        const std::string& text = window->page().text;
        EXPECT_EQ(text.rfind("There was a problem updating Skyloom. Please try the updater again later or contact "
                             "Quillon Research tech support for help.\n\n(The technical problem was: ",
                             0),
                  0u)
            << text;
        EXPECT_TRUE(window->page().choice_labels.empty());
        EXPECT_EQ(asked(), std::vector<std::string>{"/_lookup_12_/server_list_12.txt"});
        EXPECT_EQ(scratch_read_file(copy + "Resources/changed.txt"), "the old text");
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        window = nullptr;
    }
}

} // namespace
