#pragma once
// The monitors of the display and their display modes, from the X server's
// RandR extension: each active CRTC is one monitor, its mode the current
// display mode, the modes of its first output the modes it offers. Without
// RandR (or without an active CRTC) the screen is one monitor at its root size.
//
// Windows keeps a per-monitor colour depth; X has one depth per screen, so
// every mode reports the bits per pixel of the screen's root depth.
//
// Main thread only: the queries use the window layer's connection.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct x11_display_mode {
    int width = 0, height = 0;
    int bits_per_pixel = 0;
    int refresh = 0; // Hz, rounded; 0 when the server does not say
    std::uint32_t id = 0; // the RandR mode; 0 for the screen of a server without RandR
    bool operator==(const x11_display_mode&) const = default;
};

struct x11_monitor {
    int x = 0, y = 0, width = 0, height = 0; // on the desktop, in pixels
    bool primary = false;
    std::string name;     // the first output's name
    std::uint32_t crtc = 0; // 0 for the screen of a server without RandR
    x11_display_mode current;
};

// The monitors in the server's order; empty without a display.
std::vector<x11_monitor> x11_monitors();

// The modes the monitor's first output offers, in the server's order.
std::vector<x11_display_mode> x11_monitor_modes(const x11_monitor& monitor);

// Switches the monitor's CRTC to the mode, keeping its position, rotation and
// outputs. False when the server refuses or the monitor has no CRTC. The new
// mode stays after the program ends: X has no change that lasts only while a
// program runs.
bool x11_set_monitor_mode(const x11_monitor& monitor, const x11_display_mode& mode);

// Refresh rate in whole Hz of a mode line; 0 when it has no totals.
int x11_mode_refresh(std::uint32_t dot_clock, std::uint32_t htotal, std::uint32_t vtotal, bool double_scan,
                     bool interlace);

} // namespace platform
