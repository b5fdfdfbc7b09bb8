#pragma once
// Capture of window frames: the handler interface that a window's capture
// list drives (screenshots here, movie recording beside it), the screenshot
// handler with its pending count, and the naming of capture files in the
// screenshots folder ("Output/screenshots/" under the application data
// folder).
//
// A handler attached to a window (skyloom_window::add_capture) is configured
// once, asked once per drawn frame whether it wants that frame, handed the
// pixels of each frame it wanted once the device has read them back, and
// finished once when the capture ends. The window's capture entry owns the
// handler and destroys it right after its finish returns: work the finish
// queues on its group must not use the handler.
//
// Threads: configure, want_frame and annotate run on the main thread;
// take_image runs where the read-back completes (a worker or the main
// thread); finish runs where the capture's entry group completes. Each
// handler's take_image calls are ordered before its finish. The file-naming
// functions and the pending count may be used from any thread.
#include "core/gfx/gfx_texture_utils.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

class UTL_continuation_group;
class skyloom_window;

// One read-back frame as a handler receives it: rows top to bottom, packed.
// The pixels are valid only during take_image.
struct wmgr_captured_image {
    gfx_render_surface_format format = gfx_render_surface_format::none;
    int width = 0;
    int height = 0;
    const std::uint8_t* pixels = nullptr;
    std::uint64_t size = 0;
};

class wmgr_capture_handler {
public:
    virtual ~wmgr_capture_handler() = default;

    // Once, when attached: the number of read-back buffers and the byte size
    // of one image.
    virtual void configure(int buffer_count, std::uint64_t image_size) = 0;
    // Once per drawn frame of the window: a token for a wanted frame (handed
    // back with its pixels), null when the frame is not wanted.
    virtual void* want_frame() = 0;
    // Once per wanted frame, after the read-back.
    virtual void take_image(const wmgr_captured_image& image, int frame_index, void* token,
                            UTL_continuation_group* frame_group) = 0;
    // At the end of each frame of the window while its capture list is not
    // empty, after the pass ended, with an orthographic projection of the
    // frame's size in place.
    virtual void annotate(int width, int height) = 0;
    // Once, when the capture ends; whoever ends it waits for `group`.
    virtual void finish(UTL_continuation_group* group) = 0;
};

// Writes one frame as a PNG file: the first frame drawn after attaching.
class screenshot_handler final : public wmgr_capture_handler {
public:
    // The path gets its ".png" and its folder (capture_prepare_path); the
    // pending-screenshot count goes up until the file was written or the
    // handler goes without having taken a frame.
    explicit screenshot_handler(const std::string& path);
    ~screenshot_handler() override;

    void configure(int, std::uint64_t) override {}
    void* want_frame() override { return this; }
    // Depth and bridge formats are read as the device stores them; 8-bit
    // alpha bytes are set to 255 so the file is opaque.
    void take_image(const wmgr_captured_image& image, int frame_index, void* token,
                    UTL_continuation_group* frame_group) override;
    void annotate(int, int) override {}
    void finish(UTL_continuation_group*) override {}

    const std::string& path() const { return m_path; }

private:
    void release_pending();

    std::string m_path;
    std::atomic<bool> m_pending{true};
};

// True while a screenshot handler exists that has not written its file.
bool capture_screenshot_pending();

// Attaches a screenshot of the window (the main window when null) for a path
// given by a command: the path must stay inside the screenshots folder
// (capture_command_path). The next frame the window draws is written. A
// refused path, no window or a window without a framebuffer takes no
// screenshot: false. Main thread.
bool capture_take_screenshot(const std::string& path, skyloom_window* window);

// Shut-down: ends every window's captures and returns once every handler has
// finished and the work they queued (a movie file's completion) is done.
// Main thread.
void wmgr_finish_captures();

// A path that a command gives for a capture file, joined to the screenshots
// folder when it stays inside it (the program's one path validation); none,
// with a log line, when it would leave it.
std::optional<std::string> capture_command_path(const std::string& path);

// The screenshots folder as files are made in it (absolute, ending in '/'),
// made with its parents when missing.
std::string capture_folder();

// A fresh path in the screenshots folder: the folder's name and the prefix,
// cut to 100 characters, then " - ", the local time as "%Y-%m-%d %X" with
// every ':' made '.', then " 1", " 2", ... while a file of that name
// exists, then the extension. Prepared as capture_prepare_path does.
std::string capture_make_file_path(const std::string& prefix, const std::string& extension);
// The same for a given time (tests).
std::string capture_make_file_path_at(const std::string& prefix, const std::string& extension, std::time_t now);

// The path with the extension appended unless it already ends with it
// (exact bytes), and its folder made when missing (one level; the result of
// the creation is ignored).
std::string capture_prepare_path(const std::string& path, const std::string& extension);
