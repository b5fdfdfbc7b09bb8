/*
 * Runs matched command lines in order, polled once per frame, and edits the line a terminal client
 * is typing. Matched lines wait as pending lines; materialize builds their commands only when the
 * queue is empty. per_frame first carries out any skip request, then starts, polls and pops
 * commands at the head. While a command's per_frame runs, current_command_scope publishes its file
 * and line through the file-level globals. edit_key keeps the history, cursor and terminal in step
 * by printing cursor moves and rewrites on the session's pipe.
 */
#include "core/CLI/session/CLI_session.h"

#include "core/CLI/CLI_token.h"
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Shared by every execution context, not kept per session.
bool timing_on = false;
// Empty and 0 except while current_command_scope is alive.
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
    // Clearing on scope exit keeps CLI_current_file from naming a command whose per_frame has
    // returned.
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
    // It loops because a factory may make no commands: an empty result moves on to the next
    // pending line rather than leaving the queue empty while lines still wait.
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
    // It is remembered so that per_frame starts a command once, though the command may be polled
    // over many frames.
    m_current_command = &command;
    command.start_sim_time = CLI_sim_seconds();
    command.start_wall_time = CLI_real_seconds();
    if (timing_on)
        CLI_printf(command.pipe, "\n(Start @%.2lf sim, %.2lf wall)\n", command.start_sim_time,
                   command.start_wall_time);
    CLI_printf(command.pipe, "Executing:     %s\n", command.text.c_str());
    if (command.pipe)
        command.pipe->flush();
    // Standard error gets the same line whatever the pipe, so every started command is traced
    // there.
    std::fprintf(stderr, "Executing:     %s\n", command.text.c_str());
    if (command.pipe)
        command.pipe->flush();
    std::fflush(stderr);
}

void CLI_execution_context::per_frame()
{
    // Before any polling, queued commands are dropped (pending lines are made into commands as
    // needed) until one whose text exactly equals a listed name; if none matches, every queued
    // command and pending line is dropped.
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
        // Pushing from the back keeps insert's order at the head: for [a, b], b goes in first,
        // then a.
        for (auto it = m_insert_commands.rbegin(); it != m_insert_commands.rend(); ++it)
            m_queue.push_front(std::move(*it));
        m_insert_commands.clear();
    }

    // Each finished command is popped and the next one started in the same frame; only an
    // unfinished command, an empty queue or a new skip request ends the frame.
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
        // An unfinished command stays at the head and is polled again next frame without being
        // restarted.
        if (!command.is_done())
            return;
        if (timing_on)
            CLI_printf(command.pipe, "(End @%.2lf, duration %.2lf sim, %.2lf wall)\n", CLI_sim_seconds(),
                       command.sim_time_elapsed(), CLI_real_seconds() - command.start_wall_time);
        m_queue.pop_front();
        // Cleared so that a later command made at the freed address is still started.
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
        // The line is echoed untrimmed, as it was given.
        CLI_printf(m_pipe, "Command not found: '%s'.\n", line.c_str());
        return false;
    }
    CLI_pending_line pending;
    pending.factory = factory;
    CLI_tokenize(text, pending.tokens);
    pending.pipe = m_pipe;
    // A null file is stored as "", the same as lines typed on a terminal, which pass "" and 0.
    pending.file = file ? file : "";
    pending.line = line_number;
    append_pending(std::move(pending));
    return true;
}

