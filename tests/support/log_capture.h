#pragma once
// Reads what the debug log received while the object lived. The log is opened
// once per test program, in a private folder. Test threads only.
#include <string>

class log_capture {
public:
    log_capture();
    // Everything written to the log file since construction (flushed first).
    std::string text() const;
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

private:
    std::string m_path;
    std::size_t m_start = 0;
};
