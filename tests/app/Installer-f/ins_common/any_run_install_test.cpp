// The run-install step against a local server, inside the main installer
// window: what it writes at the end, how it halts, what its page says while
// the servers are gone or files wait for a retry or a disc, and what leaving
// it does. Dialogs are answered through the toolkit as a user answers them.
#include "app/Installer-f/ins_common/any_run_install.h"

#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "core/debug/UTL_log.h"
#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_http.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_scenery_cells.h"
#include "core/utils/UTL_md5.h"
#include "core/utils/UTL_translation.h"

#include "core/installer/directory_fixture.h"
#include "core/installer/http_test_support.h"
#include "core/installer/install_test_support.h"
#include "core/utils/option_scope.h"
#include "modal_dialog_support.h"
#include "new_copy_checks.h"
#include "support/alert_recorder.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/test_mount_table.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using modal_test::answer_next_dialog;
using test_support::fixture_server;

// These texts fill every label of run_install_texts. The dialog tests answer by these labels
// ("Stop Installing", "Keep Installing", "Cancel Install") and search the log for error_intro, so
// changing one breaks those tests.
run_install_texts test_texts()
{
    run_install_texts texts;
    texts.cancel_question = "Cancel the installation?";
    texts.cancel_label = "Cancel Install";
    texts.cancel_text = "Stops and removes what was installed.";
    texts.continue_label = "Continue Install";
    texts.continue_text = "Goes on installing.";
    texts.title = "Installing";
    texts.disc_title = "Insert a disc";
    texts.error_intro = "The installation ran into a problem.";
    texts.error_options = "Stop or keep installing?";
    texts.error_cancel_label = "Stop Installing";
    texts.error_cancel_text = "Ends the installation.";
    texts.error_continue_label = "Keep Installing";
    texts.error_continue_text = "Leaves the file out.";
    return texts;
}

// The run step between two plain steps, as every installing wizard holds it.
class run_wizard : public wizard_collection {
public:
    class plain_step : public wizard_func {
    public:
        plain_step(wizard_container* parent, const char* name) : wizard_func(parent, name, name) {}
        wizard_func* update_header(wizard_header&) override { return this; }
    };
    // new_install and receipt_kind go straight to the run step. The tests pair new_install 1 with
    // receipt_new_install and 0 with receipt_update.
    run_wizard(int new_install, int receipt_kind) : wizard_collection(nullptr)
    {
        before = add_step(new plain_step(this, "before"));
        // The tests rely on the order before, run, last: finishing moves to last, and Back with
        // cancel returns to before.
        run = add_step(new any_run_install(this, new_install, test_texts(), receipt_kind));
        last = add_step(new plain_step(this, "last"));
    }
    wizard_func* before;
    any_run_install* run;
    wizard_func* last;
};

// Marks what is installed as the checksum step does: nothing, for a new folder.
void scan_destination(bool demo)
{
    int cursor = 0;
    float progress = 0.0f;
    // The scan is called again with the same cursor until it reports something other than
    // ins_scan_working. Each call does its own share of the work, so the loop body is empty.
    while (ins_scan_installed_files(&cursor, 0, &progress) == ins_scan_working) {
    }
    // The scenery scan runs after the file scan finishes, with the demo flag passed through.
    ins_scan_installed_scenery(demo);
}

std::string read_file(const std::string& path) { return scratch_read_file(path); }

class RunInstall : public new_copy_checks::new_copy_test {
protected:
    void SetUp() override
    {
        new_copy_test::SetUp();
        // destination is the install folder inside the scratch parent. serve_directory loads the
        // directory for this path, so it must be set before that helper runs.
        destination = parent.path() + "Skyloom 12/";
    }

    // The distribution on a local download server; the directory loaded and
    // compared for a new installation in `destination`.
    void serve_directory(const std::map<std::string, std::string>& files, const sample_packing& packing = {})
    {
        // The ASSERTs here return only from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(copy_sample_distribution(files, packing, dist.path()));
        ASSERT_TRUE(load_sample_directory(dist.path(), destination));
        // The build number 12045 is what expect_new_copy looks for in the written copy.
        ins_directory().selected_build = 12045;
        server = std::make_unique<fixture_server>(dist.path());
        // The local server is the only download server, so every download in a test goes to it and
        // its behaviours apply.
        set_download_servers({server->port()});
    }

