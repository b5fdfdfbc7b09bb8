/*
 * Keeps a private X connection that loads theme cursors through xcb-cursor, builds cursors from
 * straight-alpha pixels through RENDER, and shows the chosen one on one window. set, set_hidden
 * and set_window each record state and then call apply, which writes the invisible cursor when
 * hidden and the current one otherwise, and does nothing until a window is known. Theme cursors
 * are cached in a linked list and freed only by the destructor; destroy leaves them alone.
 * cursor_image_from_rgba does the pixel work apart from the server, flipping rows and
 * premultiplying alpha.
 */
#include "core/platform/platform_cursor.h"

#include <xcb/render.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xcb_renderutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace platform {

// Node of the theme-cursor cache, newest first, allocated with new and deleted by the destructor.
struct cursor_service::named_cursor {
    std::string name;
    xcb_cursor_t cursor;
    named_cursor* next;
};

namespace {

// Largest cursor accepted; servers scale anything bigger down anyway.
constexpr int max_cursor_side = 256;

// Scales each colour channel by alpha / 255, rounding to nearest: 0x80FF0000 has a = 128 and red
// (255 * 128 + 127) / 255 = 128, giving 0x80800000.
std::uint32_t premultiplied(std::uint32_t argb)
{
    std::uint32_t a = argb >> 24;
    auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale((argb >> 16) & 0xff) << 16) | (scale((argb >> 8) & 0xff) << 8) | scale(argb & 0xff);
}

} // namespace

cursor_service::cursor_service()
{
    if (!m_client.is_open())
        return;
    xcb_connection_t* c = m_client.conn();
    // Without a context standard() and arrow() return XCB_NONE; the hidden cursor and RGBA cursors
    // still work.
    if (xcb_cursor_context_new(c, m_client.screen(), &m_context) < 0)
        m_context = nullptr;
    // An all-transparent 1x1 cursor stands for "hidden".
    xcb_pixmap_t blank = xcb_generate_id(c);
    // A depth-1 pixmap filled with 0, used as both source and mask; an all-zero mask shows no
    // pixel.
    xcb_create_pixmap(c, 1, blank, m_client.root(), 1, 1);
    xcb_gcontext_t gc = xcb_generate_id(c);
    std::uint32_t zero[] = {0};
    xcb_create_gc(c, gc, blank, XCB_GC_FOREGROUND, zero);
    xcb_rectangle_t all{0, 0, 1, 1};
    xcb_poly_fill_rectangle(c, blank, gc, 1, &all);
    m_invisible = xcb_generate_id(c);
    xcb_create_cursor(c, m_invisible, blank, blank, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, blank);
    xcb_flush(c);
}

cursor_service::~cursor_service()
{
    // Nodes are deleted even when the connection is gone; only the server calls depend on it.
    while (m_named) {
        named_cursor* next = m_named->next;
        if (m_client.is_open())
            xcb_free_cursor(m_client.conn(), m_named->cursor);
        delete m_named;
        m_named = next;
    }
    if (m_context)
        xcb_cursor_context_free(m_context);
    if (m_client.is_open()) {
        xcb_free_cursor(m_client.conn(), m_invisible);
        xcb_flush(m_client.conn());
    }
}

xcb_cursor_t cursor_service::standard(const char* name)
{
    if (!m_context || !name)
        return XCB_NONE;
    // Linear search by name; a failed load is not cached, so it is tried again on the next call.
    for (named_cursor* n = m_named; n; n = n->next)
        if (n->name == name)
            return n->cursor;
    xcb_cursor_t cursor = xcb_cursor_load_cursor(m_context, name);
    if (cursor == XCB_NONE)
        return XCB_NONE;
    // The name is copied into the node and the cursor pushed at the list head.
    m_named = new named_cursor{name, cursor, m_named};
    return cursor;
}

