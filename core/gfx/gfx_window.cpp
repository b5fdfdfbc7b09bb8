/*
 * Turns platform window events into calls on the owner's callback table, and forwards window
 * settings to the platform window. handle_event dispatches each event. Reshapes first pass through
 * the aspect lock, which may ask for a corrected frame and wait for the next reshape before
 * telling the owner. Keys pass through the translation hook before reaching the key callbacks. The
 * base class stores the mode and size limits, and the platform subclass mirrors each change into
 * its window.
 */
#include "core/gfx/gfx_window.h"

#include "core/gfx/gfx_device_factories.h"
#include "core/gfx/gfx_fatal.h"
#include "core/platform/platform_events.h"

UTL_hook<std::optional<gfx_translated_key>(int, int, const char*, int, int)> gfx_window_key_translator{
    "gfx_window_key_translator", UTL_hook_default::nothing};

namespace {

// Reshape notices raised while another one is being handled (the owner moving
// its window from its reshape handler) are not passed on.
int reshape_nesting = 0;

// Virtual keys that are only modifiers or locks: no key event of their own.
bool is_modifier_key(std::uint32_t virtual_key)
{
    // Modifier state reaches the owner only as flags on other keys' events.
    switch (virtual_key) {
    case 16:  // Shift
    case 17:  // Ctrl
    case 18:  // Alt
    case 20:  // Caps Lock
    case 144: // Num Lock
    case 145: // Scroll Lock
        return true;
    default:
        return false;
    }
}

// Builds the rectangle from the corner and the far edges x + width and y + height: x 10, y 20,
// width 100, height 50 gives 10, 20, 110, 70.
gfx_window_rect to_rect(const platform::x11_rect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
// The inverse of to_rect, taking the size back out of the rectangle.
platform::x11_rect to_x11(const gfx_window_rect& r) { return {r.left, r.top, r.width(), r.height()}; }

} // namespace

gfx_window::gfx_window(gfx_logical_device* device, int min_width, int min_height, int max_width, int max_height,
                       int mode)
    : m_mode(mode), m_min_width(min_width), m_min_height(min_height), m_max_width(max_width),
      m_max_height(max_height), m_device(device)
{
}

// Only records the limits; gfx_window_win32 overrides this to pass them on to the platform window
// as well.
void gfx_window::set_size_limits(int min_width, int min_height, int max_width, int max_height)
{
    m_min_width = min_width;
    m_min_height = min_height;
    m_max_width = max_width;
    m_max_height = max_height;
}

gfx_window_win32::gfx_window_win32(gfx_logical_device* device, int min_width, int min_height, int max_width,
                                   int max_height, int mode, std::unique_ptr<platform::x11_window> window)
    : gfx_window(device, min_width, min_height, max_width, max_height, mode), m_window(std::move(window))
{
    // The platform window gets the same limits the base constructor stored.
    m_window->set_size_limits(min_width, min_height, max_width, max_height);
    // The first reshape compares against this frame to find the edge the user moved.
    m_last_frame = get_frame();
    // Installed last, so no event reaches handle_event before m_last_frame is set.
    m_window->set_event_handler([this](const platform::x11_window_event& event) { handle_event(event); });
}

gfx_window_win32::~gfx_window_win32() = default;

void gfx_window_win32::handle_event(const platform::x11_window_event& event)
{
    using platform::x11_window_event;
    // While a native message box is up the window takes no input.
    if (!gfx_native_modal_none())
        return;
    // A null table drops the owner's callbacks, but reshapes still update the aspect-lock state.
    const gfx_window_callbacks* table = m_callbacks;
    switch (event.kind) {
    case x11_window_event::reshape:
        on_reshape(event.rect);
        return;
    case x11_window_event::paint:
        if (table && table->on_paint)
            table->on_paint(table->user_data);
        return;
    case x11_window_event::focus_in:
        if (table && table->on_activate)
            table->on_activate(table->user_data);
        return;
    // Losing focus tells the owner twice: first as focus lost, then as deactivation.
    case x11_window_event::focus_out:
        if (table && table->on_focus_lost)
            table->on_focus_lost(table->user_data);
        if (table && table->on_deactivate)
            table->on_deactivate(table->user_data);
        return;
    case x11_window_event::close_request:
        // The owner decides what its close button does; a window without an
        // owner asks the program to quit. The window stays either way.
        if (table) {
            if (table->on_close)
                table->on_close(table->user_data);
        } else {
            platform::request_quit();
        }
        return;
    case x11_window_event::mouse_move:
        // The casts keep the low 16 bits of each coordinate, so -1 reaches the handler as 65535.
        if (table && table->on_mouse_move)
            table->on_mouse_move(table->user_data, static_cast<std::uint16_t>(event.x),
                                 static_cast<std::uint16_t>(event.y));
        return;
    case x11_window_event::mouse_down:
        if (table && table->on_mouse_down)
            table->on_mouse_down(table->user_data, static_cast<std::uint16_t>(event.x),
                                 static_cast<std::uint16_t>(event.y), event.right);
        return;
    case x11_window_event::mouse_up:
        if (table && table->on_mouse_up)
            table->on_mouse_up(table->user_data, static_cast<std::uint16_t>(event.x),
                               static_cast<std::uint16_t>(event.y), event.right);
        return;
    case x11_window_event::mouse_wheel:
        // The wheel passes its position without conversion, and 0 in the fourth argument.
        if (table && table->on_mouse_wheel)
            table->on_mouse_wheel(table->user_data, event.x, event.y, 0, event.wheel_steps);
        return;
    case x11_window_event::key_down:
    case x11_window_event::key_up:
        on_key(event);
        return;
    }
}

void gfx_window_win32::on_reshape(const platform::x11_rect& client)
{
    // After a quit request, reshapes are ignored entirely, aspect lock included.
    if (platform::quit_requested())
        return;
    gfx_window_rect frame = to_rect(client);
    // The aspect lock: a size the user dragged off the ratio is corrected once,
    // as the edge that moved asks; what the window manager then grants stands.
    if (m_aspect_ratio > 0 && !m_lock_requested) {
        gfx_window_rect locked = frame;
        // With edge 0 the lock is not applied and the frame is taken as given.
        int edge = gfx_sizing_edge_of_change(m_last_frame, frame);
        if (edge != 0 && gfx_window_aspect_lock(locked, edge, m_aspect_ratio) && locked != frame) {
            // The flag lets the next reshape, the one carrying the corrected frame, through
            // without another correction, so the window manager's answer cannot start a new round.
            m_lock_requested = true;
            // Stores the dragged frame, not the corrected one, and tells the owner nothing until
            // the next reshape.
            m_last_frame = frame;
            m_window->set_frame(to_x11(locked));
            return;
        }
    }
    m_lock_requested = false;
    m_last_frame = frame;
    // The counter is shared by every window, so a reshape raised from inside any window's reshape
    // handler is not passed on.
    ++reshape_nesting;
    const gfx_window_callbacks* table = m_callbacks;
    // A client area with zero width or height is not reported.
    if (reshape_nesting == 1 && table && table->on_reshape && client.width > 0 && client.height > 0)
        table->on_reshape(table->user_data, client.x, client.y, client.width, client.height);
    --reshape_nesting;
}

void gfx_window_win32::on_key(const platform::x11_window_event& event)
{
    const gfx_window_callbacks* table = m_callbacks;
    const platform::x11_key_translation& key = event.key;
    // Without an owner, keys are dropped before any translation.
    if (!table || is_modifier_key(key.virtual_key))
        return;
    const bool down = event.kind == platform::x11_window_event::key_down;
    int flags = 0;
    if (key.shift)
        flags |= gfx_key_shift;
    if (key.control)
        flags |= gfx_key_control;
    if (key.alt)
        flags |= gfx_key_alt;
    // Auto-repeats get neither pressed nor released, so the owner can tell them apart from first
    // presses.
    if (down && !event.repeat)
        flags |= gfx_key_pressed;
    if (!down)
        flags |= gfx_key_released;

    // Up to two ASCII candidates: the plain character, then the shifted one.
    char candidates[3] = {};
    int count = 0;
    // Characters outside 1 to 127 are not candidates; the third slot stays 0 and ends the text.
    if (key.plain >= 1 && key.plain <= 127)
        candidates[count++] = static_cast<char>(key.plain);
    // A shifted character equal to the plain one is listed once: 'a' and 'A' give two candidates,
    // '1' and '1' give one.
    if (key.shifted >= 1 && key.shifted <= 127 && key.shifted != key.plain)
        candidates[count++] = static_cast<char>(key.shifted);

    // Without an installed translation, or without an answer, the virtual key becomes the key code
    // and the typed character is kept.
    gfx_translated_key translated =
        gfx_window_key_translator(static_cast<int>(key.virtual_key), static_cast<int>(key.typed),
                                  count ? candidates : nullptr, flags & gfx_key_pressed, flags & gfx_key_released)
            .value_or(gfx_translated_key{static_cast<int>(key.virtual_key), static_cast<int>(key.typed)});
    // Only an auto-repeat with no modifiers has flags 0; it is dropped when the translation also
    // left the key code and character at 0.
    if (flags == 0 && translated.key_code == 0 && translated.character == 0)
        return;
    // Repeats are key-downs, so they go to on_key_down.
    auto callback = down ? table->on_key_down : table->on_key_up;
    if (callback)
        callback(table->user_data, translated.character, translated.key_code, flags);
}

void gfx_window_win32::set_mode(int mode)
{
    // Setting the current mode again neither restyles nor re-shows the window.
    if (mode == m_mode)
        return;
    m_window->set_style(win32_window_style(mode));
    m_window->show();
    m_mode = mode;
}

void gfx_window_win32::set_frame(const gfx_window_rect& rect)
{
    // Recorded before the move, so the reshape it causes is measured against this frame rather
    // than the previous one.
    m_last_frame = rect;
    m_window->set_frame(to_x11(rect));
}

void gfx_window_win32::set_size(int width, int height) { m_window->set_size(width, height); }

void gfx_window_win32::set_size_limits(int min_width, int min_height, int max_width, int max_height)
{
    gfx_window::set_size_limits(min_width, min_height, max_width, max_height);
    // The base is updated first, so the getters match what the platform window was given.
    m_window->set_size_limits(min_width, min_height, max_width, max_height);
}

void gfx_window_win32::set_aspect_ratio(float ratio)
{
    // A ratio of 0 or less turns the lock off in on_reshape.
    m_aspect_ratio = ratio;
    m_window->set_aspect_ratio(ratio);
}

void gfx_window_win32::set_cursor_pos(int x, int y) { m_window->warp_pointer(x, y); }

// Read from the platform window on each call, not from m_last_frame.
gfx_window_rect gfx_window_win32::get_frame() { return to_rect(m_window->frame()); }

bool gfx_window_win32::is_active() { return m_window->has_focus(); }

gfx_object_handle<gfx_window> gfx_window_factory::create_window(int, int, int, int, int, int, int, int, int,
                                                                const char*)
{
    return {};
}
