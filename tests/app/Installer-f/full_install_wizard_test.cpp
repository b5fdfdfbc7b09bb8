// The full install end to end through the real steps, as the program builds
// it: from the network after a menu choice, and from a set of two discs that
// the start-up finds in the test's mount table, with the second disc
// arriving through the mount watcher. The licence box is ticked with the
// mouse; the parent folder is set by the script command's body.
#include "app/Installer-f/full_install_wizard.h"

#include "app/Installer-f/ins_common/any_pick_install.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_common/ins_ui_eula.h"
#include "app/Installer-f/ins_first_wizard.h"
#include "app/Installer-f/net_update_wizard.h"
#include "core/GUI/gui_frame.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_installer.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/shell/win_main.h"
#include "core/ui/wmgr_monitors.h"
#include "core/utils/UTL_language.h"

#include "core/CLI/cli_recording_pipe.h"
#include "ins_common/new_copy_checks.h"
#include "support/hook_fills.h"
#include "support/test_mount_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The simulator's files, a scenery tile in a demo area (chosen on the map
// of a fresh installation) and one outside them (not chosen).
const std::string chosen_tile = "Global Scenery/Skyloom 12 Global Scenery/Earth nav data/+40-080/+40-080.dsf";
const std::string other_tile = "Global Scenery/Skyloom 12 Global Scenery/Earth nav data/-90-180/-90-180.dsf";

std::map<std::string, std::string> product_files()
{
    return {
        {"Skyloom 12", "the simulator"},
        {"Resources/settings.txt", std::string(5000, 's')},
        {"Aircraft/Cub/cub.acf", "a cub"},
        {chosen_tile, std::string(3000, 't')},
        {other_tile, "far away"},
    };
}

sample_packing product_packing()
{
    sample_packing packing;
    packing.zip_files = {"Resources/settings.txt"};
    packing.scenery = {{chosen_tile, {10, 13, 10, 13}}, {other_tile, {0, 0, 0, 0}}};
    return packing;
}

// What a fresh installation holds: every file but the tile outside the choice.
std::map<std::string, std::string> installed_files()
{
    std::map<std::string, std::string> files = product_files();
    files.erase(other_tile);
    return files;
}

class FullInstall : public new_copy_checks::new_copy_test {
protected:
    void SetUp() override
    {
        new_copy_test::SetUp();
        app_shell_ui().media_arrived = 0;
        // The disc marker's language list is not read (the file layer's reader is the program's).
        fills.fill(lang_read_file, [](const std::string&, int, const int*, const char*, std::string&) { return -1; });
        // Flagged by the pump after a disc is mounted.
        wmgr_listen_for_disc_arrivals();
    }
    void TearDown() override
    {
        // The window leaves its step before the wizard goes.
        if (window) {
            gui_set_root_controller(nullptr, gui_root_mode_desktop);
            delete window;
            window = nullptr;
        }
        wizard.reset();
        new_copy_test::TearDown();
    }

    // The product as a set of two discs: the chosen tile alone on disc 2.
    void write_two_discs()
    {
        sample_packing packing = product_packing();
        packing.discs = true;
        packing.disc2 = {chosen_tile};
        ASSERT_TRUE(copy_sample_distribution(product_files(), packing, dist.path()));
    }

    // A frame with layout, so that the screen's widgets can be hit.
    void layout_frame()
    {
        gui_layout_frame({0, 0, 1200, 800});
        gui_frame_update();
    }

    // The pick step: the parent folder as a script sets it, then Next once the folder is accepted.
    void pick_destination()
    {
        ASSERT_NE(dynamic_cast<any_pick_install*>(window->current_step()), nullptr) << window->page().text;
        cli_recording_pipe pipe;
        any_pick_install::set_destination_command(&pipe, {"set_installer_destination", games.path()});
        EXPECT_EQ(pipe.text, "");
        ASSERT_TRUE(frames_until([&] { return ins_destination == destination() && window->page().next != nullptr; }))
                << window->page().text;
        window->navigate(window->page().next, nav_forward);
    }

    // The licence: Next only once the box is ticked with the mouse.
    void accept_licence()
    {
        ASSERT_NE(dynamic_cast<see_eula*>(window->current_step()), nullptr);
        layout_frame();
        EXPECT_EQ(window->page().next, nullptr);
        gui_basic_button* box = modal_test::root_button("I agree to the terms of the EULA");
        ASSERT_NE(box, nullptr);
        modal_test::click(box);
        layout_frame();
        ASSERT_NE(window->page().next, nullptr);
        window->navigate(window->page().next, nav_forward);
    }

    // The map page: the fresh installation's choice fits the drive.
    void keep_scenery()
    {
        ASSERT_NE(dynamic_cast<dvd_scenery_install*>(window->current_step()), nullptr);
        turn();
        ASSERT_NE(window->page().next, nullptr);
        window->navigate(window->page().next, nav_forward);
        ASSERT_NE(dynamic_cast<any_run_install*>(window->current_step()), nullptr);
    }

