/*
 * Every monitor query goes through a replaceable source, the RandR one by default, unless a
 * simulated layout from "--monitor_bounds" is set, in which case the query answers from that
 * layout alone. Real queries re-read the monitors from the source and sort them on every call, so
 * a monitor number is a position in that sorted order. Mode enumeration feeds a callback into
 * display_mode_add, which filters the modes and drops duplicates by name. wmgr_display_setup
 * installs the simulated layout before the graphics device and the windows exist, so both see it.
 */
#include "core/ui/wmgr_monitors.h"

#include "core/OGL/OGL_memory_controller.h"
#include "core/gfx/gfx_init.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_window_sizing.h"
#include "core/platform/platform_exit.h"
#include "core/platform/platform_x11_monitors.h"
#include "core/platform/win32_platform_services.h"
#include "core/ui/app_ui_state.h"
#include "core/ui/wmgr_window_setup.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>

namespace {

// The monitors of the X server (RandR).
class platform_monitor_source : public wmgr_monitor_source {
public:
    // The X monitors are kept in m_monitors so that find, and through it modes and set_mode, can
    // match a wmgr_real_monitor back to its platform record; each call replaces that cache.
    std::vector<wmgr_real_monitor> monitors() override
    {
        m_monitors = platform::x11_monitors();
        std::vector<wmgr_real_monitor> result;
        for (const platform::x11_monitor& m : m_monitors) {
            wmgr_real_monitor monitor;
            monitor.left = m.x;
            monitor.top = m.y;
            monitor.right = m.x + m.width;
            monitor.bottom = m.y + m.height;
            monitor.primary = m.primary;
            monitor.device_name = m.name;
            monitor.width = m.current.width;
            monitor.height = m.current.height;
            monitor.bpp = m.current.bits_per_pixel;
            monitor.refresh = m.current.refresh;
            monitor.handle = m.crtc;
            result.push_back(monitor);
        }
        return result;
    }

    // m_modes is replaced only when the monitor is found; set_mode indexes m_modes, so its index
    // refers to the list from the latest successful modes call.
    std::vector<monitor_res_struct> modes(const wmgr_real_monitor& monitor) override
    {
        std::vector<monitor_res_struct> result;
        if (const platform::x11_monitor* m = find(monitor)) {
            m_modes = platform::x11_monitor_modes(*m);
            for (const platform::x11_display_mode& mode : m_modes)
                result.push_back({mode.width, mode.height, mode.bits_per_pixel, mode.refresh, {}});
        }
        return result;
    }

    bool set_mode(const wmgr_real_monitor& monitor, int index) override
    {
        const platform::x11_monitor* m = find(monitor);
        if (!m || index < 0 || static_cast<std::size_t>(index) >= m_modes.size())
            return false;
        return platform::x11_set_monitor_mode(*m, m_modes[static_cast<std::size_t>(index)]);
    }

    float primary_ui_scale() override { return win32_ui_scale_from_dpi(); }

private:
    // A monitor matches only when its CRTC and its top-left corner both equal the cached record's.
    const platform::x11_monitor* find(const wmgr_real_monitor& monitor) const
    {
        for (const platform::x11_monitor& m : m_monitors) {
            if (m.crtc == monitor.handle && m.x == monitor.left && m.y == monitor.top)
                return &m;
        }
        return nullptr;
    }

    std::vector<platform::x11_monitor> m_monitors;
    std::vector<platform::x11_display_mode> m_modes;
};

std::unique_ptr<wmgr_monitor_source>& source_slot()
{
    static std::unique_ptr<wmgr_monitor_source> slot;
    return slot;
}

// Made on first use; after wmgr_set_monitor_source(nullptr) the next call makes a platform source
// again.
wmgr_monitor_source& source()
{
    auto& slot = source_slot();
    if (!slot)
        slot = std::make_unique<platform_monitor_source>();
    return *slot;
}

struct simulated_monitor {
    int x, y, width, height;
};

// Written once during start-up, before any window exists.
std::vector<simulated_monitor>& simulated()
{
    static std::vector<simulated_monitor> layout;
    return layout;
}

// The index every win32_* query takes is a position in this order, and it is recomputed from a
// fresh read each time.
std::vector<wmgr_real_monitor> sorted_monitors()
{
    std::vector<wmgr_real_monitor> monitors = source().monitors();
    wmgr_sort_monitors(monitors);
    return monitors;
}

// Each group of four ints is x, y, width, height of one monitor, and a preset's number is its
// position here: preset 1, for example, is a single 1920 by 1080 monitor at the origin.
const std::vector<std::vector<int>>& preset_layouts()
{
    static const std::vector<std::vector<int>> presets = {
        {0, 0, 3840, 2160, 3840, 0, 1920, 1080, 5760, 0, 1440, 2560},
        {0, 0, 1920, 1080},
        {0, 0, 3840, 2160, 3840, 0, 1920, 1080, 5760, 500, 320, 256, 6080, 0, 1440, 2560},
        {0, 0, 3840, 2160, 3840, 0, 1920, 1080, 5760, 0, 3840, 2160},
        {0, 0, 1920, 1080, 1920, 0, 1920, 1080, 3840, 0, 1920, 1080, 5760, 0, 1920, 1080, 7680, 0, 1920, 1080,
         9600, 0, 1920, 1080},
        {0, 0, 3840, 2160, 3840, 0, 1024, 720},
        {0, 0, 3840, 2160, 3840, 0, 640, 480, 3840, 480, 640, 480},
        {0, 0, 3840, 2160, 3840, 0, 640, 480, 3840, 480, 640, 480, 0, 2160, 5440, 480},
        {0, 0, 1200, 720, 50, 720, 1024, 720},
    };
    return presets;
}

// Only the second slot of the listener is given; the other two are null.
void media_arrived(void*, const win32_device_header*) { app_shell_ui().media_arrived = 1; }

const win32_device_change_listener device_change_listener{nullptr, &media_arrived, nullptr};

} // namespace

