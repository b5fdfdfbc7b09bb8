#pragma once
// The resident memory of the benchmark's process as Linux reports it, for
// benchmarks that measure what a run adds. Any thread.
#include <fstream>
#include <string>

// A figure of /proc/self/status in bytes: "VmHWM:", the peak resident memory
// since the last reset, or "VmRSS:", the resident memory now; 0 when absent.
inline double process_status_bytes(const std::string& wanted)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
        if (key == wanted) {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    return 0;
}

// Linux resets the peak on "5" written to clear_refs: a peak read after it is
// what came after. Answers the resident memory now.
inline double reset_peak_resident_bytes()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return process_status_bytes("VmRSS:");
}
