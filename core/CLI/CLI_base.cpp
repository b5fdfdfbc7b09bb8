/*
 * Keeps the command registry, which is a list of entries plus the factories it owns for the life
 * of the program, and a doubly linked list of static registration objects.
 * CLI_register_static_commands walks that list from newest to oldest, registering each object, and
 * then makes the registry live, so objects built later register from their own constructors.
 * CLI_clear_registry empties the entries but keeps the factories. CLI_command checks for a paused
 * simulated clock through hooks that other folders install.
 */
#include "core/CLI/CLI_base.h"

#include "core/CLI/CLI_token.h"
#include "core/platform/platform_os_info.h"
#include "core/utils/UTL_cmdline.h"

UTL_hook<double()> CLI_real_seconds{"CLI_real_seconds", UTL_hook_default::nothing};
UTL_hook<double()> CLI_sim_seconds{"CLI_sim_seconds", UTL_hook_default::nothing};
UTL_hook<bool()> CLI_sim_paused{"CLI_sim_paused", UTL_hook_default::nothing};
UTL_hook<bool()> CLI_quit_requested{"CLI_quit_requested", UTL_hook_default::nothing};
UTL_hook<void(CLI_command&, const std::string&, const std::string&, double)> CLI_report_command_failure{
    "CLI_report_command_failure", UTL_hook_default::nothing};

namespace {

struct registry_state {
    std::vector<CLI_registry_entry> entries;
    // Factories live as long as the program: pending lines may still name
    // them after the registry was emptied.
    std::vector<std::unique_ptr<CLI_command_factory>> factories;
    bool live = false;
};

registry_state& registry()
{
    // A function-local static is built on first use, so commands registered from other files'
    // global constructors find it ready whatever the order of initialization.
    static registry_state state;
    return state;
}

// constinit makes this null before any dynamic initialization, so registration objects built early
// in other files link correctly.
constinit CLI_register_base* newest_registration = nullptr;

} // namespace

CLI_command::CLI_command(CLI_output_pipe* output, const std::vector<std::string>& tokens, int skip_check)
    : pipe(output), skip_pause_check(skip_check)
{
    // Joins the tokens with single spaces: {"a", "b"} gives "a b", and no tokens give empty text.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += tokens[i];
    }
}

double CLI_command::sim_time_elapsed()
{
    const double elapsed = CLI_sim_seconds() - start_sim_time;
    // The status file is read last: only a paused scripted run gets that far.
    if (skip_pause_check == 0 && CLI_sim_paused() && !CLI_quit_requested() &&
        (UTL_cmdline_has_option(UTL_cmdline, "--ui_script") || UTL_cmdline_has_option(UTL_cmdline, "--script")) &&
        !platform::debugger_attached()) {
        CLI_report_command_failure(*this, "sim to not be paused during a sim-time 'expect'", "sim paused", elapsed);
        // Setting the flag makes the failure report only once for each command.
        skip_pause_check = 1;
    }
    return elapsed;
}

void CLI_register_command(const std::string& pattern, std::unique_ptr<CLI_command_factory> factory,
                          const std::string& help)
{
    registry_state& state = registry();
    CLI_registry_entry entry;
    CLI_tokenize(pattern, entry.tokens);
    entry.help = help;
    // The raw pointer is taken before the move, and the factory store keeps the object, so the
    // pointer stays valid after CLI_clear_registry.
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
    // Unlinks the object from both neighbours; if it was the newest, its older neighbour becomes
    // the newest.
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
    // Registration appends entries, so objects register in the reverse of their construction
    // order.
    for (CLI_register_base* object = newest_registration; object; object = object->older())
        object->register_now();
    registry().live = true;
}

bool CLI_registry_live() { return registry().live; }

void CLI_clear_registry()
{
    registry_state& state = registry();
    state.entries.clear();
    state.live = false;
    CLI_clear_token_handlers();
}
