#pragma once
// Where command output goes: standard output and the log for scripts, the
// socket for telnet clients. Main thread only.
#include <cstdarg>
#include <cstdio>
#include <memory>

class CLI_output_pipe;

// Names a pipe without owning it and answers null once the pipe is gone (a
// telnet client that left): whoever prints to another's pipe later keeps
// one of these, never the bare pointer.
class CLI_pipe_handle {
public:
    CLI_pipe_handle() = default;
    CLI_output_pipe* get() const { return m_slot ? *m_slot : nullptr; }

private:
    friend class CLI_output_pipe;
    explicit CLI_pipe_handle(std::shared_ptr<CLI_output_pipe*> slot) : m_slot(std::move(slot)) {}
    std::shared_ptr<CLI_output_pipe*> m_slot;
};

// Whether output written now reaches whoever reads a pipe.
enum class CLI_pipe_reader {
    present,   // it reads what comes
    uncertain, // it has said it is done (a telnet client that ended its input):
               // it may read on or may have gone, which shows only once a send fails
    gone,      // nothing written reaches anyone
};

class CLI_output_pipe {
public:
    CLI_output_pipe() = default;
    // Every handle of the pipe answers null from now on.
    virtual ~CLI_output_pipe();
    CLI_output_pipe(const CLI_output_pipe&) = delete;
    CLI_output_pipe& operator=(const CLI_output_pipe&) = delete;

    CLI_pipe_handle handle();

    // Writes printf-style text; returns the characters written.
    virtual int vprintf(const char* format, va_list args) = 0;
    // Replaces the line shown on a terminal (the line editor).
    virtual void rewrite_line(const char* shown, const char* replacement) = 0;
    virtual void bell() = 0;
    virtual void flush() = 0;
    // Streams and files are always read; a connection tells (above).
    virtual CLI_pipe_reader reader() { return CLI_pipe_reader::present; }

private:
    std::shared_ptr<CLI_output_pipe*> m_self; // made by the first handle
};

// The output call of every command body; 0 without a pipe.
int CLI_printf(CLI_output_pipe* pipe, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes to a C stream, flushed at once, and copies every text to the log
// (info level, tag "CLI"). No terminal: rewrite_line and bell do nothing.
class CLI_fd_output_pipe : public CLI_output_pipe {
public:
    explicit CLI_fd_output_pipe(std::FILE* stream) : m_stream(stream) {}
    int vprintf(const char* format, va_list args) override;
    void rewrite_line(const char*, const char*) override {}
    void bell() override {}
    void flush() override;

private:
    std::FILE* m_stream;
};
