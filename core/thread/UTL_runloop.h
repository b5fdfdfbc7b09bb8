#pragma once
// The main-thread run loop. Any thread posts (job_system::dispatch with
// ctx_main_thread); only the main thread pumps, initialises and shuts it down.
#include "core/thread/UTL_task_queue.h"
#include "core/utils/UTL_named_var.h"

#include <cstddef>
#include <cstdint>

// Per-frame limits that the frame passes to the pump (truncated to int):
// "runloop/tasks_per_frame" (15) and "runloop/time_per_frame_usec" (5000).
extern UTL_named_var UTL_runloop_tasks_per_frame;
extern UTL_named_var UTL_runloop_time_per_frame_usec;

void UTL_runloop_init();
bool UTL_runloop_is_ready();
// Frees the queue (items still in it are dropped, neither run nor freed).
// The pointer is swapped to null under its lock first, so work posted later
// from other threads is dropped instead of reaching freed memory.
void UTL_runloop_shutdown();

// Appends an item; dropped when the run loop does not exist.
void UTL_runloop_post(resume_base* item);
// Items waiting (0 when the run loop does not exist).
std::size_t UTL_runloop_size();
// Takes one item without waiting and runs it; false when none was taken or
// the item was null.
bool UTL_runloop_run_one();

// Runs queued items until max_tasks ran or their summed run time exceeds
// budget_usec; the first item always runs and a started item always
// finishes. A null item ends the pump. Returns the number of items run.
// Run times are measured on the program's clock (time_now_usec).
int UTL_runloop_pump(int max_tasks, int budget_usec);
