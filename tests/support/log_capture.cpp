#include "support/log_capture.h"

#include "core/debug/UTL_log.h"
#include "support/scratch_dir.h"

namespace {
const std::string& log_folder()
{
    // Lives until the program ends, like the log itself.
    static scratch_dir* dir = [] {
        auto* d = new scratch_dir;
        UTL_log_open_files(d->path().c_str(), false);
        return d;
    }();
    return dir->path();
}
} // namespace

log_capture::log_capture() : m_path(log_folder() + "Skyloom Installer Log.txt")
{
    UTL_log_flush();
    m_start = scratch_read_file(m_path).size();
}

std::string log_capture::text() const
{
    UTL_log_flush();
    std::string all = scratch_read_file(m_path);
    return m_start <= all.size() ? all.substr(m_start) : std::string();
}
