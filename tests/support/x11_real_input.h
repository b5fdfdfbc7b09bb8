#pragma once
// Real input for tests that need the server's own pointer and keyboard focus:
// an X server of the test's own (so that tests running in parallel on the
// shared display never see each other's pointer or focus), and a sender of
// XTest events, which the server treats as a user's: they move the real
// pointer and go to the window under it or with the focus.
//
// Start the display before anything in the process connects to X (a test
// suite's SetUpTestSuite in a process of its own); the sender is made after
// it, on the test thread. One thread at a time uses the sender.
#include "core/platform/platform_x11_client.h"
#include "core/platform/platform_x11_keyboard.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// An Xvfb of its own, named in $DISPLAY while it lives (the previous value
// comes back afterwards).
class x11_private_display {
public:
    x11_private_display();
    ~x11_private_display();
    x11_private_display(const x11_private_display&) = delete;
    x11_private_display& operator=(const x11_private_display&) = delete;

    // False when the server could not be started (no Xvfb installed).
    bool running() const { return m_pid > 0 && !m_name.empty(); }
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
    std::optional<std::string> m_previous;
};

// A test suite of `Base` on an Xvfb of the suite's own, started before the
// suite's first connection to X; each test is skipped when none could be
// started. A suite whose SetUp does more calls this one first and returns
// when the test was skipped.
template <class Base>
class on_private_display : public Base {
protected:
    static void SetUpTestSuite() { display = new x11_private_display(); }
    static void TearDownTestSuite()
    {
        delete display;
        display = nullptr;
    }
    void SetUp() override
    {
        if (!display->running())
            GTEST_SKIP() << "no Xvfb of our own";
        Base::SetUp();
    }
    static inline x11_private_display* display = nullptr;
};

class x11_xtest_sender {
public:
    x11_xtest_sender();
    bool available() const { return m_client.is_open() && m_has_xtest; }

    // The pointer to a screen position.
    bool move_pointer(int x, int y);
    // Button 1 left, 3 right.
    bool button(int button, bool press);
    // A key by its keysym; false when no key of the keyboard map has it.
    bool key(std::uint32_t keysym, bool press);
    // Gives the window the keyboard focus.
    bool focus(std::uint32_t window);
    // Waits until the server has handled everything sent so far.
    bool sync();

private:
    platform::x11_client m_client;
    platform::x11_keyboard_map m_keyboard;
    bool m_has_xtest = false;
};
