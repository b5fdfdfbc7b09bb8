#include "core/CLI/session/CLI_script_runner.h"

#include "core/CLI/CLI_output_pipe.h"
#include "core/CLI/session/CLI_session.h"
#include "core/CLI/session/CLI_telnet_server.h"
#include "core/CLI/session/CLI_test_report.h"
#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/files/FILE_folders.h"
#include "core/files/FILE_path_guard.h"
#include "core/files/xmap_class.h"
#include "core/utils/UTL_string.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// Where the scripts named on telnet connections are read from.
constexpr const char* script_folder = "Output/";

// The script session's pipe: the first script's pipe while its reader is
// there, standard output once it has gone. A telnet client that has ended
// its input may still read or may have gone without a trace; what the
// script writes then goes to both, so that it is never lost.
class script_session_pipe final : public CLI_output_pipe {
public:
    explicit script_session_pipe(CLI_output_pipe* first) : m_first(first ? first->handle() : CLI_pipe_handle()) {}

    int vprintf(const char* format, va_list args) override
    {
        const route to = where();
        int written = 0;
        if (to.first) {
            va_list copy;
            va_copy(copy, args);
            written = to.first->vprintf(format, copy);
            va_end(copy);
        }
        if (to.standard_output)
            written = m_stdout.vprintf(format, args);
        return written;
    }
    void rewrite_line(const char* shown, const char* replacement) override
    {
        if (CLI_output_pipe* first = where().first)
            first->rewrite_line(shown, replacement);
    }
    void bell() override
    {
        if (CLI_output_pipe* first = where().first)
            first->bell();
    }
    void flush() override
    {
        const route to = where();
        if (to.first)
            to.first->flush();
        if (to.standard_output)
            m_stdout.flush();
    }

private:
    struct route {
        CLI_output_pipe* first = nullptr; // null: not to the first pipe
        bool standard_output = false;
    };

    route where()
    {
        CLI_output_pipe* first = m_first.get();
        switch (first ? first->reader() : CLI_pipe_reader::gone) {
        case CLI_pipe_reader::present: return {first, false};
        case CLI_pipe_reader::uncertain: return {first, true};
        case CLI_pipe_reader::gone: break;
        }
        return {nullptr, true};
    }

    CLI_pipe_handle m_first;
    CLI_fd_output_pipe m_stdout{stdout};
};

struct script_state {
    // The pipes of the scripts named on the command line, kept for the run.
    std::vector<std::unique_ptr<CLI_stdout_pipe>> command_line_pipes;
    std::unique_ptr<script_session_pipe> pipe;
    std::unique_ptr<CLI_session> session;
};

script_state& scripts()
{
    static script_state state;
    return state;
}

// Lines from the start of the file up to the position (CR, LF and CR LF
// each end one).
int lines_before(const char* begin, const char* position)
{
    int lines = 0;
    for (const char* p = begin; p < position; ++p) {
        if (*p == '\n') {
            ++lines;
        } else if (*p == '\r') {
            ++lines;
            if (p + 1 < position && p[1] == '\n')
                ++p;
        }
    }
    return lines;
}

// The path as one token: quoted, with any double quote of its own written
// outside the quotes behind a backslash.
std::string quoted_token(const std::string& path)
{
    std::string token = "\"";
    for (char c : path)
        token += c == '"' ? std::string("\"\\\"\"") : std::string(1, c);
    return token + "\"";
}

void report_parse_failure(const std::string& line, const std::string& path, const std::string& reported_file,
                          int line_number)
{
    std::printf("\n\n\n+-------------------------------------------------------------------------------\n");
    std::printf("Couldn't parse the line:\n%s\n\n", line.c_str());
    std::printf("From the file %s\n", path.c_str());
    if (reported_file != path)
        std::printf("(Originally line %d in file %s\n", line_number, reported_file.c_str());
    std::printf("Check your syntax & try again\n");
    std::printf("+-------------------------------------------------------------------------------\n\n");
    std::fflush(stdout);
    CLI_note_script_parse_failure();
    UTL_alert("Couldn't parse the line:", line, "From the file " + path, "Check your syntax & try again", 4,
              CLI_testing_source, __LINE__);
}

} // namespace

