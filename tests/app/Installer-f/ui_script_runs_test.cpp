// The installer driven end to end by the UI scripts of the project, as CI
// runs them: the real program on the test display, each run in fresh
// folders against a local fixture server, held afterwards to what it may
// leave behind.
#include "core/platform/platform_mounts.h"
#include "support/scoped_temp_folder.h"
#include "ui_script_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

// One scenery tile in Eastern North America and one in Western Europe, the
// regions the scripts click on the world map.
const std::string east_folder = "Global Scenery/Skyloom 12 Global Scenery/Earth nav data/+40-080/";
const std::string east_tile = east_folder + "+40-080.dsf";
const std::string europe_folder = "Global Scenery/Skyloom 12 Global Scenery/Earth nav data/+50+000/";
const std::string europe_tile = europe_folder + "+50+000.dsf";

// The sample product the fixture server publishes: the simulator's files
// (one packed alone, one folder packed whole, the rest plain) and the two
// scenery tiles.
struct sample_product {
    std::map<std::string, std::string> files = {
        {"Skyloom 12", "the simulator"},
        {"Resources/settings.txt", std::string(5000, 's')},
        {"Resources/plugins/lua.txt", "scripts"},
        {"Aircraft/Cub/cub.acf", "a cub"},
        {"Aircraft/Cub/cub_paint.png", "paint"},
        {east_tile, "east coast tile"},
        {europe_tile, "channel tile"},
    };
    sample_packing packing = [] {
        sample_packing p;
        p.zip_files = {"Resources/settings.txt"};
        p.zip_folders = {"Aircraft/Cub"};
        p.scenery = {{east_tile, {10, 13, 10, 13}}, {europe_tile, {18, 14, 18, 14}}};
        return p;
    }();
    // The files that are not scenery.
    std::set<std::string> simulator_files() const
    {
        std::set<std::string> paths;
        for (const auto& [path, contents] : files)
            if (path.rfind("Global Scenery/", 0) != 0)
                paths.insert(path);
        return paths;
    }
};

// The packages a run fetched from the served distribution (the install
// directory left out), as paths below it.
std::set<std::string> fetched_packages(test_support::fixture_server& server)
{
    std::set<std::string> packages;
    const std::string below = "/v12/";
    for (const test_support::recorded_request& request : server.requests()) {
        std::string path = request.path;
        for (std::size_t at = 0; (at = path.find("%20", at)) != std::string::npos;)
            path.replace(at, 3, " ");
        if (path.rfind(below, 0) == 0 && path != below + "directory.txt.zip")
            packages.insert(path.substr(below.size()));
    }
    return packages;
}

// A copy of the simulator that an earlier run installed and registered: the
// files of the tree, the simulator's output folders, and as many of the
// orbit textures as a full copy has, which no directory lists.
void make_registered_copy(const ui_script_world& world, const std::string& copy,
                          const std::map<std::string, std::string>& files)
{
    write_tree(copy, files);
    for (const char* folder : {"FMS plans", "logbooks", "preferences", "replays", "situations"})
        std::filesystem::create_directories(copy + "Output/" + folder);
    for (int i = 0; i < 50; ++i)
        write_tree(copy, {{"Resources/bitmaps/Earth Orbit Textures/orbit_" + std::to_string(i) + ".png", "orbit"}});
    std::filesystem::create_directories(world.prefs());
    std::ofstream(world.prefs() + "skyloom_install_12.txt") << copy << "\n";
}

class UiScript : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(installer_binary()))
            GTEST_SKIP() << "installer not built: " << installer_binary();
    }
    ui_script_world world;
};

// No installation and no disc: the first menu offers the demo, and looking
// at it leaves nothing behind but the run's log and the data folder.
TEST_F(UiScript, FindsTheDemoChoiceOnTheBrandNewMenu)
{
    const ui_script_world::run_result run = world.run("brand_new_menu.txt", {}, {});
    expect_script_passed(run);
    const std::string script = ui_script_world::script_path("brand_new_menu.txt");
    const std::size_t queued = run.output.find("Queueing script " + script + "\n");
    ASSERT_NE(queued, std::string::npos) << run.output;
    const std::size_t label = run.output.find("LABEL: " + script + "\n", queued);
    ASSERT_NE(label, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nTest succeeded: found \"Install a Free Demo of Skyloom\" in Installer UI main", label),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.log.find("Unscripted start as: brand new install (no DVD, no installs"), std::string::npos)
        << run.log;
    expect_only_allowed_changes(world, run);
}

