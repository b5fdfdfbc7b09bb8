// Every hook of the program is filled by the program's entry, or is named
// below as waiting for the subsystem that fills it. The whole program is
// linked here (the folders from core/utils up are linked whole), so every
// hook those folders declare is in the list.
#include "app/Installer-f/app_hooks.h"

#include "core/platform/UTL_hook.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Hooks knowingly empty until the subsystem that fills them is built, with
// that subsystem. A hook leaves this list in the change that installs it.
const std::map<std::string, std::string> hooks_absent_until_built = {
    // The file-modified dialog of the install-run screens answers it; until
    // then a file the user changed is kept.
    {"ins_modified_file_question", "installer application: install-run screens"},
    // The application's UI-test and test-setup commands.
    {"CLI_register_ui_test_commands", "installer application: UI test commands"},
    {"CLI_register_test_setup_commands", "installer application: UI test commands"},
};

TEST(ProgramHooks, EachIsInstalledAfterStartUpOrWaitsForItsSubsystem)
{
    app_install_hooks(); // as the program's entry does before start-up

    std::set<std::string> seen;
    for (const UTL_hook_base* hook = UTL_hook_base::first(); hook; hook = hook->next()) {
        const std::string name = hook->name();
        EXPECT_TRUE(seen.insert(name).second) << name << " is declared twice";
        auto absent = hooks_absent_until_built.find(name);
        if (absent == hooks_absent_until_built.end())
            EXPECT_TRUE(hook->installed()) << name << " is installed by nobody";
        else
            EXPECT_FALSE(hook->installed()) << name << " is installed: take it off the list of absent hooks";
    }
    for (const auto& [name, subsystem] : hooks_absent_until_built)
        EXPECT_TRUE(seen.count(name)) << name << " (" << subsystem << ") is no hook of the program";
    // The ones this program fills itself today, so that a hook renamed or
    // dropped from the list shows here too.
    for (const char* name : {"analytics_describe_machine", "CLI_real_seconds", "CLI_sim_seconds"})
        EXPECT_TRUE(seen.count(name)) << name;
}

} // namespace
