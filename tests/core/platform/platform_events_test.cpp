#include "core/platform/platform_events.h"
#include "core/platform/platform_exit.h"
#include "support/step_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Quit requests stay set for the life of a process: each case runs in a child.
TEST(QuitRequestDeathTest, TerminationSignalsBecomeQuitRequests)
{
    for (int signal_number : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                platform::install_quit_signals();
                bool before = platform::quit_requested();
                std::raise(signal_number);
                platform::pump_events(1000); // returns at once: the request is already there
                std::_Exit(!before && platform::quit_requested() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << signal_number;
    }
}

// A termination signal may still arrive while the process runs its exit
// handlers; the wake-up byte must not land in a file opened meanwhile.
TEST(QuitRequestDeathTest, SignalDuringExitWritesIntoNoOtherFile)
{
    // A fresh process: the exit handler below must be registered before the
    // event pump sets up anything of its own.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                // Runs after everything set up later is torn down. Freed
                // descriptors are handed out again lowest first.
                int pipes[32][2];
                int made = 0;
                while (made < 32 && pipe2(pipes[made], O_NONBLOCK) == 0)
                    ++made;
                std::raise(SIGTERM);
                char byte = 0;
                for (int i = 0; i < made; ++i)
                    if (::read(pipes[i][0], &byte, 1) == 1)
                        std::_Exit(1);
                std::_Exit(0);
            });
            platform::install_quit_signals();
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

xcb_window_t make_window(xcb_connection_t* c)
{
    xcb_window_t window = xcb_generate_id(c);
    xcb_screen_t* screen = platform::xcb_default_screen();
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    return window;
}

void send_close_request(xcb_connection_t* c, xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = platform::xcb_atom("WM_PROTOCOLS");
    message.data.data32[0] = platform::xcb_atom("WM_DELETE_WINDOW");
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// Pumps until `done` holds or 20 s passed. The request travels through the
// X server, which a loaded machine may leave waiting for longer than any
// fixed number of pumps lasts.
template <class Done>
void pump_until(Done done)
{
    step_until(std::chrono::seconds(20), done, [] { platform::pump_events(1); });
}

TEST(EventPumpDeathTest, WindowCloseRequestBecomesAQuitRequest)
{
    if (!platform::xcb_connection())
        GTEST_SKIP() << "no display";
    EXPECT_EXIT(
        {
            xcb_connection_t* c = platform::xcb_connection();
            send_close_request(c, make_window(c));
            pump_until([] { return platform::quit_requested(); });
            std::_Exit(platform::quit_requested() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// With the display gone no window can ever be closed again: the pump ends the
// program rather than leave it running without one.
TEST(EventPumpDeathTest, LostDisplayBecomesAQuitRequest)
{
    if (!platform::xcb_connection())
        GTEST_SKIP() << "no display";
    EXPECT_EXIT(
        {
            // The child's end of the connection now reads end-of-file, as
            // when the server goes away; the parent's connection is untouched.
            int empty = ::open("/dev/null", O_RDWR);
            ::dup2(empty, xcb_get_file_descriptor(platform::xcb_connection()));
            for (int i = 0; i < 20 && !platform::quit_requested(); ++i)
                platform::pump_events(1);
            std::_Exit(platform::quit_requested() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(EventPump, FilterThatTakesTheCloseRequestKeepsTheProgramRunning)
{
    xcb_connection_t* c = platform::xcb_connection();
    if (!c)
        GTEST_SKIP() << "no display";
    int seen = 0;
    int id = platform::add_event_filter([&](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        ++seen;
        return true;
    });
    send_close_request(c, make_window(c));
    pump_until([&] { return seen != 0; });
    platform::remove_event_filter(id);
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(platform::quit_requested());
}

TEST(ImmediateExitDeathTest, EndsWithoutExitHandlers)
{
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(7); });
            std::fprintf(stderr, "written before the end");
            platform::immediate_exit(0);
        },
        testing::ExitedWithCode(0), "written before the end");
}

} // namespace
