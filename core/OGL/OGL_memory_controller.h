#pragma once
// The drawing layer's memory front end: it answers the graphics layer's
// memory-pressure changes (a line on standard output and one in the log) and
// puts together the memory report (the backend's own report when the device
// makes one, the "Resources" report, then the reports of the drawing layer's
// sources, such as the texture manager's).
//
// Threads: made once on the main thread right after the device, and lives as
// long as the device. Pressure changes arrive on whichever thread updates
// the pressure (the frame or the backend's pool task); reports are made on
// the thread that asks (the main thread, or one whose allocation failed).
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_perf_report.h"

// One further report of every memory report, made afresh each time.
using OGL_memory_report_source = gfx_object_handle<gfx_perf_report> (*)();

// Adds a source whose report follows the graphics layer's in every memory
// report, in the order added; a source added again keeps its first place.
// Any thread; add sources at start-up, before a report may be asked for.
void OGL_add_memory_report_source(OGL_memory_report_source source);

class OGL_memory_controller final : public gfx_memory_controller {
public:
    // Attaches itself to the device.
    explicit OGL_memory_controller(gfx_logical_device* device);

    // Prints "Memory pressure changed to <name>" and logs under "MEM":
    // negative (info), regular (info), heavy (warning) pressure; slight
    // pressure and unknown levels only print. The log is flushed, so the
    // line is on disk even when the process dies of the shortage.
    void on_pressure_changed(std::int32_t level) override;
    // A container for the diagnostic-reports folder holding, in order: the
    // device's memory report (when its diagnostics make one), "Resources",
    // then one report of each source.
    gfx_object_handle<gfx_perf_report_container> create_memory_report() override;
};
