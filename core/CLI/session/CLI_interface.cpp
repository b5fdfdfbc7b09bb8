#include "core/CLI/session/CLI_interface.h"

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_token.h"
#include "core/CLI/session/CLI_builtins.h"
#include "core/CLI/session/CLI_script_runner.h"
#include "core/CLI/session/CLI_session.h"
#include "core/CLI/session/CLI_telnet_server.h"
#include "core/CLI/session/CLI_test_report.h"
#include "core/CLI/session/CLI_ui_test_commands.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_mempool.h"
#include "core/thread/exce_class.h"
#include "core/ui/cli_execute_command.h"
#include "core/utils/UTL_cmdline.h"

#include <set>

namespace {

// The live objects, ordered by address, and the poll in progress: the walk's
// iterator (null when no walk runs) and whether the object under it was
// destroyed during its per_frame (the iterator then already names its successor).
struct live_objects {
    std::set<CLI_object*> objects;
    std::set<CLI_object*>::iterator* walk = nullptr;
    bool removed = false;
};

live_objects& live()
{
    static live_objects state;
    return state;
}

void check_allowed(int line)
{
    if (!CLI_allowed())
        assert_failed("CLI_allowed()", "core/CLI/CLI_base", line);
}

} // namespace

CLI_object::CLI_object() { live().objects.insert(this); }

CLI_object::~CLI_object()
{
    live_objects& state = live();
    auto it = state.objects.find(this);
    if (it == state.objects.end())
        return;
    if (state.walk && *state.walk == it) {
        ++*state.walk;
        state.removed = true;
    }
    state.objects.erase(it);
}

bool CLI_allowed()
{
    return UTL_cmdline_has_option(UTL_cmdline, "--testing") || UTL_cmdline_has_option(UTL_cmdline, "--script") ||
           UTL_cmdline_has_option(UTL_cmdline, "--ui_script");
}

void CLI_init()
{
    check_allowed(__LINE__);
    UTL_log_printf(UTL_log_info, "CLI", "Initializing...");
    CLI_reset_run_outcome();
    CLI_register_argument_handlers();
    cli_execute_command_register();
    CLI_telnet_server_start();
    CLI_register_builtins();
    CLI_register_ui_test_commands();
    CLI_register_test_setup_commands();
    mempool_register_state_command();
}

void CLI_per_frame()
{
    check_allowed(__LINE__);
    live_objects& state = live();
    auto it = state.objects.begin();
    state.walk = &it;
    while (state.walk && it != state.objects.end()) {
        state.removed = false;
        (*it)->per_frame();
        // A shut-down during the poll ends the walk; an object destroyed in
        // its per_frame has already moved the iterator on.
        if (state.walk && !state.removed)
            ++it;
    }
    state.walk = nullptr;
}

void CLI_shutdown()
{
    CLI_telnet_server_stop();
    CLI_set_timing(false);
    CLI_end_script_session();
    CLI_clear_test_state();
    CLI_clear_registry();
    live_objects& objects = live();
    objects.objects.clear();
    objects.walk = nullptr;
    objects.removed = false;
}
