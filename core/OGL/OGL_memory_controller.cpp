/*
 * Keeps a process-wide list of report sources and uses it, with the device, to build memory
 * reports, and logs memory-pressure changes. Sources are added under a mutex, with null and
 * repeated sources dropped. create_memory_report copies the list under that mutex and calls the
 * sources on the copy, after the device's report (when asked for) and the resource report.
 */
#include "core/OGL/OGL_memory_controller.h"

#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_logical_device.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct report_sources {
    std::mutex lock;
    std::vector<OGL_memory_report_source> sources;
};

// A function-local static is constructed on first use, so sources added during other files' static
// initialisation still find the list built.
report_sources& sources()
{
    static report_sources made;
    return made;
}

// Returns a copy so the sources run without the lock held; a source that itself calls
// OGL_add_memory_report_source does not block on the non-recursive mutex.
std::vector<OGL_memory_report_source> sources_now()
{
    report_sources& s = sources();
    std::lock_guard guard(s.lock);
    return s.sources;
}

// A null handle, from a source or the device that made no report, adds nothing.
void add(gfx_perf_report_container& container, const gfx_object_handle<gfx_perf_report>& report)
{
    if (report)
        container.add_report(report.get());
}

} // namespace

void OGL_add_memory_report_source(OGL_memory_report_source source)
{
    report_sources& s = sources();
    std::lock_guard guard(s.lock);
    // Sources are function pointers compared by address, so the same function added twice keeps
    // only its first place.
    if (source && std::find(s.sources.begin(), s.sources.end(), source) == s.sources.end())
        s.sources.push_back(source);
}

OGL_memory_controller::OGL_memory_controller(gfx_logical_device* device) : gfx_memory_controller(device)
{
    device->set_memory_controller(this);
}

void OGL_memory_controller::on_pressure_changed(std::int32_t level)
{
    std::printf("Memory pressure changed to %s\n", gfx_memory_pressure_name(level));
    std::fflush(stdout);
    switch (level) {
    case gfx_memory_pressure_negative:
        UTL_log_printf(UTL_log_info, "MEM", "Entered negative memory pressure state");
        break;
    case gfx_memory_pressure_none:
        UTL_log_printf(UTL_log_info, "MEM", "Entered regular memory pressure state");
        break;
    case gfx_memory_pressure_heavy:
        UTL_log_printf(UTL_log_warning, "MEM", "Entered heavy memory pressure state");
        break;
    default: break;
    }
    UTL_log_flush();
}

gfx_object_handle<gfx_perf_report_container> OGL_memory_controller::create_memory_report()
{
    gfx_logical_device* device = get_device();
    gfx_object_handle<gfx_perf_report_container> container = device->create_perf_report_container("");
    // The device's own report is made only when its diagnostics flags include the memory report.
    if (device->get_diagnostics_flags() & gfx_diagnostics_memory_report)
        add(*container, device->create_memory_report());
    add(*container, gfx_create_memory_resource_report());
    for (OGL_memory_report_source source : sources_now())
        add(*container, source());
    return container;
}
