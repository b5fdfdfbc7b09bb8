#include "core/platform/platform_events.h"

#include "core/platform/platform_fd.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr int wait_unit_ms = 16;

std::atomic<int> quit_request{0};

// A pipe that wakes the pump when a quit request arrives while it waits.
struct wake_pipe {
    unique_fd read_end;
    unique_fd write_end;
    wake_pipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read_end.reset(fds[0]);
            write_end.reset(fds[1]);
        }
    }
};

// Never destroyed: a signal handler may write to it until the process ends,
// also while exit handlers run; a closed end's number could by then belong
// to another file.
wake_pipe& waker()
{
    static wake_pipe* pipe = new wake_pipe;
    return *pipe;
}
std::atomic<int> wake_write_fd{-1};

struct display {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    display()
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            return;
        int screen_number = 0;
        xcb_connection_t* c = xcb_connect(name, &screen_number);
        if (!c || xcb_connection_has_error(c)) {
            if (c)
                xcb_disconnect(c);
            return;
        }
        connection = c;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; it.rem && i < screen_number; ++i)
            xcb_screen_next(&it);
        screen = it.rem ? it.data : nullptr;
    }
};

// Never destroyed, like the filter list below: windows that end with the
// program's globals still talk to the server and leave the list while exit
// handlers run, in whatever order those globals were made.
display& the_display()
{
    static display* d = new display;
    return *d;
}

struct filter_entry {
    int id;
    event_filter filter;
};
std::vector<filter_entry>& filters()
{
    static auto* list = new std::vector<filter_entry>;
    return *list;
}

void quit_signal_handler(int) { request_quit(); }

void drain_wake_pipe()
{
    char buffer[64];
    while (read(waker().read_end.get(), buffer, sizeof buffer) > 0) {
    }
}

// Waits up to timeout_ms (-1: without end) until fd (when not negative) can
// be read or the wake pipe is written, then empties the pipe. A quit request
// made after the caller looked has written to the pipe, so the wait ends at
// once.
void wait_for_input_or_wake(int fd, int timeout_ms)
{
    pollfd fds[2];
    int count = 0;
    wake_write_fd.store(waker().write_end.get());
    if (waker().read_end.valid())
        fds[count++] = {waker().read_end.get(), POLLIN, 0};
    if (fd >= 0)
        fds[count++] = {fd, POLLIN, 0};
    poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (waker().read_end.valid())
        drain_wake_pipe();
}

bool is_close_request(const xcb_generic_event_t& event)
{
    if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    return message.format == 32 && message.type == xcb_atom("WM_PROTOCOLS") &&
           message.data.data32[0] == xcb_atom("WM_DELETE_WINDOW");
}

void dispatch(const xcb_generic_event_t& event)
{
    // Copy: a filter may add or remove filters while it runs.
    std::vector<filter_entry> list = filters();
    for (const filter_entry& entry : list)
        if (entry.filter(event))
            return;
    if (is_close_request(event))
        request_quit();
}

// Handles every event already queued; true when there was one.
bool dispatch_pending(xcb_connection_t* c)
{
    bool any = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        dispatch(*event);
        any = true;
    }
    // A broken connection (the server went away) never delivers another
    // event, so no window could ask to close: the program is asked to quit.
    if (xcb_connection_has_error(c))
        request_quit();
    return any;
}

} // namespace

xcb_connection_t* xcb_connection() { return the_display().connection; }
xcb_screen_t* xcb_default_screen() { return the_display().screen; }

xcb_atom_t xcb_atom(const char* name)
{
    xcb_connection_t* c = xcb_connection();
    if (!c || !name)
        return XCB_ATOM_NONE;
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

int add_event_filter(event_filter filter)
{
    static int next_id = 0;
    filters().push_back({++next_id, std::move(filter)});
    return next_id;
}

void remove_event_filter(int id)
{
    std::vector<filter_entry>& list = filters();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->id == id) {
            list.erase(it);
            return;
        }
}

void pump_events(int wait_units)
{
    xcb_connection_t* c = xcb_connection();
    if (c && dispatch_pending(c))
        return;
    if (wait_units <= 0 || quit_requested())
        return;
    wait_for_input_or_wake(c ? xcb_get_file_descriptor(c) : -1, wait_units * wait_unit_ms);
    if (c)
        dispatch_pending(c);
}

void wait_readable_or_quit(int fd)
{
    if (quit_requested())
        return;
    wait_for_input_or_wake(fd, -1);
}

void install_quit_signals()
{
    wake_write_fd.store(waker().write_end.get());
    struct sigaction action{};
    action.sa_handler = quit_signal_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void request_quit()
{
    int saved_errno = errno;
    quit_request.store(1);
    int fd = wake_write_fd.load();
    if (fd >= 0) {
        char byte = 1;
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved_errno;
}

bool quit_requested() { return quit_request.load() != 0; }

} // namespace platform