    std::string destination() const { return games.path() + "Skyloom 12/"; }

    hook_fills fills;
    std::unique_ptr<wizard_collection> wizard;
};

// From the menu: the product's directory from the network (kind 3), the
// scenery the map chose, success with only "Run Skyloom Now", and an
// analytics event naming the network.
TEST_F(FullInstall, FromTheNetworkEndsWithRunOnlyAndANetEvent)
{
    ASSERT_NO_FATAL_FAILURE(serve(product_files(), product_packing()));
    start_analytics();
    wizard = std::make_unique<full_install_wizard>(nullptr, 1);
    open(ins_enter_first_step(*wizard));
    log_capture log;
    testing::internal::CaptureStdout();
    const bool fetched =
            frames_until([&] { return dynamic_cast<any_pick_install*>(window->current_step()) != nullptr; });
    ASSERT_TRUE(fetched) << log.text();
    EXPECT_EQ(ins_directory().source_kind, 3u);
    ASSERT_NO_FATAL_FAILURE(pick_destination());
    ASSERT_NO_FATAL_FAILURE(accept_licence());
    ASSERT_NO_FATAL_FAILURE(keep_scenery());
    const bool finished = frames_until([&] { return window->current_step() == wizard->last_step(); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(finished) << out << log.text();
    EXPECT_EQ(wizard->status(), 0) << wizard->status_message();
    turn();
    EXPECT_EQ(window->page().text, "Installation was successful.");
    EXPECT_EQ(window->page().choice_labels, std::vector<std::string>{"Run Skyloom Now"});
    EXPECT_EQ(window->page().next, wizard_target_quit);

    new_copy_checks::expect_new_copy(destination(), installed_files(), 1000, data.path(), log);
    EXPECT_FALSE(fs::exists(destination() + other_tile)) << "not chosen on the map";
    EXPECT_NE(out.find("\nSource: 3\n"), std::string::npos) << out;
    const Json::Value session = new_copy_checks::posted_session(*server);
    ASSERT_EQ(session["install_events"].size(), 1u) << session.toStyledString();
    EXPECT_EQ(session["install_events"][0]["data_source"].asString(), "Net");
    EXPECT_EQ(session["install_events"][0]["install_type"].asString(), "New Install");
}

// A server list that names no server ends the menu's full install on its
// failure page: the try-later advice, the technical line, no choice, and
// Back to the first step.
TEST_F(FullInstall, AnEmptyServerListEndsOnTheFailurePage)
{
    ASSERT_NO_FATAL_FAILURE(serve(product_files(), product_packing()));
    std::string list = scratch_read_file(server_list_file());
    const std::string server_lines = "SERVER 127.0.0.1:" + std::to_string(server->port()) + "\n/\n127.0.0.1:" +
                                     std::to_string(server->port()) + "/\n";
    ASSERT_NE(list.find(server_lines), std::string::npos) << list;
    list.erase(list.find(server_lines), server_lines.size());
    ASSERT_TRUE(scratch_write_file(server_list_file(), list));

    wizard = std::make_unique<full_install_wizard>(nullptr, 1);
    open(ins_enter_first_step(*wizard));
    ASSERT_TRUE(frames_until([&] { return window->current_step() == wizard->last_step(); }));
    turn();
    const std::string technical = UTL_error_code_to_text(static_cast<FILE_result_code>(wizard->status()));
    EXPECT_EQ(static_cast<std::uint32_t>(wizard->status()), 0x8000000Bu);
    EXPECT_EQ(window->page().text, "There was a problem installing Skyloom 12. Please try the installer again later "
                                   "or contact Quillon Research tech support for help.\n\n(The technical problem "
                                   "was: " + technical + ".)");
    EXPECT_TRUE(window->page().choice_labels.empty());
    EXPECT_EQ(window->page().back, wizard->first_step());
    EXPECT_FALSE(fs::exists(destination()));
}

// The welcome page of a disc start reads the drives again on the frame after
// a disc arrives (the flag is taken once); a disc going out raises no flag,
// and a later disc of the set, which holds no directory, is no disc to
// install from and ends nothing.
TEST_F(FullInstall, TheWelcomePageReadsADiscThatArrives)
{
    ASSERT_NO_FATAL_FAILURE(write_two_discs());
    const std::string disc1 = dist.path() + "discs/disc1/";
    const std::string disc2 = dist.path() + "discs/disc2/";
    const std::string named = "Welcome to the Skyloom 12 Installer. This installer will guide you through the process "
                              "of installing v12.";
    const std::string plain = "Welcome to the Skyloom 12 Installer. This installer will guide you through the process "
                              "of installing Skyloom 12.";
    test_mount_table mounts;
    wizard = std::make_unique<full_install_wizard>(nullptr, 0);
    open(ins_enter_first_step(*wizard));
    turn();
    EXPECT_EQ(window->page().text, plain);

    mounts.insert_disc(disc1, 0);
    turn();
    EXPECT_EQ(app_shell_ui().media_arrived, 0) << "taken by the page";
    EXPECT_EQ(window->page().text, named);
    EXPECT_EQ(ins_directory().source_kind, 2u);

    mounts.unmount(disc1);
    turn();
    EXPECT_EQ(app_shell_ui().media_arrived, 0);
    EXPECT_EQ(window->page().text, named) << "a disc going out is not looked for";

    log_capture log;
    mounts.insert_disc(disc2, 0);
    turn();
    turn();
    EXPECT_EQ(window->page().text, plain);
    EXPECT_EQ(ins_directory().disc_version, 0);
    EXPECT_EQ(log.lines_with_tag("DVD"), std::vector<std::string>{"I/DVD: The DVD at path " + disc2 +
                                                                   " holds no install directory in v12"});
}

// A set of two discs: disc 1 in the drive at start-up and no installation
// known, so the program opens the full install on its welcome page; disc 1's
// files go in, the disc is ejected, the page asks for disc 2, a disc without
// the file is not taken, and disc 2 arriving through the watcher finishes
// the installation.
TEST_F(FullInstall, FromTwoDiscsArrivingThroughTheWatcher)
{
    ASSERT_NO_FATAL_FAILURE(write_two_discs());
    const std::string disc1 = dist.path() + "discs/disc1/";
    const std::string disc2 = dist.path() + "discs/disc2/";
    scratch_dir foreign;
    test_mount_table mounts;
    mounts.insert_disc(disc1, 0);

    log_capture log;
    wizard = ins_choose_first_wizard(scripted_start{});
    ASSERT_NE(dynamic_cast<full_install_wizard*>(wizard.get()), nullptr) << log.text();
    open(ins_enter_first_step(*wizard));
    ASSERT_NE(dynamic_cast<dvd_start*>(window->current_step()), nullptr);
    turn();
    EXPECT_EQ(window->page().back, nullptr) << "the welcome page of a disc start has no way back";
    EXPECT_EQ(window->page().text, "Welcome to the Skyloom 12 Installer. This installer will guide you through the "
                                   "process of installing v12.");
    EXPECT_EQ(window->page().show_settings, 1);
    EXPECT_EQ(ins_directory().source_kind, 2u);

    // The disc's directory is in hand: the install information passes at once.
    window->navigate(window->page().next, nav_forward);
    ASSERT_NO_FATAL_FAILURE(pick_destination());
    ASSERT_NO_FATAL_FAILURE(accept_licence());
    ASSERT_NO_FATAL_FAILURE(keep_scenery());

    const std::string prompt = "Please insert DVD number 2, then wait a few moments for the DVD to be recognized by "
                               "your computer.";
    ASSERT_TRUE(frames_until([&] { return window->page().text == prompt; })) << window->page().text << log.text();
    EXPECT_EQ(window->page().title, "Installing Scenery: Please Change DVDs");
    EXPECT_EQ(mounts.ejects, std::vector<std::string>{"/dev/sr0"});
    for (const auto& [path, contents] : installed_files()) {
        if (path != chosen_tile) {
            EXPECT_EQ(md5_hex(scratch_read_file(destination() + path)), md5_hex(contents)) << path;
        }
    }
    EXPECT_FALSE(fs::exists(destination() + chosen_tile));

    // The first disc comes out; a disc without the file goes in and is not taken.
    mounts.unmount(disc1);
    mounts.insert_disc(foreign.path(), 0);
    win32_poll_device_changes();
    EXPECT_EQ(app_shell_ui().media_arrived, 1) << "the pump reports the arrival";
    window->update_per_frame();
    EXPECT_EQ(app_shell_ui().media_arrived, 0);
    turn();
    EXPECT_EQ(window->page().text, prompt);
    EXPECT_NE(dynamic_cast<any_run_install*>(window->current_step()), nullptr);

    // Disc 2 arrives: the installation resumes and ends.
    mounts.unmount(foreign.path());
    mounts.insert_disc(disc2, 0);
    ASSERT_TRUE(frames_until([&] { return window->current_step() == wizard->last_step(); })) << log.text() << window->page().text;
    EXPECT_EQ(wizard->status(), 0) << wizard->status_message();
    turn();
    EXPECT_EQ(window->page().text, "Installation was successful.");
    EXPECT_EQ(window->page().choice_labels, (std::vector<std::string>{"Check for Updates", "Run Skyloom Now"}));
    auto* done = dynamic_cast<dvd_done_install*>(wizard->last_step());
    ASSERT_NE(done, nullptr);
    ASSERT_NE(done->update_wizard(), nullptr);
    EXPECT_EQ(window->page().choice_targets,
              (std::vector<wizard_func*>{done->update_wizard()->first_step(), wizard_target_launch}));
    new_copy_checks::expect_new_copy(destination(), installed_files(), 1000, data.path(), log);
    EXPECT_FALSE(fs::exists(destination() + other_tile));
    EXPECT_EQ(mounts.ejects, std::vector<std::string>{"/dev/sr0"}) << "the last disc stays in";
}

} // namespace
