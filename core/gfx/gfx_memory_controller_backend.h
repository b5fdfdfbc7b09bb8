#pragma once
// The memory back end: the part of GPU memory management that belongs to the
// backend (heaps, budgets, allocation requests). Its generic form adds the
// request-serving pool task and the link with the front end
// (gfx_memory_controller), whose pressure logic calls the back end's usage,
// budget and set_defragment_state.
//
// Threads: the pool task runs on one worker at a time (the queued flag);
// set_defragment_state, schedule and the report come from any thread. The
// request lock guards the flags, the timer and every process_requests call.
#include "core/thread/UTL_continuation.h"
#include "core/thread/UTL_semaphore.h"
#include "core/thread/UTL_threadpool.h"

#include <atomic>
#include <cstdint>

class gfx_memory_controller;

// Pool 0: the main memory pool, which is never cleared.
inline constexpr std::uint32_t gfx_memory_pool_main = 0;

class gfx_memory_controller_backend {
public:
    virtual ~gfx_memory_controller_backend() = default;

    // Bytes in use in the budgeted heaps.
    virtual std::uint64_t get_usage() = 0;
    // Running average of the summed heap budgets.
    virtual std::uint64_t get_average_budget() = 0;
    // Summed size of the device-local heaps.
    virtual std::uint64_t get_device_local_size() = 0;
    // Frees every allocation of a pool; the main pool is a fatal assertion.
    virtual void clear_pool(std::uint32_t pool);
    // Frees a pool altogether; the main pool is a fatal assertion.
    virtual void release_pool(std::uint32_t pool);
    // The pressure level changed (gfx_memory_pressure).
    virtual void set_defragment_state(std::int32_t level) = 0;
};

class gfx_memory_controller_backend_generic : public gfx_memory_controller_backend, public UTL_pool_task {
public:
    gfx_memory_controller_backend_generic();
    ~gfx_memory_controller_backend_generic() override;

    virtual bool has_pending_requests() = 0;
    // Tries the first queued request, with the request lock held; true when
    // it was served. Work to run after the lock is released (the request's
    // callback) goes onto the group.
    virtual bool process_requests(UTL_continuation_group* group) = 0;
    // True while something that frees memory is under way (the defragmenter).
    virtual bool is_busy() { return false; }
    // Writes the front end's memory report into an archive and logs
    // "Saved a memory report in %s". Nothing without a front end.
    virtual void save_memory_report();

    // Level 3 (heavy) pauses the request task; any other level lets it run
    // and posts it when it is idle.
    void set_defragment_state(std::int32_t level) override;

    // Links front end and back end, then updates the budget.
    void attach_buffer_policy(gfx_memory_controller* front_end);
    gfx_memory_controller* get_front_end() const { return m_front_end; }
    // Once per frame after the budgets were sampled; nothing before attachment.
    void update_budget();
    void update_pressure();
    // Posts the request task unless it is posted or running.
    void schedule();
    // Microseconds since the timer was last reset (32 bits), and a reset.
    std::uint32_t elapsed_usec_locked();

    // UTL_pool_task: serves queued requests (at most 50 per run, then it
    // posts itself again); gives up with the out-of-memory failure when a
    // request cannot be served and nothing is under way that frees memory.
    int run() override;
    const char* name() const override { return "gfx_memory_controller_backend"; }

    // No forward progress: logs, saves a memory report and raises the alert
    // that ends the program in order.
    void fail_out_of_memory();

    bool task_queued() const { return m_queued.load(std::memory_order_acquire); }

protected:
    // Puts the task on the worker pool's background queue. Tests run it inline.
    virtual void post();

    UTL_spin_lock m_request_lock;
    bool m_paused = false;  // heavy pressure: queued requests wait
    bool m_stalled = false; // the last attempt failed

private:
    void reset_timer_locked();

    gfx_memory_controller* m_front_end = nullptr;
    std::atomic<bool> m_queued{false};
    std::uint64_t m_timer_start_usec = 0;
};
