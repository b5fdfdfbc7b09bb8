/*
 * Binds the command interface to the command registry: each "command" line becomes a
 * cli_execute_command that looks up its command when built, begins it on the first simulated
 * frame, continues it on later ones and ends it once the simulated time reaches the duration.
 */
#include "core/ui/cli_execute_command.h"

#include "core/ui/cmnd_registry.h"

#include <cstdlib>

namespace {

cmnd_name_handler name_handler;

float leading_number(const std::string& word) { return static_cast<float>(std::strtod(word.c_str(), nullptr)); }

} // namespace

void cmnd_name_handler::complete(const std::string& prefix, std::vector<std::string>& candidates)
{
    candidates.clear();
    const cmnd_registry& registry = cmnd_registry_instance();
    for (std::size_t id = 0; id < registry.command_count(); ++id) {
        const std::string& name = registry.command_name(id);
        // An empty prefix lists every name; a name shorter than the prefix never compares equal
        // and is left out.
        if (name.compare(0, prefix.size(), prefix) == 0)
            candidates.push_back(name);
    }
}

bool cmnd_name_handler::matches(const std::string&) { return true; }

cli_execute_command::cli_execute_command(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
    : CLI_command(pipe, tokens, 1),
      m_command(cmnd_registry_instance().find_command(tokens.size() >= 2 ? tokens[1] : std::string(), cmnd_nothing)),
      m_duration(tokens.size() >= 3 ? leading_number(tokens[2]) : 0.0f)
{
}

void cli_execute_command::per_frame()
{
    if (sim_time_elapsed() == 0)
        cmnd_registry_instance().begin_command(m_command);
    else
        cmnd_registry_instance().continue_command(m_command);
}

bool cli_execute_command::is_done()
{
    // With duration 0 the first check already ends the command.
    if (sim_time_elapsed() < m_duration)
        return false;
    cmnd_registry_instance().end_command(m_command);
    return true;
}

void cli_execute_command_register()
{
    CLI_register_token_handler("<cmnd>", &name_handler);
    CLI_register_command("command <cmnd> <float:duration>", std::make_unique<CLI_simple_factory<cli_execute_command>>(),
                         "Execute the specified command for the specified duration, in seconds");
    CLI_register_command("command <cmnd>", std::make_unique<CLI_simple_factory<cli_execute_command>>(),
                         "Execute the specified command instantly");
}
