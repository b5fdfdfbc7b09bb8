// The install-information step in a small wizard, driven frame by frame
// through the main window, against a local fixture server that stands in for
// the lookup service and the download server (the program is pointed at it
// with "--lookup_host").
#include "app/Installer-f/ins_common/any_get_install_info_net.h"

#include "app/Installer-f/ins_common/any_checksum.h"

#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_http.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_md5.h"
#include "core/ui/shell/win_main.h"
#include "core/utils/UTL_cmdline.h"

#include "app/Installer-f/ins_common/step_test_wizard.h"
#include "core/installer/install_test_support.h"
#include "support/alert_recorder.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/recording_opener.h"
#include "support/scratch_dir.h"
#include "support/step_until.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The path at which the fixture server answers the server-list lookup; `request_paths` results are
// compared against it.
constexpr const char* list_path = "/_lookup_12_/server_list_12.txt";

// In order: the title, the text shown while the list is fetched, the text shown while the
// directory is read (with the server's name from the list filled in), and the progress text with
// the whole percentage filled in.
const install_info_texts info_texts = {"Installation information", "Asking for the list of servers.",
                                  "Reading the file list from %1:server%.", "%1:percent% percent done"};

// The server list as the lookup service would answer it.
struct list_spec {
    // The number written on the list's "Version" line; 1200 makes the installer count as too old,
    // while the default 1100 is accepted.
    int header = 1100;
    // BETA_VERSION and FINAL_VERSION, the builds compared against the directory's highest build,
    // which is 20.
    int beta_build = 18;
    int final_build = 15;
    // When false, the SERVER entry is left out, so no download server is listed.
    bool server = true;
    std::string more; // further keyword lines (branches)
};

// The SERVER entry names the fixture's own loopback port and is followed by a path line ("/") and
// the server's display name; `more` is spliced in just before ENDOFLIST.
std::string list_text(const list_spec& spec, int port)
{
    std::string text = "I\n" + std::to_string(spec.header) +
                       " Version\nSERVERS\nBETA beta12\nFINAL final12\nFULL full12\nBETA_VERSION " +
                       std::to_string(spec.beta_build) + "\nFINAL_VERSION " + std::to_string(spec.final_build) + "\n";
    if (spec.server)
        text += "SERVER 127.0.0.1:" + std::to_string(port) + "\n/\nFixture Server One\n";
    return text + "MANIFEST final12/directory.txt.zip\n" + spec.more + "ENDOFLIST\n";
}

// Builds 10 and 20; the second file is scenery over longitude bands 2 to 4 and latitude bands 3 to 5.
std::string directory_text(int header = 1100)
{
    // `header` lets a test make only the directory look too new for the installer. The DIR line
    // comes before b.dat, so that file is listed under "Global Scenery/".
    return "I\n" + std::to_string(header) +
           " Version\nINSTALLER\n"
           "FILE 0 10 0 0 0 0 1.000 1.000 0123456789abcdef0123456789abcdef a.txt\n"
           "DIR Global Scenery/\n"
           "FILE 8 20 2 3 4 5 1.000 1.000 fedcba9876543210fedcba9876543210 b.dat\n";
}

