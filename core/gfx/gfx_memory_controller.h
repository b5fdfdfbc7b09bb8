#pragma once
// The memory front end: turns the back end's budget and usage into a memory
// pressure level with hysteresis, tells both sides when the level changes,
// makes memory reports, and forwards pool clears of windows to the back end.
// The drawing layer supplies the concrete class (on_pressure_changed,
// create_memory_report).
//
// Thresholds follow the average budget B (the first row whose minimum B reaches):
//
//   minimum B   heavy margin   slight gap   step
//   6 GiB       512 MiB        256 MiB      512 MiB
//   4 GiB       256 MiB        512 MiB      256 MiB
//   0           128 MiB         64 MiB      128 MiB
//
//   heavy = B - margin, slight = heavy - gap, none = slight - step,
//   negative = none - step, hysteresis = step / 2.
// Below 448 MiB the subtractions stop at 0 rather than wrapping around, so a
// small budget still reaches heavy pressure.
//
// Threads: the budget update comes from the frame thread, the pressure update
// from the frame thread and the back end's pool task; both take the front
// end's spin lock. Pool clears run on the main thread.
#include "core/gfx/gfx_object.h"
#include "core/thread/UTL_semaphore.h"

#include <atomic>
#include <cstdint>
#include <string>

class gfx_logical_device;
class gfx_memory_controller_backend;
class gfx_perf_report_container;

enum gfx_memory_pressure : std::int32_t {
    gfx_memory_pressure_negative = 0,
    gfx_memory_pressure_none = 1,
    gfx_memory_pressure_slight = 2,
    gfx_memory_pressure_heavy = 3,
};

// "negative_pressure", "no_pressure", "slight_pressure", "heavy_pressure", else "Unknown".
const char* gfx_memory_pressure_name(std::int32_t level);

// "%.2f %s": the bytes divided by 1024 while above 1024 (at most five times,
// in single precision), with b, kb, mb, gb, tb or pb.
std::string gfx_format_memory_size(std::uint64_t bytes);
// The same for the magnitude, with "-" in front of a negative value.
std::string gfx_format_signed_memory_size(std::int64_t bytes);

struct gfx_memory_thresholds {
    std::uint64_t negative = 0;
    std::uint64_t none = 0;
    std::uint64_t slight = 0;
    std::uint64_t heavy = 0;
    std::uint64_t hysteresis = 0;
};

// The thresholds for an average budget (table above).
gfx_memory_thresholds gfx_memory_thresholds_for(std::uint64_t budget);
// The level for `usage`, coming from level `current`.
std::int32_t gfx_memory_pressure_level(std::uint64_t usage, std::int32_t current,
                                       const gfx_memory_thresholds& thresholds);

class gfx_memory_controller {
public:
    explicit gfx_memory_controller(gfx_logical_device* device);
    virtual ~gfx_memory_controller();
    gfx_memory_controller(const gfx_memory_controller&) = delete;
    gfx_memory_controller& operator=(const gfx_memory_controller&) = delete;

    // Told every change of the pressure level, under the front end's lock.
    virtual void on_pressure_changed(std::int32_t level) = 0;
    // A container holding the memory reports of this moment.
    virtual gfx_object_handle<gfx_perf_report_container> create_memory_report() = 0;

    // Forwarded to the back end: free every allocation of a window's pool
    // (the window rebuilds its surfaces), or release the pool (it goes away).
    void clear_pool(std::uint32_t pool);
    void release_pool(std::uint32_t pool);

    // Counts, per thread, the scopes in which work runs on behalf of this
    // controller (texture loads on workers).
    class thread_scope {
    public:
        explicit thread_scope(gfx_memory_controller* controller);
        ~thread_scope();
        thread_scope(const thread_scope&) = delete;
        thread_scope& operator=(const thread_scope&) = delete;

    private:
        gfx_memory_controller* m_controller;
    };
    thread_scope enter_thread_scope() { return thread_scope(this); }
    std::intptr_t thread_scope_depth() const;

    // Link with the back end (its attach); sets the buffer placement flags.
    void attach_backend(gfx_memory_controller_backend* backend);
    // Re-derives the thresholds when the average budget moved by more than
    // 128 MiB - 1 (printing them), then updates the pressure.
    void update_budget();
    // Compares the back end's usage with the thresholds; on a change of level
    // tells the back end (set_defragment_state), then on_pressure_changed.
    void update_pressure();

    gfx_logical_device* get_device() const { return m_device; }
    gfx_memory_controller_backend* get_backend() const { return m_backend; }
    std::int32_t get_pressure() const { return m_pressure.load(std::memory_order_acquire); }
    bool thresholds_valid() const;
    gfx_memory_thresholds get_thresholds() const;
    // Where the code that creates object and scenery buffers puts them.
    bool object_buffers_in_host_memory() const { return m_object_buffers_in_host_memory; }
    bool scenery_buffers_in_host_memory() const { return m_scenery_buffers_in_host_memory; }

private:
    gfx_logical_device* m_device;
    gfx_memory_controller_backend* m_backend = nullptr;
    std::atomic<std::int32_t> m_pressure{gfx_memory_pressure_negative};
    bool m_object_buffers_in_host_memory = false;
    bool m_scenery_buffers_in_host_memory = false;
    mutable UTL_spin_lock m_lock;
    bool m_thresholds_valid = false;
    gfx_memory_thresholds m_thresholds;
    std::uint64_t m_last_budget = 0;
};