void wmgr_set_monitor_source(std::unique_ptr<wmgr_monitor_source> source) { source_slot() = std::move(source); }

void wmgr_listen_for_disc_arrivals() { win32_set_device_change_listener(&device_change_listener); }

void wmgr_sort_monitors(std::vector<wmgr_real_monitor>& monitors)
{
    // stable_sort keeps the source's order for monitors whose keys are equal.
    std::stable_sort(monitors.begin(), monitors.end(), [](const wmgr_real_monitor& a, const wmgr_real_monitor& b) {
        // A primary monitor sorts before a non-primary one; between two non-primary monitors at
        // left 0 and left 1920, the one at 0 comes first.
        if (a.primary != b.primary)
            return a.primary;
        return std::tie(a.left, a.bottom, a.right, a.top) < std::tie(b.left, b.bottom, b.right, b.top);
    });
}

int win32_monitor_count()
{
    // A simulated layout takes precedence over the real monitors.
    if (!simulated().empty())
        return static_cast<int>(simulated().size());
    return static_cast<int>(source().monitors().size());
}

void win32_monitor_frame(int monitor, int* x, int* y, int* width, int* height, int* bpp, int* refresh)
{
    auto set = [](int* out, int value) {
        if (out)
            *out = value;
    };
    if (!simulated().empty()) {
        if (monitor < 0 || static_cast<std::size_t>(monitor) >= simulated().size())
            return;
        const simulated_monitor& m = simulated()[static_cast<std::size_t>(monitor)];
        set(x, m.x), set(y, m.y), set(width, m.width), set(height, m.height), set(bpp, 32), set(refresh, 60);
        return;
    }
    std::vector<wmgr_real_monitor> monitors = sorted_monitors();
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= monitors.size())
        return;
    const wmgr_real_monitor& m = monitors[static_cast<std::size_t>(monitor)];
    set(x, m.left), set(y, m.top);
    // Position is still written for a monitor whose current mode is unknown; the size, depth and
    // refresh outputs are left as they were.
    if (!m.has_current)
        return;
    set(width, m.width), set(height, m.height), set(bpp, m.bpp), set(refresh, m.refresh);
}

monitor_res_struct win32_current_display_mode(int monitor, int* x, int* y)
{
    monitor_res_struct mode;
    // Outputs left unwritten by a failing query keep the record's default -1.
    win32_monitor_frame(monitor, x, y, &mode.width, &mode.height, &mode.bpp, &mode.refresh);
    return mode;
}

void win32_enumerate_display_modes(int monitor, win32_display_mode_callback callback, void* user)
{
    if (!simulated().empty()) {
        if (monitor < 0 || static_cast<std::size_t>(monitor) >= simulated().size())
            return;
        const simulated_monitor& m = simulated()[static_cast<std::size_t>(monitor)];
        callback(m.width, m.height, 32, 60, user);
        return;
    }
    // A real monitor's modes come from a fresh sorted read, so the number means the same monitor
    // as in win32_monitor_frame.
    std::vector<wmgr_real_monitor> monitors = sorted_monitors();
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= monitors.size())
        return;
    for (const monitor_res_struct& mode : source().modes(monitors[static_cast<std::size_t>(monitor)]))
        callback(mode.width, mode.height, mode.bpp, mode.refresh, user);
}

bool win32_set_display_mode(int monitor, int width, int height, int bpp, int refresh)
{
    if (!simulated().empty())
        return false;
    std::vector<wmgr_real_monitor> monitors = sorted_monitors();
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= monitors.size())
        return false;
    const wmgr_real_monitor& m = monitors[static_cast<std::size_t>(monitor)];
    // This call refills the source's cached mode list, so the index i passed to set_mode below
    // points into that same list.
    std::vector<monitor_res_struct> modes = source().modes(m);
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const monitor_res_struct& mode = modes[i];
        // A refused switch does not end the search: a later mode with the same four values is
        // tried next.
        if (mode.width == width && mode.height == height && mode.bpp == bpp && mode.refresh == refresh &&
            source().set_mode(m, static_cast<int>(i)))
            return true;
    }
    return false;
}

