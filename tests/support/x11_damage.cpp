/*
 * Probes an X server over XCB, each time on its own connection to the display that DISPLAY names.
 * A damage counter subscribes to a window's damage events, keeps its connection for its lifetime
 * and adds up completed reports across calls, so reports_reaching builds on reports. One-shot
 * queries give a window's title, the top-level windows of a process, its pixels as RGBA and its
 * frame on the root. They return empty or zero results whenever the connection or a reply fails.
 */
#include "support/x11_damage.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

x11_damage_counter::x11_damage_counter(std::uint32_t window)
{
    m_conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_conn))
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_conn, &xcb_damage_id);
    if (!extension || !extension->present)
        return;
    // Damage events are numbered from the extension's first event code, so a notify's type is this
    // base plus XCB_DAMAGE_NOTIFY.
    m_first_event = extension->first_event;
    // Tests share one X server and their windows overlap; drawing into a
    // covered part of a window is clipped away and never reported. A backing
    // store keeps the whole window drawn, so every frame is reported.
    const std::uint32_t always = XCB_BACKING_STORE_ALWAYS;
    xcb_change_window_attributes(m_conn, window, XCB_CW_BACKING_STORE, &always);
    // The server sees the client's version before the damage object is created; the reply itself
    // is only freed.
    std::free(xcb_damage_query_version_reply(m_conn, xcb_damage_query_version(m_conn, 1, 1), nullptr));
    std::uint32_t damage = xcb_generate_id(m_conn);
    // RAW_RECTANGLES sends one event per damaged rectangle, which is why reports counts only the
    // last event of each group.
    xcb_void_cookie_t cookie =
        xcb_damage_create_checked(m_conn, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // The checked request turns a failure, such as a window that no longer exists, into an error
    // here.
    if (xcb_generic_error_t* error = xcb_request_check(m_conn, cookie)) {
        std::free(error);
        return;
    }
    m_damage = damage;
}

x11_damage_counter::~x11_damage_counter()
{
    if (m_damage)
        xcb_damage_destroy(m_conn, m_damage);
    xcb_disconnect(m_conn);
}

int x11_damage_counter::reports()
{
    if (!m_damage)
        return 0;
    xcb_flush(m_conn);
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
        // Masking with 0x7f drops the bit set on events that another client sent, so those compare
        // equal too.
        if ((event->response_type & 0x7f) == m_first_event + XCB_DAMAGE_NOTIFY) {
            auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            // Bit 7 of the level: more rectangles of the same request follow.
            if ((notify->level & 0x80) == 0)
                ++m_reports;
        }
        std::free(event);
    }
    return m_reports;
}

int x11_damage_counter::reports_reaching(int count, std::chrono::milliseconds timeout)
{
    if (!m_damage)
        return 0;
    // Sleeps on the connection until the server sends something: each
    // report wakes the wait, nothing polls.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reports() < count) {
        // ceil rounds up, so 0.4 ms left still gives a 1 ms wait instead of ending early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd connection{xcb_get_file_descriptor(m_conn), POLLIN, 0};
        // EINTR from a signal loops back to count again and recompute the time left; any other
        // poll error ends the wait.
        if (::poll(&connection, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        if (connection.revents & (POLLERR | POLLHUP))
            break;
    }
    return m_reports;
}

std::string x11_window_title(std::uint32_t window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::string title;
    if (!xcb_connection_has_error(c)) {
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (reply)
            title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    xcb_disconnect(c);
    return title;
}

std::vector<std::uint32_t> x11_windows_of_process(int pid)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::vector<std::uint32_t> found;
    if (!xcb_connection_has_error(c)) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // With only-if-exists set, a server where no client has named _NET_WM_PID answers
        // XCB_NONE, and nothing is searched.
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 11, "_NET_WM_PID"), nullptr);
        // Only the root's direct children are checked, so a window placed inside another window is
        // not found.
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (atom && atom->atom != XCB_NONE && tree) {
            xcb_window_t* children = xcb_query_tree_children(tree);
            int count = xcb_query_tree_children_length(tree);
            for (int i = 0; i < count; ++i) {
                auto* value = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, children[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
                if (value && xcb_get_property_value_length(value) == 4) {
                    std::uint32_t owner = 0;
                    std::memcpy(&owner, xcb_get_property_value(value), 4);
                    if (owner == static_cast<std::uint32_t>(pid))
                        found.push_back(children[i]);
                }
                std::free(value);
            }
        }
        std::free(atom);
        std::free(tree);
    }
    xcb_disconnect(c);
    return found;
}

std::uint32_t x11_find_window_of_process(int pid)
{
    std::vector<std::uint32_t> windows = x11_windows_of_process(pid);
    // Children come in stacking order from the bottom, so this is the lowest matching window, or 0
    // when there is none.
    return windows.empty() ? 0 : windows.front();
}

rgba_image x11_window_picture(std::uint32_t window)
{
    rgba_image picture;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        // The window is raised and a round trip waits for the server, so that other windows no
        // longer cover the area read.
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // round trip
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (geometry) {
            auto* image = xcb_get_image_reply(
                c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
                nullptr);
            // Four bytes per pixel: a 640×480 window needs 640*480*4 = 1228800 bytes, and a
            // shorter reply leaves the picture default.
            const std::size_t needed = static_cast<std::size_t>(geometry->width) * geometry->height * 4;
            if (image && static_cast<std::size_t>(xcb_get_image_data_length(image)) >= needed) {
                picture = rgba_image(geometry->width, geometry->height);
                const std::uint8_t* data = xcb_get_image_data(image);
                // Each pixel's bytes are swapped into RGB order, and alpha is set to opaque
                // because the fourth byte carries nothing.
                for (std::size_t i = 0; i < needed; i += 4) { // BGRX in memory
                    picture.pixels[i] = data[i + 2];
                    picture.pixels[i + 1] = data[i + 1];
                    picture.pixels[i + 2] = data[i];
                    picture.pixels[i + 3] = 255;
                }
            }
            std::free(image);
        }
        std::free(geometry);
    }
    xcb_disconnect(c);
    return picture;
}

std::vector<int> x11_window_frame(std::uint32_t window)
{
    std::vector<int> frame(4, 0);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        // Translating the window's origin to the root gives its screen position; the frame is {x,
        // y, width, height} and stays all zeros if either reply fails.
        auto* origin = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        if (geometry && origin)
            frame = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
        std::free(geometry);
        std::free(origin);
    }
    xcb_disconnect(c);
    return frame;
}
