/*
 * Describes the monitors of the connection and screen given by xcb_connection() and
 * xcb_default_screen() through RandR, one monitor per CRTC that shows a mode on at least one
 * output. Without RandR 1.2 or later, or without any active CRTC, one monitor covering the whole
 * screen stands in. x11_monitor_modes and x11_set_monitor_mode fetch the screen resources and CRTC
 * again on every call rather than keeping them, and x11_set_monitor_mode changes only the mode of
 * a CRTC. Refresh rates are derived from each mode's timings by x11_mode_refresh.
 */
#include "core/platform/platform_x11_monitors.h"

#include "core/platform/platform_events.h"
#include "core/platform/platform_x11_reply.h"

#include <xcb/randr.h>

#include <cmath>

namespace platform {

namespace {

// The bits per pixel of the screen's root depth (32 for the usual depth 24).
int screen_bits_per_pixel(xcb_connection_t* c, const xcb_screen_t& screen)
{
    // The pixmap format whose depth matches the root depth gives the bits per pixel; when none
    // matches, the depth itself is used.
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == screen.root_depth)
            return it.data->bits_per_pixel;
    }
    return screen.root_depth;
}

bool has_randr(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present)
        return false;
    // Asks for version 1.3 and accepts any server that reports 1.2 or later.
    auto version = own(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 3), nullptr));
    return version && (version->major_version > 1 || version->minor_version >= 2);
}

// Owns the resources reply; find_mode searches its mode list linearly by id and returns a pointer
// into the reply, valid only while this object lives.
struct resources {
    x_reply<xcb_randr_get_screen_resources_current_reply_t> reply{nullptr, &std::free};

    const xcb_randr_mode_info_t* find_mode(xcb_randr_mode_t id) const
    {
        const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(reply.get());
        int count = xcb_randr_get_screen_resources_current_modes_length(reply.get());
        for (int i = 0; i < count; ++i) {
            if (modes[i].id == id)
                return &modes[i];
        }
        return nullptr;
    }
};

resources screen_resources(xcb_connection_t* c, xcb_window_t root)
{
    // A failed request leaves the reply null, which callers test before use.
    return {own(xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                             nullptr))};
}

x11_display_mode mode_of(const xcb_randr_mode_info_t& info, int bits_per_pixel)
{
    x11_display_mode mode;
    mode.width = info.width;
    mode.height = info.height;
    mode.bits_per_pixel = bits_per_pixel;
    mode.refresh = x11_mode_refresh(info.dot_clock, info.htotal, info.vtotal,
                                    (info.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0,
                                    (info.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0);
    mode.id = info.id;
    return mode;
}

x11_monitor whole_screen(const xcb_screen_t& screen, int bits_per_pixel)
{
    x11_monitor monitor;
    monitor.width = screen.width_in_pixels;
    monitor.height = screen.height_in_pixels;
    monitor.primary = true;
    monitor.name = "screen";
    monitor.current = {monitor.width, monitor.height, bits_per_pixel, 0, 0};
    return monitor;
}

} // namespace

// Refresh is dot clock over pixels per frame; for 148500000, 2200 and 1125 that is 148500000 /
// 2475000 = 60. Double scan doubles the lines and halves the rate; interlace halves them and
// doubles it; zero totals give 0.
int x11_mode_refresh(std::uint32_t dot_clock, std::uint32_t htotal, std::uint32_t vtotal, bool double_scan,
                     bool interlace)
{
    double lines = vtotal;
    if (double_scan)
        lines *= 2;
    if (interlace)
        lines /= 2;
    if (htotal == 0 || lines == 0)
        return 0;
    return static_cast<int>(std::lround(static_cast<double>(dot_clock) / (static_cast<double>(htotal) * lines)));
}

std::vector<x11_monitor> x11_monitors()
{
    std::vector<x11_monitor> monitors;
    xcb_connection_t* c = xcb_connection();
    xcb_screen_t* screen = xcb_default_screen();
    // Without a connection or screen the list is empty, not even the whole-screen fallback.
    if (!c || !screen)
        return monitors;
    const int bits_per_pixel = screen_bits_per_pixel(c, *screen);
    if (has_randr(c)) {
        resources res = screen_resources(c, screen->root);
        // A null primary reply marks no CRTC as primary.
        auto primary = own(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, screen->root),
                                                              nullptr));
        if (res.reply) {
            const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.reply.get());
            int count = xcb_randr_get_screen_resources_current_crtcs_length(res.reply.get());
            for (int i = 0; i < count; ++i) {
                auto crtc = own(xcb_randr_get_crtc_info_reply(
                    c, xcb_randr_get_crtc_info(c, crtcs[i], res.reply->config_timestamp), nullptr));
                // Disabled CRTCs (no mode) and CRTCs driving no output are left out.
                if (!crtc || crtc->mode == XCB_NONE || xcb_randr_get_crtc_info_outputs_length(crtc.get()) == 0)
                    continue;
                x11_monitor monitor;
                monitor.x = crtc->x;
                monitor.y = crtc->y;
                monitor.width = crtc->width;
                monitor.height = crtc->height;
                monitor.crtc = crtcs[i];
                const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(crtc.get());
                int output_count = xcb_randr_get_crtc_info_outputs_length(crtc.get());
                // A CRTC cloned to several outputs is primary when any of them is the primary
                // output.
                for (int o = 0; o < output_count; ++o)
                    monitor.primary = monitor.primary || (primary && outputs[o] == primary->output);
                // The monitor's name comes from its first output; a failed reply leaves the name
                // empty.
                auto output = own(xcb_randr_get_output_info_reply(
                    c, xcb_randr_get_output_info(c, outputs[0], res.reply->config_timestamp), nullptr));
                if (output)
                    monitor.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output.get())),
                                        static_cast<std::size_t>(xcb_randr_get_output_info_name_length(output.get())));
                if (const xcb_randr_mode_info_t* info = res.find_mode(crtc->mode))
                    monitor.current = mode_of(*info, bits_per_pixel);
                else
                    monitor.current = {monitor.width, monitor.height, bits_per_pixel, 0, crtc->mode};
                monitors.push_back(std::move(monitor));
            }
        }
    }
    // Also covers a RandR server whose resources request failed or that has no active CRTC.
    if (monitors.empty())
        monitors.push_back(whole_screen(*screen, bits_per_pixel));
    return monitors;
}