namespace {

constexpr signed char key_start = 1;
constexpr signed char key_end = 5;
constexpr signed char key_backspace = 8;
constexpr signed char key_tab = 9;
constexpr signed char key_line_feed = 10;
constexpr signed char key_return = 13;
constexpr signed char key_left = 28;
constexpr signed char key_right = 29;
constexpr signed char key_up = 30;
constexpr signed char key_down = 31;
constexpr signed char key_delete = 127;

// Bytes the two strings share at their start: "script" and "scroll" give 3.
std::size_t common_prefix_length(const std::string& a, const std::string& b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

// A session without a pipe edits without drawing anything.
void rewrite(CLI_output_pipe* pipe, const std::string& shown, const std::string& replacement)
{
    if (pipe)
        pipe->rewrite_line(shown.c_str(), replacement.c_str());
}

} // namespace

// One ANSI cursor-left sequence per position; 0 prints nothing.
void CLI_session::move_cursor_left(std::size_t positions)
{
    for (std::size_t i = 0; i < positions; ++i)
        CLI_printf(m_pipe, "\033[D");
}

void CLI_session::move_cursor_right(std::size_t positions)
{
    for (std::size_t i = 0; i < positions; ++i)
        CLI_printf(m_pipe, "\033[C");
}

// The shown text is copied before m_current moves, because the pipe must erase what is on screen
// before drawing the recalled entry.
void CLI_session::recall(std::size_t entry)
{
    const std::string shown = m_history[m_current];
    m_current = entry;
    m_cursor = m_history[m_current].size();
    rewrite(m_pipe, shown, m_history[m_current]);
}

void CLI_session::edit_key(signed char key)
{
    // A reference into the history: edits change the entry itself, so a recalled entry keeps them.
    std::string& line = m_history[m_current];
    switch (key) {
    case key_start:
        move_cursor_left(m_cursor);
        m_cursor = 0;
        return;
    case key_end:
        move_cursor_right(line.size() - m_cursor);
        m_cursor = line.size();
        return;
    case key_backspace:
    case key_delete:
        // 8 and 127 both delete the byte before the cursor; the line is redrawn and the cursor
        // moved back from the end: "abcd" with the cursor at 2 becomes "acd", cursor 1, moved left
        // 2.
        if (!line.empty() && m_cursor > 0) {
            const std::string shown = line;
            line.erase(m_cursor - 1, 1);
            --m_cursor;
            rewrite(m_pipe, shown, line);
            move_cursor_left(line.size() - m_cursor);
        }
        return;
    case key_tab:
        complete();
        return;
    case key_line_feed:
        return;
    case key_return: {
        CLI_printf(m_pipe, "\n");
        // Copied because emplace_back below may reallocate the history and invalidate line.
        const std::string typed = line;
        if (!typed.empty())
            queue_line(typed, "", 0);
        // A recalled entry keeps its edits and is also run as the newest line.
        if (m_current + 1 != m_history.size())
            m_history.back() = typed;
        // History grows by one entry on every Return, empty lines included.
        m_history.emplace_back();
        m_current = m_history.size() - 1;
        m_cursor = 0;
        return;
    }
    case key_left:
        if (m_cursor > 0) {
            --m_cursor;
            move_cursor_left(1);
        }
        return;
    case key_right:
        if (m_cursor < line.size()) {
            ++m_cursor;
            move_cursor_right(1);
        }
        return;
    case key_up:
        // Up on the oldest entry does nothing.
        if (m_current > 0)
            recall(m_current - 1);
        return;
    case key_down:
        // Down on the newest entry recalls it again, which redraws it and moves the cursor to its
        // end.
        recall(m_current + 1 < m_history.size() ? m_current + 1 : m_current);
        return;
    default:
        // At the end the byte is only echoed; in the middle the line is redrawn and the cursor
        // brought back: 'x' at 1 in "abc" gives "axbc", moved left 2, cursor 2.
        if (m_cursor == line.size()) {
            CLI_printf(m_pipe, "%c", key);
            line += static_cast<char>(key);
        } else {
            const std::string shown = line;
            line.insert(m_cursor, 1, static_cast<char>(key));
            rewrite(m_pipe, shown, line);
            move_cursor_left(line.size() - (m_cursor + 1));
        }
        ++m_cursor;
        return;
    }
}

void CLI_session::complete()
{
    std::string& line = m_history[m_current];
    std::vector<std::string> candidates;
    CLI_find_command(line, candidates, CLI_match_mode::completion);
    if (candidates.empty()) {
        if (m_pipe)
            m_pipe->bell();
        return;
    }
    // common becomes the length of the prefix that all candidates share; one_as_long_as_line
    // records a candidate of exactly the line's length.
    std::size_t common = candidates.front().size();
    bool one_as_long_as_line = false;
    for (const std::string& candidate : candidates) {
        common = std::min(common, common_prefix_length(candidates.front(), candidate));
        one_as_long_as_line = one_as_long_as_line || candidate.size() == line.size();
    }
    const std::string prefix = candidates.front().substr(0, common);
    // The line becomes the shared prefix when it differs from it, when one candidate is left, or
    // when a candidate has the line's length: "sc" with the single candidate "script" becomes
    // "script".
    if (line != prefix || candidates.size() == 1 || one_as_long_as_line) {
        const std::string shown = line;
        line = prefix;
        m_cursor = line.size();
        rewrite(m_pipe, shown, line);
        return;
    }

    // The line is the common start of several longer candidates: list how
    // each group of them goes on, then show the line again to type on.
    const std::size_t at = line.size();
    std::map<signed char, std::string> groups; // next byte -> the group's common continuation
    for (const std::string& candidate : candidates) {
        // rest is never empty here, because every candidate is longer than the line; with line "s"
        // and candidates "script", "scroll" and "stop", the groups are 'c' with "cr" and 't' with
        // "top".
        const std::string rest = candidate.substr(at);
        const auto next = static_cast<signed char>(rest[0]);
        auto [group, added] = groups.try_emplace(next, rest);
        if (!added)
            group->second.resize(common_prefix_length(group->second, rest));
    }
    CLI_printf(m_pipe, "\n");
    for (const auto& [next, continuation] : groups)
        CLI_printf(m_pipe, "  %s\n", continuation.c_str());
    CLI_printf(m_pipe, "%s", line.c_str());
}