// Builds a JSON string literal for the fixture's behaviour body. Quotes and backslashes get a
// backslash in front, and a newline becomes the two characters \n; no other character is escaped.
// For example, `say "hi"` followed by a newline becomes `"say \"hi\"\n"`.
std::string json_text(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

class install_info_step : public step_window_test {
protected:
    void SetUp() override
    {
        // The HTTP client is set up and its thread started only once per process, on the first
        // SetUp; nothing here stops it.
        static const bool client_started = [] {
            UTL_http_init();
            UTL_http_start_thread();
            return true;
        }();
        (void)client_started;
        // The command line and host settings are saved here and put back in TearDown.
        saved_options = UTL_cmdline;
        saved_hosts = UTL_http_hosts_settings();
        // The server serves files from under `served` and also follows the behaviours registered
        // with `behave`.
        server = std::make_unique<test_support::fixture_server>(served.path());
        // Every other option is cleared, and only "--lookup_host" is applied, pointing at the
        // fixture, so each lookup goes to the local server.
        UTL_cmdline = {};
        UTL_cmdline_options start;
        start.options["--lookup_host"] = server->base_url();
        UTL_http_hosts_apply_options(UTL_http_hosts_settings(), start);
        ins_temp_folder = temp.path();
        // Set to a disc number so that the tests can see it become -1 once a fetch completes.
        ins_current_disc = 3;
        ins_get_betas = 0;
        ins_transfer_rate = 0.0f;
        ins_available_cells = {};
        ins_directory().clear();
        ins_server_list() = {};
    }
    void TearDown() override
    {
        // The window is closed before the server goes, so no step is still talking to a server
        // that has been destroyed.
        step_window_test::TearDown();
        server.reset();
        UTL_cmdline = saved_options;
        UTL_http_hosts_settings() = saved_hosts;
        ins_temp_folder.clear();
        ins_current_disc = -1;
        ins_get_betas = 0;
        ins_transfer_rate = 0.0f;
        ins_available_cells = {};
        ins_directory().clear();
        ins_server_list() = {};
    }

    void serve_list(const list_spec& spec)
    {
        // The port has to be known before the body is built, because the list names the fixture
        // server itself as the download server.
        server->behave(std::string("{\"path\": \"") + list_path + "\", \"body\": " +
                       json_text(list_text(spec, server->port())) + "}");
    }
    void serve_directory(const std::string& folder, const std::string& text)
    {
        // Writes a zip holding one "directory.txt" to folder/directory.txt.zip. Because this
        // helper asserts, callers wrap it in ASSERT_NO_FATAL_FAILURE.
        std::filesystem::create_directories(served / folder);
        const std::vector<std::uint8_t> zip = zip_fixture_build({{"directory.txt", text}});
        ASSERT_TRUE(scratch_write_file(served / (folder + "/directory.txt.zip"), std::string(zip.begin(), zip.end())));
    }
    // Drops what the server recorded and every behaviour, then serves the list anew.
    void restart_server_with(const list_spec& spec)
    {
        server->clear();
        serve_list(spec);
    }
    std::vector<std::string> request_paths()
    {
        // The paths come back in the order in which the server recorded them.
        std::vector<std::string> paths;
        for (const auto& request : server->requests())
            paths.push_back(request.path);
        return paths;
    }
    // `no_betas` defaults to 1; the rows that test the update wizard pass 0.
    void open_step(install_method_type method, int no_betas = 1)
    {
        open([method, no_betas](wizard_container* parent) {
            return new any_get_install_info_net(parent, no_betas, info_texts, [method] { return method; });
        });
    }
    // The server lets go of every request (a stalled one once its client
    // hung up, which the server's own thread notices only when a loaded
    // machine lets it run); false when one is still held after the limit.
    bool server_idle()
    {
        // Checks every 20 ms for up to 30 seconds.
        return step_until(
            std::chrono::seconds(30), [&] { return server->in_flight() == 0; },
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    }

    scratch_dir served;
    scratch_dir temp;
    std::unique_ptr<test_support::fixture_server> server;
    UTL_cmdline_options saved_options;
    UTL_http_hosts saved_hosts;
};

TEST_F(install_info_step, each_method_fetches_the_list_then_its_directory_and_moves_on)
{
    const struct {
        install_method_type method;
        const char* directory_path;
        const char* version_text;
        std::uint32_t source_kind;
    } rows[] = {
        {install_method_demo, "/final12/directory.txt.zip", "final12", 1},
        {install_method_released, "/final12/directory.txt.zip", "final12", 1},
        {install_method_full_product, "/full12/directory.txt.zip", "full12", 3},
    };
    // Both folders are served once, before the rows; only the list is served again for each row.
    ASSERT_NO_FATAL_FAILURE(serve_directory("final12", directory_text()));
    ASSERT_NO_FATAL_FAILURE(serve_directory("full12", directory_text()));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.method);
        // Gives each row a fresh request log, and the globals the previous row changed are reset
        // here.
        restart_server_with({});
        ins_current_disc = 3;
        ins_transfer_rate = 0.0f;
        ins_available_cells = {};
        open_step(r.method);
        std::vector<wizard_header> pages;
        ASSERT_TRUE(run_while_current(&pages));

        EXPECT_EQ(window->current_step(), wizard->after);
        EXPECT_EQ(wizard->status(), 0);
        // Exactly two fetches are made, the list and then this method's directory; nothing is
        // repeated.
        EXPECT_EQ(request_paths(), (std::vector<std::string>{list_path, r.directory_path}));
        const UTL_installer_directory& directory = ins_directory();
        EXPECT_EQ(directory.source_folder, r.version_text);
        EXPECT_EQ(directory.highest_build, 20);
        // 15 is the list's default FINAL_VERSION, not the directory's highest build of 20.
        EXPECT_EQ(directory.selected_build, 15) << "the list's released build";
        EXPECT_EQ(directory.source_kind, r.source_kind);
        EXPECT_EQ(directory.files.size(), 2u);
        // Once the fetch completes, the step sets the disc number set in SetUp to -1.
        EXPECT_EQ(ins_current_disc, -1);
        if (r.method == install_method_full_product) {
            EXPECT_GT(ins_transfer_rate, 0.0f);
            // The scenery file covers longitude bands 2 to 4 and latitude bands 3 to 5, so these
            // expectations fit cells indexed by longitude band first: [3][4] lies inside and
            // [5][3] lies outside.
            EXPECT_EQ(ins_available_cells[3][4], 1) << "inside the scenery file's cells";
            EXPECT_EQ(ins_available_cells[5][3], 0) << "outside them";
        } else {
            EXPECT_EQ(ins_transfer_rate, 0.0f);
            EXPECT_EQ(ins_available_cells[3][4], 0) << "only the full product marks cells";
        }

        // The list's pages, then the directory's; the frame that moves on fills no text.
        bool directory_pages = false;
        // The list pages must all come before any directory page. List pages stay at or below 0.25
        // with no progress text; directory pages run from 0.25 to 1 and show a whole percentage
        // that agrees with the bar.
        for (const wizard_header& page : pages) {
            EXPECT_EQ(page.title, info_texts.title);
            EXPECT_EQ(page.back, wizard->first);
            EXPECT_EQ(page.next, nullptr);
            if (page.text == info_texts.wait_text) {
                EXPECT_FALSE(directory_pages) << "the list comes first";
                EXPECT_LE(page.progress, 0.25f);
                EXPECT_EQ(page.progress_text, "");
            } else if (!page.text.empty()) {
                directory_pages = true;
                EXPECT_EQ(page.text, "Reading the file list from Fixture Server One.");
                EXPECT_GE(page.progress, 0.25f);
                EXPECT_LE(page.progress, 1.0f);
                // atoi reads the leading digits, for example 42 from "42 percent done"; the text
                // is then rebuilt from that number, which checks that nothing else is in it.
                const int percent = std::atoi(page.progress_text.c_str());
                EXPECT_EQ(page.progress_text, std::to_string(percent) + " percent done");
                EXPECT_NEAR(page.progress * 100.0f, static_cast<float>(percent), 1.0f) << "the whole percentage";
            }
        }
        EXPECT_TRUE(directory_pages);
        ASSERT_FALSE(pages.empty());
        EXPECT_TRUE(pages.back().text.empty());
    }
}

