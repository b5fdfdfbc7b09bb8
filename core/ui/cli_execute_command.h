#pragma once
// The command interface's way to run a named command: "command <cmnd>"
// begins and ends it in one frame, "command <cmnd> <float:duration>" holds it
// for that many simulated seconds. Main thread only.
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_token.h"

// "<cmnd>": any word; completes the named commands' path names in id order.
class cmnd_name_handler final : public CLI_token_handler {
public:
    void complete(const std::string& prefix, std::vector<std::string>& candidates) override;
    bool matches(const std::string& token) override;
};

class cli_execute_command final : public CLI_command {
public:
    // The command is the second word's (command 0, doing nothing, when no
    // name matches); the duration the third word's number, else 0.
    cli_execute_command(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    // Begins the command in its first frame and continues it after.
    void per_frame() override;
    // Ends the command once the duration has passed.
    bool is_done() override;

    int command_id() const { return m_command; }
    float duration() const { return m_duration; }

private:
    int m_command;
    float m_duration;
};

// Registers "<cmnd>" and both "command" patterns (the command interface's start-up).
void cli_execute_command_register();