    // The window on the wizard's first step, then a move to the run step.
    void open_on_run_step(run_wizard& wizard)
    {
        open(wizard.before);
        // The window opens on before and navigates forward, so the run step is entered through
        // nav_forward as a user would enter it.
        window->navigate(wizard.run, nav_forward);
    }

    // The scratch parent holds destination. A sibling folder inside it lets tests check that a
    // cancel removes only destination.
    scratch_dir parent;
    std::string destination;
    option_scope options;
};

TEST_F(RunInstall, ANewInstallationWritesEveryFileItsPreferencesAndReceiptAndReportsItsStatistics)
{
    // The tile lies under a demo-area path and is packed with its cell range, so the demo scan
    // includes it.
    const std::string tile = "Global Scenery/Demo Areas/Earth nav data/+40-110/+40-110.dsf";
    const std::map<std::string, std::string> files = {
        {"readme.txt", "read me"},
        {"Resources/zipped.txt", std::string(3000, 'z')},
        {"Aircraft/Folder/a.acf", "plane a"},
        {"Aircraft/Folder/b.acf", "plane b"},
        {tile, "tile data"},
    };
    // One file and one folder are served zipped and the tile as scenery, so the run must handle
    // each packing.
    sample_packing packing;
    packing.zip_files = {"Resources/zipped.txt"};
    packing.zip_folders = {"Aircraft/Folder"};
    packing.scenery = {{tile, {7, 13, 7, 13}}};
    ASSERT_NO_FATAL_FAILURE(serve_directory(files, packing));
    scan_destination(true);
    // Analytics are switched on, the lookup host points at the local server, and a session is
    // opened before the run, so the run's summary is posted there.
    ins_send_analytics = 1;
    // The session the installation's summary goes into, sent to the lookup service.
    UTL_http_hosts_settings().lookup = server->base_url();
    options.set("--lookup_host", server->base_url());
    ins_analytics = std::make_unique<ins_analytics_recorder>();
    ins_analytics->start_session("Skyloom Installer", "5.2.1-r1", 0);

    run_wizard wizard(1, receipt_new_install);
    log_capture log;
    // Stdout is captured because the run prints its statistics there; they are parsed below.
    testing::internal::CaptureStdout();
    open_on_run_step(wizard);
    ASSERT_EQ(window->current_step(), wizard.run);
    // frames_until runs frames until the step leaves run. It returns false if that never happens
    // within its limit, and the captured output is then shown.
    const bool finished = frames_until([&] { return window->current_step() != wizard.run; });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(finished) << out;
    EXPECT_EQ(window->current_step(), wizard.last);
    // A status of 0 means the run finished without an error.
    EXPECT_EQ(wizard.status(), 0);

    new_copy_checks::expect_new_copy(destination, files, 12045, data.path(), log);

    std::vector<std::string> statistics;
    for (const char* key : {"Files: ", "Chunks: ", "Total kbytes: ", "DL Time: ", "DL Rate: ", "DL deviation: ",
                            "Retries: ", "Source: ", "Complete: ", "Fatal Errors: "}) {
        // Each key is matched only at the start of a line, by prefixing "\n". The whole line up to
        // the next newline is kept, so an entry reads for example "Source: 1".
        const std::size_t at = out.find(std::string("\n") + key);
        ASSERT_NE(at, std::string::npos) << key << " in\n" << out;
        statistics.push_back(out.substr(at + 1, out.find('\n', at + 1) - at - 1));
    }
    // The indices follow the key list: 7 is Source, 8 is Complete and 9 is Fatal Errors.
    EXPECT_EQ(statistics[7], "Source: 1");
    EXPECT_EQ(statistics[8], "Complete: yes");
    EXPECT_EQ(statistics[9], "Fatal Errors: 0");

    // One session sent, with the new installation's summary; a new session is open for what follows.
    std::string posted_to;
    // The server hands back the posted session and the path it went to. It must hold exactly one
    // install event, of type New Install, with its download complete.
    const Json::Value session = new_copy_checks::posted_session(*server, &posted_to);
    EXPECT_EQ(posted_to, "/_lookup_12_/analytics.html");
    ASSERT_EQ(session["install_events"].size(), 1u) << session.toStyledString();
    EXPECT_EQ(session["install_events"][0]["install_type"].asString(), "New Install");
    EXPECT_EQ(session["install_events"][0]["download_complete"].asBool(), true) << session.toStyledString();
    // After the send, a new session is already open.
    EXPECT_TRUE(ins_analytics->has_session());
}

