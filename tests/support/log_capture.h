#pragma once
// Reads what the debug log received while the object lived. When the log is
// closed, it is opened in a private folder and closed again at the end; when
// it is already open (another capture, or a test's own log), that log is read.
// Test threads only.
#include "support/scratch_dir.h"

#include <memory>
#include <string>
#include <vector>

class log_capture {
public:
    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    // Everything written to the log file since construction (flushed first).
    std::string text() const;
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }
    // The lines written with the tag, without their time: from the level on
    // ("D/WIZ: Advancing ..."), in order.
    std::vector<std::string> lines_with_tag(const std::string& tag) const;

private:
    std::unique_ptr<scratch_dir> m_folder; // set when this capture opened the log
    std::string m_path;
    std::size_t m_start = 0;
};
