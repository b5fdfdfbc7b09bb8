/*
 * Registers the command interface's own commands and the test set-up commands, and implements the
 * wait command, the video recording start and help. Each pattern is paired with either a callable
 * factory wrapping a function or lambda, or a CLI_simple_factory of a CLI_command type such as
 * cli_wait, whose per_frame and is_done the command machinery polls. CLI_register_builtins
 * registers its few patterns and then calls CLI_register_static_commands.
 */
#include "core/CLI/session/CLI_builtins.h"

#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/session/CLI_script_runner.h"
#include "core/CLI/session/CLI_session.h"
#include "core/CLI/session/CLI_test_report.h"
#include "core/CLI/session/cli_label.h"
#include "core/CLI/session/cli_take_screenshot.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/movie_capture.h"
#include "core/ui/movie_settings.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// tokens[0] is "wait" and tokens[1] the seconds, so the mode depends only on a third token
// "sim_time".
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
    // The clock starts at the first poll, not at construction, so time spent before the command is
    // first polled is not counted.
    if (m_started_at < 0)
        m_started_at = CLI_real_seconds();
}

bool cli_wait::is_done()
{
    // Example: "wait 2" first polled at 10.0 real seconds is done from 12.0 on.
    if (m_real_time)
        return m_seconds <= CLI_real_seconds() - m_started_at;
    return sim_time_elapsed() >= m_seconds;
}

void CLI_register_builtins()
{
    CLI_register_command(
        "echo <string>", CLI_make_callable_factory([](CLI_output_pipe* pipe, const std::vector<std::string>& tokens) {
            // The token is printed whole, so a quoted phrase with spaces comes out as one line.
            CLI_printf(pipe, "%s\n", tokens.size() >= 2 ? tokens[1].c_str() : "");
        }),
        "");
    // Both wait patterns build the same type; the constructor reads the "sim_time" token to choose
    // the clock.
    CLI_register_command("wait <float:seconds>", std::make_unique<CLI_simple_factory<cli_wait>>(),
                         "Wait a number of seconds real-time, ignoring sim rate");
    CLI_register_command("wait <float:seconds> sim_time", std::make_unique<CLI_simple_factory<cli_wait>>(),
                         "Wait a number of seconds of sim-time");
    // Only "timing on" is registered; CLI_shutdown is what turns timing off.
    CLI_register_command(
        "timing on",
        CLI_make_callable_factory([](CLI_output_pipe*, const std::vector<std::string>&) { CLI_set_timing(true); }),
        "Enables timing of CLI commands");
    // Runs last in this function, after the built-ins above.
    CLI_register_static_commands();
}

void CLI_video_recording_start(CLI_output_pipe*, const std::vector<std::string>& tokens)
{
    movie_settings& settings = movie_current_settings();
    // With no main window the settings keep their earlier size; the reference changes the current
    // settings in place, so the new size persists.
    if (skyloom_window* window = wmgr_main_window()) {
        wmgr_ui_rect bounds;
        window->get_ui_bounds(bounds);
        // Example: a UI width of 1920 gives 1286.4, which truncates to 1286.
        settings.width = static_cast<int>(0.67 * (bounds.right - bounds.left));
        settings.height = static_cast<int>(0.67 * (bounds.top - bounds.bottom));
    }
    // Only the three-token form "video_recording start <name>" passes a name; otherwise an empty
    // string goes to capture_start_movie.
    capture_start_movie(settings, tokens.size() == 3 ? tokens[2] : "");
}

void CLI_help(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
{
    std::vector<std::string> lines;
    for (const CLI_registry_entry& entry : CLI_registry()) {
        std::string line;
        for (const std::string& token : entry.tokens)
            line += token + " ";
        // This drops the fifteen "#" comment patterns from the listing.
        if (line.find('#') != std::string::npos)
            continue;
        // The filter is a plain substring test on the joined line: "help wait" keeps both wait
        // patterns.
        if (tokens.size() >= 2 && line.find(tokens[1]) == std::string::npos)
            continue;
        lines.push_back(entry.help.empty() ? line + " - UNDOCUMENTED" : line + "- " + entry.help);
    }
    // std::string orders bytewise, so uppercase letters sort before lowercase.
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        CLI_printf(pipe, "%s\n", line.c_str());
}

void CLI_register_test_setup_commands()
{
    // The start and stop patterns share the current movie settings.
    CLI_register_command("video_recording start", CLI_make_callable_factory(&CLI_video_recording_start),
                         "Start a video recording with the default filename");
    CLI_register_command("video_recording start <string>", CLI_make_callable_factory(&CLI_video_recording_start),
                         "Start a video recording with the specified filename");
    CLI_register_command("video_recording stop",
                         CLI_make_callable_factory([](CLI_output_pipe*, const std::vector<std::string>&) {
                             capture_stop_movie(movie_current_settings());
                         }),
                         "Stop a previously started video recording");
    // Both screenshot forms build the same command type, with or without a path token.
    CLI_register_command("screenshot", std::make_unique<CLI_simple_factory<cli_take_screenshot>>(),
                         "ALIAS screenshot <filename>");
    CLI_register_command("screenshot <string:file_path>", std::make_unique<CLI_simple_factory<cli_take_screenshot>>(),
                         "Take a screenshot and save it with the filename specified (no file extension needed)");
    CLI_register_command("label <string>", std::make_unique<CLI_simple_factory<cli_label>>(),
                         "Applies a label in the output to all future expect statements for the remainder of the "
                         "(sub)test or until the next label");
    CLI_register_command("label <string> <float>", std::make_unique<CLI_simple_factory<cli_label>>(),
                         "Applies a label in the output, and also shows a big text version of the label onscreen "
                         "for the number of seconds you specify");
    // "test" and "subtest" both call CLI_test_begin with their own tokens.
    CLI_register_command("test <string>", CLI_make_callable_factory(&CLI_test_begin), "Start a 'test' block");
    CLI_register_command("subtest <string>", CLI_make_callable_factory(&CLI_test_begin), "Start a subtest with a test");
    CLI_register_command("end", CLI_make_callable_factory(&CLI_test_end), "End a test or subtest");
    CLI_register_command("quit", CLI_make_callable_factory([](CLI_output_pipe*, const std::vector<std::string>&) {
                             app_request_quit();
                         }),
                         "Exit the app");
    CLI_register_command("script <string>", CLI_make_callable_factory(&CLI_script_run), "");
    CLI_register_command("set_output_file <string>",
                         CLI_make_callable_factory([](CLI_output_pipe* pipe, const std::vector<std::string>&) {
                             // This session only ever prints the error; the given path is ignored.
                             CLI_printf(pipe, "ERROR: Tried to set an output file, but this session doesn't "
                                              "support file output.\n");
                         }),
                         "");
    CLI_register_command("help", CLI_make_callable_factory(&CLI_help), "Prints a list of all registered commands");
    CLI_register_command("help <string>", CLI_make_callable_factory(&CLI_help),
                         "Prints a list of all registed commands matching <string>");
    // Comments typed on a telnet line: "#" standing apart, then up to 14 words.
    std::string comment = "#";
    // words runs from 0 to 14, so fifteen patterns are registered, from "#" alone up to "#"
    // followed by fourteen "<string>". Exact matching needs equal token counts, so each length
    // needs its own pattern, and a comment of fifteen words matches none.
    for (int words = 0; words <= 14; ++words) {
        CLI_register_command(comment,
                             CLI_make_callable_factory([](CLI_output_pipe*, const std::vector<std::string>&) {}), "");
        comment += " <string>";
    }
}
