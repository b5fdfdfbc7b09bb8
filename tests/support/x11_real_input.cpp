/*
 * Starts an Xvfb of the process's own that reports its display number on a pipe, points $DISPLAY
 * at it, and on destruction stops the server and restores the old value. The XTest sender checks
 * once, at construction, that the server has XTest, then fakes pointer motion, buttons and keys
 * through it. Every sending call ends with sync(), a GetInputFocus round trip, so the server has
 * processed the input before the call returns.
 */
#include "support/x11_real_input.h"

#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

x11_private_display::x11_private_display()
{
    // Kept for the destructor; when $DISPLAY was unset it stays empty and the destructor unsets it
    // again.
    if (const char* previous = std::getenv("DISPLAY"))
        m_previous = previous;
    int pipe_fds[2];
    // On failure the object stays not running and $DISPLAY is untouched.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return;
    // The server names its display on the pipe once it accepts connections.
    std::string fd_text = std::to_string(pipe_fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Server output goes to /dev/null; if that open fails the child keeps the test's stdout and
    // stderr.
    int devnull_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull_out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devnull_out, 1);
        posix_spawn_file_actions_adddup2(&actions, devnull_out, 2);
    }
    const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-noreset", "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", nullptr};
    // The write end must survive exec in the child: clear its close-on-exec
    // there only (dup2 onto itself does not; a fresh dup does).
    int inherited = fcntl(pipe_fds[1], F_DUPFD, 10);
    // F_DUPFD at 10 or above yields a descriptor without close-on-exec, so Xvfb inherits it; its
    // number replaces the one in argv.
    if (inherited >= 0) {
        fd_text = std::to_string(inherited);
        argv[2] = fd_text.c_str();
    }
    // posix_spawnp searches PATH for Xvfb; when the dup failed nothing is started and spawned is
    // -1.
    int spawned = inherited >= 0 ? posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ)
                                 : -1;
    posix_spawn_file_actions_destroy(&actions);
    if (devnull_out >= 0)
        close(devnull_out);
    if (inherited >= 0)
        close(inherited);
    // The parent drops its copies of the write end, so the read below sees end of file if the
    // child exits or closes its copy, instead of waiting.
    close(pipe_fds[1]);
    if (spawned != 0) {
        m_pid = -1;
        close(pipe_fds[0]);
        return;
    }
    std::string number;
    pollfd waiting{pipe_fds[0], POLLIN, 0};
    // Reads one byte at a time until the newline, end of file, or 10 s of silence; for example
    // "1\n" gives number "1" and the name ":1".
    while (poll(&waiting, 1, 10000) > 0) {
        char c;
        if (read(pipe_fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(pipe_fds[0]);
    // With no number, m_pid stays set so the destructor still stops the server, but running() is
    // false because m_name is empty.
    if (number.empty())
        return;
    m_name = ":" + number;
    setenv("DISPLAY", m_name.c_str(), 1);
}

x11_private_display::~x11_private_display()
{
    if (m_pid > 0) {
        // SIGTERM, then a blocking waitpid, so the server is gone before $DISPLAY changes back.
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_previous)
        setenv("DISPLAY", m_previous->c_str(), 1);
    else
        unsetenv("DISPLAY");
}

x11_xtest_sender::x11_xtest_sender() : m_keyboard(m_client.conn())
{
    if (!m_client.is_open())
        return;
    // Asks for XTest 2.2; a missing extension or a failed request gives no reply, and available()
    // stays false.
    xcb_test_get_version_cookie_t cookie = xcb_test_get_version(m_client.conn(), 2, 2);
    std::unique_ptr<xcb_test_get_version_reply_t, decltype(&std::free)> reply(
        xcb_test_get_version_reply(m_client.conn(), cookie, nullptr), &std::free);
    m_has_xtest = reply != nullptr;
}

bool x11_xtest_sender::move_pointer(int x, int y)
{
    if (!available())
        return false;
    // Motion with detail 0 is absolute, in root window coordinates.
    xcb_test_fake_input(m_client.conn(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_client.root(),
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    return sync();
}

bool x11_xtest_sender::button(int button, bool press)
{
    if (!available())
        return false;
    // No window or position is given: the server delivers the button to wherever the pointer is.
    xcb_test_fake_input(m_client.conn(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                        static_cast<std::uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    return sync();
}

bool x11_xtest_sender::key(std::uint32_t keysym, bool press)
{
    if (!available())
        return false;
    platform::x11_keyboard_map::position position = m_keyboard.find(keysym);
    if (position.code == 0)
        return false;
    xcb_test_fake_input(m_client.conn(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, position.code, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    return sync();
}

bool x11_xtest_sender::focus(std::uint32_t window)
{
    // Checks only the connection, not XTest, since SetInputFocus is a core request.
    if (!m_client.is_open())
        return false;
    // Focus reverts to the pointer root if the window goes away.
    xcb_set_input_focus(m_client.conn(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    return sync();
}

bool x11_xtest_sender::sync()
{
    // A null reply means the connection failed, and every later call will also fail.
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(m_client.conn(), xcb_get_input_focus(m_client.conn()), nullptr), &std::free);
    return reply != nullptr;
}
