#pragma once
// Real X windows for the window manager without a renderer: a recording
// device whose windows are shown, borderless platform windows on the test's
// X server, so that the window manager's windows can be found, read and sent
// events from outside like any client's. Test thread only.
#include "core/gfx/gfx_recording_device.h"
#include "core/gfx/gfx_window.h"
#include "core/platform/platform_x11_window.h"

#include <memory>

namespace gui_test {

// The renderer's platform window without a presentation surface.
class plain_window : public gfx_window_win32 {
public:
    using gfx_window_win32::gfx_window_win32;
    void set_vsync(int) override {}
};

class real_window_device : public gfx_recording_device {
public:
    gfx_object_handle<gfx_window> create_window(int x, int y, int width, int height, int min_width, int min_height,
                                                int max_width, int max_height, int mode, const char* title) override
    {
        auto native = std::make_unique<platform::x11_window>(platform::x11_rect{x, y, width, height},
                                                             title ? title : "", platform::x11_window_style::popup);
        if (!native->is_open())
            return {};
        native->show();
        return gfx_object_handle<gfx_window>(
            new plain_window(this, min_width, min_height, max_width, max_height, mode, std::move(native)));
    }
};

// The program's one such device, made current on first use.
inline real_window_device& real_windows()
{
    static real_window_device* device = [] {
        auto* made = new real_window_device();
        gfx_init_current_device(made);
        return made;
    }();
    return *device;
}

} // namespace gui_test
