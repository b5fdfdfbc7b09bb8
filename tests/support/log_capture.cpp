#include "support/log_capture.h"

#include "core/debug/UTL_log.h"

log_capture::log_capture()
{
    if (!UTL_log_stream.is_open()) {
        m_folder = std::make_unique<scratch_dir>();
        UTL_log_open_files(m_folder->path().c_str(), false);
    }
    m_path = UTL_log_file_path();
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
