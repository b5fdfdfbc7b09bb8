// The installer driven end to end by the UI scripts of the project, as CI
// runs them: the real program on the test display, each run in fresh
// folders against a local fixture server, held afterwards to what it may
// leave behind.
#include "support/scoped_temp_folder.h"
#include "ui_script_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace {

// The sample product the fixture server publishes: the simulator's files
// (one packed alone, one folder packed whole, the rest plain) and one
// scenery tile in each of two regions (Eastern United States, Western Europe).
struct sample_product {
    std::map<std::string, std::string> files = {
        {"Skyloom 12", "the simulator"},
        {"Resources/settings.txt", std::string(5000, 's')},
        {"Resources/plugins/lua.txt", "scripts"},
        {"Aircraft/Cub/cub.acf", "a cub"},
        {"Aircraft/Cub/cub_paint.png", "paint"},
        {"Global Scenery/Skyloom 12 Global Scenery/Earth nav data/+40-080/+40-080.dsf", "east coast tile"},
        {"Global Scenery/Skyloom 12 Global Scenery/Earth nav data/+50+000/+50+000.dsf", "channel tile"},
    };
    sample_packing packing = [] {
        sample_packing p;
        p.zip_files = {"Resources/settings.txt"};
        p.zip_folders = {"Aircraft/Cub"};
        p.scenery = {{"Global Scenery/Skyloom 12 Global Scenery/Earth nav data/+40-080/+40-080.dsf", {10, 13, 10, 13}},
                     {"Global Scenery/Skyloom 12 Global Scenery/Earth nav data/+50+000/+50+000.dsf", {18, 14, 18, 14}}};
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
    EXPECT_FALSE(std::filesystem::exists(copy + "Global Scenery/Skyloom 12 Global Scenery/")) << "the demo has no scenery";
    EXPECT_EQ(read_whole_file(copy + "Output/preferences/Skyloom Analytics.prf"),
              "I\n10 Version\n_send_analytics 2\n");
    EXPECT_EQ(read_whole_file(copy + "Output/preferences/Skyloom.prf"), "I\n10 Version\n_lang 0\n");
    EXPECT_EQ(read_whole_file(copy + "Global Scenery/installer_receipt.json"),
              "{\n\t\"version\":1,\n\t\"build_number\":1000\n}\n");
    EXPECT_EQ(read_whole_file(world.prefs() + "skyloom_install_12.txt"), copy + "\n");
    expect_only_allowed_changes(world, run);
}

} // namespace
