/*
 * Builds and runs a modal dialog on a connection of its own: run_x11_prompt opens an x11_client,
 * and prompt_window's constructor converts and wraps the request's text, opens a core font, loads
 * a keyboard map, computes the layout, then creates and maps the window. run polls events until a
 * key, a click or a close produces a result, and draw repaints everything from the stored lines,
 * entry and status text. The window keeps references to the client and the request, so both must
 * outlive it, as they do inside run_x11_prompt. The UTF-8/UCS-2 converters and the wrapper are
 * free functions that handle every string the dialog draws or returns.
 */
#include "core/platform/platform_x11_prompt.h"

#include "core/platform/platform_events.h"
#include "core/platform/platform_x11_client.h"
#include "core/platform/platform_x11_keyboard.h"

#include <xcb/xcb_icccm.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

// Decodes by lead byte: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three, 11110xxx four. Any
// other byte, a stray continuation byte included, becomes one '?'. Example: C3 A9 gives cp = (0x03
// << 6) | 0x29 = 0xE9.
std::u16string x11_prompt_ucs2(const std::string& utf8)
{
    std::u16string out;
    std::size_t i = 0, n = utf8.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        std::size_t len;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xe0) == 0xc0) {
            cp = b & 0x1f;
            len = 2;
        } else if ((b & 0xf0) == 0xe0) {
            cp = b & 0x0f;
            len = 3;
        } else if ((b & 0xf8) == 0xf0) {
            cp = b & 0x07;
            len = 4;
        } else {
            out.push_back(u'?');
            ++i;
            continue;
        }
        // A sequence cut off by the end of the string, or broken by a byte that is not 10xxxxxx,
        // yields one '?'. Decoding then resumes at the next byte, so the rest of that sequence is
        // judged byte by byte.
        bool valid = i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) {
            auto cont = static_cast<unsigned char>(utf8[i + k]);
            valid = (cont & 0xc0) == 0x80;
            cp = (cp << 6) | (cont & 0x3f);
        }
        if (!valid) {
            out.push_back(u'?');
            ++i;
            continue;
        }
        // Code points above 0xFFFF and the surrogate range D800–DFFF have no single UCS-2 unit, so
        // they become '?' while still consuming their whole sequence.
        out.push_back(cp <= 0xffff && (cp < 0xd800 || cp > 0xdfff) ? static_cast<char16_t>(cp) : u'?');
        i += len;
    }
    return out;
}

// Every unit is at most 0xFFFF, so one to three UTF-8 bytes suffice. For example 0xE9 becomes C3
// A9, the inverse of the decoding in x11_prompt_ucs2.
std::string x11_prompt_utf8(const std::u16string& ucs2)
{
    std::string out;
    for (char16_t ch : ucs2) {
        auto cp = static_cast<std::uint32_t>(ch);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        } else {
            out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
        }
    }
    return out;
}