// A core file the server does not have, answered stop or continue.
class RunInstallHalt : public RunInstall, public testing::WithParamInterface<bool> {};

TEST_P(RunInstallHalt, AMissingCoreFileBringsTheErrorDialog)
{
    const bool stop = GetParam();
    ASSERT_NO_FATAL_FAILURE(
            serve_directory({{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}, {"d.txt", "fourth"}}));
    // c.txt answers 404, so one core file cannot be downloaded and the error dialog appears.
    server->behave(R"({"path": "/v12/c.txt", "status": 404})");
    scan_destination(true);
    // A sibling folder holding a user file shows that stopping removes only destination.
    fs::create_directories(parent.path() + "Sibling");
    ASSERT_TRUE(scratch_write_file(parent.path() + "Sibling/keep.txt", "mine"));
    // Thread names are taken before the run so the stop case can check that no pipeline thread is
    // left.
    const std::vector<std::string> threads_before = current_thread_names();

    run_wizard wizard(1, receipt_new_install);
    log_capture log;
    testing::internal::CaptureStdout();
    open_on_run_step(wizard);
    // The answer is queued before the dialog appears, and the next dialog is answered with this
    // label.
    answer_next_dialog({stop ? "Stop Installing" : "Keep Installing"});
    // Either answer leaves a non-zero status, which is what the loop waits for.
    const bool halted = frames_until([&] { return wizard.status() != 0; });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(halted) << out << log.text();

    // Both answers give the same status, and the status message is that code's error text.
    EXPECT_EQ(static_cast<unsigned>(wizard.status()), 0x20000194u);
    EXPECT_EQ(wizard.status_message(), UTL_error_code_to_text(0x20000194u));
    // The extra value 2 marks the missing file as a core simulator file.
    EXPECT_EQ(wizard.get_extra(), 2) << "a core simulator file";
    const std::string text = log.text();
    EXPECT_NE(text.find("I/DLG: \tCANCEL INSTALLATION IN PROGRESS?"), std::string::npos) << text;
    EXPECT_NE(text.find("I/DLG: \tThe installation ran into a problem."), std::string::npos) << text;
    // A download failure names the file by its address, so the dialog has no "Path:" line. The
    // disc test below expects one.
    EXPECT_EQ(text.find("Path:"), std::string::npos) << "the subject is the file's address";
    if (stop) {
        EXPECT_NE(text.find("I/DLG: \tUser decided to abort."), std::string::npos);
        // Stopping moves on to last, tears down the pipeline, deletes destination, keeps the
        // sibling file, and prints an incomplete run with one fatal error.
        EXPECT_EQ(window->current_step(), wizard.last);
        EXPECT_FALSE(ins_pipeline_is_set_up());
        EXPECT_EQ(current_thread_names(), threads_before) << "no pipeline thread left";
        EXPECT_FALSE(fs::exists(destination));
        EXPECT_EQ(read_file(parent.path() + "Sibling/keep.txt"), "mine");
        EXPECT_NE(out.find("\nComplete: no\nFatal Errors: 1\n"), std::string::npos) << out;
    } else {
        // Keeping on stays on the run step and keeps destination. One more frame still stays
        // there, and the status is kept.
        quiet_stdout quiet; // the install goes on and reports at its end
        EXPECT_NE(text.find("I/DLG: \tUser decided to continue."), std::string::npos);
        EXPECT_EQ(window->current_step(), wizard.run);
        EXPECT_TRUE(fs::exists(destination));
        window->update_per_frame();
        EXPECT_EQ(window->current_step(), wizard.run);
        EXPECT_EQ(static_cast<unsigned>(wizard.status()), 0x20000194u) << "kept for the wizard's end";
    }
}

