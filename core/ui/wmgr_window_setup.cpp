/*
 * Builds the start-up window records, fits each one to the attached monitors, applies any
 * full-screen resolution it asks for, and creates the windows through the window manager.
 * wmgr_create_windows drives the order: first the setup list, then for each record the resolution
 * restore, fitting, creation and bounds, and finally a UI scale taken from monitor 0, which lays
 * out the windows again when it changed. Fitting may switch a record to full screen and call the
 * resolution restore itself.
 */
#include "core/ui/wmgr_window_setup.h"

#include "core/debug/UTL_log.h"
#include "core/ui/cmnd_registry.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/wmgr_monitors.h"
#include "core/thread/exce_class.h"
#include "core/utils/UTL_cmdline.h"

#include <algorithm>

namespace {

// Every window created below gets this close callback, so closing any of them runs the quit
// command.
void close_quits(skyloom_window*, void*) { cmnd_run_quit(); }

} // namespace

std::vector<skyloom_window_prefs> wmgr_window_setup_list()
{
    // With --full_all there is one record per monitor; otherwise there is a single record for
    // monitor 0.
    const int count = UTL_cmdline_has_option(UTL_cmdline, "--full_all") ? win32_monitor_count() : 1;
    const float dpi_scale = wmgr_primary_dpi_scale();
    std::vector<skyloom_window_prefs> records;
    for (int j = 0; j < count; ++j) {
        int width = 0, height = 0;
        win32_monitor_frame(j, nullptr, nullptr, &width, &height);
        const float scale = wmgr_ui_scale_for_size(dpi_scale, width, height);
        // The window is 800 by 700 scaled by that monitor's UI scale. Example: a 1920x1080 monitor
        // with scale 1 gives bounds {560, 190, 1360, 890}. Centring uses only the monitor's size,
        // not its origin.
        const int w = static_cast<int>(scale * 800.0f), h = static_cast<int>(scale * 700.0f);
        skyloom_window_prefs record;
        const int left = (width - w) / 2, top = (height - h) / 2;
        record.m_window_bounds = {left, top, left + w, top + h};
        record.m_arbitrary_bounds = record.m_window_bounds;
        record.m_window_idx = j;
        record.m_monitor = j;
        records.push_back(record);
    }
    return records;
}

void wmgr_fit_window_setup(skyloom_window_prefs& record)
{
    if (record.m_is_fullscreen == 1)
        return;
    gfx_window_rect& b = record.m_window_bounds;
    const int count = win32_monitor_count();
    bool left = false, right = false, top = false, bottom = false;
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        win32_monitor_frame(i, &x, &y, &w, &h);
        // Each edge is tested on its own axis and may fall on a different monitor. Left and top
        // use the half-open range [x, x+w), right and bottom use (x, x+w], so a 1920-wide monitor
        // at x 0 accepts left 0 and right 1920.
        left = left || (x <= b.left && b.left < x + w);
        right = right || (x < b.right && b.right <= x + w);
        top = top || (y <= b.top && b.top < y + h);
        bottom = bottom || (y < b.bottom && b.bottom <= y + h);
    }
    if (left && right && top && bottom)
        return;

    int x = 0, y = 0, w = 0, h = 0;
    win32_monitor_frame(record.m_monitor, &x, &y, &w, &h);
    // When the rectangle fits the record's monitor, it keeps its size and moves to 20 pixels in
    // from that monitor's top-left corner.
    if (w >= b.width() && h >= b.height()) {
        const int width = b.width(), height = b.height();
        b = {x + 20, y + 20, x + 20 + width, y + 20 + height};
        return;
    }

    // Otherwise the window for an 800 by 700 client area is computed. Converting to the client
    // rect gives the origin, the size is then set, and converting back yields the window
    // rectangle.
    b = win32_window_to_client_rect({0, 0, 800, 700}, 1);
    b.right = b.left + 800;
    b.bottom = b.top + 700;
    b = win32_client_to_window_rect(b, 1);
    int width0 = 0, height0 = 0;
    win32_monitor_frame(0, nullptr, nullptr, &width0, &height0);
    // The record stays a window only if that rectangle fits monitor 0.
    if (b.width() <= width0 && b.height() <= height0)
        return;

    record.m_is_fullscreen = 1;
    // The monitor index is clamped to 0..count-1. With no monitors the upper bound is 0.
    record.m_monitor = std::clamp(record.m_monitor, 0, std::max(count - 1, 0));
    // If monitor 0 is at least 800 by 700, the record keeps the monitor's resolution (0 x 0).
    // Smaller monitors ask for 800 by 700 and try to switch to it.
    if (width0 >= 800 && height0 >= 700) {
        record.m_x_res_full = 0;
        record.m_y_res_full = 0;
    } else {
        record.m_x_res_full = 800;
        record.m_y_res_full = 700;
        attempt_restore_custom_screen_res(record, record.m_monitor);
    }
}

