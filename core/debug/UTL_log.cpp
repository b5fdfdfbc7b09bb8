#include "core/debug/UTL_log.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

std::ofstream UTL_log_stream;

namespace {

constexpr int line_buffer_size = 8192;

struct log_state {
    std::recursive_mutex lock;
    char line[line_buffer_size];
    bool open = false;
};

log_state& state()
{
    static log_state s;
    return s;
}

const char* level_prefix(int level)
{
    switch (level) {
    case 0: return "D/";
    case 1: return "I/";
    case 2: return "W/";
    default: return "E/";
    }
}

} // namespace

void UTL_log_vprintf(int level, const char* category, const char* format, va_list args)
{
    log_state& s = state();
    {
        std::lock_guard guard(s.lock);
        if (!s.open)
            return;
        int pos = std::snprintf(s.line, line_buffer_size, "%d:%02d:%06.3f %s%s: ", 0, 0, 0.0, level_prefix(level),
                                category ? category : "");
        if (pos > line_buffer_size)
            pos = line_buffer_size;
        if (pos < line_buffer_size) {
            int room = line_buffer_size - pos;
            int wanted = std::vsnprintf(s.line + pos, static_cast<size_t>(room), format, args);
            if (wanted > 0)
                pos += wanted < room ? wanted : room;
        }
        if (pos < line_buffer_size) {
            if (pos == 0 || s.line[pos - 1] != '\n')
                s.line[pos++] = '\n';
        } else if (s.line[line_buffer_size - 1] != '\n') {
            s.line[line_buffer_size - 1] = '\n';
        }
        UTL_log_stream.write(s.line, pos);
    }
    UTL_log_flush();
}

void UTL_log_printf(int level, const char* category, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    UTL_log_vprintf(level, category, format, args);
    va_end(args);
}

void UTL_log_flush()
{
    log_state& s = state();
    std::lock_guard guard(s.lock);
    if (UTL_log_stream.is_open())
        UTL_log_stream.flush();
}

void UTL_log_flush_now() { UTL_log_flush(); }

void UTL_log_open_files(const char* folder, bool lock_only)
{
    log_state& s = state();
    std::lock_guard guard(s.lock);
    if (lock_only)
        return;
    std::string path = folder ? folder : "";
    if (path.empty() || path.back() != '/')
        path += '/';
    path += "Skyloom Installer Log.txt";
    if (!UTL_log_stream.is_open())
        UTL_log_stream.open(path, std::ios::out | std::ios::trunc);
    UTL_log_stream.setf(std::ios::fixed, std::ios::floatfield);
    s.open = true;
}

void UTL_log_write_header() {}

void UTL_log_close()
{
    UTL_log_flush();
    log_state& s = state();
    std::lock_guard guard(s.lock);
    s.open = false;
    if (UTL_log_stream.is_open())
        UTL_log_stream.close();
}

void UTL_log_write_text(const std::string& text)
{
    log_state& s = state();
    std::lock_guard guard(s.lock);
    if (UTL_log_stream.is_open()) {
        UTL_log_stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        UTL_log_stream.flush();
    }
}
