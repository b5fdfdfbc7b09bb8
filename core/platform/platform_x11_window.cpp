/*
 * Wraps one top-level X window on the program's shared connection from xcb_connection and
 * xcb_default_screen. The constructor creates the window unmapped with its manager properties and
 * style hints. show, hide, set_frame and set_size act on the window directly, while set_style,
 * set_size_limits and set_aspect_ratio store values that send_hints turns into WM_NORMAL_HINTS.
 * Events arrive through a filter that set_event_handler adds to the shared pump; translate keeps
 * the cached size and the set of held keys current and converts each relevant event. The file also
 * holds the process-wide keyboard map and the lookup of the display's DPI.
 */
#include "core/platform/platform_x11_window.h"

#include "core/platform/platform_events.h"

#include <xcb/xcb_icccm.h>
// The XKB header names a field "explicit", which C++ reserves.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace platform {

namespace {

template <class T> using x_reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> x_reply<T> own(T* reply) { return x_reply<T>(reply, &std::free); }

// These masks cover everything translate handles: structure notify brings the configure events,
// and focus change brings the focus events.
constexpr std::uint32_t window_events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_FOCUS_CHANGE;

// Core X button numbers; 4 and 5 are the two directions of the wheel.
constexpr xcb_button_t button_left = 1, button_right = 3, wheel_up = 4, wheel_down = 5;

// Without this the server reports a held key as release-press pairs, which
// look like separate presses; with it only the presses repeat, so a press of
// a key that is already down is an auto-repeat.
void ask_for_detectable_auto_repeat(xcb_connection_t* c)
{
    // Asked only once per process, even if the extension turns out to be missing. The reply to the
    // per-client flags request carries nothing that is used, so it is freed at once.
    static bool asked = false;
    if (asked)
        return;
    asked = true;
    auto use = own(xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!use || !use->supported)
        return;
    std::free(xcb_xkb_per_client_flags_reply(
        c,
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
}

// Sets property to a list holding one atom, value; both names are resolved through xcb_atom.
void set_atom_list(xcb_connection_t* c, xcb_window_t window, const char* property, const char* value)
{
    xcb_atom_t atom = xcb_atom(value);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, xcb_atom(property), XCB_ATOM_ATOM, 32, 1, &atom);
}

// Translates the window's origin into root coordinates, which gives the client area's position on
// the desktop whatever frame the manager added. The size comes from the geometry reply, and any
// failed reply yields an all-zero rect.
x11_rect client_area(xcb_connection_t* c, xcb_window_t window)
{
    auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    xcb_screen_t* screen = xcb_default_screen();
    if (!geometry || !screen)
        return {};
    auto origin = own(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr));
    if (!origin)
        return {};
    return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

} // namespace

x11_window::x11_window(const x11_rect& client, const std::string& title, x11_window_style style)
    : m_style(style)
{
    xcb_connection_t* c = xcb_connection();
    xcb_screen_t* screen = xcb_default_screen();
    // Without a connection or a screen, this returns before m_conn and m_window are assigned.
    if (!c || !screen)
        return;
    ask_for_detectable_auto_repeat(c);
    m_conn = c;
    m_window = xcb_generate_id(c);
    // X rejects zero-sized windows, so sizes that are not positive become 1. m_width and m_height
    // also feed the fixed-size hint of the caption style.
    m_width = client.width > 0 ? client.width : 1;
    m_height = client.height > 0 ? client.height : 1;
    // The values follow mask-bit order: back pixel, then event mask. The window starts black and
    // unmapped until show maps it.
    std::uint32_t values[] = {screen->black_pixel, window_events};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, static_cast<std::int16_t>(client.x),
                      static_cast<std::int16_t>(client.y), static_cast<std::uint16_t>(m_width),
                      static_cast<std::uint16_t>(m_height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    static const char wm_class[] = "Weftcore\0Weftcore";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class,
                        wm_class);
    // With WM_DELETE_WINDOW listed, closing through the manager arrives as a client message, which
    // translate turns into close_request.
    set_atom_list(c, m_window, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
    // The process that owns the window, for window managers and tools.
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, xcb_atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    set_title(title);
    apply_style_hints();
    xcb_flush(c);
}

// The filter is removed first, so no event reaches the lambda that captures this once destruction
// has begun.
x11_window::~x11_window()
{
    if (m_filter)
        remove_event_filter(m_filter);
    if (m_window != XCB_NONE) {
        xcb_destroy_window(m_conn, m_window);
        xcb_flush(m_conn);
    }
}

// Installs at most one filter; later calls only swap m_handler, which the filter reads on each
// event. A window that never opened gets no filter.
void x11_window::set_event_handler(event_handler handler)
{
    m_handler = std::move(handler);
    if (m_filter || !is_open())
        return;
    // Returning true consumes the event, and false passes it on to later filters and the pump.
    m_filter = add_event_filter([this](const xcb_generic_event_t& event) {
        x11_window_event translated;
        if (!translate(event, translated))
            return false;
        // Without a handler the event goes on to the pump's own handling
        // (a close request then asks the program to quit).
        if (!m_handler)
            return false;
        event_handler handler = m_handler; // the handler may replace itself
        handler(translated);
        return true;
    });
}

bool x11_window::translate(const xcb_generic_event_t& event, x11_window_event& out)
{
    if (!is_open())
        return false;
    // Bit 0x80 of the response type marks an event that another client sent with SendEvent.
    const bool synthetic = (event.response_type & 0x80) != 0;
    switch (event.response_type & 0x7f) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        if (e.window != m_window)
            return false;
        // Caches the new size, so that later size hints and calls see it.
        m_width = e.width;
        m_height = e.height;
        out.kind = x11_window_event::reshape;
        // A window manager's synthetic notice carries screen coordinates; a
        // real one is relative to the parent, which may be the manager's frame.
        if (synthetic) {
            out.rect = {e.x, e.y, e.width, e.height};
        } else {
            // The position is queried from the server, while the width and height come from the
            // event itself.
            out.rect = client_area(m_conn, m_window);
            out.rect.width = e.width;
            out.rect.height = e.height;
        }
        return true;
    }
    case XCB_EXPOSE: {
        const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
        if (e.window != m_window || e.count != 0)
            return false;
        out.kind = x11_window_event::paint;
        return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
        if (e.event != m_window)
            return false;
        const bool press = (event.response_type & 0x7f) == XCB_BUTTON_PRESS;
        out.x = e.event_x;
        out.y = e.event_y;
        // Each wheel notch arrives as a press and release of button 4 or 5. Only the press counts,
        // so one notch is one step: +1 up, −1 down.
        if (e.detail == wheel_up || e.detail == wheel_down) {
            if (!press)
                return false;
            out.kind = x11_window_event::mouse_wheel;
            out.wheel_steps = e.detail == wheel_up ? 1 : -1;
            return true;
        }
        // The middle button and any extra buttons are not reported.
        if (e.detail != button_left && e.detail != button_right)
            return false;
        out.kind = press ? x11_window_event::mouse_down : x11_window_event::mouse_up;
        out.right = e.detail == button_right;
        return true;
    }
    case XCB_MOTION_NOTIFY: {
        const auto& e = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
        if (e.event != m_window)
            return false;
        out.kind = x11_window_event::mouse_move;
        out.x = e.event_x;
        out.y = e.event_y;
        return true;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if (e.event != m_window)
            return false;
        const bool press = (event.response_type & 0x7f) == XCB_KEY_PRESS;
        out.kind = press ? x11_window_event::key_down : x11_window_event::key_up;
        out.key = x11_translate_key(x11_keyboard(), e.detail, e.state);
        // A press of a keycode already marked down is reported as an auto-repeat. This works
        // because ask_for_detectable_auto_repeat stops the server from inserting releases between
        // repeats. The set is indexed by keycode.
        out.repeat = press && m_keys_down.test(e.detail);
        m_keys_down.set(e.detail, press);
        return true;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto& e = reinterpret_cast<const xcb_focus_in_event_t&>(event);
        // Changes of the pointer's focus inside the window are not the window's.
        if (e.event != m_window || e.detail == XCB_NOTIFY_DETAIL_POINTER)
            return false;
        const bool in = (event.response_type & 0x7f) == XCB_FOCUS_IN;
        out.kind = in ? x11_window_event::focus_in : x11_window_event::focus_out;
        // Keys released elsewhere never report their release here.
        if (!in)
            m_keys_down.reset();
        return true;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
        // Only a 32-bit WM_PROTOCOLS message that names WM_DELETE_WINDOW counts as a close
        // request.
        if (e.window != m_window || e.format != 32 || e.type != xcb_atom("WM_PROTOCOLS") ||
            e.data.data32[0] != xcb_atom("WM_DELETE_WINDOW"))
            return false;
        out.kind = x11_window_event::close_request;
        return true;
    }
    default:
        return false;
    }
}