xcb_cursor_t cursor_service::from_rgba(int width, int height, int extra_bytes, const void* pixels, int hot_x,
                                       int hot_y)
{
    // Sizes outside 1..256, negative padding and hotspots outside the image all return XCB_NONE.
    if (!m_client.is_open() || !pixels || width <= 0 || height <= 0 || width > max_cursor_side ||
        height > max_cursor_side || extra_bytes < 0 || hot_x < 0 || hot_y < 0 || hot_x >= width || hot_y >= height)
        return XCB_NONE;
    xcb_connection_t* c = m_client.conn();

    std::vector<std::uint32_t> image;
    // An allocation failure of the image becomes XCB_NONE instead of an exception.
    try {
        image = cursor_image_from_rgba(width, height, extra_bytes, pixels);
    } catch (const std::bad_alloc&) {
        std::printf("ERROR: Out of memory\n");
        return XCB_NONE;
    }
    // Image words are byte-swapped when the server's image byte order is MSB first.
    if (xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST)
        for (std::uint32_t& value : image)
            value = __builtin_bswap32(value);

    auto formats = xcb_render_util_query_formats(c);
    const xcb_render_pictforminfo_t* argb32 =
        formats ? xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_ARGB_32) : nullptr;
    // Without RENDER's standard ARGB32 format no cursor can be made.
    if (!argb32) {
        std::printf("Error in CreateIconIndirect()");
        return XCB_NONE;
    }

    xcb_pixmap_t pixmap = xcb_generate_id(c);
    // Depth 32 matches the ARGB32 picture format; the put image sends width * height * 4 bytes in
    // Z-pixmap form.
    xcb_create_pixmap(c, 32, pixmap, m_client.root(), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(height), 0, 0, 0, 32, static_cast<std::uint32_t>(image.size() * 4),
                  reinterpret_cast<const std::uint8_t*>(image.data()));
    xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, argb32->id, 0, nullptr);
    xcb_cursor_t cursor = xcb_generate_id(c);
    // The checked request with xcb_request_check waits for the server, so a failure is known
    // before the id is returned.
    xcb_void_cookie_t made = xcb_render_create_cursor_checked(c, cursor, picture, static_cast<std::uint16_t>(hot_x),
                                                              static_cast<std::uint16_t>(hot_y));
    xcb_generic_error_t* error = xcb_request_check(c, made);
    // Picture, GC and pixmap are freed on success and failure alike.
    xcb_render_free_picture(c, picture);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
    if (error) {
        std::free(error);
        std::printf("Error in CreateIconIndirect()");
        return XCB_NONE;
    }
    return cursor;
}

void cursor_service::destroy(xcb_cursor_t cursor)
{
    if (!m_client.is_open() || cursor == XCB_NONE)
        return;
    // Theme cursors are recognised by id and kept until the service ends.
    for (named_cursor* n = m_named; n; n = n->next)
        if (n->cursor == cursor)
            return; // theme cursors live as long as the service
    // The window is switched to the arrow before its cursor is freed.
    if (m_current == cursor)
        set(XCB_NONE);
    xcb_free_cursor(m_client.conn(), cursor);
    xcb_flush(m_client.conn());
}

void cursor_service::set_window(xcb_window_t window)
{
    m_window = window;
    apply();
}

void cursor_service::set(xcb_cursor_t cursor)
{
    // XCB_NONE asks for the arrow, which is itself XCB_NONE when the theme cannot supply it.
    m_current = cursor != XCB_NONE ? cursor : arrow();
    apply();
}

void cursor_service::set_hidden(bool hidden)
{
    m_hidden = hidden;
    apply();
}

void cursor_service::apply()
{
    if (!m_client.is_open() || m_window == XCB_NONE)
        return;
    // Hiding overrides m_current without clearing it, so showing again restores the same cursor.
    std::uint32_t value[] = {m_hidden ? m_invisible : m_current};
    xcb_change_window_attributes(m_client.conn(), m_window, XCB_CW_CURSOR, value);
    xcb_flush(m_client.conn());
}

std::vector<std::uint32_t> cursor_image_from_rgba(int width, int height, int extra_bytes, const void* pixels)
{
    std::vector<std::uint32_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Rows come bottom first; the cursor image is top first.
    const auto* source = static_cast<const unsigned char*>(pixels);
    // Example: width 32 and extra_bytes 4 give rows of 132 bytes.
    std::size_t stride = static_cast<std::size_t>(width) * 4 + static_cast<std::size_t>(extra_bytes);
    for (int y = 0; y < height; ++y) {
        // Output row y reads source row height - 1 - y: with height 32, row 0 reads row 31.
        const unsigned char* row = source + stride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            // The word 0xAARRGGBB as stored in memory on this machine.
            std::uint32_t argb;
            // memcpy accepts any alignment of the source rows and keeps host byte order.
            std::memcpy(&argb, row + static_cast<std::size_t>(x) * 4, 4);
            image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                premultiplied(argb);
        }
    }
    return image;
}

cursor_service& process_cursors()
{
    // Made on first call; the destructor frees its cursors at exit.
    static cursor_service instance;
    return instance;
}

} // namespace platform
