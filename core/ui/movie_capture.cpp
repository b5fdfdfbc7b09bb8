/*
 * Records the main window into AVI files. capture_start_movie refuses while a remembered handler
 * still counts as active and checks a command path. capture_begin_movie then fits the settings,
 * builds a recorder and handler, counts and remembers the handler, and hands it to the window's
 * capture list. That list calls configure, then want_frame for each drawn frame and take_image for
 * each read-back; finish uncounts the handler and passes the recorder on. capture_stop_movie makes
 * a still-active remembered capture single-shot and always forgets it.
 */
#include "core/ui/movie_capture.h"

#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/xtim_class.h"

#include <utility>

namespace {

constexpr const char* movie_extension = ".avi";
constexpr int movie_buffer_count = 4;

// "name.avi" continued as "name 1.avi", "name 2.avi", …: the first free one.
std::string continued_file_path(const std::string& first)
{
    // Cuts off the extension that capture_prepare_path ensured: "clip.avi" gives the stem "clip",
    // and the loop tries "clip 1.avi", "clip 2.avi" and so on until no file has the name.
    const std::string stem = first.substr(0, first.size() - std::string(movie_extension).size());
    for (int n = 1;; ++n) {
        std::string path = stem + " " + std::to_string(n) + movie_extension;
        if (!FILE_file_exists(path))
            return path;
    }
}

// The main window's capture list as a recording uses it.
class window_capture final : public movie_capture_window {
public:
    // Holds only a reference: each adapter is a local of a start or stop call, and no code here
    // keeps it past that call.
    explicit window_capture(skyloom_window& window) : m_window(window) {}

    int client_width() const override { return m_window.client_width(); }
    int client_height() const override { return m_window.client_height(); }
    bool add_capture(std::unique_ptr<wmgr_capture_handler> handler, int width, int height,
                     int buffer_count) override
    {
        return m_window.add_capture(std::move(handler), width, height, buffer_count);
    }
    bool make_capture_single_shot(const wmgr_capture_handler* handler) override
    {
        return m_window.make_capture_single_shot(handler);
    }

private:
    skyloom_window& m_window;
};

} // namespace

movie_recording_state& movie_recording()
{
    // Function-local static, built on first use and kept for the whole process.
    static movie_recording_state state;
    return state;
}

movie_handler::movie_handler(int jpeg_quality, std::unique_ptr<movie_recorder> recorder)
    : m_recorder(std::move(recorder)), m_jpeg_quality(jpeg_quality)
{
}

void movie_handler::configure(int buffer_count, std::uint64_t image_size)
{
    // The narrowed image size is the byte size of each read-back, which the recorder's tasks copy
    // from.
    m_recorder->start(buffer_count, m_jpeg_quality, static_cast<std::size_t>(image_size));
}

void* movie_handler::want_frame()
{
    const xtim_class& timer = app_frame_timer();
    movie_frame_pacer& pacer = movie_recording().pacer;
    // The pacer decides from the frame time and the fixed step whether this frame is due.
    if (!pacer.frame_due(timer.frame_time, timer.fixed_frame_step, movie_current_settings()))
        return nullptr;
    // With a fixed frame step, the recorder waits for a free task so no frame is dropped;
    // otherwise it only takes one that is already free.
    video_compress_task* task = m_recorder->take_free_task(timer.fixed_frame_step != 0.0);
    if (!task)
        return nullptr; // dropped: the next drawn frame is tried
    // Counted as taken only once a task exists, so a frame dropped for lack of a task leaves the
    // pacing due.
    pacer.frame_taken();
    return task;
}

void movie_handler::take_image(const wmgr_captured_image& image, int, void* token, UTL_continuation_group*)
{
    // The token is the task want_frame returned. frame_index is ignored: the recorder numbers
    // frames in the order they arrive here.
    m_recorder->take_image(static_cast<video_compress_task*>(token), image.pixels, static_cast<std::size_t>(image.size));
}

