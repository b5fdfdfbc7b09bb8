#pragma once
// Sessions: command lines matched against the registry, queued, and run one
// command at a time, polled once per frame. Main thread only.
#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/session/CLI_interface.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// A matched line whose commands are made only when everything queued before
// it has finished, so that their constructors see the state it left.
struct CLI_pending_line {
    CLI_command_factory* factory = nullptr;
    std::vector<std::string> tokens;
    CLI_output_pipe* pipe = nullptr;
    std::string file;
    int line = 0;
};

// Runs the commands of its pending lines in order. Each frame the head
// command is started (its "Executing:" line printed on its pipe and on
// standard error) and polled; a command that is done is deleted and the next
// one starts in the same frame, so the first command that is not done holds
// the queue until a later frame.
class CLI_execution_context : public CLI_object {
public:
    CLI_execution_context() = default;
    void per_frame() override;

    // Drops queued commands unrun until one whose text is one of names (a
    // command given with its word alone), then puts insert at the head of the
    // queue; carried out at the next per_frame. Replaces an earlier request.
    void skip_to(std::vector<std::string> names, CLI_command_list insert);

    // Commands made and waiting, the head being the running one.
    const std::deque<std::unique_ptr<CLI_command>>& commands() const { return m_queue; }
    const std::deque<CLI_pending_line>& pending_lines() const { return m_pending; }
    bool idle() const { return m_queue.empty() && m_pending.empty(); }

protected:
    void append_pending(CLI_pending_line line) { m_pending.push_back(std::move(line)); }

private:
    // Makes the commands of the next pending lines while the queue is empty.
    void materialize();
    void start(CLI_command& command);

    std::deque<std::unique_ptr<CLI_command>> m_queue;
    std::deque<CLI_pending_line> m_pending;
    CLI_command* m_current_command = nullptr; // the command last started
    std::vector<std::string> m_skip_to_names;
    CLI_command_list m_insert_commands;
};

// The execution context of one source of lines (a telnet client, a script).
class CLI_session : public CLI_execution_context {
public:
    explicit CLI_session(CLI_output_pipe* pipe) : m_pipe(pipe) {}

    // Matches the line (white space trimmed) against the registry and queues
    // it; a line that matches no entry or several prints "Command not found:
    // '%s'." on the session's pipe and answers false. file may be null.
    bool queue_line(const std::string& line, const char* file, int line_number);

    // The line editor of a terminal client: one typed key byte. Printable
    // bytes (128-255 too) are inserted at the cursor; 1 and 5 go to the start
    // and end, 8 and 127 delete before the cursor, 9 completes, 13 queues the
    // line, 28-31 are the arrows left, right, up and down (history); 10 is
    // ignored. What the terminal must show is printed on the session's pipe.
    void edit_key(signed char key);

    CLI_output_pipe* pipe() const { return m_pipe; }
    // The lines typed so far, oldest first; the last one is being typed
    // unless an older one was recalled.
    const std::vector<std::string>& history() const { return m_history; }
    const std::string& current_line() const { return m_history[m_current]; }
    std::size_t cursor() const { return m_cursor; }

private:
    void move_cursor_left(std::size_t positions);
    void move_cursor_right(std::size_t positions);
    // Makes the history entry `entry` current with the cursor at its end.
    void recall(std::size_t entry);
    void complete();

    CLI_output_pipe* m_pipe;
    std::vector<std::string> m_history{std::string()};
    std::size_t m_current = 0; // the history entry being edited
    std::size_t m_cursor = 0;  // byte position in it
};

// The pipe of a script started from the command line: standard output and
// the log. It owns a session bound to itself, which stays idle (scripts run
// on the shared script session).
class CLI_stdout_pipe final : public CLI_fd_output_pipe {
public:
    CLI_stdout_pipe() : CLI_fd_output_pipe(stdout), m_session(this) {}
    CLI_session& session() { return m_session; }

private:
    CLI_session m_session;
};

// "timing on": every command prints its start and end times. Cleared by CLI_shutdown.
void CLI_set_timing(bool on);
bool CLI_timing();

// The script file and line of the command whose per_frame runs; empty and 0
// at any other time.
const std::string& CLI_current_file();
int CLI_current_line();
