// The demo installed end to end through the real steps, as the demo wizard
// holds them (install information for the demo, the pick step that needs
// room and only the simulator's files, the run step of a new installation),
// driven frame by frame in the main window against a local server standing
// in for the lookup service and the download server. The parent folder is
// set by the script command, as a test script sets it.
#include "app/Installer-f/ins_common/any_get_install_info_net.h"
#include "app/Installer-f/ins_common/any_pick_install.h"
#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_md5.h"
#include "core/utils/UTL_translation.h"

#include "core/CLI/cli_recording_pipe.h"
#include "core/installer/http_test_support.h"
#include "core/installer/install_test_support.h"
#include "modal_dialog_support.h"
#include "new_copy_checks.h"
#include "support/environment_value.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The steps of the demo wizard, after a plain first step.
class demo_wizard : public wizard_collection {
public:
    class plain_step : public wizard_func {
    public:
        plain_step(wizard_container* parent, const char* name) : wizard_func(parent, name, name) {}
        // Shows the next step that the parent names for this one, so the plain first and last
        // steps only give the test a step to start from before the info step and one to land on
        // after the run step.
        wizard_func* update_header(wizard_header& page) override
        {
            page.next = parent->next_step(this);
            return this;
        }
    };
    // The steps are added in the order first, info, pick, run, last, and the test relies on it:
    // leaving the info step must land on the pick step, and leaving the run step must land on the
    // last one.
    demo_wizard() : wizard_collection(nullptr)
    {
        first = add_step(new plain_step(this, "First"));
        // The lambda picks the demo install method for this step.
        info = add_step(new any_get_install_info_net(this, 1,
                                                     {"Installation information", "Asking for the list of servers.",
                                                      "Reading %1:server%.", "%1:percent%"},
                                                     [] { return install_method_demo; }));
        pick = add_step(new any_pick_install(
                this, 1, 1,
                {"Skyloom 12", "Please pick a name for your Skyloom 12 Demo installation. ",
                 "Pick a folder to install the Skyloom 12 Demo into.",
                 "You have enough free disk space to install the Skyloom 12 Demo at this location.",
                 "You do not have enough free disk space to install the Skyloom 12 Demo at this location. You can "
                 "change the install location to a drive with more free disk space."}));
        run_install_texts texts;
        texts.title = "Installing the Skyloom 12 Demo";
        // Runs as a new installation, and the session posted at the end must hold one install
        // event of type "New Install".
        run = add_step(new any_run_install(this, 1, texts, receipt_new_install));
        last = add_step(new plain_step(this, "Last"));
    }
    wizard_func* first;
    wizard_func* info;
    any_pick_install* pick;
    wizard_func* run;
    wizard_func* last;
};


// Runs one command line through the command registry, as a script line runs.
void run_command_line(const std::vector<std::string>& tokens, CLI_output_pipe* pipe)
{
    // Takes the first registry entry whose first token is the command name, so tokens must hold at
    // least that name. Each command the factory makes is framed until it reports done and is then
    // framed once more. When no entry matches, the test fails without stopping.
    for (const CLI_registry_entry& entry : CLI_registry()) {
        if (entry.tokens.empty() || entry.tokens.front() != tokens.front())
            continue;
        CLI_command_list commands;
        entry.factory->create(commands, pipe, tokens);
        for (auto& command : commands) {
            while (!command->is_done())
                command->per_frame();
            command->per_frame();
        }
        return;
    }
    ADD_FAILURE() << "no command " << tokens.front();
}

using DemoInstall = new_copy_checks::new_copy_test;

TEST_F(DemoInstall, TheDemoInstallsEndToEndThroughTheRealSteps)
{
    // The served files, by path under the installation; the same map is what the finished copy is
    // checked against.
    const std::map<std::string, std::string> files = {
        {"Skyloom 12 Demo", "the simulator"},
        {"Resources/settings.txt", std::string(5000, 's')},
        {"Aircraft/Cub/cub.acf", "a cub"},
        {"Aircraft/Cub/cub_paint.png", "paint"},
        {"Global Scenery/Skyloom 12 Demo Areas/Earth nav data/+40-080/+40-080.dsf", "demo tile"},
    };
    // Settings.txt and the Cub folder are the ones named for zip packing; the other three files
    // are served as they are.
    sample_packing packing;
    packing.zip_files = {"Resources/settings.txt"};
    packing.zip_folders = {"Aircraft/Cub"};
    ASSERT_NO_FATAL_FAILURE(serve(files, packing));
    start_analytics();

    demo_wizard wizard;
    open(wizard.first);
    log_capture log;
    // Stdout is captured from here so that the download summary printed during the run step can be
    // searched later.
    testing::internal::CaptureStdout();
    window->navigate(wizard.info, nav_forward);
    // Leaving the info step takes frames of work against the local server; on a timeout the
    // captured log is shown.
    ASSERT_TRUE(frames_until([&] { return window->current_step() != wizard.info; })) << log.text();
    ASSERT_EQ(window->current_step(), wizard.pick) << window->page().text;

    cli_recording_pipe pipe;
    // Sets the parent folder the way a test script line does, and the pipe must receive no text.
    run_command_line({"set_installer_destination", games.path()}, &pipe);
    EXPECT_EQ(pipe.text, "");
    // The pick step adds the "Skyloom 12" folder to the parent folder.
    const std::string destination = games.path() + "Skyloom 12/";
    // The pick step only offers a next step after some frames, once it has taken the destination
    // in.
    ASSERT_TRUE(frames_until([&] { return window->page().next != nullptr; })) << window->page().text;
    EXPECT_EQ(ins_destination, destination);
    window->navigate(window->page().next, nav_forward);
    ASSERT_EQ(window->current_step(), wizard.run);
    // The result is kept rather than asserted at once, so that the stdout capture is ended first
    // even when the run times out.
    const bool finished = frames_until([&] { return window->current_step() != wizard.run; });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(finished) << out << log.text();
    EXPECT_EQ(window->current_step(), wizard.last);
    EXPECT_EQ(wizard.status(), 0) << wizard.status_message();

    new_copy_checks::expect_new_copy(destination, files, 1000, data.path(), log);
    // Lines that end in ": " only need their label, since their values vary from run to run; the
    // other lines must match in full, one source, a complete download and no fatal errors.
    for (const char* line : {"\nFiles: ", "\nChunks: ", "\nTotal kbytes: ", "\nDL Time: ", "\nDL Rate: ",
                             "\nDL deviation: ", "\nRetries: ", "\nSource: 1\n", "\nComplete: yes\n",
                             "\nFatal Errors: 0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;

    // The analytics session that the installer posted to the fixture server, read as JSON.
    const Json::Value session = new_copy_checks::posted_session(*server);
    ASSERT_EQ(session["install_events"].size(), 1u) << session.toStyledString();
    EXPECT_EQ(session["install_events"][0]["install_type"].asString(), "New Install");
}

} // namespace
