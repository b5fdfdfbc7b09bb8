#pragma once
// The movie recording's settings and the rules that turn them into a
// recording: the movie's size for a window, the JPEG quality, and the pacing
// that picks drawn frames at the movie's frame rate.
// Threads: main thread (the settings and the pacer are main-thread state).
struct movie_settings {
    float frame_rate = 20.0f;
    int width = 640;
    int height = 0;
    int quality_level = 2;
    int frame_rate_divisor = 1;
};

// The process-wide settings that the command interface changes.
movie_settings& movie_current_settings();

// Fits the settings' size to a window of window_width x window_height client
// pixels: the width is kept between 32 and the window's width, the height
// follows the window's aspect, both even and never above the window's.
void movie_fit_size(movie_settings& settings, int window_width, int window_height);

// 45 x level + 10, limited to 10..100 (level 0 gives 10, 1 gives 55, 2 and
// above give 100).
int movie_jpeg_quality(int quality_level);

// Decides per drawn frame whether the movie takes it. `frame_time` is the
// frame timer's clamped frame time, `fixed_step` its fixed frame step (0 in
// real time), in which case every frame is taken.
class movie_frame_pacer {
public:
    // Advances the accumulator; true when the frame is due. A due frame that
    // finds no free task stays due: the next drawn frame is tried.
    bool frame_due(float frame_time, double fixed_step, const movie_settings& settings);
    // The due frame was taken: the accumulator restarts.
    void frame_taken() { m_accumulator = 0.0f; }

private:
    float m_accumulator = 0.0f;
};
