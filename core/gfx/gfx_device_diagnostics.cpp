/*
 * Builds the start-up diagnostics summary as padded labels and logs it in one call. The memory
 * figures come from the virtual get_memory_statistics, so a backend override supplies them.
 */
#include "core/gfx/gfx_device_diagnostics.h"

#include "core/debug/UTL_log.h"

#include <cstdio>
#include <string>

namespace {

std::string label(const char* text)
{
    char buffer[64];
    // Left-justifies the label in 20 columns, so "Diagnostics" gets nine trailing spaces before ":
    // ".
    std::snprintf(buffer, sizeof buffer, "%-20s: ", text);
    return buffer;
}

} // namespace

gfx_memory_statistics gfx_device_diagnostics::get_memory_statistics() { return {}; }

void gfx_device_diagnostics::dump_diagnostics()
{
    std::string text = label("Diagnostics");
    if (m_diagnostics_flags == 0) {
        text += "none\n";
    } else {
        // Only the memory-statistics bit is named here, so flags of 2 alone leave just the line
        // feed after the label.
        if (m_diagnostics_flags & gfx_diagnostics_memory_statistics)
            text += "memory\t";
        text += '\n';
    }
    if (m_diagnostics_flags & gfx_diagnostics_memory_statistics) {
        gfx_memory_statistics statistics = get_memory_statistics();
        text += label("Device memory") + std::to_string(statistics.device_memory) + '\n';
        text += label("Host memory") + std::to_string(statistics.host_budget) + '\n';
        text += '\n';
    }
    text += '\n';
    UTL_log_printf(UTL_log_info, "GFX", "%s", text.c_str());
}
