// Checks of a new copy as a finished installation leaves it, and the
// fixture of the tests that install one through the real steps: a served
// sample distribution, the process-wide installer state put back after each
// test, and frames run as the main loop runs them. Test thread only.
#pragma once

#include "app/Installer-f/ins_common/any_run_install.h"
#include "app/Installer-f/ins_common/ins_ui_main.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/UTL_installer.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/analytics_recorder.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_file_scan.h"
#include "core/installer/ins_globals.h"
#include "core/platform/win32_platform_services.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_md5.h"
#include "core/utils/UTL_translation.h"

#include "core/installer/http_test_support.h"
#include "core/installer/install_test_support.h"
#include "modal_dialog_support.h"
#include "support/environment_value.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/step_until.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace new_copy_checks {

// Every file with its contents, no download left half-written, both
// preference files, the receipt naming the build, the registry line naming
// the copy and the log line that opened the installation.
inline void expect_new_copy(const std::string& destination, const std::map<std::string, std::string>& files,
                            int build_number, const std::string& data_home, const log_capture& log)
{
    for (const auto& [path, contents] : files)
        EXPECT_EQ(md5_hex(scratch_read_file(destination + path)), md5_hex(contents)) << path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destination))
        EXPECT_EQ(entry.path().string().find(".skyloom-partial"), std::string::npos) << entry.path();
    EXPECT_EQ(scratch_read_file(destination + "Output/preferences/Skyloom Analytics.prf"),
              "I\n10 Version\n_send_analytics 2\n");
    EXPECT_EQ(scratch_read_file(destination + "Output/preferences/Skyloom.prf"),
              "I\n10 Version\n_lang " + std::to_string(lang_current_index()) + "\n");
    EXPECT_EQ(scratch_read_file(destination + "Global Scenery/installer_receipt.json"),
              "{\n\t\"version\":1,\n\t\"build_number\":" + std::to_string(build_number) + "\n}\n");
    EXPECT_EQ(scratch_read_file(data_home + "Skyloom/skyloom_install_12.txt"), destination + "\n");
    EXPECT_TRUE(log.contains("I/DST: Beginning installation to " + destination)) << log.text();
}

// The one analytics session the installation sent, parsed; null when none
// arrived within 30 s (the sender is a worker thread) or it is not JSON.
inline Json::Value posted_session(test_support::fixture_server& server, std::string* path = nullptr)
{
    std::vector<test_support::recorded_request> posts;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (posts.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const auto& request : server.requests())
            if (request.method == "POST")
                posts.push_back(request);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(posts.size(), 1u);
    Json::Value session;
    if (posts.size() != 1)
        return session;
    if (path)
        *path = posts[0].path;
    EXPECT_TRUE(Json::Reader().parse(posts[0].body, session)) << posts[0].body;
    return session;
}

// The installer's process-wide state as a test of a whole installation
// leaves it, put back afterwards; a main window over the recording device
// for the dialogs.
class new_copy_test : public modal_test::dialog_test {
protected:
    void SetUp() override
    {
        dialog_test::SetUp();
        http_test_start_client();
        saved_hosts = UTL_http_hosts_settings();
        saved_options = UTL_cmdline;
        ins_temp_folder = temp.path();
        saved_analytics = ins_send_analytics;
    }
    void TearDown() override
    {
        if (window) {
            gui_set_root_controller(nullptr, gui_root_mode_desktop);
            delete window;
        }
        if (ins_pipeline_is_set_up())
            ins_abort_downloads();
        ins_scan_stop();
        ins_analytics.reset();
        ins_send_analytics = saved_analytics;
        UTL_http_hosts_settings() = saved_hosts;
        UTL_cmdline = saved_options;
        ins_temp_folder.clear();
        ins_current_disc = -1;
        ins_disc_drive.clear();
        ins_transfer_rate = 0.0f;
        ins_directory().clear();
        ins_server_list() = {};
        ins_destination.clear();
        ins_known_installs.clear();
        ins_package_filter = {};
        ins_selected_cells = {};
        ins_available_cells = {};
        ins_installed_cells = {};
        ins_selection_totals = {};
        server.reset();
        dialog_test::TearDown();
    }

    // Copies the distribution "v12" of `files` and serves it as the lookup
    // service and the one download server its list names.
    void serve(const std::map<std::string, std::string>& files, const sample_packing& packing)
    {
        ASSERT_TRUE(copy_sample_distribution(files, packing, dist.path()));
        server = std::make_unique<test_support::fixture_server>(dist.path());
        ASSERT_TRUE(name_download_server(dist.path(), server->port()));
        UTL_cmdline_options start;
        start.options["--lookup_host"] = server->base_url();
        UTL_http_hosts_apply_options(UTL_http_hosts_settings(), start);
        UTL_cmdline.options["--lookup_host"] = server->base_url();
    }
    std::string server_list_file() const { return dist.path() + "_lookup_12_/server_list_12.txt"; }

    // The paths the server was asked for since it started or was cleared, in
    // order, with the "%20" the requests write for a blank read back.
    std::vector<std::string> asked() const
    {
        std::vector<std::string> paths;
        for (const auto& request : server->requests()) {
            std::string path = request.path;
            for (std::size_t at; (at = path.find("%20")) != std::string::npos;)
                path.replace(at, 3, " ");
            paths.push_back(path);
        }
        return paths;
    }

    // What start-up and the licence step do first: a session, sent at the end.
    static void start_analytics()
    {
        ins_analytics = std::make_unique<ins_analytics_recorder>();
        ins_analytics->start_session("Skyloom Installer", "5.2.1-r1", 0);
        ins_send_analytics = 1;
    }

    // The window on `step`, as the root.
    void open(wizard_func* step)
    {
        window = new ins_ui_main(step);
        gui_set_root_controller(window, gui_root_mode_desktop);
    }

    // One turn of the main loop: mount changes reach the device-change
    // listener, then the window's frame.
    void turn()
    {
        win32_poll_device_changes();
        window->update_per_frame();
    }

    // Runs turns until `done` holds; false after 90 s (the transfers run on
    // other threads).
    bool frames_until(const std::function<bool()>& done)
    {
        return step_until(std::chrono::seconds(90), done, [&] {
            turn();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }

    scratch_dir dist, temp, data, games;
    environment_value data_home{"XDG_DATA_HOME", data.path()};
    std::unique_ptr<test_support::fixture_server> server;
    UTL_http_hosts saved_hosts;
    UTL_cmdline_options saved_options;
    int saved_analytics = 0;
    ins_ui_main* window = nullptr;
};

} // namespace new_copy_checks
