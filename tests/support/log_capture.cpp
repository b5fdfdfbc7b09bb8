/*
 * Measures the log file's length when constructed and later returns only what lies past that mark;
 * it opens the log in its own scratch folder when none is open, and only then closes it again.
 */
#include "support/log_capture.h"

#include "core/debug/UTL_log.h"

log_capture::log_capture()
{
    if (!UTL_log_stream.is_open()) {
        m_folder = std::make_unique<scratch_dir>();
        UTL_log_open_files(m_folder->path().c_str(), false);
    }
    m_path = UTL_log_file_path();
    // Flushing before measuring keeps earlier buffered lines out of this capture.
    UTL_log_flush();
    m_start = scratch_read_file(m_path).size();
}

log_capture::~log_capture()
{
    if (m_folder)
        UTL_log_close();
}

std::string log_capture::text() const
{
    UTL_log_flush();
    std::string all = scratch_read_file(m_path);
    return m_start <= all.size() ? all.substr(m_start) : std::string();
}

std::vector<std::string> log_capture::lines_with_tag(const std::string& tag) const
{
    std::vector<std::string> lines;
    const std::string all = text();
    const std::string marker = "/" + tag + ": ";
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(at, end - at);
        // In "12:00:01 D/WIZ: go" the marker sits at 10 with a blank at 8, so "D/WIZ: go" is kept.
        const std::size_t found = line.find(marker);
        // The level letter stands before the marker, after the time and a blank.
        if (found != std::string::npos && found >= 2 && line[found - 2] == ' ')
            lines.push_back(line.substr(found - 1));
        at = end + 1;
    }
    return lines;
}