// The parameter true answers stop and false answers keep installing; the names make each case
// readable in the test output.
INSTANTIATE_TEST_SUITE_P(answers, RunInstallHalt, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("stop") : std::string("keep_installing");
                         });

// The server gone mid-install, then Back answered with cancel: a new
// installation is deleted, an update keeps its folder.
class RunInstallOffline : public RunInstall, public testing::WithParamInterface<int> {};

TEST_P(RunInstallOffline, ThePageSaysTheServersAreOutAndBackCancelsTheInstallation)
{
    const int new_install = GetParam();
    // big.bin is 2 << 20 = 2,097,152 bytes, so a stall after 65,536 bytes holds the run in the
    // middle of that download.
    ASSERT_NO_FATAL_FAILURE(serve_directory({{"a.txt", "first"}, {"big.bin", std::string(2 << 20, 'b')}}));
    // Held far longer than the test can take to get there: the server's going ends the stall.
    server->behave(R"({"path": "/v12/big.bin", "stall_after": 65536, "stall": 600})");
    scan_destination(true);
    // The offline text names the server by its loopback address and port, followed by '/'.
    const std::string address = "127.0.0.1:" + std::to_string(server->port()) + "/";

    run_wizard wizard(new_install, new_install ? receipt_new_install : receipt_update);
    testing::internal::CaptureStdout();
    open_on_run_step(wizard);
    // Waiting for a.txt shows the run has downloaded something before the server goes.
    ASSERT_TRUE(frames_until([&] { return fs::exists(destination + "a.txt"); }));
    // Destroying the server cuts the stalled download, after which the page must show the offline
    // text.
    server.reset();
    const std::string offline = "Unable to download. Please check your internet connection.\nThe installer will try "
                                "to download again shortly.\nPress the Back button to cancel installation.\n\n"
                                "Unable to download from server " +
                                address + ".";
    const bool shown = frames_until([&] { return window->page().text == offline; });
    EXPECT_TRUE(shown) << window->page().text;

    // Cancel Install is queued first, then Back is pressed. The confirmation gets that answer, and
    // the window returns to before.
    answer_next_dialog({"Cancel Install"});
    window->navigate(window->page().back, nav_back);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(window->current_step(), wizard.before);
    EXPECT_FALSE(ins_pipeline_is_set_up());
    EXPECT_NE(out.find("\nComplete: no\n"), std::string::npos) << out;
    // A new install (1) removes destination, while an update (0) keeps it.
    EXPECT_EQ(fs::exists(destination), new_install == 0);
}

INSTANTIATE_TEST_SUITE_P(kinds, RunInstallOffline, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param ? std::string("new_install") : std::string("update");
                         });

