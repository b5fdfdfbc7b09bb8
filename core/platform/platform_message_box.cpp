/*
 * Shows the native X11 prompts through run_x11_prompt. Each prompt is wrapped in
 * native_modal_scope, so the begin and end hooks bracket it even on an early return. The hooks do
 * nothing until they are installed. user_can_answer and user_present decide whether asking is
 * possible at all.
 */
#include "core/platform/platform_message_box.h"

#include "core/platform/platform_x11_client.h"
#include "core/platform/platform_x11_prompt.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace platform {

UTL_hook<bool()> automated_run{"platform::automated_run", UTL_hook_default::nothing};
UTL_hook<void()> native_modal_begin{"platform::native_modal_begin", UTL_hook_default::nothing};
UTL_hook<void()> native_modal_end{"platform::native_modal_end", UTL_hook_default::nothing};

namespace {

// Marks a native box as up for the graphics layer while it lives.
class native_modal_scope {
public:
    native_modal_scope() { native_modal_begin(); }
    ~native_modal_scope() { native_modal_end(); }
    native_modal_scope(const native_modal_scope&) = delete;
    native_modal_scope& operator=(const native_modal_scope&) = delete;
};

void beep()
{
    // Opens a short-lived connection of its own; without a display the beep is skipped, and the
    // box is still attempted.
    x11_client client;
    if (!client.is_open())
        return;
    xcb_bell(client.conn(), 0);
    // The flush sends the queued bell request before the client goes out of scope.
    xcb_flush(client.conn());
}

} // namespace

bool user_can_answer()
{
    if (automated_run())
        return false;
    return user_present();
}

bool user_present()
{
    const char* flag = std::getenv("SKYLOOM_NONINTERACTIVE");
    // Only the exact value "1" turns asking off; any other value leaves it on.
    if (flag && std::strcmp(flag, "1") == 0)
        return false;
    return x11_display_available();
}

bool show_message_box(const std::string& text)
{
    native_modal_scope modal;
    beep();
    x11_prompt_request request;
    request.title = message_box_title;
    request.text = text;
    request.buttons = {"OK"};
    // Any answer counts as closed; only a missing result gives false.
    return run_x11_prompt(request).has_value();
}

std::string folder_entry_problem(const std::string& entry)
{
    if (entry.empty() || entry.front() != '/')
        return "Please type the full path of a folder, beginning with '/'.";
    struct stat info {};
    if (stat(entry.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "There is no folder at this path.";
    return {};
}

std::optional<std::string> prompt_for_folder(const std::string& title, const std::string& initial_folder)
{
    native_modal_scope modal;
    x11_prompt_request request;
    request.title = title;
    request.text = "Type the path of the folder and press Return.";
    request.buttons = {"OK", "Cancel"};
    request.default_button = 0;
    request.cancel_button = 1;
    request.has_entry = true;
    request.entry = initial_folder;
    request.check_entry = folder_entry_problem;
    auto result = run_x11_prompt(request);
    // Any button other than 0, or no result, gives nullopt.
    if (!result || result->button != 0)
        return std::nullopt;
    std::string folder = result->entry;
    // An accepted "/tmp" becomes "/tmp/"; "/tmp/" is returned unchanged.
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace platform
