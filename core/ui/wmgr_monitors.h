#pragma once
// Monitors and display modes as the shell sees them: a numbered list of
// monitors (the primary first, then by position), the frame and current mode
// of each, the display modes a monitor offers (filtered and named for a mode
// menu), switching a monitor's mode, and a simulated layout from
// "--monitor_bounds" that replaces the real monitors in every query. Also the
// display set-up that start-up runs once.
//
// The real monitors come from the platform layer (RandR) through a source
// that tests may replace.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

// A display mode; all four numbers are -1 when it names no real mode.
struct monitor_res_struct {
    int width = -1;
    int height = -1;
    int bpp = -1;
    int refresh = -1;
    std::string name;
};

// One real monitor as the platform reports it.
struct wmgr_real_monitor {
    int left = 0, top = 0, right = 0, bottom = 0; // monitor rectangle on the desktop
    bool primary = false;
    std::string device_name;
    bool has_current = true; // false: the current mode could not be read
    int width = 0, height = 0, bpp = 0, refresh = 0; // current mode
    unsigned long handle = 0; // the source's own name for it
};

// Where the real monitors come from.
class wmgr_monitor_source {
public:
    virtual ~wmgr_monitor_source() = default;
    // In the platform's order.
    virtual std::vector<wmgr_real_monitor> monitors() = 0;
    // The modes the monitor offers, in the platform's order (width, height,
    // bpp, refresh).
    virtual std::vector<monitor_res_struct> modes(const wmgr_real_monitor& monitor) = 0;
    // Switches the monitor to the offered mode at `index` of modes(); false when refused.
    virtual bool set_mode(const wmgr_real_monitor& monitor, int index) = 0;
    // The primary monitor's UI scale from its DPI (1.0, 1.25, 1.5 or 2.0).
    virtual float primary_ui_scale() = 0;
};

// Replaces the source (null: the platform's again). Tests.
void wmgr_set_monitor_source(std::unique_ptr<wmgr_monitor_source> source);

// The stable order: primary first, then ascending (left, bottom, right, top).
void wmgr_sort_monitors(std::vector<wmgr_real_monitor>& monitors);

int win32_monitor_count();
// Outputs may be null. A failing query (no such monitor, no current mode)
// leaves them unchanged. Simulated: the layout entry, 32 bits, 60 Hz.
void win32_monitor_frame(int monitor, int* x, int* y, int* width, int* height, int* bpp = nullptr,
                         int* refresh = nullptr);
monitor_res_struct win32_current_display_mode(int monitor, int* x, int* y);
using win32_display_mode_callback = void (*)(int width, int height, int bpp, int refresh, void* user);
void win32_enumerate_display_modes(int monitor, win32_display_mode_callback callback, void* user);
// False with a simulated layout; else tries each offered mode with exactly
// these values until one switch succeeds.
bool win32_set_display_mode(int monitor, int width, int height, int bpp, int refresh);
// `bounds` holds 4 ints per monitor: x, y, width, height. Count 0 empties it.
void win32_set_simulated_monitors(int count, const int* bounds);

// The mode list: the "Default Monitor Settings" record, then each offered
// mode that display_mode_add keeps.
std::vector<monitor_res_struct> wmgr_display_modes(int monitor);
void display_mode_add(int width, int height, int bpp, int refresh, std::vector<monitor_res_struct>& modes);

// The UI scale the window set-up uses for a monitor of this size.
float wmgr_ui_scale_for_monitor_size(int width, int height);
// The primary monitor's UI scale from its DPI.
float wmgr_primary_dpi_scale();
// The rule behind it, for a given DPI scale.
float wmgr_ui_scale_for_size(float dpi_scale, int width, int height);

// The simulated layout "--monitor_bounds" asks for: a preset by number, or 4
// numbers per monitor. False when the count is not a multiple of 4.
bool wmgr_parse_monitor_bounds(const std::string& value, std::vector<int>& bounds);

// The display set-up (flag 1, once at start-up): simulated layout, graphics
// device, the device-change listener, then the windows. Flag 0 does nothing.
void wmgr_display_setup(int flag);

// The device-change listener of the display set-up: a disc arriving sets the
// shell's media_arrived flag. Main thread.
void wmgr_listen_for_disc_arrivals();
