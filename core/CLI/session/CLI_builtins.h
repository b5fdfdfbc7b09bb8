#pragma once
// The command interface's own vocabulary: printing, waiting and timing; and
// the test set-up: labels, test blocks, quitting and running scripts.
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

// "label <string>" and "label <string> <float:seconds>": the label that
// later failure reports quote, printed as "LABEL: <label>" on standard
// output (whatever the session's pipe). Runs once.
class cli_label final : public CLI_command {
public:
    cli_label(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    void per_frame() override;
    bool is_done() override { return true; }

    const std::string& label() const { return m_label; }
    // How long the label is to be shown on screen: the third token, else 0.
    float duration() const { return m_duration; }

private:
    std::string m_label;
    float m_duration;
};

// Registers the label, test-block, "quit" and "script" commands.
void CLI_register_test_setup_commands();