// A new user's way: the demo from the brand-new menu to its last
// page, driven by clicks, a ticked box, typed text and a pressed key, with
// labels in the output. The copy holds every simulator file of the manifest
// with its checksum and no scenery, its two preference files and the
// receipt, and the registry names it; the run touched nothing else.
TEST_F(UiScript, InstallsTheDemoFromTheBrandNewMenu)
{
    const sample_product product;
    world.serve(product.files, product.packing);
    const std::string copy = world.home() + "My Demo/";
    const ui_script_world::run_result run = world.run("demo_install.txt", {}, {copy});
    expect_script_passed(run);
    EXPECT_NE(run.output.find("LABEL: Demo install from the brand-new menu\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("LABEL: Installing\n"), std::string::npos) << run.output;
    EXPECT_NE(run.log.find("Unscripted start as: brand new install (no DVD, no installs"), std::string::npos)
        << run.log;

    expect_files_match_manifest(copy, world.manifest(), product.simulator_files());
    EXPECT_FALSE(std::filesystem::exists(copy + east_tile)) << "the demo has no scenery";
    EXPECT_EQ(read_whole_file(copy + "Output/preferences/Skyloom Analytics.prf"),
              "I\n10 Version\n_send_analytics 2\n");
    EXPECT_EQ(read_whole_file(copy + "Output/preferences/Skyloom.prf"), "I\n10 Version\n_lang 0\n");
    EXPECT_EQ(read_whole_file(copy + "Global Scenery/installer_receipt.json"),
              "{\n\t\"version\":1,\n\t\"build_number\":1000\n}\n");
    EXPECT_EQ(read_whole_file(world.prefs() + "skyloom_install_12.txt"), copy + "\n");
    expect_only_allowed_changes(world, run);
}

// The registered copy updated from its main menu. The newest directory
// changes one file, lists one the copy's user changed and drops one: only
// the two differing files are fetched, the change is overwritten as the
// dialog is answered, the dropped file goes, and the last page says the copy
// was updated. Asked again, the updater fetches nothing and finds the copy up
// to date.
TEST_F(UiScript, UpdatesTheRegisteredCopyThenFindsItUpToDate)
{
    const std::string old_settings = std::string(4000, 'o');
    const std::string old_plugin = "a plugin the newest build drops";
    const std::map<std::string, std::string> newest = {
        {"Skyloom 12", "the simulator"},
        {"Resources/settings.txt", std::string(5000, 's')},
        {"Resources/plugins/lua.txt", "scripts"},
        {"Aircraft/Cub/cub.acf", "a cub"},
        {"Aircraft/Cub/cub_paint.png", "paint"},
    };
    sample_packing packing;
    packing.zip_files = {"Resources/settings.txt"};
    packing.zip_folders = {"Aircraft/Cub"};
    packing.earlier = {{"Resources/settings.txt", md5_hex(old_settings)},
                       {"Resources/plugins/old_plugin.txt", md5_hex(old_plugin)}};
    packing.gone = {"Resources/plugins/old_plugin.txt"};
    test_support::fixture_server& server = world.serve(newest, packing);

    const std::string copy = world.home() + "Skyloom 12/";
    std::map<std::string, std::string> installed = newest;
    installed["Resources/settings.txt"] = old_settings;
    installed["Resources/plugins/lua.txt"] = "scripts, edited by the user";
    installed["Resources/plugins/old_plugin.txt"] = old_plugin;
    make_registered_copy(world, copy, installed);

    // Only the differing files are rewritten and the dropped one removed.
    const ui_script_world::run_result update =
            world.run("update_copy.txt", {},
                      {copy + "Resources/settings.txt", copy + "Resources/plugins/lua.txt",
                       copy + "Resources/plugins/old_plugin.txt"});
    expect_script_passed(update);
    EXPECT_NE(update.output.find("Finished updating " + copy + "."), std::string::npos) << update.output;
    EXPECT_EQ(fetched_packages(server),
              (std::set<std::string>{"Resources/settings.txt.zip", "Resources/plugins/lua.txt"}));
    std::set<std::string> all;
    for (const auto& [path, contents] : newest)
        all.insert(path);
    expect_files_match_manifest(copy, world.manifest(), all);
    EXPECT_FALSE(std::filesystem::exists(copy + "Resources/plugins/old_plugin.txt"));
    EXPECT_EQ(read_whole_file(copy + "Resources/bitmaps/Earth Orbit Textures/orbit_0.png"), "orbit");
    expect_only_allowed_changes(world, update);

    server.clear();
    const ui_script_world::run_result again = world.run("update_up_to_date.txt", {}, {});
    expect_script_passed(again);
    EXPECT_NE(again.output.find("This copy of Skyloom (" + copy + ") is already up to date."), std::string::npos)
        << again.output;
    EXPECT_EQ(fetched_packages(server), std::set<std::string>{});
    expect_files_match_manifest(copy, world.manifest(), all);
    expect_only_allowed_changes(world, again);
}


// The demo's download cancelled from the install page with a package still
// on its way, the question answered by a click: the new copy's folder goes
// and the run leaves nothing else behind.
TEST_F(UiScript, CancelsTheDemoMidDownloadAndLeavesNoCopy)
{
    const sample_product product;
    test_support::fixture_server& server = world.serve(product.files, product.packing);
    server.behave(R"({"path": "/v12/Resources/plugins/lua.txt", "stall": 300})");
    const std::string copy = world.home() + "My Demo/";
    const ui_script_world::run_result run = world.run("cancel_download.txt", {}, {});
    expect_script_passed(run);
    EXPECT_NE(run.log.find("User decided to abort."), std::string::npos) << run.log;
    EXPECT_FALSE(std::filesystem::exists(copy)) << "the cancelled copy is left behind";
    expect_only_allowed_changes(world, run);
}

// The demo's download server going away while a package is on its way: the
// page says the installer is offline and names the server it cannot reach;
// the user then cancels.
TEST_F(UiScript, ShowsTheServerGoneOfflineMidDownload)
{
    const sample_product product;
    test_support::fixture_server& server = world.serve(product.files, product.packing);
    server.behave(R"({"path": "/v12/Resources/plugins/lua.txt", "stall": 300})");
    const std::string port = std::to_string(server.port());
    const std::string copy = world.home() + "My Demo/";
    bool stopped = false;
    const ui_script_world::run_result run = world.run("halt_server_gone.txt", {}, {}, {}, [&] {
        if (stopped)
            return;
        for (const test_support::recorded_request& request : world.server().requests())
            if (request.path == "/v12/Resources/plugins/lua.txt") {
                world.stop_server();
                stopped = true;
                return;
            }
    });
    ASSERT_TRUE(stopped) << run.output;
    expect_script_passed(run);
    EXPECT_NE(run.output.find("Unable to download from server 127.0.0.1:" + port), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(copy)) << "the cancelled copy is left behind";
    expect_only_allowed_changes(world, run);
}

// A package of the simulator missing from the server: the halt question,
// answered "stop", ends the installation; the copy goes and the last page
// reports the failure.
TEST_F(UiScript, StopsAtAMissingPackageWhenTheUserSaysSo)
{
    const sample_product product;
    test_support::fixture_server& server = world.serve(product.files, product.packing);
    server.behave(R"({"path": "/v12/Resources/plugins/lua.txt", "status": 404})");
    const std::string copy = world.home() + "My Demo/";
    const ui_script_world::run_result run = world.run("halt_missing_package.txt", {}, {});
    expect_script_passed(run);
    EXPECT_NE(run.log.find("\tAn error occurred during installation:\n\nHTTP Error 404 (File Not Found).\n"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.output.find("(The technical problem was: HTTP Error 404 (File Not Found).)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.log.find("User decided to abort."), std::string::npos) << run.log;
    EXPECT_FALSE(std::filesystem::exists(copy)) << "the stopped copy is left behind";
    expect_only_allowed_changes(world, run);
}

// The full product from the network, its scenery narrowed on the world map
// to one region: the simulator and that region's tile arrive with their
// checksums, the other region's tile does not, and the new copy has its
// preference files and receipt.
TEST_F(UiScript, InstallsTheFullProductWithTheScenerySelectedOnTheMap)
{
    const sample_product product;
    world.serve(product.files, product.packing);
    const std::string copy = world.home() + "My Skyloom/";
    const ui_script_world::run_result run = world.run("full_install.txt", {}, {copy});
    expect_script_passed(run);
    std::set<std::string> wanted = product.simulator_files();
    wanted.insert(east_tile);
    expect_files_match_manifest(copy, world.manifest(), wanted);
    EXPECT_FALSE(std::filesystem::exists(copy + europe_tile)) << "a region left off the map";
    EXPECT_EQ(read_whole_file(copy + "Output/preferences/Skyloom.prf"), "I\n10 Version\n_lang 0\n");
    EXPECT_EQ(read_whole_file(copy + "Global Scenery/installer_receipt.json"),
              "{\n\t\"version\":1,\n\t\"build_number\":1000\n}\n");
    EXPECT_EQ(read_whole_file(world.prefs() + "skyloom_install_12.txt"), copy + "\n");
    expect_only_allowed_changes(world, run);
}

// The registered copy's scenery changed by clicks on the world map, one
// region taken off and another put on: exactly the new region's tile is
// fetched and arrives, the old one's goes, nothing else in the copy changes.
TEST_F(UiScript, AddsAndRemovesSceneryByClickingTheMap)
{
    const sample_product product;
    test_support::fixture_server& server = world.serve(product.files, product.packing);
    const std::string copy = world.home() + "Skyloom 12/";
    std::map<std::string, std::string> installed = product.files;
    installed.erase(europe_tile);
    make_registered_copy(world, copy, installed);

    const ui_script_world::run_result run =
            world.run("scenery_add_remove.txt", {}, {copy + east_folder, copy + europe_folder});
    expect_script_passed(run);
    EXPECT_EQ(fetched_packages(server), std::set<std::string>{europe_tile});
    std::set<std::string> wanted = product.simulator_files();
    wanted.insert(europe_tile);
    expect_files_match_manifest(copy, world.manifest(), wanted);
    EXPECT_FALSE(std::filesystem::exists(copy + east_tile)) << "a region taken off the map";
    expect_only_allowed_changes(world, run);
}

// The full product from a set of two discs, the first in the drive at start:
// once its files are in, the installer ejects it and asks for the second;
// the second disc, offered in the drive, completes the installation.
TEST_F(UiScript, InstallsFromTwoDiscs)
{
    sample_product product;
    product.packing.discs = true;
    product.packing.disc2 = {east_tile};
    world.serve(product.files, product.packing);
    const std::string disc1 = world.distribution() + "discs/disc1/";
    const std::string disc2 = world.distribution() + "discs/disc2/";
    scoped_temp_folder drives;
    const std::string table = drives.path() + "mounts";
    std::ofstream(table) << "/dev/root / ext4 rw 0 0\n/dev/sr0 " << disc1.substr(0, disc1.size() - 1)
                         << " iso9660 ro 0 0\n";

    const std::string copy = world.home() + "My Skyloom/";
    bool offered = false;
    const ui_script_world::run_result run =
            world.run("two_discs.txt", {}, {copy}, {std::string(platform::test_mount_table_variable) + "=" + table},
                      [&] {
                          // The second disc goes in once the first has come out and the
                          // page has asked for it.
                          if (offered || read_whole_file(table).find("/dev/sr0") != std::string::npos ||
                              world.output_so_far().find("Test succeeded: found \"Please insert DVD number 2") ==
                                      std::string::npos)
                              return;
                          std::ofstream(table, std::ios::app)
                                  << "/dev/sr0 " << disc2.substr(0, disc2.size() - 1) << " iso9660 ro 0 0\n";
                          offered = true;
                      });
    expect_script_passed(run);
    EXPECT_TRUE(offered) << "the first disc was never ejected";
    EXPECT_NE(run.log.find("Unscripted start as: full DVD install"), std::string::npos) << run.log;
    std::set<std::string> wanted = product.simulator_files();
    wanted.insert(east_tile);
    expect_files_match_manifest(copy, world.manifest(), wanted);
    EXPECT_FALSE(std::filesystem::exists(copy + europe_tile)) << "a region left off the map";
    expect_only_allowed_changes(world, run);
}

// The installer's settings, kept because the run asks for it ("--prefs"): a
// new language asks for a restart and the next start speaks it; a proxy with
// a password is kept in the installer's preference file.
TEST_F(UiScript, KeepsTheLanguageAndTheProxyChosenInTheSettings)
{
    const sample_product product;
    test_support::fixture_server& server = world.serve(product.files, product.packing);
    const ui_script_world::run_result run = world.run("settings.txt", {"--prefs"}, {});
    expect_script_passed(run);
    const std::string preferences = read_whole_file(world.prefs() + "Skyloom Installer.prf");
    EXPECT_NE(preferences.find("\n_lang 2\n"), std::string::npos) << preferences;
    EXPECT_NE(preferences.find("\n_proxy_host user:pw@127.0.0.1:" + std::to_string(server.port()) + "\n"),
              std::string::npos)
        << preferences;
    expect_only_allowed_changes(world, run);

    const ui_script_world::run_result next = world.run("settings_next_start.txt", {"--prefs"}, {});
    expect_script_passed(next);
    EXPECT_NE(read_whole_file(world.prefs() + "Skyloom Installer.prf").find("\n_proxy_host user:pw@"),
              std::string::npos)
        << "the proxy outlives the next start";
    expect_only_allowed_changes(world, next);
}

// Network diagnostics through a proxy that needs a password, started from
// the settings: the requests go through the proxy with its credentials, the
// report on the desktop has its sections in order and shows the proxy with
// the password masked, holding it nowhere, and the popup names the report,
// which is opened for the user.
TEST_F(UiScript, WritesTheNetworkDiagnosticsWithTheProxyPasswordMasked)
{
    const sample_product product;
    test_support::fixture_server& server = world.serve(product.files, product.packing);
    const std::string port = std::to_string(server.port());
    const std::string report = world.desktop() + "Skyloom Network Diagnostics.txt";
    const ui_script_world::run_result run =
            world.run("network_diagnostics.txt", {"--diag_target_host=127.0.0.1"}, {report});
    expect_script_passed(run);

    bool proxied = false;
    for (const test_support::recorded_request& request : server.requests())
        proxied = proxied || (request.path.rfind("http://127.0.0.1:" + port + "/", 0) == 0 &&
                              request.header("Proxy-Authorization") == "Basic dXNlcjpwdw==");
    EXPECT_TRUE(proxied) << "no request went through the proxy with its credentials";

    const std::string text = read_whole_file(report);
    std::size_t at = 0;
    for (const std::string& section :
         {"Running network checks (proxy server: user:***@127.0.0.1:" + port + ")", std::string("[2] Fetching server list"),
          std::string("[3] Fetching from a CDN"), std::string("[6] Running ping command"),
          std::string("[7] Running traceroute command"), std::string("[8] Re-running the checks without proxy"),
          std::string("[10] Fetching server list"), std::string("[11] Fetching from a CDN"),
          std::string("[14] Running ping command"), std::string("[15] Running traceroute command"),
          std::string("Network diagnostics complete")}) {
        const std::size_t found = text.find(section, at);
        ASSERT_NE(found, std::string::npos) << section << " after offset " << at << " in\n" << text;
        at = found + section.size();
    }
    EXPECT_EQ(text.find("pw"), std::string::npos) << text;
    EXPECT_NE(run.output.find("Diagnostic report has been saved to:\n" + report), std::string::npos) << run.output;
    EXPECT_EQ(world.opened_once_holding(report + "\n"), report + "\n");
    expect_only_allowed_changes(world, run);
}

} // namespace
