#pragma once
// A command-interface output pipe that keeps what it is given, for tests of
// commands and sessions. Test thread only.
#include "core/CLI/CLI_output_pipe.h"

#include <cstdarg>
#include <cstdio>
#include <string>

class cli_recording_pipe final : public CLI_output_pipe {
public:
    int vprintf(const char* format, va_list args) override
    {
        va_list measure;
        va_copy(measure, args);
        int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length < 0)
            return length;
        std::string formatted(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(formatted.data(), formatted.size(), format, args);
        formatted.pop_back();
        text += formatted;
        return length;
    }
    void rewrite_line(const char* shown, const char* replacement) override
    {
        text += std::string("<rewrite '") + shown + "' as '" + replacement + "'>";
    }
    void bell() override { text += "<bell>"; }
    void flush() override { ++flushes; }

    // Everything printed so far, and forgets it.
    std::string take()
    {
        std::string taken;
        taken.swap(text);
        return taken;
    }

    std::string text;
    int flushes = 0;
};
