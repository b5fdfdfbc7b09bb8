/*
 * Output pipes give out handles that share one heap slot holding the pipe's pointer; the
 * destructor nulls that slot, so a handle kept after the pipe dies reads null. CLI_fd_output_pipe
 * prints to a C stream and copies every text to the log.
 */
#include "core/CLI/CLI_output_pipe.h"

#include "core/debug/UTL_log.h"

CLI_output_pipe::~CLI_output_pipe()
{
    // The slot exists only if handle() was ever called; handles keep it alive after the pipe is
    // gone.
    if (m_self)
        *m_self = nullptr;
}

CLI_pipe_handle CLI_output_pipe::handle()
{
    // Made lazily on the first request, and then shared by every later handle.
    if (!m_self)
        m_self = std::make_shared<CLI_output_pipe*>(this);
    return CLI_pipe_handle(m_self);
}

int CLI_printf(CLI_output_pipe* pipe, const char* format, ...)
{
    if (!pipe)
        return 0;
    va_list args;
    va_start(args, format);
    int written = pipe->vprintf(format, args);
    va_end(args);
    return written;
}

int CLI_fd_output_pipe::vprintf(const char* format, va_list args)
{
    va_list for_log;
    // vfprintf consumes args, so the log call needs its own copy taken before it.
    va_copy(for_log, args);
    int written = std::vfprintf(m_stream, format, args);
    std::fflush(m_stream);
    UTL_log_vprintf(UTL_log_info, "CLI", format, for_log);
    va_end(for_log);
    return written;
}

void CLI_fd_output_pipe::flush()
{
    std::fflush(m_stream);
    UTL_log_flush();
}