std::vector<std::u16string> x11_prompt_wrap(const std::string& text, std::size_t columns)
{
    std::vector<std::u16string> lines;
    // A width of zero would never shorten a line, so it is treated as one column.
    if (columns == 0)
        columns = 1;
    std::u16string all = x11_prompt_ucs2(text);
    std::size_t start = 0;
    for (;;) {
        // Each '\n'-separated segment, an empty one included, produces at least one output line. A
        // trailing '\r' is dropped, so CRLF text wraps the same way.
        std::size_t end = all.find(u'\n', start);
        std::u16string line = all.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        while (line.size() > columns) {
            // Breaks at the last blank at or before index columns and drops that blank. With
            // columns 10, "hello world again" finds the blank at 5 and gives "hello", then "world"
            // from "world again", then "again". With no blank, or one only at index 0, the line is
            // cut hard at columns characters.
            std::size_t cut = line.rfind(u' ', columns);
            std::size_t take = (cut == std::u16string::npos || cut == 0) ? columns : cut;
            lines.push_back(line.substr(0, take));
            line.erase(0, take < line.size() && line[take] == u' ' ? take + 1 : take);
        }
        lines.push_back(line);
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

namespace {

// Frees an xcb reply with std::free when it goes out of scope; a null reply yields an empty owner.
template <class T> using x_reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> x_reply<T> own(T* reply) { return x_reply<T>(reply, &std::free); }

// Text lines wrap at this many characters, and the dialog's width then follows from the widest
// line.
constexpr std::size_t wrap_columns = 90;
constexpr int margin = 16, button_width = 84, button_height = 26, button_gap = 12;

// contains treats the rectangle as half-open: x and y lie inside it, x + w and y + h outside.
struct rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// The dialog's window, font and keyboard map for one run.
class prompt_window {
public:
    // The order of calls matters: layout needs the font metrics from open_font, and create needs
    // the size that layout computes.
    prompt_window(const x11_client& client, const x11_prompt_request& request) : m_x(client), m_request(request)
    {
        m_entry = x11_prompt_ucs2(request.entry);
        m_lines = x11_prompt_wrap(request.text, wrap_columns);
        open_font();
        load_keymap();
        layout();
        create();
    }

    // Releases what create and open_font made, then flushes so that the window disappears at once.
    ~prompt_window()
    {
        xcb_connection_t* c = m_x.conn();
        xcb_free_gc(c, m_gc);
        xcb_close_font(c, m_font);
        xcb_destroy_window(c, m_window);
        xcb_flush(c);
    }

    // Blocks until there is a result. It returns only through finish, either directly (Escape,
    // window close, lost server, quit request) or through press once check_entry accepts.
    x11_prompt_result run()
    {
        xcb_connection_t* c = m_x.conn();
        for (;;) {
            auto event = own(xcb_poll_for_event(c));
            // With no queued event, a dead connection or a quit request ends the dialog as
            // cancelled. Otherwise it waits on the connection's descriptor instead of spinning.
            if (!event) {
                if (xcb_connection_has_error(c))
                    return finish(m_request.cancel_button); // the server went away
                // The program was asked to quit (a signal, the main window's
                // close): the box closes as if cancelled.
                if (quit_requested())
                    return finish(m_request.cancel_button);
                wait_readable_or_quit(xcb_get_file_descriptor(c));
                continue;
            }
            // The high bit marks events sent by other clients; masking it treats them like events
            // from the server.
            switch (event->response_type & 0x7f) {
            case XCB_EXPOSE:
                // Only the last expose of a batch (count 0) repaints, since draw always clears and
                // redraws the whole window.
                if (reinterpret_cast<xcb_expose_event_t*>(event.get())->count == 0)
                    draw();
                break;
            case XCB_MAP_NOTIFY:
                // Takes the keyboard focus once the window is mapped, so that typing reaches the
                // dialog.
                xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
                xcb_flush(c);
                break;
            case XCB_KEY_PRESS: {
                auto* key = reinterpret_cast<xcb_key_press_event_t*>(event.get());
                if (auto done = on_key(key->detail, key->state))
                    return *done;
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* button = reinterpret_cast<xcb_button_release_event_t*>(event.get());
                // Only the left button's release presses a button. If check_entry rejects the
                // press, the loop keeps running.
                if (button->detail != 1)
                    break;
                for (std::size_t i = 0; i < m_buttons.size(); ++i)
                    if (m_buttons[i].contains(button->event_x, button->event_y))
                        if (auto done = press(static_cast<int>(i)))
                            return *done;
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event.get());
                // This is the window manager's close request, which create registered through
                // WM_PROTOCOLS.
                if (message->type == m_wm_protocols && message->data.data32[0] == m_wm_delete)
                    return finish(m_request.cancel_button);
                break;
            }
            default:
                break;
            }
        }
    }

private:
    // Tries the names in order and keeps the first one the server opens: two Unicode-encoded fixed
    // fonts, then the generic alias. Each request is checked synchronously, so a failure shows up
    // here rather than as an asynchronous error later.
    void open_font()
    {
        xcb_connection_t* c = m_x.conn();
        static const char* const names[] = {"-misc-fixed-medium-r-normal--13-*-*-*-c-*-iso10646-1",
                                            "-misc-fixed-medium-r-semicondensed--13-*-*-*-c-*-iso10646-1", "fixed"};
        for (const char* name : names) {
            xcb_font_t font = xcb_generate_id(c);
            xcb_void_cookie_t opened =
                xcb_open_font_checked(c, font, static_cast<std::uint16_t>(std::strlen(name)), name);
            if (auto* error = xcb_request_check(c, opened)) {
                std::free(error);
                continue;
            }
            m_font = font;
            break;
        }
        // The metrics replace the defaults only when the query succeeds. The line height adds two
        // pixels of spacing, and the character width is at least one because layout and draw
        // multiply and divide by it.
        if (auto info = own(xcb_query_font_reply(c, xcb_query_font(c, m_font), nullptr))) {
            m_ascent = info->font_ascent;
            m_line_height = info->font_ascent + info->font_descent + 2;
            m_char_width = std::max<int>(1, info->max_bounds.character_width);
        }
    }

    void load_keymap() { m_keyboard.reload(m_x.conn()); }

    // Stacks the text lines, then the optional entry box with a status line under it, then a
    // right-aligned row of buttons. Two buttons need 2 × (84 + 12) − 12 = 180 pixels, so the width
    // is the largest of 300, the text width plus margins, and 212. With an entry and 6-pixel
    // characters it is at least 60 × 6 + 32 = 392.
    void layout()
    {
        std::size_t widest = 0;
        for (const auto& line : m_lines)
            widest = std::max(widest, line.size());
        int text_width = static_cast<int>(widest) * m_char_width;
        int buttons_width = static_cast<int>(m_request.buttons.size()) * (button_width + button_gap) - button_gap;
        m_width = std::max({300, text_width + 2 * margin, buttons_width + 2 * margin});
        if (m_request.has_entry)
            m_width = std::max(m_width, 60 * m_char_width + 2 * margin);
        int y = margin + static_cast<int>(m_lines.size()) * m_line_height;
        if (m_request.has_entry) {
            m_entry_box = {margin, y + 8, m_width - 2 * margin, m_line_height + 8};
            y = m_entry_box.y + m_entry_box.h + 4;
            // The status line sits under the entry box, and check_entry's reason is drawn there.
            m_status_y = y;
            y += m_line_height;
        }
        y += 12;
        // The row starts at this x so that the last button ends one margin from the right edge.
        int x = m_width - margin - buttons_width;
        for (std::size_t i = 0; i < m_request.buttons.size(); ++i) {
            m_buttons.push_back({x, y, button_width, button_height});
            x += button_width + button_gap;
        }
        m_height = y + button_height + margin;
    }

    void create()
    {
        xcb_connection_t* c = m_x.conn();
        xcb_screen_t* screen = m_x.screen();
        m_window = xcb_generate_id(c);
        // xcb requires the value list in ascending order of the mask bits, so the back pixel comes
        // before the event mask.
        std::uint32_t values[] = {screen->white_pixel,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                                      XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        // The dialog is centred horizontally and placed a third of the way down. It is clamped to
        // the screen's top-left corner when it is larger than the screen.
        int x = std::max(0, (screen->width_in_pixels - m_width) / 2);
        int y = std::max(0, (screen->height_in_pixels - m_height) / 3);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(m_width),
                          static_cast<std::uint16_t>(m_height), 1, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        m_x.set_title(m_window, m_request.title);
        // WM_CLASS holds two NUL-terminated strings, the instance and then the class; sizeof
        // counts the final NUL.
        static const char wm_class[] = "skyloom\0Skyloom";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wm_class, wm_class);
        m_wm_protocols = m_x.atom("WM_PROTOCOLS");
        m_wm_delete = m_x.atom("WM_DELETE_WINDOW");
        // Listing WM_DELETE_WINDOW makes the manager send a client message when the user closes
        // the dialog, and run handles that message as cancel.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, m_wm_protocols, XCB_ATOM_ATOM, 32, 1, &m_wm_delete);
        // Lets tools (and tests) find the windows of this process.
        std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, m_x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_atom_t type = m_x.atom("_NET_WM_WINDOW_TYPE");
        xcb_atom_t dialog = m_x.atom("_NET_WM_WINDOW_TYPE_DIALOG");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, type, XCB_ATOM_ATOM, 32, 1, &dialog);
        // Equal minimum and maximum sizes keep the dialog at the size layout computed. The
        // position is flagged as chosen by the program, not the user.
        xcb_size_hints_t hints{};
        xcb_icccm_size_hints_set_position(&hints, 0, x, y);
        xcb_icccm_size_hints_set_min_size(&hints, m_width, m_height);
        xcb_icccm_size_hints_set_max_size(&hints, m_width, m_height);
        xcb_icccm_set_wm_normal_hints(c, m_window, &hints);

        m_gc = xcb_generate_id(c);
        // These values also follow mask-bit order: foreground, background, font. Image text fills
        // each character cell with the white background colour, matching the window.
        std::uint32_t gc_values[] = {screen->black_pixel, screen->white_pixel, m_font};
        xcb_create_gc(c, m_gc, m_window, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, gc_values);
        xcb_map_window(c, m_window);
        xcb_flush(c);
    }

    void text_at(int x, int baseline, const std::u16string& text)
    {
        // Core font requests take at most 255 characters, high byte first.
        for (std::size_t start = 0; start < text.size(); start += 255) {
            // Each chunk is placed at its character offset times m_char_width. That holds only for
            // the fixed-width fonts open_font asks for.
            std::size_t count = std::min<std::size_t>(255, text.size() - start);
            std::vector<xcb_char2b_t> chars(count);
            for (std::size_t i = 0; i < count; ++i) {
                chars[i].byte1 = static_cast<std::uint8_t>(text[start + i] >> 8);
                chars[i].byte2 = static_cast<std::uint8_t>(text[start + i] & 0xff);
            }
            xcb_image_text_16(m_x.conn(), static_cast<std::uint8_t>(count), m_window, m_gc,
                              static_cast<std::int16_t>(x + static_cast<int>(start) * m_char_width),
                              static_cast<std::int16_t>(baseline), chars.data());
        }
    }

    // Draws thickness nested one-pixel outlines, each inset by one pixel. An X outline covers
    // width + 1 pixels, hence w − 1 − 2i, which keeps the frame inside r.
    void frame(const rect& r, int thickness)
    {
        for (int i = 0; i < thickness; ++i) {
            xcb_rectangle_t box{static_cast<std::int16_t>(r.x + i), static_cast<std::int16_t>(r.y + i),
                                static_cast<std::uint16_t>(r.w - 1 - 2 * i), static_cast<std::uint16_t>(r.h - 1 - 2 * i)};
            xcb_poly_rectangle(m_x.conn(), m_window, m_gc, 1, &box);
        }
    }

    void draw()
    {
        xcb_connection_t* c = m_x.conn();
        // A width and height of 0 clear to the window's edges, restoring the white background
        // before everything is drawn again.
        xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
        int baseline = margin + m_ascent;
        for (const auto& line : m_lines) {
            text_at(margin, baseline, line);
            baseline += m_line_height;
        }
        if (m_request.has_entry) {
            frame(m_entry_box, 1);
            // Shows only the tail of the entry that fits, keeping one cell for the '_' cursor. In
            // a 392-pixel dialog the box is 360 wide, so (360 − 12) / 6 − 1 = 57 characters are
            // shown.
            std::size_t fits = static_cast<std::size_t>(std::max(1, (m_entry_box.w - 12) / m_char_width - 1));
            std::u16string shown = m_entry.size() > fits ? m_entry.substr(m_entry.size() - fits) : m_entry;
            shown.push_back(u'_');
            text_at(m_entry_box.x + 5, m_entry_box.y + 4 + m_ascent, shown);
            if (!m_status.empty())
                text_at(margin, m_status_y + m_ascent, m_status);
        }
        for (std::size_t i = 0; i < m_buttons.size(); ++i) {
            const rect& r = m_buttons[i];
            // The default button gets a two-pixel frame, all other buttons one pixel.
            frame(r, static_cast<int>(i) == m_request.default_button ? 2 : 1);
            std::u16string caption = x11_prompt_ucs2(m_request.buttons[i]);
            int text_width = static_cast<int>(caption.size()) * m_char_width;
            // Centres the caption: its width comes from the fixed character width, and its
            // baseline sits near half the ascent below the button's middle. With the default
            // metrics that is y + (26 + 11) / 2 − 1 = y + 17.
            text_at(r.x + (r.w - text_width) / 2, r.y + (r.h + m_ascent) / 2 - 1, caption);
        }
        xcb_flush(c);
    }

    // Return goes through press, so check_entry can refuse it, while Escape finishes at once
    // without any check. Other keys matter only when there is an entry, and Control combinations
    // never edit it.
    std::optional<x11_prompt_result> on_key(xcb_keycode_t code, std::uint16_t state)
    {
        std::uint32_t sym = m_keyboard.keysym(code, state);
        if (sym == keysym::return_key || sym == keysym::kp_enter)
            return press(m_request.default_button);
        if (sym == keysym::escape)
            return finish(m_request.cancel_button);
        if (!m_request.has_entry || (state & XCB_MOD_MASK_CONTROL))
            return std::nullopt;
        // Backspace removes the last unit. Otherwise only printable characters that fit one UCS-2
        // unit are added, DEL excluded; any other key returns without a redraw.
        if (sym == keysym::backspace) {
            if (!m_entry.empty())
                m_entry.pop_back();
        } else if (char32_t ch = x11_keysym_to_unicode(sym); ch >= 0x20 && ch <= 0xffff && ch != 0x7f) {
            m_entry.push_back(static_cast<char16_t>(ch));
        } else {
            return std::nullopt;
        }
        // Any edit clears the rejection reason, since it described the previous text.
        m_status.clear();
        draw();
        return std::nullopt;
    }

    std::optional<x11_prompt_result> press(int button)
    {
        // The cancel button always closes. Other buttons consult check_entry when an entry is
        // shown, and a non-empty reason keeps the dialog open with the reason displayed.
        if (button != m_request.cancel_button && m_request.has_entry && m_request.check_entry) {
            std::string reason = m_request.check_entry(x11_prompt_utf8(m_entry));
            if (!reason.empty()) {
                m_status = x11_prompt_ucs2(reason);
                draw();
                return std::nullopt;
            }
        }
        return finish(button);
    }

    // The entry text is returned for every button, cancel included, converted back to UTF-8.
    x11_prompt_result finish(int button) const { return {button, x11_prompt_utf8(m_entry)}; }

    // These are references to the caller's client and request, so the dialog must not outlive
    // them.
    const x11_client& m_x;
    const x11_prompt_request& m_request;
    std::vector<std::u16string> m_lines;
    std::u16string m_entry, m_status;
    xcb_font_t m_font = XCB_NONE;
    // Fallback metrics, used when the font query fails.
    int m_ascent = 11, m_line_height = 15, m_char_width = 6;
    x11_keyboard_map m_keyboard;
    int m_width = 0, m_height = 0, m_status_y = 0;
    rect m_entry_box{};
    std::vector<rect> m_buttons;
    xcb_window_t m_window = XCB_NONE;
    xcb_gcontext_t m_gc = XCB_NONE;
    xcb_atom_t m_wm_protocols = XCB_NONE, m_wm_delete = XCB_NONE;
};

} // namespace

// Opens a connection of its own for the dialog. Without a display, or with no buttons, nothing is
// shown and there is no result.
std::optional<x11_prompt_result> run_x11_prompt(const x11_prompt_request& request)
{
    x11_client client;
    if (!client.is_open() || request.buttons.empty())
        return std::nullopt;
    prompt_window window(client, request);
    return window.run();
}

} // namespace platform
