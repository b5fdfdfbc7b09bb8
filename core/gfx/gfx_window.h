#pragma once
// The renderer's windows. `gfx_window` is the backend-neutral window the
// shell's window manager drives; `gfx_window_win32` is the platform window
// under it (an X11 window of core/platform), which turns the window's events
// into calls on the owner's table of callbacks. The Vulkan backend extends
// gfx_window_win32 with a presentation surface; windows are made by the
// device's gfx_window_factory::create_window.
//
// Threads: main thread only, as every window and its events are.
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_window_sizing.h"
#include "core/platform/UTL_hook.h"
#include "core/platform/platform_x11_window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class gfx_bindable_image;
class gfx_logical_device;

// The owner's event handlers; each gets the table's user data first. Entries
// may be null.
struct gfx_window_callbacks {
    void* user_data = nullptr;
    void (*on_mouse_down)(void* user, int x, int y, bool right) = nullptr; // client coordinates
    void (*on_mouse_up)(void* user, int x, int y, bool right) = nullptr;
    void (*on_mouse_move)(void* user, int x, int y) = nullptr;
    void (*on_mouse_wheel)(void* user, int x, int y, int zero, int steps) = nullptr;
    void (*on_paint)(void* user) = nullptr;
    void (*on_reshape)(void* user, int x, int y, int width, int height) = nullptr; // client area on the screen
    void (*on_focus_lost)(void* user) = nullptr;
    void (*on_key_down)(void* user, int character, int key_code, int flags) = nullptr;
    void (*on_key_up)(void* user, int character, int key_code, int flags) = nullptr;
    void (*on_close)(void* user) = nullptr; // the window manager's close button
    void (*on_activate)(void* user) = nullptr;
    void (*on_deactivate)(void* user) = nullptr;
};

// Key modifier flags of the key callbacks.
enum gfx_key_flags : int {
    gfx_key_shift = 1,
    gfx_key_alt = 2,
    gfx_key_control = 4,
    gfx_key_pressed = 8,   // a key-down that is not an auto-repeat
    gfx_key_released = 16, // a key-up
};

// The shell's key translation: from a Windows virtual key, the typed
// character, up to two plain characters (a text of 0 to 2 ASCII characters,
// null when empty), the pressed flag (8 or 0) and the released flag (16 or 0)
// to the program's key code and the character to report.
struct gfx_translated_key {
    int key_code = 0;
    int character = 0;
};
// Filled by the key translation above graphics; uninstalled (or without an
// answer), the key code is the virtual key and the character stays as typed.
extern UTL_hook<std::optional<gfx_translated_key>(int virtual_key, int character, const char* candidates, int pressed,
                                                  int released)>
    gfx_window_key_translator;

class gfx_window : public gfx_object {
public:
    // Mode: 0 fixed with a title bar, 1 resizable, 2 borderless. The maximum
    // client size applies only when both maximums are above 0.
    gfx_window(gfx_logical_device* device, int min_width, int min_height, int max_width, int max_height, int mode);

    virtual void set_mode(int mode) = 0;
    virtual void set_vsync(int on) = 0;
    // Moves and sizes the client area (screen coordinates).
    virtual void set_frame(const gfx_window_rect& rect) = 0;
    virtual void set_size(int width, int height) = 0;
    virtual void set_size_limits(int min_width, int min_height, int max_width, int max_height);
    // Width over height kept while the user resizes; 0 = free.
    virtual void set_aspect_ratio(float ratio) = 0;
    virtual void set_cursor_pos(int x, int y) = 0;
    // The client area in screen coordinates.
    virtual gfx_window_rect get_frame() = 0;
    virtual bool is_active() = 0;
    virtual std::uintptr_t get_native_handle() = 0;
    // The render target of the image the window's frame draws into (the
    // swapchain's current image); none for a window that does not present.
    virtual gfx_bindable_image* get_swapchain_attachment() { return nullptr; }

    // The owner's table, or null to stop delivering events.
    void set_callbacks(const gfx_window_callbacks* callbacks) { m_callbacks = callbacks; }
    const gfx_window_callbacks* get_callbacks() const { return m_callbacks; }
    int get_mode() const { return m_mode; }
    gfx_logical_device* get_device() const { return m_device; }
    int min_width() const { return m_min_width; }
    int min_height() const { return m_min_height; }
    int max_width() const { return m_max_width; }
    int max_height() const { return m_max_height; }

protected:
    const gfx_window_callbacks* m_callbacks = nullptr;
    int m_mode;
    int m_min_width, m_min_height, m_max_width, m_max_height;

private:
    gfx_logical_device* m_device;
};

class gfx_window_win32 : public gfx_window {
public:
    // Takes over the platform window and delivers its events from now on.
    gfx_window_win32(gfx_logical_device* device, int min_width, int min_height, int max_width, int max_height, int mode,
                     std::unique_ptr<platform::x11_window> window);
    ~gfx_window_win32() override;

    void set_mode(int mode) override;
    void set_frame(const gfx_window_rect& rect) override;
    // Sizes the client area; the window keeps its position.
    void set_size(int width, int height) override;
    void set_size_limits(int min_width, int min_height, int max_width, int max_height) override;
    void set_aspect_ratio(float ratio) override;
    void set_cursor_pos(int x, int y) override;
    gfx_window_rect get_frame() override;
    bool is_active() override;
    std::uintptr_t get_native_handle() override { return m_window->id(); }

    platform::x11_window& native_window() { return *m_window; }
    float get_aspect_ratio() const { return m_aspect_ratio; }

    // What the window does with one of its events (the window procedure).
    void handle_event(const platform::x11_window_event& event);

private:
    void on_reshape(const platform::x11_rect& client);
    void on_key(const platform::x11_window_event& event);

    std::unique_ptr<platform::x11_window> m_window;
    float m_aspect_ratio = 0;
    gfx_window_rect m_last_frame;
    bool m_lock_requested = false; // a size set by the aspect lock is on its way
};
