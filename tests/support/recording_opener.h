#pragma once
// An opener program that appends its arguments, one a line, to
// "<program>.args", set as the program's opener while the object lives.
// Test threads only.
#include "core/platform/platform_open.h"
#include "support/scratch_dir.h"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class recording_opener {
public:
    recording_opener() : m_saved(platform::opener_program())
    {
        scratch_write_file(m_program, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n");
        chmod(m_program.c_str(), 0700);
        platform::set_opener_program(m_program);
    }
    ~recording_opener() { platform::set_opener_program(m_saved); }
    recording_opener(const recording_opener&) = delete;
    recording_opener& operator=(const recording_opener&) = delete;

    // The lines recorded once there are `count` of them (up to a minute: the
    // opener runs as a program of its own, slow to start on a loaded machine).
    std::vector<std::string> lines(std::size_t count) const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 3000; ++i) {
            lines = recorded();
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }
    // The lines recorded so far.
    std::vector<std::string> recorded() const
    {
        std::vector<std::string> lines;
        const std::string text = scratch_read_file(m_program + ".args");
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

private:
    scratch_dir m_folder;
    std::string m_program = m_folder / "opener";
    std::string m_saved;
};
