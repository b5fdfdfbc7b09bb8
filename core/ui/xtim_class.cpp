/*
 * Advances the process frame timer once per frame from the main thread. It tracks wall time since
 * the last reset, the raw, clamped and smoothed frame times, simulated time scaled by time_ratio,
 * and a flag set on frames more than a second after the previous flag. It then updates the shell's
 * mouse held state and activity time, refreshes the environment uniforms, and pulses six palette
 * colours from the elapsed time. Other threads read only the atomic copy of elapsed.
 */
#include "core/ui/xtim_class.h"

#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/environment.h"
#include "core/types/UTL_time.h"

#include <algorithm>
#include <cmath>

void xtim_class::update(double /*extra_time*/, app_ui_state& ui)
{
    // reset_pending starts true, so the first update sets the start time and zeroes every clock.
    if (reset_pending) {
        start_ = time_now_seconds();
        elapsed = 0;
        elapsed_copy.store(0.0, std::memory_order_relaxed);
        simulated_elapsed = 0;
        wait_time = 0;
        previous_time_ = 0;
        last_tick_time_ = 0;
        reset_pending = false;
    }
    double now = time_now_seconds() - start_;
    elapsed = now;
    raw_frame_time = now - previous_time_;
    previous_time_ = now;
    elapsed_copy.store(now, std::memory_order_relaxed);

    // Example: a 0.2 s frame gives a frame_time of about 0.0503, and a 0.0005 s frame gives about
    // 0.001.
    frame_time = static_cast<float>(std::clamp(raw_frame_time, min_frame_time, max_frame_time));
    // With time_ratio 2 and a 0.01 s frame, the simulated clock gains 0.02 s. A ratio of 0 adds
    // nothing and skips the lower clamp.
    double simulated_step =
        time_ratio == 0 ? 0.0 : std::clamp(time_ratio * raw_frame_time, min_frame_time, max_frame_time);
    // The raw time goes in unclamped, so long frames slow the pacing down at once.
    smoothed_frame_time = 0.875f * smoothed_frame_time + 0.125f * static_cast<float>(raw_frame_time);
    wait_time = 0;
    simulated_elapsed += simulated_step;

    // Set for one frame each time more than a second has passed since the last tick.
    if (std::fabs(static_cast<float>(elapsed - last_tick_time_)) > 1.0f) {
        one_second_tick = 1;
        last_tick_time_ = elapsed;
    } else {
        one_second_tick = 0;
    }

    app_mouse_input& mouse = ui.mouse;
    for (int button = 0; button < 2; ++button) {
        if (mouse.pressed_outside[button]) {
            mouse.held[button] = 1;
            mouse.last_activity_time = static_cast<float>(elapsed);
        }
        if (mouse.released_outside[button])
            mouse.held[button] = 0;
    }
    // Movement of more than half a unit on either axis since the last frame counts as activity.
    if (std::fabs(remembered_mouse_x_ - mouse.scaled_x) > 0.5f || std::fabs(remembered_mouse_y_ - mouse.scaled_y) > 0.5f)
        mouse.last_activity_time = static_cast<float>(elapsed);
    remembered_mouse_x_ = mouse.scaled_x;
    remembered_mouse_y_ = mouse.scaled_y;

    environment_ubo_update();

    float s = std::sin(static_cast<float>(elapsed * 10.0));
    // g swings between 0.8 and 1.0 with a period of 2π/10, about 0.63 s.
    float g = static_cast<float>(static_cast<double>(s) * 0.1 + 0.9);
    double gd = g;
    OGL_palette_set_color(82, g, g, g);
    OGL_palette_set_color(83, g, static_cast<float>(0.5 * gd), 0.0f);
    OGL_palette_set_color(84, g, static_cast<float>(0.3 * gd), static_cast<float>(0.3 * gd));
    OGL_palette_set_color(85, static_cast<float>(0.3 * gd), static_cast<float>(0.3 * gd), g);
    OGL_palette_set_color(86, static_cast<float>(0.2 * gd), static_cast<float>(0.8 * gd), static_cast<float>(0.2 * gd));
    OGL_palette_set_color(87, static_cast<float>(0.7 * gd), static_cast<float>(0.7 * gd), static_cast<float>(0.2 * gd));
}

xtim_class& app_frame_timer()
{
    static xtim_class timer;
    return timer;
}

double app_frame_timer_elapsed() { return app_frame_timer().elapsed_for_readers(); }
