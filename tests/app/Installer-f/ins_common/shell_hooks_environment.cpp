// Every subsystem's fills up to the shell, installed once for the test
// program as the program's entry installs them: the dialogs' modal loop runs
// the shell's modal frame (the graphics backend aside: nothing is drawn on a
// real device here).
#include "core/ui/shell/app_shell_hooks.h"
#include "support/hooks_environment.h"

namespace {

testing::Environment* const installed = install_hooks_for_tests(&app_install_subsystem_hooks);

} // namespace
