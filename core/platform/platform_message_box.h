#pragma once
// The native message box and folder prompt of the program, as small X11
// windows that need nothing of the renderer. Main thread.
#include "core/platform/UTL_hook.h"

#include <optional>
#include <string>

namespace platform {

// Title of every native message box.
inline constexpr const char* message_box_title = "Weftcore Message";

// Whether a user may be asked: false in an automated run (as the hook
// below tells), when SKYLOOM_NONINTERACTIVE=1, or when no X display can be
// reached. Any thread.
bool user_can_answer();
// The same without the automated-run question: SKYLOOM_NONINTERACTIVE is not
// 1 and an X display can be reached.
bool user_present();
// "Is this an automated run?": the shell reads its command line, which sits
// above this layer. Uninstalled: never automated.
extern UTL_hook<bool()> automated_run;

// Called around a native box: the graphics layer ignores window input while
// one is up. Installed by the graphics layer.
extern UTL_hook<void()> native_modal_begin;
extern UTL_hook<void()> native_modal_end;

// Beeps and shows the text with one OK button; returns when the user closes
// it (button, Return, Escape or the window's close). False when no display.
bool show_message_box(const std::string& text);

// Asks for a folder in a small window with an entry pre-filled with the
// initial folder. OK (or Return) accepts only an existing folder given by an
// absolute path; the answer ends in '/'. std::nullopt on cancel or with no
// display.
std::optional<std::string> prompt_for_folder(const std::string& title, const std::string& initial_folder);

// The check behind the folder prompt's OK: an empty text when the entry names
// an existing folder by an absolute path, else the reason shown to the user.
std::string folder_entry_problem(const std::string& entry);

} // namespace platform
