#include "core/CLI/session/CLI_builtins.h"

#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/session/CLI_script_runner.h"
#include "core/CLI/session/CLI_session.h"
#include "core/CLI/session/CLI_test_report.h"
#include "core/ui/app_ui_state.h"

#include <cstdio>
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

cli_label::cli_label(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
    : CLI_command(pipe, tokens, 1), m_label(tokens.size() >= 2 ? tokens[1] : ""),
      m_duration(tokens.size() == 3 ? static_cast<float>(std::strtod(tokens[2].c_str(), nullptr)) : 0.0f)
{
}

void cli_label::per_frame()
{
    CLI_set_label(m_label);
    std::printf("LABEL: %s\n", m_label.c_str());
    std::fflush(stdout);
}

void CLI_register_test_setup_commands()
{
    // The video-recording and screenshot rows stand first.
    CLI_register_command("label <string>", std::make_unique<CLI_simple_factory<cli_label>>(),
                         "Applies a label in the output to all future expect statements for the remainder of the "
                         "(sub)test or until the next label");
    CLI_register_command("label <string> <float>", std::make_unique<CLI_simple_factory<cli_label>>(),
                         "Applies a label in the output, and also shows a big text version of the label onscreen "
                         "for the number of seconds you specify");
    CLI_register_command("test <string>", CLI_make_callable_factory(&CLI_test_begin), "Start a 'test' block");
    CLI_register_command("subtest <string>", CLI_make_callable_factory(&CLI_test_begin), "Start a subtest with a test");
    CLI_register_command("end", CLI_make_callable_factory(&CLI_test_end), "End a test or subtest");
    CLI_register_command(
        "quit", CLI_make_callable_factory([](CLI_output_pipe*, const std::vector<std::string>&) { app_request_quit(); }),
        "Exit the app");
    CLI_register_command("script <string>", CLI_make_callable_factory(&CLI_script_run), "");
    // The output-file, help and comment rows follow.
}