TEST_F(install_info_step, failures_reach_the_last_step_with_their_status)
{
    ASSERT_NO_FATAL_FAILURE(serve_directory("final12", directory_text()));
    // An empty directory file, reached only by the row that passes "--install_name empty".
    ASSERT_NO_FATAL_FAILURE(serve_directory("empty", ""));
    const struct {
        const char* name;
        list_spec list;
        const char* behaviour; // a fixture behaviour, or null
        std::map<std::string, std::string> options;
        bool unwritable_temp;
        std::uint32_t status;
    } rows[] = {
        {"the list not found", {}, R"({"path": "/_lookup_12_/server_list_12.txt", "status": 404})", {}, false,
         0x20000194},
        {"the directory not found", {}, R"({"path": "/final12/directory.txt.zip", "status": 404})", {}, false,
         0x20000194},
        {"an empty directory file", {}, nullptr, {{"--install_name", "empty"}}, false, 0x80000003},
        {"no server listed", {.server = false}, nullptr, {}, false, 0x8000000B},
        {"no server to clone", {.server = false}, nullptr, {{"--server_clone", "3"}}, false, 0x8000000B},
        {"a temporary folder that cannot be written", {}, nullptr, {}, true, 0x30000002},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A row's failing behaviour is added after the list is served again.
        restart_server_with(r.list);
        if (r.behaviour)
            server->behave(r.behaviour);
        UTL_cmdline.options = r.options;
        // "not there/" is never created, so writing the downloaded list into it fails.
        ins_temp_folder = r.unwritable_temp ? temp / "not there/" : temp.path();
        log_capture log;
        open_step(install_method_released);
        ASSERT_TRUE(run_while_current());

        EXPECT_EQ(window->current_step(), wizard->last);
        EXPECT_EQ(static_cast<std::uint32_t>(wizard->status()), r.status);
        EXPECT_EQ(wizard->status_message(), UTL_error_code_to_text(r.status));
        // The step's own lines (the HTTP client logs its failures too).
        std::vector<std::string> net = log.lines_with_tag("NET");
        // Finds the step's first own error line; the HTTP client's lines before it are then
        // dropped.
        const auto own = std::find_if(net.begin(), net.end(), [](const std::string& line) {
            return line.rfind("E/NET: Error getting ", 0) == 0;
        });
        net.erase(net.begin(), own);
        if (r.unwritable_temp) {
            // Only a failure to write the file here says where it happened.
            ASSERT_EQ(net.size(), 3u);
            // The system's error texts end their own line.
            std::string reason = UTL_error_code_to_text(r.status);
            // Trailing line breaks are removed from the system's error text, because the log line
            // supplies its own ending.
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
                reason.pop_back();
            // A trailing carriage return on the log line is cut off before comparing.
            EXPECT_EQ(net[0].substr(0, net[0].find_last_not_of('\r') + 1), "E/NET: Error getting server list: " + reason);
            EXPECT_EQ(net[1], "E/NET: Getting URL: " + server->base_url() + list_path);
            // The third line gives the source file and line where the error was logged.
            EXPECT_TRUE(std::regex_match(net[2], std::regex("E/NET: At: [^:]+\\.cpp:[0-9]+"))) << net[2];
        } else {
            // gtest streams the message only when the check fails, so `front()` is reached only
            // when `net` is not empty.
            EXPECT_TRUE(net.empty()) << net.front();
        }
    }
}

