// Which wizard the installer opens first, the two main menus and the
// wizards their choices lead to, and starting an installed copy from the
// menu when it cannot start.
#include "app/Installer-f/ins_first_wizard.h"

#include "app/Installer-f/add_remove_scenery_wizard.h"
#include "app/Installer-f/full_install_wizard.h"
#include "app/Installer-f/net_update_wizard.h"
#include "app/Installer-f/ins_common/ins_ui_eula.h"

#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "app/Installer-f/ins_common/ins_ui_pick_dest.h"
#include "app/Installer-f/ins_main_menus.h"
#include "app/Installer-f/run_sim_wizard.h"
#include "core/GUI/gui_frame.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_globals.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/shell/win_main.h"

#include "app/Installer-f/ins_common/no_skin_images.h"
#include "core/utils/UTL_language.h"
#include "support/alert_recorder.h"
#include "support/hook_fills.h"
#include "support/environment_value.h"
#include "support/log_capture.h"
#include "support/scoped_temp_folder.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A copy of the simulator with `textures` entries in its orbit-texture folder.
std::string make_copy(const std::string& path, int textures)
{
    // The texture folder is created even when `textures` is zero; the first test makes copies with
    // 49 and 50 entries, and its cases send the 49-entry copy to a scenery upgrade while the
    // 50-entry copy gets the existing-install menu.
    const std::string folder = path + "Resources/bitmaps/Earth Orbit Textures/";
    fs::create_directories(folder);
    // Each temporary std::ofstream creates an empty file and closes it at the end of the
    // statement; the names tile0.png through tile{n-1}.png differ, so a fresh folder ends with
    // exactly `textures` entries.
    for (int i = 0; i < textures; ++i)
        std::ofstream(folder + "tile" + std::to_string(i) + ".png");
    for (const char* standard : {"Airfoils", "Instructions", "Output"})
        fs::create_directories(path + standard);
    // The path comes back unchanged, so a call can stand in an initializer, as in `const
    // std::string one = make_copy(...)`.
    return path;
}

