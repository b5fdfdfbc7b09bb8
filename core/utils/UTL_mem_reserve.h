#pragma once
// Emergency memory reserve, large-buffer allocation with one retry, the
// new-handler and the memory report. Any thread.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t UTL_mem_reserve_bytes = 0x4B00000; // 75 MiB

// Allocates the reserve (a failure leaves none, silently) and installs
// UTL_mem_new_handler. Start-up, right after the command line is parsed.
void UTL_mem_install_reserve();
bool UTL_mem_reserve_held();

// 1 once the reserve was released, a memory report was written or a
// UTL_mem_try_alloc failed; never cleared.
int UTL_mem_is_out_of_memory();

// malloc that only records a failure in the out-of-memory flag.
void* UTL_mem_try_alloc(std::size_t bytes);
// malloc with one retry: a failure first gives the reserve back (or writes the
// memory report when it is gone), then tries again; null after a second
// failure, logged. Never throws.
void* UTL_mem_alloc(std::size_t bytes);

// Gives the reserve back once so that new can retry; with no reserve left it
// writes the memory report and throws std::bad_alloc (returning would make
// new retry without end).
void UTL_mem_new_handler();

// Releases the reserve if still held, sets the flag and writes the memory
// report to the log (level E, tag "MEM").
void UTL_mem_log_status();

// "%.2f %s" with the unit b, kb, mb, gb, tb or pb.
std::string UTL_format_memory_size(double bytes);

// Test seam: the allocation function behind the calls above (null restores malloc).
using UTL_mem_malloc_function = void* (*)(std::size_t);
void UTL_mem_set_malloc_function(UTL_mem_malloc_function function);