// A manifest that lists a folder as a file cannot be installed at all: the
// reader's fatal alert ends the program with a non-zero status.
TEST_F(install_info_step, a_directory_naming_a_folder_as_a_file_ends_the_program)
{
    // The extra FILE entry's name ends in "/", so it names a folder rather than a file.
    ASSERT_NO_FATAL_FAILURE(serve_directory("final12", directory_text() +
                                                           "FILE 0 20 0 0 0 0 1.000 1.000 "
                                                           "0123456789abcdef0123456789abcdef folder/\n"));
    restart_server_with({});
    open_step(install_method_released);
    // The expected text is matched as a regular expression on the child's stderr: the alert's two
    // fixed lines, one line of any text, and then the bad entry with the preceding DIR folder in
    // front of it.
    EXPECT_EXIT(run_while_current(), testing::ExitedWithCode(1),
                "While reading the directory text file, Skyloom found a path that has no file.\n"
                "This cannot be used in the installer.\n"
                "[^\n]*\n"
                "Global Scenery/folder/\n");
}

TEST_F(install_info_step, an_outdated_installer_is_told_once_per_fetch_and_the_step_stays)
{
    const struct {
        const char* name;
        int list_header;
        int directory_header;
        install_method_type method;
        const char* message;
        std::vector<std::string> requests;
    } rows[] = {
        {"the list's header", 1200, 1100, install_method_demo,
         "This demo installer is too old; a newer one is available for download from www.skyloom.example.",
         {list_path}},
        {"the directory's header", 1100, 1200, install_method_released,
         "This installer is too old; a newer one is available for download from www.skyloom.example.",
         {list_path, "/final12/directory.txt.zip"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(serve_directory("final12", directory_text(r.directory_header)));
        restart_server_with({.header = r.list_header});
        alert_recorder alerts;
        recording_opener opener;
        open_step(r.method);
        // After the first alert, 30 more frames give any second alert or repeated fetch a chance
        // to show up.
        ASSERT_TRUE(run_frames_until([&] { return !alerts.alerts.empty(); })) << "no alert";
        for (int frame = 0; frame < 30; ++frame)
            run_frame();

        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.alerts[0].texts[0], r.message);
        // The step opens this page on the lookup host for a newer installer.
        EXPECT_EQ(opener.lines(1), (std::vector<std::string>{server->base_url() +
                                                             "/_lookup_12_/new_full_installer_400.html"}));
        EXPECT_EQ(window->current_step(), wizard->step);
        EXPECT_EQ(request_paths(), r.requests) << "nothing is fetched again";
        // Back stays offered, so the user can leave the step.
        EXPECT_EQ(window->page().back, wizard->first);

        // Back works, and a new visit fetches and tells afresh.
        window->handle_command(ins_main_back);
        EXPECT_EQ(window->current_step(), wizard->first);
        window->navigate(wizard->step, nav_forward);
        // Re-entering must fetch again and raise a second alert, and open the page a second time.
        EXPECT_TRUE(run_frames_until([&] { return alerts.alerts.size() >= 2; })) << "no second alert";
        EXPECT_EQ(alerts.alerts.size(), 2u);
        EXPECT_EQ(opener.lines(2).size(), 2u);
    }
}

TEST_F(install_info_step, branches_and_the_beta_or_final_build_choose_what_is_installed)
{
    // Two heads are named "dev", with builds 11 and then 12; "other" has build 7.
    const std::string branches = "BRANCH dev\nBRANCH_BUILD_NUMBER 11\nBRANCH_NAME devname1\nBRANCH_PATH devpath1\n"
                                 "BRANCH other\nBRANCH_BUILD_NUMBER 7\nBRANCH_NAME othername\nBRANCH_PATH otherpath\n"
                                 "BRANCH dev\nBRANCH_BUILD_NUMBER 12\nBRANCH_NAME devname2\nBRANCH_PATH devpath2\n";
    const struct {
        const char* name;
        std::map<std::string, std::string> options;
        int no_betas;
        int get_betas;
        install_method_type method;
        list_spec list;
        const char* directory_path;
        std::string printed;
        std::string logged; // a "SIM" warning, or empty for none
        std::uint32_t status;
        const char* version_text;
        int selected_build;
    } rows[] = {
        {"no branch of that head", {{"--branch", "nomatch"}}, 1, 0, install_method_released, {.more = branches},
         "/final12/directory.txt.zip", "ERROR: did not find branch head nomatch\n", "", 0x80000009, nullptr, 0},
        {"two branches of one head", {{"--branch", "dev"}}, 1, 0, install_method_released, {.more = branches},
         "/final12/directory.txt.zip", "WARNING: found 2 branches named dev. Using build number 12\n", "", 0,
         "devname2", 12},
        {"one branch, listed", {{"--branch", "other"}, {"--list_branches", ""}}, 1, 0, install_method_released,
         {.more = branches}, "/final12/directory.txt.zip", "Found branches:\ndev: 11\nother: 7\ndev: 12\n", "", 0,
         "othername", 7},
        {"beta above the manifest", {}, 0, 1, install_method_released, {.beta_build = 30},
         "/final12/directory.txt.zip", "", "Beta build 30 not selected because manifest goes up to 20", 0, "beta12",
         20},
        {"final above the manifest", {}, 1, 0, install_method_released, {.final_build = 25},
         "/final12/directory.txt.zip", "", "Final build 25 not selected because manifest goes up to 20", 0,
         "final12", 20},
        {"an install name consults neither build", {{"--install_name", "named12"}}, 0, 1, install_method_released,
         {.beta_build = 30}, "/named12/directory.txt.zip", "", "", 0, "named12", 20},
        {"the update wizard with the beta preference", {}, 0, 1, install_method_released, {},
         "/final12/directory.txt.zip", "", "", 0, "beta12", 18},
        {"the update wizard without it", {}, 0, 0, install_method_released, {}, "/final12/directory.txt.zip", "", "",
         0, "final12", 15},
        {"another wizard with the beta preference", {}, 1, 1, install_method_released, {},
         "/final12/directory.txt.zip", "", "", 0, "final12", 15},
        {"the full product's beta", {}, 0, 1, install_method_full_product, {}, "/beta12/directory.txt.zip", "", "", 0,
         "beta12", 18},
    };
    // All three folders are served before the rows, so every directory the rows may ask for is
    // there.
    for (const char* folder : {"final12", "named12", "beta12"})
        ASSERT_NO_FATAL_FAILURE(serve_directory(folder, directory_text()));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        restart_server_with(r.list);
        UTL_cmdline.options = r.options;
        ins_get_betas = r.get_betas;
        log_capture log;
        // Capturing begins before the step opens, because the branch messages are printed while it
        // runs. The capture is read before the ASSERT, so it ends even when that assertion fails.
        testing::internal::CaptureStdout();
        open_step(r.method, r.no_betas);
        const bool moved = run_while_current();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(moved);

        EXPECT_EQ(printed, r.printed);
        EXPECT_EQ(request_paths(), (std::vector<std::string>{list_path, r.directory_path}));
        EXPECT_EQ(static_cast<std::uint32_t>(wizard->status()), r.status);
        const std::vector<std::string> sim = log.lines_with_tag("SIM");
        if (r.logged.empty()) {
            EXPECT_TRUE(sim.empty()) << sim.front();
        } else {
            ASSERT_EQ(sim.size(), 1u);
            // An rfind starting at position 0 that returns 0 means the line begins with the
            // expected warning.
            EXPECT_EQ(sim[0].rfind("W/SIM: " + r.logged, 0), 0u) << sim[0];
        }
        // A failing row stops at the last step and sets no directory, so there is nothing more to
        // check.
        if (r.status != 0) {
            EXPECT_EQ(window->current_step(), wizard->last);
            continue;
        }
        EXPECT_EQ(window->current_step(), wizard->after);
        EXPECT_EQ(ins_directory().source_folder, r.version_text);
        EXPECT_EQ(ins_directory().selected_build, r.selected_build);
    }
}

