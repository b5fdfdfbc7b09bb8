/*
 * Implements the long-standing shell services on top of the process-wide platform services, adding
 * null checks, defaults and conversions on the way. Cursor hiding is counted here, so nested hide
 * and show calls balance before the cursor reappears. Modifier keys come from a pointer query on
 * the cursor service's connection. Device changes start in a mount watcher polled each turn. Each
 * change is rewritten as a device-change message whose header lives on the stack, then passed
 * through the same filter, which hands it to the single registered listener.
 */
#include "core/platform/win32_platform_services.h"

#include "core/platform/platform_clipboard.h"
#include "core/platform/platform_cursor.h"
#include "core/platform/platform_message_box.h"
#include "core/platform/platform_mounts.h"
#include "core/platform/platform_open.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// A hook with a do-nothing default; win32_message_box calls it only when no box could be shown.
UTL_hook<void(const std::string&)> win32_message_report{"win32_message_report", UTL_hook_default::nothing};

namespace {

// How many times the cursor was hidden and not shown again.
int cursor_hide_count = 0;

// Only one listener is kept: setting another replaces it, and null stops the callbacks without
// stopping the filter from claiming messages.
const win32_device_change_listener* device_listener = nullptr;

// Returns the key and button mask of a pointer query, or 0 when there is no connection or the
// query fails; xcb allocates the reply with malloc, so unique_ptr frees it with std::free.
std::uint16_t pointer_modifiers()
{
    platform::cursor_service& cursors = platform::process_cursors();
    xcb_connection_t* c = cursors.conn();
    if (!c)
        return 0;
    // Queries on the root of the first screen listed in the setup.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr), &std::free);
    return reply ? reply->mask : 0;
}

} // namespace

bool win32_get_clipboard_text(std::string& text)
{
    std::optional<std::string> got = platform::process_clipboard().get_text();
    if (!got)
        return false;
    // Keeps only the text before the first zero byte, so "ab\0cd" gives "ab"; text that starts
    // with a zero byte leaves `text` empty and returns false.
    std::size_t zero = got->find('\0');
    if (zero != std::string::npos)
        got->resize(zero);
    text = std::move(*got);
    return !text.empty();
}

void win32_set_clipboard_text(const char* text)
{
    // A null text leaves the clipboard as it is.
    if (text)
        platform::process_clipboard().set_text(text);
}

win32_cursor_handle win32_cursor_from_rgba(int width, int height, int extra_bytes, const void* pixels, int hot_x,
                                           int hot_y)
{
    return platform::process_cursors().from_rgba(width, height, extra_bytes, pixels, hot_x, hot_y);
}

void win32_destroy_cursor(win32_cursor_handle cursor) { platform::process_cursors().destroy(cursor); }

void win32_set_cursor(win32_cursor_handle cursor) { platform::process_cursors().set(cursor); }

void win32_set_arrow_cursor() { platform::process_cursors().set(XCB_NONE); }

void win32_hide_cursor()
{
    ++cursor_hide_count;
    platform::process_cursors().set_hidden(true);
}

// The count never drops below zero, and the cursor stays hidden until it reaches 0: two hides then
// one show returns 1 with the cursor still hidden.
int win32_show_cursor()
{
    if (cursor_hide_count > 0)
        --cursor_hide_count;
    platform::process_cursors().set_hidden(cursor_hide_count > 0);
    return cursor_hide_count;
}

bool win32_cursor_visible() { return cursor_hide_count == 0; }

void win32_set_cursor_window(xcb_window_t window) { platform::process_cursors().set_window(window); }

// X keeps no desktop-wide double-click time; this is the usual default.
float win32_double_click_time() { return 0.5f; }

// Mod1 is read as Alt, the usual X mapping.
bool win32_is_alt_down() { return (pointer_modifiers() & XCB_MOD_MASK_1) != 0; }

bool win32_is_shift_down() { return (pointer_modifiers() & XCB_MOD_MASK_SHIFT) != 0; }

bool is_shift_down_callback(void*) { return win32_is_shift_down(); }

