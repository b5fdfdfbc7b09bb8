#pragma once
// Runs command lines through the registry for the tests of folders below the
// command interface's sessions: each line's commands are made when the lines
// before it have finished, and each frame polls the head command, deleting a
// finished one and starting the next in the same frame; a command's start
// times are taken when it first heads the queue. Test thread only.
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_token.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class cli_line_runner {
public:
    explicit cli_line_runner(CLI_output_pipe* pipe) : m_pipe(pipe) {}

    // Queues a line; false when no single registry entry matches it.
    bool queue_line(const std::string& line)
    {
        std::vector<std::string> unused;
        CLI_command_factory* factory = CLI_find_command(line, unused, CLI_match_mode::exact);
        if (!factory)
            return false;
        std::vector<std::string> tokens;
        CLI_tokenize(line, tokens);
        m_lines.emplace_back(factory, std::move(tokens));
        return true;
    }

    void frame()
    {
        for (;;) {
            while (m_commands.empty() && !m_lines.empty()) {
                auto [factory, tokens] = std::move(m_lines.front());
                m_lines.pop_front();
                CLI_command_list made;
                factory->create(made, m_pipe, tokens);
                for (auto& command : made)
                    m_commands.push_back(std::move(command));
            }
            if (m_commands.empty())
                return;
            CLI_command& head = *m_commands.front();
            if (&head != m_started) {
                m_started = &head;
                head.start_sim_time = CLI_sim_seconds();
                head.start_wall_time = CLI_real_seconds();
            }
            head.per_frame();
            if (!head.is_done())
                return;
            m_commands.pop_front();
            m_started = nullptr;
        }
    }

    bool idle() const { return m_lines.empty() && m_commands.empty(); }

private:
    CLI_output_pipe* m_pipe;
    std::deque<std::pair<CLI_command_factory*, std::vector<std::string>>> m_lines;
    std::deque<std::unique_ptr<CLI_command>> m_commands;
    const CLI_command* m_started = nullptr;
};
