#pragma once
// The command interface's own vocabulary: printing, waiting and timing; and
// the test set-up: video recording, screenshots, labels, test blocks,
// quitting, running scripts, help and comments.
// Main thread only.
#include "core/CLI/CLI_base.h"

// Waits real seconds ("wait <float:seconds>") or simulated seconds ("wait
// <float:seconds> sim_time"); a wait of zero or fewer seconds ends in the
// frame it starts.
class cli_wait final : public CLI_command {
public:
    cli_wait(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void per_frame() override;
    bool is_done() override;

private:
    float m_seconds;
    double m_started_at = -1.0;
    bool m_real_time = true;
};

// Registers "echo <string>", the two waits and "timing on", then every static
// registration object (newest first), and makes the registry live.
void CLI_register_builtins();

// Registers the test set-up: video recording, screenshots, labels, test
// blocks, "quit", "script", "set_output_file", "help" and the comment lines
// ("#" with up to 14 words).
void CLI_register_test_setup_commands();

// "video_recording start [<string>]": the movie's size becomes 0.67 times the
// main window's UI size, then the main window's recording starts (to the
// path, which must stay in the screenshots folder, or to a fresh timestamped
// name); a running recording is left alone.
void CLI_video_recording_start(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
// "help [<string>]": every registered pattern without a '#' (with a filter,
// those holding it), one line each with its help text or "- UNDOCUMENTED",
// sorted bytewise.
void CLI_help(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
