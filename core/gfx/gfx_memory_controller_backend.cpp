/*
 * Serves the back end's queued memory requests on the worker pool and links the back end to its
 * front end. schedule posts run only when it is not already queued. run serves requests until none
 * remain, until its turns are spent, or until one fails; each exit either clears the queued flag
 * or posts the task again. set_defragment_state, called from the front end's pressure update,
 * pauses or releases this serving. When a request cannot be served and nothing frees memory,
 * fail_out_of_memory logs, saves a report and raises the alert.
 */
#include "core/gfx/gfx_memory_controller_backend.h"

#include "core/debug/UTL_alert.h"
#include "core/debug/UTL_log.h"
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/types/UTL_time.h"
#include "core/utils/UTL_translation.h"

#include <thread>

namespace {

constexpr const char* source_name = "core/gfx/gfx_memory_controller_backend";

// Served requests per run before the task lets other pool work in.
constexpr int turns_per_run = 50;

} // namespace

void gfx_memory_controller_backend::clear_pool(std::uint32_t pool)
{
    // The base only checks the pool; for any other pool it frees nothing.
    if (pool == gfx_memory_pool_main)
        gfx_assert_msg("pool != gfx_memory_pool_main", source_name, 42, "can't clear the main memory pool");
}

void gfx_memory_controller_backend::release_pool(std::uint32_t pool)
{
    if (pool == gfx_memory_pool_main)
        gfx_assert_msg("pool != gfx_memory_pool_main", source_name, 46, "can't clear the main memory pool");
}

gfx_memory_controller_backend_generic::gfx_memory_controller_backend_generic()
    : m_timer_start_usec(time_now_usec())
{
}

gfx_memory_controller_backend_generic::~gfx_memory_controller_backend_generic() = default;

void gfx_memory_controller_backend_generic::attach_buffer_policy(gfx_memory_controller* front_end)
{
    // Set before attach_backend so that the update_budget which follows reaches the front end.
    m_front_end = front_end;
    front_end->attach_backend(this);
    update_budget();
}

void gfx_memory_controller_backend_generic::update_budget()
{
    if (m_front_end != nullptr)
        m_front_end->update_budget();
}

void gfx_memory_controller_backend_generic::update_pressure()
{
    if (m_front_end != nullptr)
        m_front_end->update_pressure();
}

void gfx_memory_controller_backend_generic::post()
{
    UTL_threadpool::post_task(UTL_threadpool_instance(), this, 0);
}

void gfx_memory_controller_backend_generic::schedule()
{
    // Only the call that turns the flag from false to true posts, so concurrent calls post the
    // task once; run clears the flag when it finds nothing to do.
    if (!m_queued.exchange(true, std::memory_order_acq_rel))
        post();
}

void gfx_memory_controller_backend_generic::set_defragment_state(std::int32_t level)
{
    UTL_spin_lock_guard lock(&m_request_lock);
    // Heavy pressure only pauses and does not post; a task already queued keeps serving until an
    // attempt fails while the pause is set.
    if (level == gfx_memory_pressure_heavy) {
        m_paused = true;
        return;
    }
    m_paused = false;
    schedule();
}

void gfx_memory_controller_backend_generic::reset_timer_locked() { m_timer_start_usec = time_now_usec(); }

std::uint32_t gfx_memory_controller_backend_generic::elapsed_usec_locked()
{
    UTL_spin_lock_guard lock(&m_request_lock);
    std::uint64_t now = time_now_usec();
    // The cast keeps the low 32 bits, so only intervals under about 71.6 minutes (2^32
    // microseconds) are exact.
    std::uint64_t elapsed = now - m_timer_start_usec;
    m_timer_start_usec = now;
    return static_cast<std::uint32_t>(elapsed);
}

int gfx_memory_controller_backend_generic::run()
{
    int turns = 0;
    for (;;) {
        m_request_lock.lock();
        // Nothing queued: the timer restarts, so the next request's wait is measured from now.
        if (!has_pending_requests()) {
            reset_timer_locked();
            // Released before update_pressure, which goes through the front end's lock into
            // set_defragment_state and takes this lock again.
            m_request_lock.unlock();
            update_pressure();
            // A request may have arrived after the test: post again rather
            // than leave it waiting with the queued flag set.
            UTL_spin_lock_guard lock(&m_request_lock);
            if (has_pending_requests())
                post();
            else
                m_queued.store(false, std::memory_order_release);
            return 0;
        }
        // Leave the loop when a failed attempt meets heavy pressure, or after 50 served requests
        // so other pool tasks get a worker; either way the task is posted again.
        if ((m_stalled && m_paused) || turns >= turns_per_run) {
            bool paused = m_paused;
            m_request_lock.unlock();
            // Paused, stalled and with nothing freeing memory, no request can be served again, so
            // the program gives up.
            if (paused && !is_busy())
                fail_out_of_memory();
            post();
            update_pressure();
            return 0;
        }
        // A fresh group each turn: the served request's callbacks collect here and run only when
        // the group is reset after the lock is released.
        UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();
        bool progress = process_requests(group.get());
        if (progress) {
            m_stalled = false;
            reset_timer_locked();
            m_request_lock.unlock();
            group.reset(); // the served request's callback runs here
            ++turns;
            update_pressure();
            std::this_thread::yield();
            continue;
        }
        // A failed attempt ends the run; with nothing under way that frees memory it is fatal at
        // once, otherwise the task is posted again to retry.
        m_stalled = true;
        m_request_lock.unlock();
        group.reset();
        if (!is_busy())
            fail_out_of_memory();
        post();
        update_pressure();
        return 0;
    }
}

void gfx_memory_controller_backend_generic::save_memory_report()
{
    if (m_front_end == nullptr)
        return;
    gfx_object_handle<gfx_perf_report_container> report = m_front_end->create_memory_report();
    // A front end may give no report; then nothing is written or logged.
    if (!report)
        return;
    std::string path = gfx_write_perf_report_zip(report.get(), "");
    UTL_log_printf(UTL_log_info, "GFX", "Saved a memory report in %s", path.c_str());
}

void gfx_memory_controller_backend_generic::fail_out_of_memory()
{
    UTL_log_printf(UTL_log_error, "GFX", "Decided that forward progress is no longer possible");
    // The log is flushed around the report so these lines are written out before the alert.
    UTL_log_flush();
    save_memory_report();
    UTL_log_flush();
    UTL_alert(translate_text("Skyloom has failed to allocate sufficent GPU memory."),
              translate_text("There is not enough VRAM available on your system to run with the current settings."),
              translate_text("We can not finish loading and will quit."),
              translate_text("Try running Skyloom with lower rendering settings."), 4, source_name, 248);
}
