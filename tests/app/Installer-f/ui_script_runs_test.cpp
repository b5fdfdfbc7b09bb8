// The installer driven end to end by the UI scripts of the project, as CI
// runs them: the real program on the test display, each run in fresh
// folders against a local fixture server, held afterwards to what it may
// leave behind.
#include "support/scoped_temp_folder.h"
#include "ui_script_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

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

} // namespace
