#include "core/CLI/session/CLI_builtins.h"

#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/session/CLI_session.h"

#include <cstdlib>

namespace {

bool is_sim_time_wait(const std::vector<std::string>& tokens) { return tokens.size() >= 3 && tokens[2] == "sim_time"; }

} // namespace

cli_wait::cli_wait(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
    : CLI_command(pipe, tokens, is_sim_time_wait(tokens) ? 0 : 1),
      m_seconds(tokens.size() >= 2 ? static_cast<float>(std::strtod(tokens[1].c_str(), nullptr)) : 0.0f),
      m_real_time(!is_sim_time_wait(tokens))
{
}

void cli_wait::per_frame()
{
    if (m_started_at < 0)
        m_started_at = CLI_real_seconds();
}

bool cli_wait::is_done()
{
    if (m_real_time)
        return m_seconds <= CLI_real_seconds() - m_started_at;
    return sim_time_elapsed() >= m_seconds;
}

void CLI_register_builtins()
{
    CLI_register_command(
        "echo <string>", CLI_make_callable_factory([](CLI_output_pipe* pipe, const std::vector<std::string>& tokens) {
            CLI_printf(pipe, "%s\n", tokens.size() >= 2 ? tokens[1].c_str() : "");
        }),
        "");
    CLI_register_command("wait <float:seconds>", std::make_unique<CLI_simple_factory<cli_wait>>(),
                         "Wait a number of seconds real-time, ignoring sim rate");
    CLI_register_command("wait <float:seconds> sim_time", std::make_unique<CLI_simple_factory<cli_wait>>(),
                         "Wait a number of seconds of sim-time");
    CLI_register_command(
        "timing on",
        CLI_make_callable_factory([](CLI_output_pipe*, const std::vector<std::string>&) { CLI_set_timing(true); }),
        "Enables timing of CLI commands");
    CLI_register_static_commands();
}