// A folder that holds what a product disc holds.
std::string make_disc(const std::string& root)
{
    // The disc folder's name matches the VERSION line of the marker file, and the disc test
    // expects the log line to name this folder and the number 1200.
    fs::create_directories(root + "Skyloom 12 DVD");
    std::ofstream(root + "dvd_version.txt") << "I\n1200 Version\nDVD\nVERSION Skyloom 12 DVD\n";
    // The directory text holds one FILE entry; it is packed into directory.txt.zip inside the disc
    // folder rather than written as plain text.
    const std::string directory = "I\n1100 Version\nINSTALLER\n"
                                  "FILE 0 1200 0 0 0 0 10 10 0123456789abcdef0123456789abcdef Skyloom.exe\n";
    const auto zip = zip_fixture_build({{"directory.txt", directory}});
    // The stream is opened in binary mode so the zip bytes are written as they are; the size is
    // cast because write takes a std::streamsize.
    std::ofstream(root + "Skyloom 12 DVD/directory.txt.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    return root;
}

// The installer keeps its registry, destination, directory record and media-arrived flag in
// globals, so each test starts and ends with them cleared, and a test cannot see another test's
// copies or disc.
class FirstWizard : public testing::Test {
protected:
    void SetUp() override
    {
        ins_known_installs.clear();
        ins_destination.clear();
        ins_directory().clear();
        app_shell_ui().media_arrived = 0;
        // Every call to lang_read_file returns -1 while the fixture lives.
        fills.fill(lang_read_file, [](const std::string&, int, const int*, const char*, std::string&) { return -1; });
    }
    void TearDown() override
    {
        // Any window a test left as the root controller is detached before the globals are
        // cleared.
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        ins_known_installs.clear();
        ins_destination.clear();
        ins_directory().clear();
    }
    // Image sizes without the image cache (nothing is drawn).
    no_skin_images skin;
    // The disc marker's language list is not read (the file layer's reader is the program's).
    hook_fills fills;
    // Members are initialized in declaration order, and data_home's initializer calls
    // folder.path(), so `folder` must stay declared above it.
    scoped_temp_folder folder;
    // The registry of installations and the unpacked disc directory stay in the test's folder.
    environment_value data_home{"XDG_DATA_HOME", folder.path() + "data"};
    // A lister that reports no drives, for wizards that must not find a disc.
    UTL_installer_drive_lister no_drives = [] { return std::vector<std::string>{}; };
};

// What a wizard is, as the start's choice: its kind and what it was made with.
std::string describe_wizard(wizard_collection* wizard)
{
    // The kinds are tried in turn with dynamic_cast and the first match gives the text; a wizard
    // of none of these kinds, such as the demo's licence wizard or the run step's wizard, is
    // "other".
    if (dynamic_cast<main_menu_brand_new_wizard*>(wizard))
        return "menu, no copy";
    if (dynamic_cast<main_menu_existing_install_wizard*>(wizard))
        return "menu, existing copy";
    if (auto* update = dynamic_cast<net_update_wizard*>(wizard))
        return "update type " + std::to_string(update->type()) + " of " + update->path();
    // Update wizards are told apart by type(): in the cases a scripted scenery update gives type 2
    // and a scripted program path gives type 1.
    if (auto* scenery = dynamic_cast<add_remove_scenery_wizard*>(wizard))
        return std::string("scenery") + (scenery->last_step()->label == "Upgrade Demo" ? " upgrade" : "") + " of " +
               scenery->path();
    if (dynamic_cast<full_install_wizard*>(wizard))
        return "full install from " + wizard->first_step()->title;
    return "other";
}

// Four scripted command lines, then eight unscripted starts crossing disc or no disc with no copy,
// the 49-entry copy, the 50-entry copy and both; each start must log exactly one INS line.
TEST_F(FirstWizard, ScriptedAndUnscriptedStartsPickTheirWizardWithTheirLogLine)
{
    const std::string one = make_copy(folder.path() + "one/", 49);
    const std::string full = make_copy(folder.path() + "full/", 50);
    const std::string disc = make_disc(folder.path() + "disc/");
    struct {
        const char* command_line;
        bool disc;
        std::vector<std::string> installs;
        std::string wizard;
        const char* log;
    } const cases[] = {
        {"SCNSCUC:/X/", false, {}, "update type 2 of C:/X/", "D/INS: Scripted start as: scenery update"},
        {"SCNC:/X/", false, {}, "scenery of C:/X/", "D/INS: Scripted start as: scenery add/remove"},
        {"UPGC:/X/", false, {full}, "scenery upgrade of C:/X/", "D/INS: Scripted start as: scenery add/remove"},
        {"C:/X/Sim.exe", false, {}, "update type 1 of C:/X/", "D/INS: Scripted start as: sim update"},
        {"", true, {}, "full install from Main Menu - DVD",
         "D/INS: Unscripted start as: full DVD install - user has DVD and no installs."},
        {"", true, {one}, "scenery upgrade of " + one,
         "D/INS: Unscripted start as: add remove/scenery - user needs to upgrade has a DVD"},
        {"", true, {full}, "menu, existing copy", "D/INS: Unscripted start as: main menu for user with a DVD."},
        {"", true, {one, full}, "menu, existing copy", "D/INS: Unscripted start as: main menu for user with a DVD."},
        {"", false, {}, "menu, no copy", "D/INS: Unscripted start as: brand new install (no DVD, no installs"},
        {"", false, {one}, "scenery upgrade of " + one,
         "D/INS: Unscripted start as: add remove scenery to upgrade existing install - user probably has a product "
         "purchase"},
        {"", false, {full}, "menu, existing copy", "D/INS: Unscripted start as: existing install main menu"},
        {"", false, {one, full}, "menu, existing copy", "D/INS: Unscripted start as: existing install main menu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // A disc scan fills the directory record, and a filled record is not scanned again, so a
        // disc found in one case would otherwise carry into the no-disc cases after it.
        ins_directory().clear();
        // The registry is set directly, so no registry file is read for these cases.
        ins_known_installs = c.installs;
        // "C:/X/Sim.exe" leads to an update of "C:/X/": the path the wizard gets is the folder
        // that holds the program.
        const scripted_start start = app_decode_scripted_start(c.command_line);
        log_capture captured;
        // The lister captures the case by reference and returns the disc folder only for cases
        // marked with a disc.
        UTL_installer_drive_lister drives = [&] {
            return c.disc ? std::vector<std::string>{disc} : std::vector<std::string>{};
        };
        std::unique_ptr<wizard_collection> wizard = ins_choose_first_wizard(start, drives);
        ASSERT_TRUE(wizard);
        // The comparison is against a one-element vector, so a second INS line or a missing one
        // fails the case.
        EXPECT_EQ(captured.lines_with_tag("INS"), std::vector<std::string>{c.log});
        EXPECT_EQ(describe_wizard(wizard.get()), c.wizard);
        // A wizard opened first has nothing to go back to.
        EXPECT_EQ(wizard->back_target(), nullptr);
    }
}

TEST_F(FirstWizard, EnteringLogsTheStepAndTheMenusOfferTheirChoices)
{
    ins_known_installs.clear();
    log_capture captured;
    // With no registered copies and no drives, the start is the brand-new menu, as in the last
    // unscripted row of the first test.
    std::unique_ptr<wizard_collection> fresh = ins_choose_first_wizard(scripted_start{}, no_drives);
    // Entering returns the first step and logs one WIZ line that quotes the step's title, not its
    // label.
    wizard_func* step = ins_enter_first_step(*fresh);
    EXPECT_EQ(step, fresh->first_step());
    EXPECT_EQ(captured.lines_with_tag("WIZ"),
              std::vector<std::string>{
                  "D/WIZ: Starting installer... opening wizard step \"Main Menu - No Existing Installation\""});
    wizard_header page;
    // update_header returns the step itself for the menu step.
    EXPECT_EQ(step->update_header(page), step);
    EXPECT_EQ(page.title, "Skyloom 12 Installer");
    EXPECT_EQ(page.text, "Welcome to Skyloom 12. This installer will guide you through the process of installing "
                         "Skyloom.\n\nWhat would you like to install?");
    EXPECT_EQ(page.choice_labels,
              (std::vector<std::string>{"Install a Free Demo of Skyloom", "Install a Skyloom Product Purchase"}));
    // Back and Next are both null, so the page is left only through one of its choices.
    EXPECT_EQ(page.back, nullptr);
    EXPECT_EQ(page.next, nullptr);
    EXPECT_EQ(page.show_settings, 1);
    // The label differs from the title quoted in the log line above.
    EXPECT_EQ(step->label, "Welcome");
    auto* brand_new = dynamic_cast<main_menu_brand_new_wizard*>(fresh.get());
    ASSERT_NE(brand_new, nullptr);
    // The targets follow the labels' order: each is the first step of a sub-wizard the menu holds.
    EXPECT_EQ(page.choice_targets, (std::vector<wizard_func*>{brand_new->demo_install()->first_step(),
                                                               brand_new->full_install()->first_step()}));

    // The existing-install menu, with one copy in the registry.
    const std::string copy = make_copy(folder.path() + "copy/", 50);
    // Registering writes the copy to the registry under the test's data folder; nothing sets
    // ins_known_installs directly here.
    UTL_installer_register_install(copy);
    main_menu_existing_install_wizard menu(no_drives);
    wizard_func* menu_step = ins_enter_first_step(menu);
    // Entering the menu's first step is what loads the registry into ins_known_installs.
    EXPECT_EQ(ins_known_installs, std::vector<std::string>{copy});
    // A fresh header, so nothing from the first menu's page remains to be compared.
    page = wizard_header();
    EXPECT_EQ(menu_step->update_header(page), menu_step);
    EXPECT_EQ(menu_step->title, "Main Menu - Existing Full Installation");
    EXPECT_EQ(page.title, "Skyloom 12 Installer/Updater");
    EXPECT_EQ(page.text, "You already have Skyloom 12 installed on this computer. What would you like to do?");
    EXPECT_EQ(page.choice_labels, (std::vector<std::string>{"Run Skyloom Now", "Add or Remove Scenery",
                                                            "Update Skyloom", "Update Scenery Online",
                                                            "Install a Second Copy of Skyloom"}));
    // Five targets in the labels' order, each the first step of one of the menu's own sub-wizards.
    EXPECT_EQ(page.choice_targets,
              (std::vector<wizard_func*>{menu.run_wizard()->first_step(), menu.scenery_wizard()->first_step(),
                                         menu.sim_update()->first_step(), menu.scenery_update()->first_step(),
                                         menu.second_copy()->first_step()}));
    EXPECT_EQ(page.back, nullptr);
    EXPECT_EQ(page.next, nullptr);
    EXPECT_EQ(page.show_settings, 1);
    // Back from the run step returns to the menu.
    wizard_func* run = menu.run_wizard()->first_step();
    // The run wizard's back target is the menu step, so Back from its first step returns there.
    EXPECT_EQ(run->parent->prev_step(run), menu_step);
}

// Every choice of both menus, pressed in the window, opens its wizard: the
// sub-wizard made for it (kind, path, first step) with the menu step as its
// back target, so that Back from its first step returns to the menu.
TEST_F(FirstWizard, EveryMenuChoiceOpensItsWizardAndBackReturnsToTheMenu)
{
    // Two copies: the run step shows its picker rather than starting one.
    UTL_installer_register_install(make_copy(folder.path() + "a/", 50));
    UTL_installer_register_install(make_copy(folder.path() + "b/", 50));
    // Two registered copies, so this menu's run step shows a picker instead of launching.
    main_menu_existing_install_wizard existing(no_drives);
    main_menu_brand_new_wizard brand_new;
    const struct {
        wizard_collection* menu;
        int choice;
        std::string wizard;
        std::string first_title;
        bool safe_to_show; // its page fetches nothing from the network
    } cases[] = {
        {&brand_new, 0, "other", "EULA", true},
        {&brand_new, 1, "full install from Get Installation Info from Internet",
         "Get Installation Info from Internet", false},
        {&existing, 0, "other", "Run Skyloom", true},
        {&existing, 1, "scenery of ", "Select an Installation to Add or Remove Scenery", true},
        {&existing, 2, "update type 1 of ", "Main Menu - Web Update", true},
        {&existing, 3, "update type 2 of ", "Main Menu - Web Update", true},
        {&existing, 4, "full install from Get Installation Info from Internet",
         "Get Installation Info from Internet", false},
    };
    // One frame lays out a 1200 by 800 window and runs one GUI update.
    auto frame = [] {
        gui_layout_frame({0, 0, 1200, 800});
        gui_frame_update();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_title + " " + std::to_string(c.choice));
        // The menu step is entered again for each case, since the previous case pressed Back or
        // was torn down.
        wizard_func* menu_step = ins_enter_first_step(*c.menu);
        auto* window = new ins_ui_main(menu_step);
        gui_set_root_controller(window, gui_root_mode_desktop);
        frame();
        // Choice commands are numbered from ins_main_choices, so choice 2 is ins_main_choices + 2,
        // "Update Skyloom" on the existing menu.
        window->handle_command(ins_main_choices + c.choice);
        wizard_func* opened = window->current_step();
        ASSERT_NE(opened, menu_step);
        // The step's parent is its container, and collection() returns the wizard itself, as the
        // wizard test shows.
        wizard_collection* sub = opened->parent->collection();
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(opened, sub->first_step());
        EXPECT_EQ(opened->title, c.first_title);
        EXPECT_EQ(describe_wizard(sub), c.wizard);
        // The sub-wizard's back target is the step that opened it, so its first step's Back leads
        // to the menu step.
        EXPECT_EQ(sub->back_target(), menu_step);
        EXPECT_EQ(sub->prev_step(opened), menu_step);
        // Only cases marked safe get another frame and a Back press; the others are checked
        // without showing their page again.
        if (c.safe_to_show) {
            frame();
            EXPECT_EQ(window->current_step(), opened);
            window->handle_command(ins_main_back);
            EXPECT_EQ(window->current_step(), menu_step);
        }
        // The window is detached as root before it is deleted, as in TearDown.
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
    }
    // The demo's first step is its licence; the menus made their wizards once.
    EXPECT_NE(dynamic_cast<see_eula*>(brand_new.demo_install()->first_step()), nullptr);
    // The update wizards the existing menu made carry an empty path, unlike the scripted updates,
    // which carry "C:/X/".
    EXPECT_EQ(existing.sim_update()->path(), "");
    EXPECT_EQ(existing.scenery_update()->path(), "");
}

TEST_F(FirstWizard, AnArrivedDiscEmptiesTheDirectoryRecordAndIsScannedOnce)
{
    const std::string disc = make_disc(folder.path() + "disc/");
    bool inserted = false;
    int scans = 0;
    // The lister counts every scan and reports the disc only after `inserted` is set.
    UTL_installer_drive_lister drives = [&] {
        ++scans;
        return inserted ? std::vector<std::string>{disc} : std::vector<std::string>{};
    };
    main_menu_existing_install_wizard menu(drives);
    wizard_func* step = menu.first_step();
    wizard_header page;
    // No disc: every frame looks again while the record is unfilled.
    for (int frame = 0; frame < 3; ++frame)
        step->update_header(page);
    // With an unfilled record, each of the three header updates scans once.
    EXPECT_EQ(scans, 3);

    // Left from an earlier read: a scan keeps a known disc root and looks for no drive.
    ins_directory().disc_root = "/stale/";
    // A disc root and a source kind of 1 make the record count as filled.
    ins_directory().source_kind = 1;
    step->update_header(page);
    // The count stays at 3, so a filled record makes the header update skip the drive lister.
    EXPECT_EQ(scans, 3); // a filled record is not scanned

    inserted = true;
    // The arrival flag is what makes the filled record be scanned again.
    app_shell_ui().media_arrived = 1;
    log_capture captured;
    for (int frame = 0; frame < 4; ++frame)
        step->update_header(page);
    // Four frames bring one scan in all: the arrival causes exactly one, and the flag is reset to
    // 0 afterwards.
    EXPECT_EQ(scans, 4);
    EXPECT_EQ(app_shell_ui().media_arrived, 0);
    // The stale root from before is replaced by the disc the new scan found.
    EXPECT_EQ(ins_directory().disc_root, disc);
    EXPECT_EQ(captured.lines_with_tag("DVD"),
              std::vector<std::string>{"I/DVD: Found Skyloom DVD at path " + disc + ": Skyloom 12 DVD, version 1200"});
}

// One registered copy whose program cannot be started: the launch is tried
// once, the window alerts, and the picker offers Continue, which tries again.
TEST_F(FirstWizard, ACopyThatCannotStartIsTriedOnceThenOnlyOnContinue)
{
    const std::string copy = make_copy(folder.path() + "copy/", 50);
    fs::create_directories(copy + "Resources");
    UTL_installer_register_install(copy);
    // Reading the registry fills ins_known_installs, so with one 50-entry copy the first wizard is
    // the existing-install menu.
    UTL_installer_read_known_installs();
    std::unique_ptr<wizard_collection> wizard = ins_choose_first_wizard(scripted_start{}, no_drives);
    ins_ui_main* window = new ins_ui_main(ins_enter_first_step(*wizard));
    gui_set_root_controller(window, gui_root_mode_desktop);
    auto frame = [] {
        gui_layout_frame({0, 0, 1200, 800});
        gui_frame_update();
    };
    frame();
    alert_recorder alerts;
    log_capture captured;
    // ins_main_choices with no offset is the menu's first choice.
    window->handle_command(ins_main_choices); // "Run Skyloom Now"
    // Ten frames give the launch and its alert time to happen; the count below shows no frame
    // tries the launch again.
    for (int i = 0; i < 10; ++i)
        frame();
    // Counts "Launching: " in everything captured; the search restarts one character past each
    // hit, so each occurrence is counted once.
    auto launches = [&] {
        const std::string text = captured.text();
        int count = 0;
        for (std::size_t at = text.find("Launching: "); at != std::string::npos; at = text.find("Launching: ", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(launches(), 1);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].texts[0], "Skyloom could not be started.");
    // rfind with a start of 0 returns 0 only when the second text begins with the copy's path.
    EXPECT_EQ(alerts.alerts[0].texts[1].rfind(copy, 0), 0u);
    EXPECT_EQ(alerts.alerts[0].level, 1);
    EXPECT_EQ(ins_destination, copy);
    // Next is the launch target, which wizard_is_step rejects, so the page's Next stands for
    // another launch rather than a step.
    EXPECT_EQ(window->page().next, wizard_target_launch);
    EXPECT_TRUE(window->is_command_enabled(ins_main_next));
    EXPECT_TRUE(dynamic_cast<ins_ui_pick_dest*>(window->body()));
    // The current step is a pick_run_sim step, shown in the window's body as a destination picker.
    EXPECT_EQ(dynamic_cast<pick_run_sim*>(window->current_step()), window->current_step());

    // Pressing Next (Continue) is what makes the launch be tried again.
    window->handle_command(ins_main_next); // Continue
    frame();
    // One more frame brings exactly one more launch and one more alert.
    EXPECT_EQ(launches(), 2);
    EXPECT_EQ(alerts.alerts.size(), 2u);
    gui_set_root_controller(nullptr, gui_root_mode_desktop);
    delete window;
}

} // namespace