CLI_session* CLI_script_session() { return scripts().session.get(); }

void CLI_queue_script_files(const std::string& value)
{
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t stop = value.find("&&", start);
        if (stop == std::string::npos)
            stop = value.size();
        const std::string piece = value.substr(start, stop - start);
        start = stop + 2;
        if (piece.empty())
            continue;
        std::printf("\n\nQueueing script %s\n\n", piece.c_str());
        std::fflush(stdout);
        script_state& state = scripts();
        state.command_line_pipes.push_back(std::make_unique<CLI_stdout_pipe>());
        CLI_script_run(state.command_line_pipes.back().get(), {"script", piece});
    }
}

void CLI_script_run(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
{
    script_state& state = scripts();
    std::string path = tokens.size() >= 2 ? tokens[1] : "";
    UTL_log_printf(UTL_log_info, "TEST", "Starting CLI script at path: %s", path.c_str());

    // Anyone on this machine may type on a telnet connection: what it names
    // is read only from below the program's output folder, and a path that
    // cannot be read ends that line, not the program.
    const bool from_telnet = dynamic_cast<CLI_telnet_connection*>(pipe) != nullptr;
    if (from_telnet) {
        std::optional<std::string> joined =
            FILE_safe_join(FILE_resolve_output_path(script_folder), path, "telnet script path");
        if (!joined) {
            CLI_printf(pipe, "ERROR: a script typed here must be a relative path inside %s: %s\n", script_folder,
                       path.c_str());
            return;
        }
        path = *joined;
    }
    xmap_class file;
    if (path.empty() || !file.map(path)) {
        if (from_telnet)
            CLI_printf(pipe, "ERROR: unable to read command line script. %s\n", path.c_str());
        else
            UTL_alert("ERROR: unable to read command line script.", path, "", "", 5, CLI_testing_source, __LINE__);
        return;
    }
    if (!state.session) {
        state.pipe = std::make_unique<script_session_pipe>(pipe);
        state.session = std::make_unique<CLI_session>(state.pipe.get());
    }
    static const int versions[] = {1000, 0};
    // A missing or wrong header is not reported: reading goes on where the
    // header reader stopped.
    file.check_file(xmap_class::type_text, versions, "CLI_SCRIPT");
    int line_number = lines_before(file.begin(), file.cursor());

    CLI_session& session = *state.session;
    session.queue_line("label " + quoted_token(path), "", 0);
    std::string reported_file = path;
    const char* p = file.cursor();
    const char* const end = file.end();
    while (p < end) {
        ++line_number;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        const char* text_begin = p;
        while (p < end && *p != '\0' && *p != '\r' && *p != '\n')
            ++p;
        std::string line(text_begin, p);
        // A NUL ends the line's text; what follows it on the line is dropped,
        // so that reading always moves on to the next line.
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
        if (!line.empty() && line[0] == '#')
            continue;
        line = str_trim(line);
        if (line.empty())
            continue;
        if (line.rfind("_line_ ", 0) == 0) {
            line_number = static_cast<int>(std::strtol(line.c_str() + 7, nullptr, 10)) - 1;
            continue;
        }
        if (line.rfind("_file_ ", 0) == 0) {
            reported_file = line.substr(7);
            continue;
        }
        if (!session.queue_line(line, reported_file.c_str(), line_number)) {
            // The alert ends the program; should a handler keep it running,
            // the rest of the file stays unqueued.
            report_parse_failure(line, path, reported_file, line_number);
            return;
        }
    }
}

void CLI_end_script_session()
{
    script_state& state = scripts();
    state.session.reset();
    state.pipe.reset();
    state.command_line_pipes.clear();
}