TEST_F(RunInstall, PendingRetriesShowTheirCountWithoutProgressOrServerLinesAndScriptsLeaveWithoutAsking)
{
    // With --script set, Back leaves without showing the cancel confirmation.
    options.set("--script", "steps.txt");
    struct {
        std::vector<std::string> failing;
        std::string text;
    } const cases[] = {
        {{"a.txt"}, "Retrying files due to network errors, this may take up to 10 minutes (1 file remaining)..."},
        {{"a.txt", "b.txt"},
         "Retrying files due to network errors, this may take up to 10 minutes (2 files remaining)..."},
    };
    ASSERT_NO_FATAL_FAILURE(serve_directory({{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}}));
    for (const auto& c : cases) {
        // Each case sets the destination again and clears the server's behaviours, so only this
        // case's failing files answer 503.
        ins_destination = destination;
        server->clear();
        for (const std::string& name : c.failing)
            server->behave(R"({"path": "/v12/)" + name + R"(", "status": 503})");
        scan_destination(true);
        run_wizard wizard(1, receipt_new_install);
        quiet_stdout quiet;
        open_on_run_step(wizard);
        // The wait needs the retry count to match, c.txt to be written, and the page to start with
        // "Retrying", so the text is read only after the run has settled.
        ASSERT_TRUE(frames_until([&] {
            return ins_pending_5xx_retries() == static_cast<int>(c.failing.size()) &&
                   fs::exists(destination + "c.txt") && window->page().text.rfind("Retrying", 0) == 0;
        })) << window->page().text;
        // The count is written out with "file" or "files" as the number needs, and the progress
        // text is empty.
        EXPECT_EQ(window->page().text, c.text);
        EXPECT_EQ(window->page().progress_text, "");
        // A scripted run leaves without the confirmation.
        window->navigate(window->page().back, nav_back);
        EXPECT_EQ(window->current_step(), wizard.before);
        EXPECT_FALSE(fs::exists(destination));
        // The root controller is detached and the window deleted and nulled, so the next case
        // opens a new window.
        gui_set_root_controller(nullptr, gui_root_mode_desktop);
        delete window;
        window = nullptr;
    }
}

TEST_F(RunInstall, ADiscInstallAsksForTheNextDiscUntilADriveHoldsTheFile)
{
    // Two files on disc 0 (in the drive) and one on disc 1.
    scratch_dir drive, other_drive;
    set_fixture_directory({{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}});
    UTL_installer_directory& directory = ins_directory();
    // source_kind 2 with disc_root and source_folder set makes the run read files from disc_root +
    // "v12/".
    directory.source_kind = 2;
    directory.disc_root = drive.path();
    directory.source_folder = "v12";
    // Files 0 and 1 are on disc 0 and file 2 is on disc 1.
    for (int i = 0; i < 3; ++i)
        for (auto& version : directory.files[static_cast<std::size_t>(i)])
            version.disc_number = i < 2 ? 0 : 1;
    // Only a.txt and b.txt are written to the first drive, so c.txt must come from another disc.
    write_tree(drive.path() + "v12/", {{"a.txt", "first"}, {"b.txt", "second"}});
    ins_destination = destination;
    ins_current_disc = 0;
    scan_destination(true);

    // The first disc sits in drive 0; the other drive holds a disc without the file.
    test_mount_table mounts;
    // The first drive holds disc 0 and the other drive disc 1, but the other drive does not yet
    // hold c.txt.
    mounts.insert_disc(drive.path(), 0);
    mounts.insert_disc(other_drive.path(), 1);
    run_wizard wizard(1, receipt_new_install);
    quiet_stdout quiet;
    open_on_run_step(wizard);
    std::vector<std::string> texts;
    const std::string prompt = "Please insert DVD number 2, then wait a few moments for the DVD to be recognized by "
                               "your computer.";
    // Each distinct page text is recorded, so a text shown before the prompt can be checked
    // afterwards.
    ASSERT_TRUE(frames_until([&] {
        if (texts.empty() || texts.back() != window->page().text)
            texts.push_back(window->page().text);
        return window->page().text == prompt;
    }));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Installing files from DVD."), texts.end())
            << testing::PrintToString(texts);
    EXPECT_EQ(window->page().title, "Insert a disc");
    EXPECT_EQ(read_file(destination + "b.txt"), "second");
    // Once disc 0's files are copied, exactly one eject of "/dev/sr0" is recorded.
    EXPECT_EQ(mounts.ejects, std::vector<std::string>{"/dev/sr0"}) << "the finished disc comes out";

    // A disc without the file keeps the prompt.
    app_shell_ui().media_arrived = 1;
    // Two frames with media_arrived set still show the prompt, because no drive holds c.txt yet.
    window->update_per_frame();
    window->update_per_frame();
    EXPECT_EQ(window->page().text, prompt);
    // The run clears media_arrived after handling it.
    EXPECT_EQ(app_shell_ui().media_arrived, 0);

    // The second disc in the other drive.
    write_tree(other_drive.path() + "v12/", {{"c.txt", "third"}});
    app_shell_ui().media_arrived = 1;
    // With c.txt now on the other drive, one frame switches to disc 1 and to the drive where it
    // was found.
    window->update_per_frame();
    EXPECT_EQ(ins_current_disc, 1);
    EXPECT_EQ(ins_disc_drive, other_drive.path());
    EXPECT_EQ(directory.disc_root, other_drive.path()) << "the disc is read where it was found";
    ASSERT_TRUE(frames_until([&] { return window->current_step() != wizard.run; }));
    EXPECT_EQ(window->current_step(), wizard.last);
    EXPECT_EQ(read_file(destination + "c.txt"), "third");
}