std::vector<x11_display_mode> x11_monitor_modes(const x11_monitor& monitor)
{
    std::vector<x11_display_mode> modes;
    xcb_connection_t* c = xcb_connection();
    xcb_screen_t* screen = xcb_default_screen();
    if (!c || !screen)
        return modes;
    // Without a CRTC or RandR, the monitor's current mode is the only one offered.
    if (monitor.crtc == 0 || !has_randr(c)) {
        modes.push_back(monitor.current);
        return modes;
    }
    const int bits_per_pixel = screen_bits_per_pixel(c, *screen);
    resources res = screen_resources(c, screen->root);
    if (!res.reply)
        return modes;
    auto crtc = own(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, monitor.crtc, res.reply->config_timestamp), nullptr));
    // A CRTC that has gone or lost its outputs since the monitor was read yields no modes.
    if (!crtc || xcb_randr_get_crtc_info_outputs_length(crtc.get()) == 0)
        return modes;
    auto output = own(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, xcb_randr_get_crtc_info_outputs(crtc.get())[0], res.reply->config_timestamp),
        nullptr));
    if (!output)
        return modes;
    // Only the first output's modes are listed, in the server's order; ids absent from the screen
    // resources are skipped.
    const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(output.get());
    int count = xcb_randr_get_output_info_modes_length(output.get());
    for (int i = 0; i < count; ++i) {
        if (const xcb_randr_mode_info_t* info = res.find_mode(ids[i]))
            modes.push_back(mode_of(*info, bits_per_pixel));
    }
    return modes;
}

bool x11_set_monitor_mode(const x11_monitor& monitor, const x11_display_mode& mode)
{
    xcb_connection_t* c = xcb_connection();
    xcb_screen_t* screen = xcb_default_screen();
    // A monitor without a CRTC or a mode without an id cannot be set.
    if (!c || !screen || monitor.crtc == 0 || mode.id == 0 || !has_randr(c))
        return false;
    resources res = screen_resources(c, screen->root);
    if (!res.reply)
        return false;
    auto crtc = own(xcb_randr_get_crtc_info_reply(
        c, xcb_randr_get_crtc_info(c, monitor.crtc, res.reply->config_timestamp), nullptr));
    if (!crtc)
        return false;
    // Keeps the CRTC's position, rotation and output list and changes only the mode; passing the
    // configuration timestamp lets the server refuse the change if the configuration moved on
    // since the resources were read.
    auto set = own(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(c, monitor.crtc, XCB_CURRENT_TIME, res.reply->config_timestamp, crtc->x, crtc->y,
                                  mode.id, crtc->rotation,
                                  static_cast<std::uint32_t>(xcb_randr_get_crtc_info_outputs_length(crtc.get())),
                                  xcb_randr_get_crtc_info_outputs(crtc.get())),
        nullptr));
    // A failed request or any status other than success counts as not set.
    return set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
}

} // namespace platform
