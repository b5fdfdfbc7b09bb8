/*
 * Helpers for pipeline stages: the worker count follows the CPU count but is clamped, and each
 * stage's time split is formatted as one percentage line.
 */
#include "core/installer/UTL_fifo_processor.h"

#include "core/thread/UTL_thread.h"

#include <cstdio>

int ins_clamped_worker_count(int cpu_count)
{
    if (cpu_count <= 0)
        return 1;
    // Zero or negative CPU counts give 1 worker; 12 CPUs give 8.
    return cpu_count > 8 ? 8 : cpu_count;
}

int ins_default_worker_count() { return ins_clamped_worker_count(UTL_get_cpu_count()); }

std::string ins_stage_statistics_line(const std::string& name, std::int64_t wait_input_ms, std::int64_t work_ms,
                                      std::int64_t wait_output_ms)
{
    float total = static_cast<float>(wait_input_ms + work_ms + wait_output_ms);
    auto share = [total](std::int64_t part) {
        // Inputs of 10, 30 and 60 ms print 10.0%, 30.0% and 60.0%. All zeros print 0.0% each
        // rather than dividing by zero.
        return total > 0.0f ? static_cast<float>(part) * 100.0f / total : 0.0f;
    };
    char line[512];
    // snprintf truncates a very long stage name to the 512-byte buffer, and the line still ends in
    // a terminator.
    std::snprintf(line, sizeof line, "%s: %.1f%% wait input, %.1f%% work, %.1f%% wait output.\n", name.c_str(),
                  static_cast<double>(share(wait_input_ms)), static_cast<double>(share(work_ms)),
                  static_cast<double>(share(wait_output_ms)));
    return line;
}
