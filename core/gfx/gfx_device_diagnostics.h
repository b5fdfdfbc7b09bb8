#pragma once
// The device's diagnostics flags and the summary written to the log at
// start-up. A base of the logical device. Main thread (start-up), except
// get_memory_statistics, which any thread may ask.
#include "core/gfx/gfx_perf_report.h"

#include <cstdint>

// Diagnostics flags.
inline constexpr std::uint32_t gfx_diagnostics_memory_statistics = 1; // memory statistics are available
inline constexpr std::uint32_t gfx_diagnostics_memory_report = 2;     // the backend can make a memory report

struct gfx_memory_statistics {
    std::uint64_t device_memory = 0;     // device memory in use, as the memory controller counts it
    std::uint64_t controller_figure = 0; // a second figure of the memory controller
    std::uint64_t host_budget = 0;       // summed budget of the heaps that are not device-local
    std::uint64_t host_usage = 0;        // summed use of those heaps
};

class gfx_device_diagnostics {
public:
    explicit gfx_device_diagnostics(std::uint32_t flags) : m_diagnostics_flags(flags) {}
    virtual ~gfx_device_diagnostics() = default;
    gfx_device_diagnostics(const gfx_device_diagnostics&) = delete;
    gfx_device_diagnostics& operator=(const gfx_device_diagnostics&) = delete;

    // The base knows no figures: four zeros.
    virtual gfx_memory_statistics get_memory_statistics();
    // The backend's memory report (flag gfx_diagnostics_memory_report);
    // none from the base.
    virtual gfx_object_handle<gfx_perf_report> create_memory_report() { return {}; }

    // Logs the summary as one info line, tag "GFX": the flags, and the device
    // and host memory figures when memory statistics are available.
    void dump_diagnostics();

    std::uint32_t get_diagnostics_flags() const { return m_diagnostics_flags; }

private:
    std::uint32_t m_diagnostics_flags;
};
