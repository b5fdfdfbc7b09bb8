#pragma once
// Facts about the running system for the log header. Any thread.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct os_version {
    unsigned major = 0;
    unsigned minor = 0;
    std::string release; // full kernel release, e.g. "6.1.0-13-amd64"
    std::string machine; // e.g. "x86_64"
};
// The kernel's version (uname); nothing when it cannot be read.
std::optional<os_version> read_os_version();

// Processors the process may run on, and processors the system has (both
// counted over the first 64); nothing when the masks cannot be read.
struct affinity_counts {
    int process = 0;
    int system = 0;
};
std::optional<affinity_counts> read_affinity_counts();

// The processor's microcode revision (first processor); nothing when unknown.
std::optional<std::uint64_t> read_microcode_revision();

// Physical memory of the machine and the address space the process may use.
struct memory_status {
    std::uint64_t total_physical = 0;
    std::uint64_t total_virtual = 0;
};
std::optional<memory_status> read_memory_status();

// Sets the calling thread's processor mask (one bit per processor, first 64)
// and returns the previous mask; nothing when it cannot be changed.
std::optional<std::uint64_t> set_current_thread_affinity(std::uint64_t mask);

// True while a debugger (any tracer) is attached to the process: a non-zero
// TracerPid in /proc/self/status. False when the file cannot be read.
bool debugger_attached();
// The same judgement on the text of a status file.
bool status_shows_tracer(const std::string& status);

} // namespace platform
