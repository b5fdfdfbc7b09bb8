#pragma once
// The frame timer. The main thread updates it once per frame and reads every
// field; other threads read only the elapsed time, through
// xtim_class::elapsed_for_readers (at most one frame old).
#include "core/ui/app_ui_state.h"

#include <atomic>
#include <cstdint>

class xtim_class {
public:
    static constexpr double min_frame_time = 0.001000100010001;   // 1/999.9 s
    static constexpr double max_frame_time = 0.05025125628140704; // 1/19.9 s

    // One frame: advances the clocks, keeps the shell's mouse state and makes
    // the highlight colours pulse. extra_time is 0 from the main loop.
    void update(double extra_time, app_ui_state& ui);
    void update(double extra_time) { update(extra_time, app_shell_ui()); }

    // Seconds since the first frame, for any thread.
    double elapsed_for_readers() const { return elapsed_copy.load(std::memory_order_relaxed); }

    double raw_frame_time = min_frame_time;
    float frame_time = static_cast<float>(min_frame_time);
    float smoothed_frame_time = static_cast<float>(min_frame_time);
    double wait_time = 0;  // added by the main window's frame code, read and reset here
    double elapsed = 0;
    double simulated_elapsed = 0;
    std::int32_t one_second_tick = 0;
    double time_ratio = 1.0;  // 0 stops simulated time
    double fixed_frame_step = 0;
    bool reset_pending = true;

private:
    std::atomic<double> elapsed_copy{0.0};
    double start_ = 0;
    double previous_time_ = 0;
    double last_tick_time_ = 0;
    float remembered_mouse_x_ = 999.0f;
    float remembered_mouse_y_ = 999.0f;
};

// The one frame timer of the process.
xtim_class& app_frame_timer();

// The frame timer's elapsed time (log line prefix).
double app_frame_timer_elapsed();
