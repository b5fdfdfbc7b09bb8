#pragma once
// The command interface's own vocabulary: printing, waiting and timing.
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