TEST_F(install_info_step, leaving_mid_fetch_lets_go_of_the_request_and_a_new_visit_starts_over)
{
    ASSERT_NO_FATAL_FAILURE(serve_directory("final12", directory_text()));
    restart_server_with({});
    // The server holds the list request for 600 seconds, so the step is still waiting when Back is
    // pressed.
    server->behave(R"({"path": "/_lookup_12_/server_list_12.txt", "stall": 600})");
    open_step(install_method_released);
    // The request travels on other threads.
    ASSERT_TRUE(run_frames_until([&] { return !request_paths().empty(); })) << "the list was never asked for";
    ASSERT_EQ(request_paths().size(), 1u);
    for (int frame = 0; frame < 5; ++frame)
        run_frame();
    EXPECT_EQ(window->page().text, info_texts.wait_text);

    // Back returns at once: the transfer is cancelled and the connection closed.
    window->handle_command(ins_main_back);
    EXPECT_EQ(window->current_step(), wizard->first);
    // The server must see the abandoned connection closed; otherwise the stalled request would
    // still be in flight.
    EXPECT_TRUE(server_idle()) << "the stalled request was left behind";

    // The list is served again so that the new visit can complete.
    serve_list({});
    window->navigate(wizard->step, nav_forward);
    ASSERT_TRUE(run_while_current());
    EXPECT_EQ(window->current_step(), wizard->after);
    // The abandoned list request, then the new visit's list and directory.
    EXPECT_EQ(request_paths(), (std::vector<std::string>{list_path, list_path, "/final12/directory.txt.zip"}));

    // Back from the next step passes over the step.
    run_frame();
    window->handle_command(ins_main_back);
    EXPECT_EQ(window->current_step(), wizard->first);
}

