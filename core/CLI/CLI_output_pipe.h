#pragma once
// Where command output goes: standard output and the log for scripts, the
// socket for telnet clients. Main thread only.
#include <cstdarg>
#include <cstdio>

class CLI_output_pipe {
public:
    virtual ~CLI_output_pipe() = default;
    // Writes printf-style text; returns the characters written.
    virtual int vprintf(const char* format, va_list args) = 0;
    // Replaces the line shown on a terminal (the line editor).
    virtual void rewrite_line(const char* shown, const char* replacement) = 0;
    virtual void bell() = 0;
    virtual void flush() = 0;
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
