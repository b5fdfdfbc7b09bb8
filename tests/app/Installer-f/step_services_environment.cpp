// The wizards make their shared steps through the step services; the test
// program fills them once, as the program's start-up does. Tests that want
// stand-in steps replace them for their own time and put these back.
#include "app/Installer-f/ins_run_step_services.h"
#include "support/hooks_environment.h"

namespace {

testing::Environment* const installed = install_hooks_for_tests(&ins_install_run_step_services);

} // namespace