void movie_handler::finish(UTL_continuation_group* group)
{
    // Uncounted before the recorder leaves, so a new start is allowed while this file may still be
    // draining. After the move, recorder() returns null.
    movie_recording().active.fetch_sub(1, std::memory_order_acq_rel);
    movie_recorder::finish(std::move(m_recorder), group);
}

movie_output::path_maker movie_file_paths(const std::string& path)
{
    // The lambda's copy of the path and its `opened` counter persist across calls. With "clip",
    // the first call gives the prepared "clip.avi" and later calls give the first free "clip
    // N.avi".
    return [path, opened = 0]() mutable {
        std::string file;
        if (path.empty())
            file = capture_make_file_path("", movie_extension);
        else {
            file = capture_prepare_path(path, movie_extension);
            if (opened > 0)
                file = continued_file_path(file);
        }
        ++opened;
        // Made absolute in place before it goes to the writer and into its file list.
        FILE_make_path_absolute(file);
        return file;
    };
}

void capture_start_movie(movie_settings& settings, const std::string& path)
{
    skyloom_window* main_window = wmgr_main_window();
    if (!main_window) {
        // Nothing to record; a handler left from a finished recording is
        // forgotten as a start would.
        if (movie_recording().active.load(std::memory_order_acquire) < 1)
            movie_recording().remembered = nullptr;
        return;
    }
    window_capture window(*main_window);
    capture_start_movie(settings, path, window);
}

void capture_stop_movie(movie_settings& settings)
{
    skyloom_window* main_window = wmgr_main_window();
    if (!main_window) {
        movie_recording().remembered = nullptr;
        return;
    }
    window_capture window(*main_window);
    capture_stop_movie(settings, window);
}

void capture_start_movie(movie_settings& settings, const std::string& path, movie_capture_window& window)
{
    movie_recording_state& state = movie_recording();
    // A remembered handler with a count of at least one is a running recording, so nothing starts.
    // A remembered handler with a count of zero has finished and is dropped.
    if (state.remembered) {
        if (state.active.load(std::memory_order_acquire) >= 1)
            return;
        state.remembered = nullptr;
    }
    std::string checked;
    if (!path.empty()) {
        std::optional<std::string> inside = capture_command_path(path);
        if (!inside)
            return; // refused and logged by the path check
        checked = std::move(*inside);
    }
    capture_begin_movie(settings, checked, window);
}

void capture_stop_movie(movie_settings&, movie_capture_window& window)
{
    movie_recording_state& state = movie_recording();
    if (state.remembered && state.active.load(std::memory_order_acquire) > 0)
        window.make_capture_single_shot(state.remembered);
    state.remembered = nullptr;
}

void capture_begin_movie(movie_settings& settings, const std::string& path, movie_capture_window& window)
{
    const int window_width = window.client_width();
    const int window_height = window.client_height();
    if (window_width <= 0 || window_height <= 0)
        return; // nothing drawn to record, and no aspect to follow
    // Settings are in-out: the fitted width and height stay in the caller's settings and size the
    // recorder and the capture.
    movie_fit_size(settings, window_width, window_height);
    const int quality = movie_jpeg_quality(settings.quality_level);
    auto recorder = std::make_unique<movie_recorder>(
        movie_output::format{settings.width, settings.height, settings.frame_rate}, movie_file_paths(path));
    auto handler = std::make_unique<movie_handler>(quality, std::move(recorder));
    movie_recording_state& state = movie_recording();
    // Counted and remembered before add_capture, which takes ownership and may reach finish. The
    // pointer must be read before the move, and counting later could let finish's decrement run
    // first.
    state.active.fetch_add(1, std::memory_order_acq_rel);
    state.remembered = handler.get();
    if (!window.add_capture(std::move(handler), settings.width, settings.height, movie_buffer_count)) {
        // The handler went unconfigured and will never be finished.
        state.active.fetch_sub(1, std::memory_order_acq_rel);
        state.remembered = nullptr;
    }
}
