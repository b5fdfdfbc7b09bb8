// Every subsystem's fills up to the shell, installed once for the test
// program as the program's entry installs them (the graphics backend aside:
// start-up tests install their own).
#include "core/ui/shell/app_shell_hooks.h"

#include <gtest/gtest.h>

namespace {

class subsystem_hooks : public testing::Environment {
public:
    void SetUp() override { app_install_subsystem_hooks(); }
};

testing::Environment* const installed = testing::AddGlobalTestEnvironment(new subsystem_hooks);

} // namespace
