/*
 * Holds the process-wide movie settings and turns them into a size fitted to the window, a JPEG
 * quality, and a per-frame decision on whether enough time has gathered for the next movie frame.
 */
#include "core/ui/movie_settings.h"

#include <algorithm>

movie_settings& movie_current_settings()
{
    static movie_settings settings;
    return settings;
}

namespace {

int round_up_to_even(int value) { return (value + 1) & ~1; }

} // namespace

void movie_fit_size(movie_settings& settings, int window_width, int window_height)
{
    int width = settings.width < 32 ? 32 : std::min(settings.width, window_width);
    width = round_up_to_even(width);
    settings.width = std::min(width, window_width);
    // The height follows the even width before it is limited to the window.
    int height = round_up_to_even(width * window_height / window_width);
    // Example: width 1002 in a 1280 x 720 window gives 1002 * 720 / 1280 = 563 (integer division),
    // which rounds up to 564.
    settings.height = std::min(height, window_height);
}

int movie_jpeg_quality(int quality_level)
{
    float quality = std::clamp(45.0f * static_cast<float>(quality_level) + 10.0f, 10.0f, 100.0f);
    return static_cast<int>(quality);
}

bool movie_frame_pacer::frame_due(float frame_time, double fixed_step, const movie_settings& settings)
{
    // A divisor of 2 at 20 frames per second gives a rate of 10, so a frame is due once 0.1 s has
    // gathered.
    const float rate = settings.frame_rate / static_cast<float>(settings.frame_rate_divisor);
    if (fixed_step != 0.0) {
        m_accumulator = static_cast<float>(fixed_step);
        return true;
    }
    m_accumulator += frame_time;
    return m_accumulator >= 1.0f / rate;
}