void x11_window::set_title(const std::string& title)
{
    if (!is_open())
        return;
    // The same bytes go to WM_NAME, typed STRING, and to _NET_WM_NAME, typed UTF8_STRING, for
    // managers that read either property.
    auto length = static_cast<std::uint32_t>(title.size());
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length,
                        title.data());
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, xcb_atom("_NET_WM_NAME"), xcb_atom("UTF8_STRING"), 8,
                        length, title.data());
    xcb_flush(m_conn);
}

std::string x11_window::title() const
{
    if (!is_open())
        return {};
    // Reads back WM_NAME, up to 4096 32-bit units (16384 bytes), of whatever type it has; a failed
    // query gives an empty string.
    auto reply = own(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, m_window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    if (!reply)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// Stores the style, then rewrites the Motif hints and the size hints from it.
void x11_window::set_style(x11_window_style style)
{
    m_style = style;
    apply_style_hints();
    xcb_flush(m_conn);
}

void x11_window::apply_style_hints()
{
    if (!is_open())
        return;
    // Motif hints are what window managers read for "no frame": flags 2 says
    // the decorations field is valid, decorations 0 asks for none.
    std::uint32_t motif[5] = {2, 0, m_style == x11_window_style::popup ? 0u : 1u, 0, 0};
    // The property's type is the _MOTIF_WM_HINTS atom itself; every style other than popup asks
    // for decorations 1.
    xcb_atom_t motif_atom = xcb_atom("_MOTIF_WM_HINTS");
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, m_window, motif_atom, motif_atom, 32, 5, motif);
    send_hints();
}

void x11_window::send_hints()
{
    xcb_size_hints_t hints{};
    // Flags the position as user-specified, so that the window manager keeps the requested
    // position instead of choosing its own.
    xcb_icccm_size_hints_set_position(&hints, 1, 0, 0);
    if (m_style == x11_window_style::caption) {
        // A window with only a title bar cannot be resized by the user.
        xcb_icccm_size_hints_set_min_size(&hints, m_width, m_height);
        xcb_icccm_size_hints_set_max_size(&hints, m_width, m_height);
    } else {
        // A minimum is sent when either dimension is positive, a maximum only when both are.
        if (m_min_width > 0 || m_min_height > 0)
            xcb_icccm_size_hints_set_min_size(&hints, m_min_width, m_min_height);
        if (m_max_width > 0 && m_max_height > 0)
            xcb_icccm_size_hints_set_max_size(&hints, m_max_width, m_max_height);
        if (m_aspect_ratio > 0) {
            // Locks the aspect by giving the same ratio as both minimum and maximum, as a fraction
            // over 10000 rounded to nearest. For example 16/9 ≈ 1.77778 becomes 17778/10000.
            constexpr std::int32_t denominator = 10000;
            auto numerator = static_cast<std::int32_t>(m_aspect_ratio * denominator + 0.5f);
            xcb_icccm_size_hints_set_aspect(&hints, numerator, denominator, numerator, denominator);
        }
    }
    xcb_icccm_set_wm_normal_hints(m_conn, m_window, &hints);
}

void x11_window::show()
{
    if (!is_open())
        return;
    xcb_map_window(m_conn, m_window);
    xcb_flush(m_conn);
}

void x11_window::hide()
{
    if (!is_open())
        return;
    xcb_unmap_window(m_conn, m_window);
    xcb_flush(m_conn);
}

void x11_window::set_frame(const x11_rect& client)
{
    if (!is_open())
        return;
    m_width = client.width > 0 ? client.width : 1;
    m_height = client.height > 0 ? client.height : 1;
    // For the caption style, the fixed-size hint is rewritten with the new size before the resize
    // request, so that hint and request agree.
    if (m_style == x11_window_style::caption)
        send_hints();
    // The values follow the mask order: x, y, width, height.
    std::uint32_t values[] = {static_cast<std::uint32_t>(client.x), static_cast<std::uint32_t>(client.y),
                              static_cast<std::uint32_t>(m_width), static_cast<std::uint32_t>(m_height)};
    xcb_configure_window(m_conn, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(m_conn);
}

void x11_window::set_size(int width, int height)
{
    if (!is_open())
        return;
    m_width = width > 0 ? width : 1;
    m_height = height > 0 ? height : 1;
    if (m_style == x11_window_style::caption)
        send_hints();
    std::uint32_t values[] = {static_cast<std::uint32_t>(m_width), static_cast<std::uint32_t>(m_height)};
    xcb_configure_window(m_conn, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(m_conn);
}

// Asks the server each time instead of using the cached size, so the position it returns is
// current.
x11_rect x11_window::frame() const { return is_open() ? client_area(m_conn, m_window) : x11_rect{}; }

void x11_window::set_size_limits(int min_width, int min_height, int max_width, int max_height)
{
    // The limits are stored even when no window is open, and send_hints reads them whenever a
    // style or size change resends the hints.
    m_min_width = min_width;
    m_min_height = min_height;
    m_max_width = max_width;
    m_max_height = max_height;
    if (!is_open())
        return;
    send_hints();
    xcb_flush(m_conn);
}

void x11_window::set_aspect_ratio(float ratio)
{
    // A ratio that is not positive is stored as 0, which send_hints reads as no aspect constraint.
    m_aspect_ratio = ratio > 0 ? ratio : 0;
    if (!is_open())
        return;
    send_hints();
    xcb_flush(m_conn);
}

void x11_window::warp_pointer(int x, int y)
{
    if (!is_open())
        return;
    // With source window none and a zero source rectangle, the pointer always moves to x, y
    // relative to this window.
    xcb_warp_pointer(m_conn, XCB_NONE, m_window, 0, 0, 0, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    xcb_flush(m_conn);
}

bool x11_window::has_focus() const
{
    if (!is_open())
        return false;
    auto focus = own(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    // Takes a round trip; the result is true only when the focus is exactly this window, not a
    // child of it or the pointer root.
    return focus && focus->focus == m_window;
}

const x11_keyboard_map& x11_keyboard()
{
    // Built on the first call and never freed, with a filter that reloads it whenever the keyboard
    // mapping changes; pointer mapping changes leave it alone. The filter consumes every mapping
    // notify by returning true.
    static x11_keyboard_map* map = [] {
        auto* m = new x11_keyboard_map(xcb_connection());
        // Lives as long as the process, as does the filter that refreshes it.
        add_event_filter([m](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_MAPPING_NOTIFY)
                return false;
            const auto& e = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
            if (e.request != XCB_MAPPING_POINTER)
                m->reload(xcb_connection());
            return true;
        });
        return m;
    }();
    return *map;
}

// Finds "Xft.dpi:" only at the start of a line, so a longer resource name that ends in it is
// skipped; strtof skips any blanks after the colon. "Xft.dpi:\t144" gives 144, while an unparsable
// or non-positive value, or no such line, gives 0.
float x11_dpi_from_resources(const std::string& resources)
{
    static const char key[] = "Xft.dpi:";
    std::size_t at = 0;
    while ((at = resources.find(key, at)) != std::string::npos) {
        if (at == 0 || resources[at - 1] == '\n') {
            float dpi = std::strtof(resources.c_str() + at + sizeof key - 1, nullptr);
            return dpi > 0 ? dpi : 0;
        }
        at += sizeof key - 1;
    }
    return 0;
}

// Prefers the Xft.dpi resource from the root window's RESOURCE_MANAGER property, read up to 65536
// 32-bit units, then the screen's physical width, then 96. Example: 1920 pixels over 508 mm gives
// 1920 × 25.4 / 508 = 96.
float x11_display_dpi()
{
    xcb_connection_t* c = xcb_connection();
    xcb_screen_t* screen = xcb_default_screen();
    if (!c || !screen)
        return 96;
    auto reply = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16), nullptr));
    if (reply) {
        std::string resources(static_cast<const char*>(xcb_get_property_value(reply.get())),
                              static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
        if (float dpi = x11_dpi_from_resources(resources); dpi > 0)
            return dpi;
    }
    // A screen that reports no physical width cannot give a DPI, so the default of 96 applies.
    if (screen->width_in_millimeters == 0)
        return 96;
    return static_cast<float>(screen->width_in_pixels) * 25.4f / static_cast<float>(screen->width_in_millimeters);
}

} // namespace platform