// bounds must hold 4 * count ints.
void win32_set_simulated_monitors(int count, const int* bounds)
{
    simulated().clear();
    for (int i = 0; i < count; ++i)
        simulated().push_back({bounds[4 * i], bounds[4 * i + 1], bounds[4 * i + 2], bounds[4 * i + 3]});
}

std::vector<monitor_res_struct> wmgr_display_modes(int monitor)
{
    std::vector<monitor_res_struct> modes;
    monitor_res_struct default_record;
    default_record.name = translate_text("Default Monitor Settings");
    // The default record leads the list with all four numbers at -1.
    modes.push_back(default_record);
    win32_enumerate_display_modes(
        monitor,
        [](int width, int height, int bpp, int refresh, void* user) {
            display_mode_add(width, height, bpp, refresh, *static_cast<std::vector<monitor_res_struct>*>(user));
        },
        &modes);
    return modes;
}

void display_mode_add(int width, int height, int bpp, int refresh, std::vector<monitor_res_struct>& modes)
{
    char name[64];
    // The name is built before the filter because it is also the key for dropping duplicates.
    if (refresh > 1)
        std::snprintf(name, sizeof name, "%d\xC3\x97%d (%d hz)", width, height, refresh);
    else
        std::snprintf(name, sizeof name, "%d\xC3\x97%d", width, height);
    static constexpr int rates[] = {0, 60, 70, 72, 75, 80, 85, 90, 100, 120, 140, 144};
    // Kept only when at least 800 wide and 720 high, 32 bits, and a refresh in the table, 0
    // included; for example 1920, 1080, 32, 60 is kept while 1280, 720, 32, 59 is dropped.
    if (width < 800 || height < 720 || bpp != 32 || std::find(std::begin(rates), std::end(rates), refresh) == std::end(rates))
        return;
    for (const monitor_res_struct& mode : modes) {
        if (mode.name == name)
            return;
    }
    modes.push_back({width, height, bpp, refresh, name});
}

float wmgr_ui_scale_for_size(float dpi_scale, int width, int height)
{
    // Only scales 1.5 and 2.0 are kept, and only on a large enough monitor: at 2.0 the width must
    // exceed 1680 and the height 1470, so 3840 by 2160 keeps 2.0 while 1920 by 1080 gets 1.0.
    if ((dpi_scale == 1.5f || dpi_scale == 2.0f) && width > static_cast<double>(dpi_scale) * 1.05 * 800 &&
        height > static_cast<double>(dpi_scale) * 1.05 * 700)
        return dpi_scale;
    return 1.0f;
}

float wmgr_ui_scale_for_monitor_size(int width, int height)
{
    return wmgr_ui_scale_for_size(source().primary_ui_scale(), width, height);
}

float wmgr_primary_dpi_scale() { return source().primary_ui_scale(); }

bool wmgr_parse_monitor_bounds(const std::string& value, std::vector<int>& bounds)
{
    bounds.clear();
    str_string_pieces pieces = str_split_strings(value, ",");
    // A single piece is read as a preset number; atol turns text that is not a number into 0, so
    // it selects preset 0.
    if (pieces.size() == 1) {
        long preset = std::atol(pieces[0].c_str());
        // A negative or out-of-range preset leaves bounds empty but still returns true, which
        // later clears any simulated layout.
        if (preset >= 0 && static_cast<std::size_t>(preset) < preset_layouts().size())
            bounds = preset_layouts()[static_cast<std::size_t>(preset)];
        return true;
    }
    if (pieces.size() % 4 != 0)
        return false;
    // Each piece becomes one int, in order x, y, width, height per monitor.
    for (const std::string& piece : pieces)
        bounds.push_back(static_cast<int>(std::atol(piece.c_str())));
    return true;
}

void wmgr_display_setup(int flag)
{
    if (!flag)
        return;
    if (UTL_cmdline_has_option(UTL_cmdline, "--monitor_bounds")) {
        std::vector<int> bounds;
        if (!wmgr_parse_monitor_bounds(UTL_cmdline_get_value(UTL_cmdline, "--monitor_bounds"), bounds)) {
            std::fputs("Error: --monitor_bounds needs to define 4 arguments per monitor.\n", stderr);
            platform::immediate_exit(1);
        }
        // The layout is set before the device and the windows are made, so window placement
        // already sees the simulated monitors.
        win32_set_simulated_monitors(static_cast<int>(bounds.size() / 4), bounds.data());
    }
    gfx_init_or_fail();
    if (gfx_logical_device* device = gfx_get_current_device()) {
        // It attaches itself, and stays as long as the device: until the
        // process ends.
        static OGL_memory_controller* memory_controller = new OGL_memory_controller(device);
        (void)memory_controller;
    }
    wmgr_listen_for_disc_arrivals();
    // A build without a graphics backend has nothing to make windows with.
    if (gfx_get_current_device())
        wmgr_create_windows();
}
