#include "core/platform/platform_message_box.h"

#include "core/platform/platform_x11_client.h"
#include "core/platform/platform_x11_prompt.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::function<bool()>& automated_query()
{
    static std::function<bool()> query;
    return query;
}

struct native_modal_hooks {
    std::function<void()> begin, end;
};

native_modal_hooks& hooks()
{
    static native_modal_hooks h;
    return h;
}

// Marks a native box as up for the graphics layer while it lives.
class native_modal_scope {
public:
    native_modal_scope()
    {
        if (hooks().begin)
            hooks().begin();
    }
    ~native_modal_scope()
    {
        if (hooks().end)
            hooks().end();
    }
    native_modal_scope(const native_modal_scope&) = delete;
    native_modal_scope& operator=(const native_modal_scope&) = delete;
};

void beep()
{
    x11_client client;
    if (!client.is_open())
        return;
    xcb_bell(client.conn(), 0);
    xcb_flush(client.conn());
}

} // namespace

bool user_can_answer()
{
    if (automated_query() && automated_query()())
        return false;
    return user_present();
}

bool user_present()
{
    const char* flag = std::getenv("SKYLOOM_NONINTERACTIVE");
    if (flag && std::strcmp(flag, "1") == 0)
        return false;
    return x11_display_available();
}

void set_automated_run_query(std::function<bool()> query) { automated_query() = std::move(query); }

void set_native_modal_hooks(std::function<void()> begin, std::function<void()> end)
{
    hooks() = native_modal_hooks{std::move(begin), std::move(end)};
}

bool show_message_box(const std::string& text)
{
    native_modal_scope modal;
    beep();
    x11_prompt_request request;
    request.title = message_box_title;
    request.text = text;
    request.buttons = {"OK"};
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
    if (!result || result->button != 0)
        return std::nullopt;
    std::string folder = result->entry;
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace platform
