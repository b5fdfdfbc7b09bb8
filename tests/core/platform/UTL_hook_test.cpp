/*
 * Tests the named hooks: a hook declared anywhere in the program joins one process-wide list
 * walked from first() through next(), an uninstalled hook whose default is nothing answers the
 * value-initialised result, and one whose default is fatal ends the process. Test fills stack and
 * undo themselves in reverse order, and an install made under hook_install_scope is undone when
 * the scope ends, so each test leaves every hook as it found it.
 */
#include "core/platform/UTL_hook.h"

#include "support/hook_fills.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three hooks answer nothing when uninstalled, and needed is fatal; returning int& means needed
// can have no empty answer, so calling it uninstalled must end the process.
UTL_hook<int(int)> doubled{"test::doubled", UTL_hook_default::nothing};
UTL_hook<std::string()> named{"test::named", UTL_hook_default::nothing};
UTL_hook<void(int&)> counted{"test::counted", UTL_hook_default::nothing};
UTL_hook<int&()> needed{"test::needed", UTL_hook_default::fatal};

// Linear walk of the whole list; true only if this exact object is linked in.
bool listed(const UTL_hook_base& hook)
{
    for (UTL_hook_base* at = UTL_hook_base::first(); at; at = at->next())
        if (at == &hook)
            return true;
    return false;
}

TEST(Hook, UninstalledHooksDoNothingAndAnswerTheEmptyValue)
{
    EXPECT_FALSE(doubled.installed());
    EXPECT_EQ(doubled(21), 0);
    EXPECT_EQ(named(), "");
    int value = 5;
    counted(value);
    EXPECT_EQ(value, 5);
}

TEST(Hook, EveryHookOfTheProgramIsOnTheListWithItsNameAndDefault)
{
    for (const UTL_hook_base* hook : {static_cast<const UTL_hook_base*>(&doubled), static_cast<const UTL_hook_base*>(&named),
                                      static_cast<const UTL_hook_base*>(&counted),
                                      static_cast<const UTL_hook_base*>(&needed)})
        EXPECT_TRUE(listed(*hook)) << hook->name();
    EXPECT_STREQ(doubled.name(), "test::doubled");
    EXPECT_EQ(doubled.default_behaviour(), UTL_hook_default::nothing);
    EXPECT_EQ(needed.default_behaviour(), UTL_hook_default::fatal);

    // A hook made and destroyed at run time leaves the list again.
    {
        UTL_hook<void()> passing{"test::passing", UTL_hook_default::nothing};
        EXPECT_TRUE(listed(passing));
        // A hook made at run time is linked at the head, so it is first() while it lives; leaving
        // the block unlinks it.
        EXPECT_EQ(UTL_hook_base::first(), &passing);
    }
    for (UTL_hook_base* at = UTL_hook_base::first(); at; at = at->next())
        EXPECT_STRNE(at->name(), "test::passing");
}

TEST(Hook, TestFillsStackAndRestoreWhatWasThere)
{
    {
        hook_fills outer;
        outer.fill(doubled, [](int x) { return 2 * x; });
        EXPECT_TRUE(doubled.installed());
        EXPECT_EQ(doubled(21), 42);
        {
            auto inner = doubled.fill_for_test([](int x) { return -x; });
            EXPECT_EQ(doubled(21), -21);
            // An empty fill stands for "not installed".
            auto none = doubled.fill_for_test(nullptr);
            EXPECT_FALSE(doubled.installed());
            EXPECT_EQ(doubled(21), 0);
        }
        // Leaving the block drops none and then inner, so the outer fill is back in place, and
        // outer's destructor then restores the uninstalled state.
        EXPECT_EQ(doubled(21), 42);
    }
    EXPECT_FALSE(doubled.installed());
    EXPECT_EQ(doubled(21), 0);
}

TEST(Hook, AFolderInstallFunctionRunUnderAScopeIsUndoneAfterIt)
{
    {
        hook_install_scope scope;
        // install is the program's own path, which needs the scope here so that later tests see
        // named uninstalled again.
        named.install([] { return std::string("filled"); });
        EXPECT_TRUE(named.installed());
        EXPECT_EQ(named(), "filled");
    }
    EXPECT_FALSE(named.installed());
    EXPECT_EQ(named(), "");
}

using HookDeathTest = testing::Test;

TEST(HookDeathTest, MisuseEndsTheProcessNamingTheHook)
{
    // Each EXPECT_DEATH statement runs in a child process, so the installs made inside it leave
    // this process's hooks untouched.
    EXPECT_DEATH(needed(), "Hook test::needed: called, but the layer that fills it did not install it");
    EXPECT_DEATH(
        {
            counted.install([](int& value) { ++value; });
            counted.install([](int& value) { --value; });
        },
        "Hook test::counted: installed twice");
    EXPECT_DEATH(named.install(nullptr), "Hook test::named: installed with nothing to call");

    // Installed once, the fatal hook answers.
    hook_install_scope scope;
    // Static so the reference the lambda returns outlives the call, without the lambda capturing
    // anything.
    static int answer = 7;
    needed.install([]() -> int& { return answer; });
    EXPECT_EQ(&needed(), &answer);
}

} // namespace