TEST_F(RunInstall, AFileMissingFromTheDiscNamesItsPathInTheErrorDialog)
{
    scratch_dir drive;
    set_fixture_directory({{"a.txt", "first"}});
    UTL_installer_directory& directory = ins_directory();
    directory.source_kind = 2;
    directory.disc_root = drive.path();
    directory.source_folder = "v12";
    // a.txt is on disc 0 but is never written to the drive, so reading it fails and the error
    // dialog appears.
    for (auto& version : directory.files[0])
        version.disc_number = 0;
    ins_destination = destination;
    ins_current_disc = 0;
    scan_destination(true);

    run_wizard wizard(1, receipt_new_install);
    log_capture log;
    quiet_stdout quiet;
    open_on_run_step(wizard);
    answer_next_dialog({"Stop Installing"});
    ASSERT_TRUE(frames_until([&] { return wizard.status() != 0; })) << log.text();
    // A disc failure names the full source path, drive + "v12/a.txt", under a "Path:" line in the
    // dialog.
    EXPECT_TRUE(log.contains("The installation ran into a problem.\n\nPath: " + drive.path() + "v12/a.txt\n\n"))
            << log.text();
    EXPECT_EQ(window->current_step(), wizard.last);
}

// Which installations get the scenery receipt, a copy without a scenery
// folder yet, and a receipt that cannot be written.
TEST_F(RunInstall, TheReceiptRuleOfEachKind)
{
    set_fixture_directory({{"a.txt", "first"}});
    ins_directory().selected_build = 777;
    ins_destination = destination;
    // Global Scenery is created so that the receipt cases below are not blocked by a missing
    // folder.
    fs::create_directories(destination + "Global Scenery");
    // Per the table, a new install writes the receipt, and an update writes it only with the
    // scenery filter on and source_kind 3. A scenery change with the wanted cell [3][4] and the
    // installed cell [20][10] both set writes nothing, while either of the other two settings
    // writes it. Kind 7 writes nothing.
    struct {
        int kind;
        bool scenery_filter;
        unsigned source_kind;
        bool wanted_cell, installed_cell;
        bool written;
    } const cases[] = {
        {receipt_new_install, false, 1, false, false, true},
        {receipt_update, true, 3, false, false, true},
        {receipt_update, true, 1, false, false, false},
        {receipt_update, false, 3, false, false, false},
        {receipt_scenery_change, true, 3, true, true, false},
        {receipt_scenery_change, true, 3, true, false, true},
        {receipt_scenery_change, true, 3, false, false, true},
        {7, true, 3, false, false, false},
    };
    const std::string receipt = destination + "Global Scenery/installer_receipt.json";
    for (const auto& c : cases) {
        // The receipt is removed before each case, so its existence reflects only this call.
        fs::remove(receipt);
        ins_package_filter.scenery_files = c.scenery_filter ? 1 : 0;
        ins_directory().source_kind = c.source_kind;
        ins_selected_cells = {};
        ins_installed_cells = {};
        ins_selected_cells[3][4] = c.wanted_cell ? 1 : 0;
        ins_installed_cells[20][10] = c.installed_cell ? 1 : 0;
        ins_write_scenery_receipt(c.kind);
        EXPECT_EQ(fs::exists(receipt), c.written) << c.kind << " " << c.source_kind;
        if (c.written) {
            // The receipt holds version 1 and the build number 777.
            EXPECT_EQ(read_file(receipt), "{\n\t\"version\":1,\n\t\"build_number\":777\n}\n");
        }
    }

    // A new copy without any scenery (the demo) has no scenery folder of its own.
    fs::remove_all(destination + "Global Scenery");
    // Even with Global Scenery removed, a new install writes the receipt at the same path.
    ins_write_scenery_receipt(receipt_new_install);
    EXPECT_EQ(read_file(receipt), "{\n\t\"version\":1,\n\t\"build_number\":777\n}\n");

    fs::remove_all(destination + "Global Scenery");
    // A plain file at the Global Scenery path makes the write fail, which is only logged.
    ASSERT_TRUE(scratch_write_file(destination + "Global Scenery", "a file in the way"));
    log_capture log;
    ins_write_scenery_receipt(receipt_new_install);
    EXPECT_TRUE(log.contains("E/INS: Could not write scenery receipt at '" + receipt + "'")) << log.text();
}

