/*
 * Holds an atomic clock pointer: `ins_running_time` calls it when set, else `time_now_seconds`;
 * acquire/release pairs publish replacements.
 */
#include "core/installer/ins_clock.h"

#include "core/types/UTL_time.h"

#include <atomic>

namespace {
std::atomic<ins_running_clock_fn> installed_clock{nullptr};
}

double ins_running_time()
{
    ins_running_clock_fn clock = installed_clock.load(std::memory_order_acquire);
    return clock ? clock() : time_now_seconds();
}

void ins_set_running_clock(ins_running_clock_fn clock) { installed_clock.store(clock, std::memory_order_release); }