void win32_message_box(const char* text)
{
    std::string message = text ? text : "";
    // The box is not attempted when no user can answer; the log and standard output are used then,
    // and also when showing the box fails.
    if (!platform::user_can_answer() || !platform::show_message_box(message)) {
        win32_message_report(message);
        std::printf("%s: %s\n", platform::message_box_title, message.c_str());
        std::fflush(stdout);
    }
}

char* win32_pick_folder(const char* title, const char*, const char*, const char* initial_folder)
{
    // Returns before any prompt in a run without a user.
    if (!platform::user_can_answer())
        return nullptr;
    std::optional<std::string> folder =
        platform::prompt_for_folder(title ? title : "", initial_folder ? initial_folder : "");
    if (!folder)
        return nullptr;
    // A malloc'ed copy, so the caller releases it with free.
    return strdup(folder->c_str());
}

bool win32_shell_open(const char* file, const char* parameters)
{
    if (!file)
        return false;
    return platform::open_or_run(file, parameters ? parameters : "");
}

bool win32_shell_open_ansi(const char* target) { return target && platform::open_with_default_program(target); }

void win32_set_device_change_listener(const win32_device_change_listener* listener) { device_listener = listener; }

// Every device-change message is claimed with 1, even with no listener or a kind that no callback
// takes.
int win32_device_change_filter(const win32_window_message& message)
{
    if (message.message != win32_wm_devicechange)
        return 0;
    const win32_device_change_listener* listener = device_listener;
    if (!listener)
        return 1;
    // An arrival with a null header is ignored. Volumes reach media_arrived only when the media
    // bit is set; device-interface arrivals and every removal go to devices_changed.
    if (message.wparam == win32_dbt_devicearrival && message.header) {
        if (message.header->device_type == win32_dbt_devtyp_volume) {
            if ((message.header->flags & win32_dbtf_media) && listener->media_arrived)
                listener->media_arrived(listener->context, message.header);
        } else if (message.header->device_type == win32_dbt_devtyp_deviceinterface) {
            if (listener->devices_changed)
                listener->devices_changed(listener->context);
        }
    } else if (message.wparam == win32_dbt_deviceremovecomplete) {
        if (listener->devices_changed)
            listener->devices_changed(listener->context);
    }
    return 1;
}

void win32_poll_device_changes(platform::mount_watcher& watcher)
{
    for (const platform::mount_change& change : watcher.poll_changes()) {
        platform::mount_kind kind = platform::classify_mount(change.entry);
        // The header lives on the stack only until this iteration ends, so a listener must not
        // keep the pointer after its callback returns.
        win32_device_header header;
        header.mount_point = change.entry.mount_point;
        win32_window_message message;
        message.message = win32_wm_devicechange;
        message.header = &header;
        if (change.arrived) {
            message.wparam = win32_dbt_devicearrival;
            if (kind == platform::mount_kind::optical) {
                header.device_type = win32_dbt_devtyp_volume;
                header.flags = win32_dbtf_media;
            } else if (kind == platform::mount_kind::device) {
                header.device_type = win32_dbt_devtyp_deviceinterface;
            } else {
                // Without the media bit the filter calls nobody, so these mounts arrive silently.
                header.device_type = win32_dbt_devtyp_volume; // no media bit: nobody is told
            }
        } else {
            // Removals of the other kind are skipped. Discs and devices both leave as a volume
            // removal, which reaches devices_changed.
            if (kind == platform::mount_kind::other)
                continue;
            message.wparam = win32_dbt_deviceremovecomplete;
            header.device_type = win32_dbt_devtyp_volume;
        }
        // The result is always 1 here, so it is ignored.
        win32_device_change_filter(message);
    }
}

void win32_poll_device_changes()
{
    // Made again when the program is pointed at another table, so that the
    // notices always follow the table the drive lists read.
    static std::unique_ptr<platform::mount_watcher> watcher;
    const std::string table = platform::mount_table_path();
    // A changed table path replaces the watcher, so notices follow whichever table is current.
    if (!watcher || watcher->table_path() != table)
        watcher = std::make_unique<platform::mount_watcher>(table);
    win32_poll_device_changes(*watcher);
}