TEST_F(RunInstall, PreferencesHoldTheAnalyticsChoiceTheProxyPrivatelyAndTheLanguage)
{
    ins_destination = destination;
    fs::create_directories(destination + "Output/preferences");
    const std::string analytics = destination + "Output/preferences/Skyloom Analytics.prf";
    struct {
        int send;
        std::string proxy;
        std::string text;
        unsigned mode;
    } const cases[] = {
        {1, "", "I\n10 Version\n_send_analytics 2\n", 0644},
        {0, "", "I\n10 Version\n_send_analytics 1\n", 0644},
        {1, "pilot:secret@proxy.example:3128",
         "I\n10 Version\n_send_analytics 2\n_proxy_host pilot:secret@proxy.example:3128\n", 0600},
    };
    // A umask of 022 makes 0644 the expected mode whatever the process umask was; the old mask is
    // restored after the loop.
    const mode_t old_mask = ::umask(022);
    for (const auto& c : cases) {
        fs::remove(analytics);
        ins_send_analytics = c.send;
        UTL_http_set_proxy(c.proxy);
        ins_write_new_install_preferences();
        // The proxy is cleared right after each write so it does not carry into later cases or
        // tests.
        UTL_http_set_proxy("");
        EXPECT_EQ(read_file(analytics), c.text);
        struct stat info {};
        ASSERT_EQ(::stat(analytics.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode) << c.proxy;
    }
    ::umask(old_mask);
    // Skyloom.prf holds the current language index.
    EXPECT_EQ(read_file(destination + "Output/preferences/Skyloom.prf"),
              "I\n10 Version\n_lang " + std::to_string(lang_current_index()) + "\n");
}

TEST(RunInstallPreferences, AReadOnlyPreferencesFolderAlertsLogsAndLeavesNoFile)
{
    // Running unprivileged makes the 0500 mode actually block writes, since a privileged process
    // could write regardless.
    run_unprivileged([] {
        scratch_dir copy;
        const std::string preferences = copy.path() + "Output/preferences/";
        fs::create_directories(preferences);
        ASSERT_EQ(::chmod(preferences.c_str(), 0500), 0);
        ins_destination = copy.path();
        alert_recorder alerts;
        log_capture log;
        ins_write_new_install_preferences();
        // Two alerts are expected, one for each preference file.
        EXPECT_EQ(alerts.alerts.size(), 2u) << "the opener's alert, once per file";
        for (const char* name : {"Skyloom Analytics.prf", "Skyloom.prf"})
            EXPECT_TRUE(log.contains("E/INS: Could not write preference file '" + preferences + name + "'"))
                    << log.text();
        // Neither preference file is left behind in the folder.
        EXPECT_TRUE(fs::is_empty(preferences));
        ::chmod(preferences.c_str(), 0700);
        // The global destination is cleared so that later tests do not write into this scratch
        // copy.
        ins_destination.clear();
    });
}

} // namespace
