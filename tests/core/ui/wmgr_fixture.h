#pragma once
// The window manager's test fixture: a recording graphics device current on
// the test thread, monitors from a fake source (or a simulated layout), and
// every window and target destroyed after each test. Test thread only.
#include "core/gfx/gfx_recording_device.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/wmgr_monitors.h"
#include "core/utils/UTL_cmdline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Monitors as a test describes them; lists the mode switches asked for.
class fake_monitor_source : public wmgr_monitor_source {
public:
    std::vector<wmgr_real_monitor> monitor_list;
    std::vector<std::vector<monitor_res_struct>> mode_lists; // per monitor of monitor_list
    float dpi_scale = 1.0f;
    std::vector<std::string> switches;
    bool switch_succeeds = true;

    std::vector<wmgr_real_monitor> monitors() override { return monitor_list; }
    std::vector<monitor_res_struct> modes(const wmgr_real_monitor& monitor) override
    {
        for (std::size_t i = 0; i < monitor_list.size() && i < mode_lists.size(); ++i) {
            if (monitor_list[i].handle == monitor.handle)
                return mode_lists[i];
        }
        return {};
    }
    bool set_mode(const wmgr_real_monitor& monitor, int index) override
    {
        switches.push_back(std::to_string(monitor.handle) + ":" + std::to_string(index));
        return switch_succeeds;
    }
    float primary_ui_scale() override { return dpi_scale; }
};

// A monitor at (x, y) of w x h at 32 bits and 60 Hz.
inline wmgr_real_monitor real_monitor(int x, int y, int w, int h, bool primary, unsigned long handle)
{
    wmgr_real_monitor m;
    m.left = x, m.top = y, m.right = x + w, m.bottom = y + h;
    m.primary = primary;
    m.width = w, m.height = h, m.bpp = 32, m.refresh = 60;
    m.handle = handle;
    return m;
}

// The one recording device of the test program, current on the test thread.
inline gfx_recording_device& wmgr_test_device()
{
    static gfx_recording_device* device = [] {
        auto* d = new gfx_recording_device();
        gfx_init_current_device(d);
        return d;
    }();
    return *device;
}

class wmgr_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        wmgr_test_device().windows.clear();
        wmgr_test_device().calls.clear();
        auto fake = std::make_unique<fake_monitor_source>();
        source = fake.get();
        source->monitor_list = {real_monitor(0, 0, 1920, 1080, true, 1)};
        wmgr_set_monitor_source(std::move(fake));
        win32_set_simulated_monitors(0, nullptr);
        saved_cmdline = UTL_cmdline;
    }
    void TearDown() override
    {
        wmgr_destroy_all();
        win32_set_simulated_monitors(0, nullptr);
        wmgr_set_monitor_source(nullptr);
        UTL_cmdline = saved_cmdline;
    }

    // A simulated layout of monitors given as x, y, width, height each.
    static void simulate(std::vector<int> bounds)
    {
        win32_set_simulated_monitors(static_cast<int>(bounds.size() / 4), bounds.data());
    }

    // A plain mode-0 window of the size at the origin.
    static skyloom_window* window(int width, int height, int detached = 0)
    {
        return wmgr_create_window(wmgr_mode_window, wmgr_usage_normal_visuals, {0, 0, width, height}, 0, 0, detached,
                                  800, 600, 0, 0, false, "");
    }

    static wmgr_ui_rect ui_bounds(const skyloom_window* w)
    {
        wmgr_ui_rect r;
        w->get_ui_bounds(r);
        return r;
    }

    // The recording window under a skyloom_window.
    static gfx_recording_window& platform(const skyloom_window* w)
    {
        return *static_cast<gfx_recording_window*>(w->platform_window());
    }

    fake_monitor_source* source = nullptr;
    UTL_cmdline_options saved_cmdline;
};

inline std::string text_of(const wmgr_ui_rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.bottom) + "," + std::to_string(r.right) + "," +
           std::to_string(r.top);
}

inline std::string text_of(const gfx_window_rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}
