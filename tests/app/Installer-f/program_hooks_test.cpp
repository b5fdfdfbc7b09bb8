// Every hook of the program after the entry's installation: each one is
// installed, or is named below with the layer that will fill it and is not
// built yet. A hook that no layer installs would otherwise make its feature
// silently do nothing. The whole program is linked here, so every layer's
// hooks are present.
#include "app/Installer-f/app_hooks.h"
#include "core/platform/UTL_hook.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Hooks whose filling layer is not built yet, with that layer.
const std::map<std::string, std::string> absent_until_built = {
        // Until the install-run screens answer it, a file the user changed is kept.
        {"ins_modified_file_question", "the installer's screens"},
        {"CLI_register_ui_test_commands", "the UI-test commands"},
        {"CLI_register_test_setup_commands", "the UI-test commands"},
};

TEST(ProgramHooks, EachIsInstalledOrItsLayerIsNotBuiltYet)
{
    app_install_hooks();
    std::set<std::string> seen;
    for (const UTL_hook_base* hook = UTL_hook_base::first(); hook; hook = hook->next()) {
        const std::string name = hook->name();
        EXPECT_TRUE(seen.insert(name).second) << "two hooks are named " << name;
        const auto absent = absent_until_built.find(name);
        if (absent == absent_until_built.end())
            EXPECT_TRUE(hook->installed()) << name << " is not installed by the program's entry";
        else
            EXPECT_FALSE(hook->installed()) << name << " is installed: " << absent->second
                                            << " is built, so it leaves the list of absent hooks";
    }
    for (const auto& [name, layer] : absent_until_built)
        EXPECT_TRUE(seen.count(name)) << name << " is listed as absent, but the program has no hook of that name";
    // Some the program fills today, so that a hook renamed or dropped from
    // the walk shows here too.
    for (const char* name : {"analytics_describe_machine", "CLI_real_seconds", "CLI_sim_seconds", "gui_cursor_name"})
        EXPECT_TRUE(seen.count(name)) << name;
}

} // namespace
