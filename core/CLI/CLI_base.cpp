#include "core/CLI/CLI_base.h"

#include "core/CLI/CLI_builtins.h"
#include "core/CLI/CLI_session.h"
#include "core/CLI/CLI_token.h"
#include "core/debug/UTL_log.h"
#include "core/thread/exce_class.h"
#include "core/types/UTL_time.h"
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

struct registry_state {
    std::vector<CLI_registry_entry> entries;
    // Factories live as long as the program: pending lines may still name
    // them after the registry was emptied.
    std::vector<std::unique_ptr<CLI_command_factory>> factories;
    bool live = false;
};

registry_state& registry()
{
    static registry_state state;
    return state;
}

constinit CLI_register_base* newest_registration = nullptr;

CLI_time_source real_time_source = &time_now_seconds;
CLI_time_source sim_time_source = &time_now_seconds;

void call(const std::function<void()>& hook)
{
    if (hook)
        hook();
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

CLI_command::CLI_command(CLI_output_pipe* output, const std::vector<std::string>& tokens, int skip_check)
    : pipe(output), skip_pause_check(skip_check)
{
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += tokens[i];
    }
}

double CLI_command::sim_time_elapsed() { return CLI_sim_time() - start_sim_time; }

void CLI_register_command(const std::string& pattern, std::unique_ptr<CLI_command_factory> factory,
                          const std::string& help)
{
    registry_state& state = registry();
    CLI_registry_entry entry;
    CLI_tokenize(pattern, entry.tokens);
    entry.help = help;
    entry.factory = factory.get();
    state.factories.push_back(std::move(factory));
    state.entries.push_back(std::move(entry));
}

const std::vector<CLI_registry_entry>& CLI_registry() { return registry().entries; }

CLI_register_base::CLI_register_base(std::string pattern, std::string help)
    : m_older(newest_registration), m_pattern(std::move(pattern)), m_help(std::move(help))
{
    if (m_older)
        m_older->m_newer = this;
    newest_registration = this;
}

CLI_register_base::~CLI_register_base()
{
    if (m_older)
        m_older->m_newer = m_newer;
    if (m_newer)
        m_newer->m_older = m_older;
    if (newest_registration == this)
        newest_registration = m_older;
}

void CLI_register_base::register_if_live()
{
    if (registry().live)
        register_now();
}

CLI_register_base* CLI_register_newest() { return newest_registration; }

void CLI_register_static_commands()
{
    for (CLI_register_base* object = newest_registration; object; object = object->older())
        object->register_now();
    registry().live = true;
}

bool CLI_registry_live() { return registry().live; }

void CLI_set_time_sources(CLI_time_source real_elapsed, CLI_time_source sim_time)
{
    real_time_source = real_elapsed ? real_elapsed : &time_now_seconds;
    sim_time_source = sim_time ? sim_time : &time_now_seconds;
}

double CLI_real_time() { return real_time_source(); }

double CLI_sim_time() { return sim_time_source(); }

CLI_startup_hooks& CLI_startup_service_hooks()
{
    static CLI_startup_hooks hooks;
    return hooks;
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
    const CLI_startup_hooks& hooks = CLI_startup_service_hooks();
    CLI_register_argument_handlers();
    call(hooks.register_shell_commands);
    call(hooks.start_telnet_server);
    CLI_register_builtins();
    call(hooks.register_ui_test_commands);
    call(hooks.register_test_setup_commands);
    call(hooks.register_mempool_commands);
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
    call(CLI_startup_service_hooks().stop_telnet_server);
    CLI_set_timing(false);
    registry_state& state = registry();
    state.entries.clear();
    state.live = false;
    CLI_clear_token_handlers();
    live_objects& objects = live();
    objects.objects.clear();
    objects.walk = nullptr;
    objects.removed = false;
}
