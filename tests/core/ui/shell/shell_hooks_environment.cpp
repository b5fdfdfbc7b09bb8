// Every subsystem's fills up to the shell, installed once for the test
// program as the program's entry installs them (the graphics backend aside:
// start-up tests install their own).
#include "core/ui/shell/app_shell_hooks.h"
#include "support/hooks_environment.h"

namespace {

testing::Environment* const installed = install_hooks_for_tests(&app_install_subsystem_hooks);

} // namespace
