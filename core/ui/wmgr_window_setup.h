#pragma once
// The window set-up: the records of the windows start-up makes (one centred
// window on the primary monitor, or one per monitor with "--full_all"), each
// fitted to the monitors and given its full-screen resolution, then made
// through the window manager; finally the UI scale from monitor 0's size.
//
// Main thread only, once during start-up (wmgr_display_setup).
#include "core/gfx/gfx_window_sizing.h"

#include <cstdint>
#include <vector>

struct skyloom_window_prefs {
    int m_window_idx = 0;
    gfx_window_rect m_window_bounds;    // client area in desktop pixels (mode 0)
    gfx_window_rect m_arbitrary_bounds; // client area in mode 2
    int m_monitor = 0;
    int m_is_fullscreen = 0;            // the window mode
    int m_usage = 0;
    std::uintptr_t owner_data = 0;
    int m_bpp = 32;
    int m_refresh_rate = 0;             // 0 = any
    int m_x_res_full = 0, m_y_res_full = 0; // 0 x 0: keep the monitor's resolution
};

void wmgr_create_windows();
std::vector<skyloom_window_prefs> wmgr_window_setup_list();
void wmgr_fit_window_setup(skyloom_window_prefs& record);
void attempt_restore_custom_screen_res(const skyloom_window_prefs& record, int monitor);
