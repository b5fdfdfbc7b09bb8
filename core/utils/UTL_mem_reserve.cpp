/*
 * Holds a block of memory in reserve that is freed the first time an allocation fails, so that a
 * retry can succeed, and keeps a sticky out-of-memory flag. UTL_mem_alloc and the new-handler both
 * go through release_reserve, whose compare-exchange lets only one caller free the block. Once the
 * block is gone, a failure leads to a report built from /proc/meminfo and /proc/self/status. Every
 * allocation here goes through a replaceable function pointer so tests can make it fail. Before
 * UTL_mem_install_reserve has run there is no reserve, so a failure goes straight to the report.
 */
#include "core/utils/UTL_mem_reserve.h"

#include "core/debug/UTL_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>

namespace {

// Null when no reserve is held: never installed, its allocation failed, or it was already
// released.
std::atomic<void*> reserve{nullptr};
std::atomic<int> out_of_memory{0};
std::atomic<UTL_mem_malloc_function> allocate{&std::malloc};

// Exactly one caller wins the exchange and frees the block.
bool release_reserve()
{
    void* block = reserve.load(std::memory_order_acquire);
    // A null load skips the exchange; a failed exchange means another thread took the block first,
    // and this caller returns false.
    if (!block || !reserve.compare_exchange_strong(block, nullptr, std::memory_order_acq_rel))
        return false;
    std::free(block);
    out_of_memory.store(1, std::memory_order_relaxed);
    return true;
}

// Values in kB from a /proc file of "Key:   value kB" lines.
std::map<std::string, double> read_kb_table(const char* path)
{
    std::map<std::string, double> table;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // atof skips the blanks after the colon and stops at " kB", and the value is scaled to
        // bytes: "MemTotal: 16384 kB" stores 16777216. A value that does not parse stores 0.
        table[line.substr(0, colon)] = std::atof(line.c_str() + colon + 1) * 1024.0;
    }
    return table;
}

std::string size_text(double bytes) { return UTL_format_memory_size(bytes); }

} // namespace

void UTL_mem_install_reserve()
{
    if (!reserve.load(std::memory_order_acquire)) {
        void* block = std::malloc(UTL_mem_reserve_bytes);
        void* expected = nullptr;
        // Another thread may have installed a block in the meantime; the loser frees its own. When
        // malloc fails, no reserve is held.
        if (block && !reserve.compare_exchange_strong(expected, block, std::memory_order_release))
            std::free(block);
    }
    // Installed even when no reserve could be allocated.
    std::set_new_handler(&UTL_mem_new_handler);
}

bool UTL_mem_reserve_held() { return reserve.load(std::memory_order_acquire) != nullptr; }

int UTL_mem_is_out_of_memory() { return out_of_memory.load(std::memory_order_relaxed); }

void* UTL_mem_try_alloc(std::size_t bytes)
{
    void* block = allocate.load(std::memory_order_relaxed)(bytes);
    if (!block)
        out_of_memory.store(1, std::memory_order_relaxed);
    return block;
}

void* UTL_mem_alloc(std::size_t bytes)
{
    UTL_mem_malloc_function alloc = allocate.load(std::memory_order_relaxed);
    if (void* block = alloc(bytes))
        return block;
    // Without a reserve to release, the report is written instead; either way there is exactly one
    // retry.
    if (!release_reserve())
        UTL_mem_log_status();
    if (void* block = alloc(bytes))
        return block;
    UTL_log_printf(UTL_log_error, "MEM", "Malloc failed to allocate %s",
                   UTL_format_memory_size(static_cast<double>(bytes)).c_str());
    UTL_mem_log_status();
    return nullptr;
}

void UTL_mem_new_handler()
{
    if (release_reserve())
        return;
    UTL_mem_log_status();
    // Throwing ends new's loop, which would otherwise call the handler again.
    throw std::bad_alloc();
}

void UTL_mem_log_status()
{
    release_reserve();
    // Set here too, because there may have been no reserve to release.
    out_of_memory.store(1, std::memory_order_relaxed);

    auto system = read_kb_table("/proc/meminfo");
    if (system.count("MemTotal") && system.count("MemAvailable")) {
        UTL_log_printf(UTL_log_error, "MEM", "Memory status information:");
        // The commit limit plays the part of Windows' virtual memory total.
        UTL_log_printf(UTL_log_error, "MEM", "Virtual memory usage: %s / %s",
                       size_text(system["Committed_AS"]).c_str(), size_text(system["CommitLimit"]).c_str());
        UTL_log_printf(UTL_log_error, "MEM", "Physical memory usage: %s / %s",
                       size_text(system["MemTotal"] - system["MemAvailable"]).c_str(),
                       size_text(system["MemTotal"]).c_str());
        UTL_log_printf(UTL_log_error, "MEM", "Page file usage: %s / %s",
                       size_text(system["SwapTotal"] - system["SwapFree"]).c_str(),
                       size_text(system["SwapTotal"]).c_str());
    } else {
        UTL_log_printf(UTL_log_error, "MEM", "Failed to retrieve memory status information");
    }

    auto process = read_kb_table("/proc/self/status");
    if (process.count("VmRSS") && process.count("VmHWM")) {
        UTL_log_printf(UTL_log_error, "MEM", "Process information:");
        UTL_log_printf(UTL_log_error, "MEM", "Working set: %s (peak %s)",
                       UTL_format_memory_size(process["VmRSS"]).c_str(),
                       UTL_format_memory_size(process["VmHWM"]).c_str());
        // VmSize and VmPeak are not checked either; when absent they print as 0.
        UTL_log_printf(UTL_log_error, "MEM", "Page file usage: %s (peak %s)",
                       UTL_format_memory_size(process["VmSize"]).c_str(),
                       UTL_format_memory_size(process["VmPeak"]).c_str());
    } else {
        UTL_log_printf(UTL_log_error, "MEM", "Failed to retrieve process memory information");
    }
}

std::string UTL_format_memory_size(double bytes)
{
    static const char* const units[] = {"b", "kb", "mb", "gb", "tb", "pb"};
    int unit = 0;
    // The test is strictly greater: 1024 stays "1024.00 b", 1536 becomes "1.50 kb", and pb is the
    // largest unit.
    while (bytes > 1024.0 && unit < 5) {
        bytes /= 1024.0;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", bytes, units[unit]);
    return text;
}

void UTL_mem_set_malloc_function(UTL_mem_malloc_function function)
{
    allocate.store(function ? function : &std::malloc, std::memory_order_relaxed);
}
