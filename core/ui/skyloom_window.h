#pragma once
// The shell's output window: one platform window of the graphics layer
// (gfx_window) with the table of event callbacks through which it reports
// mouse, wheel, keyboard, size, activation and close, and the frame brackets
// (begin_frame acquires the window's next image, end_frame presents it).
// The callbacks map window pixels into UI space and feed the widget toolkit
// (through its hooks in app_ui_services), the key bindings and the shell's
// per-frame input state. Every window, main or popped out, is this class; the
// window manager makes and destroys them.
//
// Main thread only: construction, setters, callbacks (dispatched by the
// message pump) and the frame.
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_window.h"
#include "core/thread/UTL_continuation.h"
#include "core/ui/window_mgr.h"
#include "core/ui/wmgr_capture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class gfx_command_buffer;
class gfx_framebuffer;
class gfx_image_capture;
class gfx_storage_provider;

class skyloom_window {
public:
    using close_callback = void (*)(skyloom_window* window, void* reference);

    // Makes the platform window through the calling thread's graphics device;
    // when none can be made this is the fatal alert (level 4) of a graphics
    // system that cannot be set up. Appends itself to the window list.
    skyloom_window(int kind, const gfx_window_rect& bounds, int monitor, const gfx_window_rect& arbitrary_bounds,
                   int mode, int usage, int min_width, int min_height, int max_width, int max_height, bool resizable,
                   skyloom_window* share, const std::string& title);
    virtual ~skyloom_window();
    skyloom_window(const skyloom_window&) = delete;
    skyloom_window& operator=(const skyloom_window&) = delete;

    // Setters: each returns at once when the value is unchanged.
    void set_bounds(const gfx_window_rect& bounds);
    void set_arbitrary_bounds(const gfx_window_rect& bounds);
    // -1 keeps the current monitor and only applies it again.
    void set_monitor(int monitor);
    // Force 1 applies the mode even when it is unchanged.
    void set_mode(int mode, int force);
    void set_aspect_ratio(float ratio);
    void set_close_callback(close_callback callback, void* reference);
    void get_ui_bounds(wmgr_ui_rect& out) const { out = m_ui_bounds; }
    int get_usage() const { return m_usage; }

    // The frame: begin records the acquire of the window's next image into a
    // new command buffer made current on this thread, brings the framebuffer
    // up to date and begins the window pass on it (cleared to zero, depth
    // 1.0); end ends the pass, presents the image and submits the buffer.
    static void begin_frame(skyloom_window* window);
    static void end_frame(skyloom_window* window);

    // Makes the framebuffer anew over the window's current swapchain image
    // (with a depth attachment of its size, in the window's memory pool) when
    // forced, when there is none, or when the swapchain image or its size
    // changed. A rebuild waits for the work of earlier frames and starts a
    // new frame group. A window without swapchain images has no framebuffer.
    void update_framebuffer(bool force, gfx_storage_provider* provider);
    gfx_framebuffer* framebuffer() const { return m_framebuffer.get(); }
    // Frames whose begin still rebuilds the framebuffer although nothing
    // changed ("wmgr force rebuild <int>"); each begin_frame takes one.
    void set_rebuild_countdown(int frames) { m_rebuild_countdown = frames; }
    int rebuild_countdown() const { return m_rebuild_countdown; }
    // The group that work started from a frame joins.
    UTL_continuation_group* frame_group() const { return m_frame_group.get(); }

    // Attaches a capture handler, which the window owns from here on: frames
    // of width x height (0: the framebuffer's) are read back through
    // `buffer_count` buffers. With one buffer the capture takes the first
    // frame the handler wants and is then finished; with more it repeats
    // until it is finished from outside. The handler is configured here. A
    // window without a framebuffer takes no capture: false, and the handler
    // goes without being configured.
    bool add_capture(std::unique_ptr<wmgr_capture_handler> handler, int width, int height, int buffer_count);
    // The handler's capture takes the next frame it wants and is then
    // finished; false when the window has no capture of that handler.
    bool make_capture_single_shot(const wmgr_capture_handler* handler);
    // Ends every capture: waits for the work of earlier frames, starts a new
    // frame group and finishes each handler with `group` once its last
    // read-back has been taken. Nothing waits for `group` here.
    void finish_captures(UTL_continuation_group* group);
    std::size_t capture_count() const { return m_captures.size(); }

