#include "core/CLI/session/CLI_session.h"

#include "core/CLI/CLI_token.h"
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cstdio>

namespace {

bool timing_on = false;
std::string current_file;
int current_line = 0;

// Sets the current file and line for the length of one per_frame call.
class current_command_scope {
public:
    explicit current_command_scope(const CLI_command& command)
    {
        current_file = command.file;
        current_line = command.line;
    }
    ~current_command_scope()
    {
        current_line = 0;
        current_file.clear();
    }
    current_command_scope(const current_command_scope&) = delete;
    current_command_scope& operator=(const current_command_scope&) = delete;
};

} // namespace

void CLI_set_timing(bool on) { timing_on = on; }

bool CLI_timing() { return timing_on; }

const std::string& CLI_current_file() { return current_file; }

int CLI_current_line() { return current_line; }

void CLI_execution_context::materialize()
{
    while (m_queue.empty() && !m_pending.empty()) {
        CLI_pending_line next = std::move(m_pending.front());
        m_pending.pop_front();
        CLI_command_list made;
        next.factory->create(made, next.pipe, next.tokens);
        for (std::unique_ptr<CLI_command>& command : made) {
            command->line = next.line;
            command->file = next.file;
            m_queue.push_back(std::move(command));
        }
    }
}

void CLI_execution_context::start(CLI_command& command)
{
    m_current_command = &command;
    command.start_sim_time = CLI_sim_seconds();
    command.start_wall_time = CLI_real_seconds();
    if (timing_on)
        CLI_printf(command.pipe, "\n(Start @%.2lf sim, %.2lf wall)\n", command.start_sim_time,
                   command.start_wall_time);
    CLI_printf(command.pipe, "Executing:     %s\n", command.text.c_str());
    if (command.pipe)
        command.pipe->flush();
    std::fprintf(stderr, "Executing:     %s\n", command.text.c_str());
    if (command.pipe)
        command.pipe->flush();
    std::fflush(stderr);
}

void CLI_execution_context::per_frame()
{
    if (!m_skip_to_names.empty()) {
        for (;;) {
            materialize();
            if (m_queue.empty())
                break;
            const std::string& text = m_queue.front()->text;
            if (std::find(m_skip_to_names.begin(), m_skip_to_names.end(), text) != m_skip_to_names.end())
                break;
            // A running command dropped unfinished (a wait) is no longer the current one.
            if (m_queue.front().get() == m_current_command)
                m_current_command = nullptr;
            m_queue.pop_front();
        }
        m_skip_to_names.clear();
        for (auto it = m_insert_commands.rbegin(); it != m_insert_commands.rend(); ++it)
            m_queue.push_front(std::move(*it));
        m_insert_commands.clear();
    }

    for (;;) {
        materialize();
        if (m_queue.empty())
            return;
        CLI_command& command = *m_queue.front();
        if (&command != m_current_command)
            start(command);
        {
            current_command_scope scope(command);
            command.per_frame();
        }
        if (!command.is_done())
            return;
        if (timing_on)
            CLI_printf(command.pipe, "(End @%.2lf, duration %.2lf sim, %.2lf wall)\n", CLI_sim_seconds(),
                       command.sim_time_elapsed(), CLI_real_seconds() - command.start_wall_time);
        m_queue.pop_front();
        m_current_command = nullptr;
        // A skip asked for by the command is carried out next frame.
        if (!m_skip_to_names.empty())
            return;
    }
}

void CLI_execution_context::skip_to(std::vector<std::string> names, CLI_command_list insert)
{
    m_skip_to_names = std::move(names);
    m_insert_commands = std::move(insert);
}

bool CLI_session::queue_line(const std::string& line, const char* file, int line_number)
{
    std::vector<std::string> unused;
    const std::string text = str_trim(line);
    CLI_command_factory* factory = CLI_find_command(text, unused, CLI_match_mode::exact);
    if (!factory) {
        CLI_printf(m_pipe, "Command not found: '%s'.\n", line.c_str());
        return false;
    }
    CLI_pending_line pending;
    pending.factory = factory;
    CLI_tokenize(text, pending.tokens);
    pending.pipe = m_pipe;
    pending.file = file ? file : "";
    pending.line = line_number;
    append_pending(std::move(pending));
    return true;
}