void attempt_restore_custom_screen_res(const skyloom_window_prefs& record, int monitor)
{
    int width = 0, height = 0;
    win32_monitor_frame(record.m_monitor, nullptr, nullptr, &width, &height);
    // Does nothing unless the record is in full-screen mode 1 and asks for a size different from
    // the monitor's current size.
    if (record.m_is_fullscreen != 1 || (record.m_x_res_full == width && record.m_y_res_full == height))
        return;
    std::vector<monitor_res_struct> modes = wmgr_display_modes(record.m_monitor);
    const monitor_res_struct* picked = nullptr;
    // The first choice is a mode that matches size, refresh rate and bit depth exactly. The second
    // loop falls back to the first mode in the list that matches the size alone.
    for (const monitor_res_struct& mode : modes) {
        if (mode.width == record.m_x_res_full && mode.height == record.m_y_res_full &&
            mode.refresh == record.m_refresh_rate && mode.bpp == record.m_bpp) {
            picked = &mode;
            break;
        }
    }
    for (const monitor_res_struct& mode : modes) {
        if (!picked && mode.width == record.m_x_res_full && mode.height == record.m_y_res_full)
            picked = &mode;
    }
    if (picked) {
        // Applies the picked mode and returns without logging anything.
        win32_set_display_mode(monitor, picked->width, picked->height, picked->bpp, picked->refresh);
        return;
    }
    UTL_log_printf(UTL_log_error, "PRF",
                   "Failed to restore custom screen resolution. Monitor %d does not appear to support a resolution "
                   "of %dx%d.",
                   monitor, record.m_x_res_full, record.m_y_res_full);
    // The mode list is read again for the log, and the modes are printed only when there is more
    // than one.
    modes = wmgr_display_modes(record.m_monitor);
    if (modes.size() > 1) {
        UTL_log_printf(UTL_log_info, "WMG", "Known modes are:");
        for (const monitor_res_struct& mode : modes)
            UTL_log_printf(UTL_log_info, "WMG", "\t%dx%d @ %d Hz, %d-bit", mode.width, mode.height, mode.refresh,
                           mode.bpp);
    } else {
        UTL_log_printf(UTL_log_error, "WMG", "No known monitor modes!");
    }
}

void wmgr_create_windows()
{
    const int monitor_count = win32_monitor_count();
    // Start-up cannot go on without a monitor or a window record. assert_failed reports the failed
    // condition.
    if (!(monitor_count > 0))
        assert_failed("monitor_count > 0", "core/ui/window_mgr", 3765);
    std::vector<skyloom_window_prefs> all_windows = wmgr_window_setup_list();
    if (all_windows.empty())
        assert_failed("!all_windows.empty()", "core/ui/window_mgr", 3768);

    for (skyloom_window_prefs& record : all_windows) {
        // The resolution is restored before fitting, which reads the monitor frames. Fitting can
        // itself switch the record to full screen and repeat this call.
        attempt_restore_custom_screen_res(record, record.m_monitor);
        wmgr_fit_window_setup(record);
        const gfx_window_rect& bounds =
            record.m_is_fullscreen == wmgr_mode_arbitrary ? record.m_arbitrary_bounds : record.m_window_bounds;
        skyloom_window* window = wmgr_create_window(record.m_is_fullscreen, record.m_usage, bounds, record.m_monitor,
                                                    record.owner_data, 0, 800, 600, 0, 0, false, "");
        // Each window is given whichever rectangles it was not created with, so every window
        // stores both, whatever mode it starts in.
        if (record.m_is_fullscreen != wmgr_mode_window)
            window->set_bounds(record.m_window_bounds);
        if (record.m_is_fullscreen != wmgr_mode_arbitrary)
            window->set_arbitrary_bounds(record.m_arbitrary_bounds);
        window->set_close_callback(&close_quits, nullptr);
    }

    int width = 0, height = 0;
    win32_monitor_frame(0, nullptr, nullptr, &width, &height);
    // The UI scale follows monitor 0's size. Windows are laid out again only when the scale
    // changes.
    float scale = wmgr_ui_scale_for_monitor_size(width, height);
    if (scale != wmgr_get_ui_scale()) {
        wmgr_set_ui_scale(scale);
        wmgr_layout_windows();
    }
}
