#pragma once
// Movie recording of the main window: the capture handler that picks drawn
// frames at the movie's rate and feeds them to a movie_recorder, and the
// commands that start and stop a recording.
//
// Threads: start, stop, begin, configure and want_frame on the main thread;
// take_image where the frame's read-back completes; finish where the
// capture's end runs. The remembered handler and the pacing are main-thread
// state; the count of active movies is atomic.
#include "core/thread/UTL_continuation.h"
#include "core/ui/movie_output.h"
#include "core/ui/movie_recorder.h"
#include "core/ui/movie_settings.h"
#include "core/ui/wmgr_capture.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

class movie_handler;

// What a recording needs of the window it records: the part of the
// window's capture list (skyloom_window) that a movie uses. The main window
// serves through a small adapter; tests drive recordings through their own
// window without a graphics device.
class movie_capture_window {
public:
    virtual int client_width() const = 0;
    virtual int client_height() const = 0;
    // Attaches the handler, which the capture owns from here on, as a capture
    // of width x height pixels read back through `buffer_count` buffers (more
    // than one makes it repeating) and configures it. False when the window
    // takes no capture: the handler goes without being configured.
    virtual bool add_capture(std::unique_ptr<wmgr_capture_handler> handler, int width, int height,
                             int buffer_count) = 0;
    // Makes the handler's capture single-shot: it takes the next frame it
    // wants and is then finished. False when the window has no such capture.
    virtual bool make_capture_single_shot(const wmgr_capture_handler* handler) = 0;

protected:
    ~movie_capture_window() = default;
};

class movie_handler final : public wmgr_capture_handler {
public:
    movie_handler(int jpeg_quality, std::unique_ptr<movie_recorder> recorder);

    // Attached: makes the compression tasks (one per read-back buffer) and
    // starts the writer thread.
    void configure(int buffer_count, std::uint64_t image_size) override;
    // Once per drawn frame: a free compression task when the movie's pacing
    // wants this frame, else null. Reads the frame timer.
    void* want_frame() override;
    // The read-back of a frame want_frame took (`token` is its task).
    void take_image(const wmgr_captured_image& image, int frame_index, void* token,
                    UTL_continuation_group* frame_group) override;
    void annotate(int, int) override {}
    // The capture ends: the recording drains and completes its file before
    // the reference on `group` taken here goes. The recorder lives on until
    // then; the handler keeps nothing the capture's owner must wait for.
    void finish(UTL_continuation_group* group) override;

    int jpeg_quality() const { return m_jpeg_quality; }
    // Null once finished.
    const movie_recorder* recorder() const { return m_recorder.get(); }
    movie_recorder* recorder() { return m_recorder.get(); }

private:
    std::unique_ptr<movie_recorder> m_recorder;
    int m_jpeg_quality;
};

// The process-wide recording state.
struct movie_recording_state {
    movie_handler* remembered = nullptr; // compared, never used after its finish
    std::atomic<int> active{0};
    movie_frame_pacer pacer;
};
movie_recording_state& movie_recording();

// The file names of a recording: with no path a fresh timestamped name in
// the capture folder for every file; with a path that path (".avi" ensured)
// for the first file and, after a full one, the same name with " 1", " 2", …
// before ".avi" — the first no file has, so a completed file is never
// overwritten. Called on the writer thread.
movie_output::path_maker movie_file_paths(const std::string& path);

// Starts recording the main window unless a recording runs. A non-empty
// `path` comes from a command: it must stay inside the capture folder, else
// nothing starts. Without a main window, or with one that has no frame to
// capture (no framebuffer, no client area), nothing starts either.
void capture_start_movie(movie_settings& settings, const std::string& path);
// Stops the running recording of the main window (its capture takes one
// more frame if due and is then finished); the handler is forgotten in every
// case, with or without a main window.
void capture_stop_movie(movie_settings& settings);

// The same for a given window.
void capture_start_movie(movie_settings& settings, const std::string& path, movie_capture_window& window);
void capture_stop_movie(movie_settings& settings, movie_capture_window& window);
// Fits the settings to the window, makes the handler and recorder for `path`
// (already checked; empty for timestamped names) and attaches them. A window
// that takes no capture leaves no recording counted or remembered.
void capture_begin_movie(movie_settings& settings, const std::string& path, movie_capture_window& window);