TEST_F(install_info_step, the_full_product_read_from_a_disc_is_not_fetched)
{
    restart_server_with({});
    // A full product read from disc 0: the step must pass on while it is being opened, without
    // asking the server for anything, and must leave the disc and source kind as they were.
    ins_directory().source_kind = 2;
    ins_current_disc = 0;
    open_step(install_method_full_product);
    EXPECT_EQ(window->current_step(), wizard->after) << "passed on as it was entered";
    run_frame();
    EXPECT_TRUE(request_paths().empty());
    EXPECT_EQ(ins_current_disc, 0);
    EXPECT_EQ(ins_directory().source_kind, 2u);
}

// An update's first two steps over a real copy: the manifest fetched, then
// the copy scanned, leaving each file's checksum as md5sum reads it.
TEST_F(install_info_step, an_update_fetches_the_manifest_then_scans_the_installed_copy)
{
    scratch_dir install;
    // a.txt matches its listing, sub/b.txt does not, sub/d.bin is 70000 bytes, and c.txt is listed
    // but never written.
    write_tree(install.path(), {{"a.txt", "alpha"}, {"sub/b.txt", "changed"}, {"sub/d.bin", std::string(70000, 'd')}});
    ASSERT_NO_FATAL_FAILURE(serve_directory(
            "final12", "I\n1100 Version\nINSTALLER\n"
                       "FILE 0 20 0 0 0 0 1.000 1.000 " + md5_hex("alpha") + " a.txt\n"
                       "FILE 0 20 0 0 0 0 1.000 1.000 " + md5_hex("charlie") + " c.txt\n"
                       "DIR sub/\n"
                       "FILE 0 20 0 0 0 0 1.000 1.000 " + md5_hex("bravo") + " b.txt\n"
                       "FILE 0 20 0 0 0 0 69.000 69.000 " + md5_hex(std::string(70000, 'd')) + " d.bin\n"));
    // The final build equals the manifest's highest build, so no warning is logged about it.
    restart_server_with({.final_build = 20});
    ins_destination = install.path();
    log_capture log;
    // Two steps in a row, the fetch and then the scan; `wizard->after` now follows both.
    open({[](wizard_container* parent) {
              return new any_get_install_info_net(parent, 0, info_texts, [] { return install_method_released; });
          },
          [](wizard_container* parent) {
              return new any_checksum(parent, {1, 0, 0, 0}, {"Scanning", "Looking at %1:folder%"});
          }});
    ASSERT_TRUE(run_while_current());
    EXPECT_EQ(window->current_step(), wizard->after);
    EXPECT_EQ(wizard->status(), 0);

    const UTL_installer_directory& directory = ins_directory();
    ASSERT_EQ(directory.files.size(), 4u);
    int present = 0;
    for (int i = 0; i < 4; ++i) {
        // Each file's checksum is read from the version of it that the directory picks.
        const UTL_installer_file_version& version = UTL_installer_directory::pick_file_version(directory, i);
        const std::string path = install / version.path;
        if (!std::filesystem::exists(path)) {
            EXPECT_EQ(version.installed_checksum, "NONE") << version.path;
            continue;
        }
        ++present;
        // md5sum prints the 32-character hex digest first, and that is the part compared.
        const std::string summed = program_output({"md5sum", path}, temp / "md5sum.out");
        EXPECT_EQ(version.installed_checksum, summed.substr(0, 32)) << version.path;
    }
    // c.txt is the only listed file that is not on disk.
    EXPECT_EQ(present, 3);
    const std::string text = log.text();
    const std::string line = "Filesystem scan took ";
    EXPECT_NE(text.find(line), std::string::npos);
    // The first and the last occurrence are the same, so the line appears once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "logged once";
    // This fixture's TearDown does not clear the destination, so it is cleared here.
    ins_destination.clear();
}

} // namespace