    // The event callbacks (the platform window calls them through the table).
    void on_mouse_down(int x, int y, int button);
    void on_mouse_up(int x, int y, int button);
    void on_mouse_move(int x, int y);
    void on_mouse_wheel(int x, int y, int axis, int clicks);
    void on_reshape(int x, int y, int width, int height);
    void on_key_down(int character, int key_code, int flags);
    void on_key_up(int character, int key_code, int flags);
    void on_close();
    void on_fill_monitor();
    void on_activate();
    void on_deactivate();

    // Maps a client point into UI space (truncated) and records it as the
    // mouse position of the shell's input state.
    void client_to_ui(int& x, int& y);

    // Fields the window manager reads and writes.
    int kind() const { return m_kind; }
    int serial() const { return m_serial; }
    int mode() const { return m_mode; }
    int monitor() const { return m_monitor; }
    bool active() const { return m_active; }
    void set_active_flag(bool active) { m_active = active; }
    int detached() const { return m_detached; }
    void set_detached(int detached) { m_detached = detached; }
    std::uintptr_t owner_data() const { return m_owner_data; }
    void set_owner_data(std::uintptr_t data) { m_owner_data = data; }
    void set_usage(int usage) { m_usage = usage; }
    const gfx_window_rect& bounds() const { return m_bounds; }
    const gfx_window_rect& arbitrary_bounds() const { return m_arbitrary_bounds; }
    int client_width() const { return m_client_width; }
    int client_height() const { return m_client_height; }
    void set_ui_bounds(const wmgr_ui_rect& bounds) { m_ui_bounds = bounds; }
    close_callback get_close_callback() const { return m_close; }
    void* get_close_reference() const { return m_close_reference; }
    gfx_window* platform_window() const { return m_platform_window.get(); }

    // The monitor's frame: left, top, left + width, top + height of its current mode.
    static gfx_window_rect monitor_frame(int monitor);

private:
    struct capture_entry {
        std::unique_ptr<wmgr_capture_handler> handler;
        gfx_object_handle<gfx_image_capture> capture;
        bool repeating = false;
        int frame_counter = 0;
        // Held by the entry and by every read-back in flight.
        UTL_counted_handle<UTL_continuation_group> group;
    };

    void begin_render();
    // Starts the read-backs of the frame for the handlers that want it and
    // finishes the single-shot captures; true when there were captures.
    bool compose_captures();
    // The entry's finish, with `group`, runs on its group after the last
    // read-back; the entry's handler and group reference go.
    static void finish_capture(capture_entry& entry, UTL_continuation_group* group);
    // Stores bounds into `field`; in the mode that uses them the platform
    // window moves there and the windows are laid out again.
    void store_frame(gfx_window_rect& field, const gfx_window_rect& bounds, int applies_in_mode);

    gfx_window_callbacks m_callbacks;
    int m_kind;
    int m_serial;
    gfx_window_rect m_bounds;
    int m_monitor;
    gfx_window_rect m_arbitrary_bounds;
    int m_mode;
    int m_usage;
    bool m_active = false;
    int m_client_width = 0, m_client_height = 0;
    wmgr_ui_rect m_ui_bounds;
    std::uintptr_t m_owner_data = 0;
    int m_detached = 0;
    close_callback m_close = nullptr;
    void* m_close_reference = nullptr;
    gfx_object_handle<gfx_window> m_platform_window;
    int m_last_mouse_x = 0, m_last_mouse_y = 0;
    gfx_object_handle<gfx_framebuffer> m_framebuffer;
    int m_rebuild_countdown = 0;
    int m_framebuffer_width = 0, m_framebuffer_height = 0;
    UTL_counted_handle<UTL_continuation_group> m_frame_group;
    std::vector<capture_entry> m_captures;
};

// The serial the next window takes (6 for the first, the main window's pool).
int skyloom_window_next_serial();
