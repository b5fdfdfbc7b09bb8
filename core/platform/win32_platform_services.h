#pragma once
// The program's shell services under their long-standing names: clipboard,
// cursors, modifier keys, the native message box, the folder picker, opening
// documents and links, and device-change notices. Main thread only.
#include "core/platform/UTL_hook.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <string>

// Clipboard: UTF-8 text of the CLIPBOARD selection.
// False when there is no text; otherwise the text up to its first zero byte
// replaces `text`, and the result tells whether it is not empty.
bool win32_get_clipboard_text(std::string& text);
void win32_set_clipboard_text(const char* text);

// Cursors. A handle is the X cursor id; 0 is none.
using win32_cursor_handle = std::uint32_t;
// Pixels are 32-bit words 0xAARRGGBB, rows of width * 4 + extra_bytes bytes,
// bottom row first. 0 on failure.
win32_cursor_handle win32_cursor_from_rgba(int width, int height, int extra_bytes, const void* pixels, int hot_x,
                                           int hot_y);
void win32_destroy_cursor(win32_cursor_handle cursor);
// 0 sets the arrow.
void win32_set_cursor(win32_cursor_handle cursor);
void win32_set_arrow_cursor();
void win32_hide_cursor();
// Returns the hide count left.
int win32_show_cursor();
bool win32_cursor_visible();
// The window whose pointer the cursor calls change; set by the window layer.
void win32_set_cursor_window(xcb_window_t window);

// Input state.
float win32_double_click_time();
bool win32_is_alt_down();
bool win32_is_shift_down();
bool is_shift_down_callback(void* context);

// Shows the text in the native box titled "Weftcore Message" and waits for
// the user. In a run without a user the text goes to the report hook (the
// log, filled by the shell) and to standard output instead, and the call
// returns at once.
void win32_message_box(const char* text);
extern UTL_hook<void(const std::string&)> win32_message_report;

// Asks for a folder; a new malloc'ed UTF-8 string ending in '/' that the
// caller frees, or nullptr (cancel, no display, automated run). The second
// and third texts are not shown.
char* win32_pick_folder(const char* title, const char* text2, const char* text3, const char* initial_folder);

// Opens a file with its default program, or runs it when it is an executable
// file (parameters, when given, are its one argument). True when started.
bool win32_shell_open(const char* file, const char* parameters);
// Opens a web address ("http://", "https://") or an existing local file;
// anything else is refused. True when started.
bool win32_shell_open_ansi(const char* target);

// Device changes.
constexpr std::uint32_t win32_wm_devicechange = 0x219;
constexpr std::uintptr_t win32_dbt_devicearrival = 0x8000;
constexpr std::uintptr_t win32_dbt_deviceremovecomplete = 0x8004;
constexpr std::uint32_t win32_dbt_devtyp_volume = 2;
constexpr std::uint32_t win32_dbt_devtyp_deviceinterface = 5;
constexpr std::uint32_t win32_dbtf_media = 1;

// The header that a device-change message points at.
struct win32_device_header {
    std::uint32_t device_type = 0; // volume 2, device interface 5
    std::uint32_t flags = 0;       // volumes: media 1
    std::string mount_point;       // where the volume is mounted
};

struct win32_window_message {
    std::uintptr_t window = 0;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    const win32_device_header* header = nullptr; // the message's lparam
};

struct win32_device_change_listener {
    void* context = nullptr;
    void (*media_arrived)(void* context, const win32_device_header* header) = nullptr;
    void (*devices_changed)(void* context) = nullptr;
};

void win32_set_device_change_listener(const win32_device_change_listener* listener);
// 0 for any message other than a device change; 1 when it handled one.
int win32_device_change_filter(const win32_window_message& message);
// Reads mount changes and passes each through the filter as a device-change
// message: a disc mounted is a volume arrival with the media bit, another
// local device mounted is a device-interface arrival, a local device or disc
// unmounted is a removal; network and virtual file systems report nothing.
// Called once per turn by the message pump; never waits.
void win32_poll_device_changes();
namespace platform { class mount_watcher; }
// The same over a given watcher.
void win32_poll_device_changes(platform::mount_watcher& watcher);
