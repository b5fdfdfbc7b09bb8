// The renderer's platform window against synthetic X input sent to its own
// window (Xvfb under scripts/test): what reaches the owner's callbacks.
#include "core/gfx/gfx_fatal.h"
#include "core/gfx/gfx_window.h"
#include "core/platform/platform_events.h"
#include "core/thread/job_test_support.h"
#include "support/hook_fills.h"
#include "support/x11_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Every callback as one line of text, in order.
struct recorder {
    // Holds one entry per callback, written by log, and the tests compare it whole so that an
    // extra or reordered callback fails.
    std::vector<std::string> calls;
    gfx_window_callbacks table;

    recorder()
    {
        // Each callback finds the recorder again through this pointer, which comes back as its
        // first argument.
        table.user_data = this;
        table.on_mouse_down = [](void* u, int x, int y, bool right) { log(u, "down", x, y, right); };
        table.on_mouse_up = [](void* u, int x, int y, bool right) { log(u, "up", x, y, right); };
        table.on_mouse_move = [](void* u, int x, int y) { log(u, "move", x, y); };
        table.on_mouse_wheel = [](void* u, int x, int y, int zero, int steps) { log(u, "wheel", x, y, zero, steps); };
        table.on_reshape = [](void* u, int x, int y, int w, int h) { log(u, "reshape", x, y, w, h); };
        table.on_key_down = [](void* u, int ch, int key, int flags) { log(u, "key_down", ch, key, flags); };
        table.on_key_up = [](void* u, int ch, int key, int flags) { log(u, "key_up", ch, key, flags); };
        table.on_close = [](void* u) { log(u, "close"); };
        table.on_focus_lost = [](void* u) { log(u, "focus_lost"); };
        table.on_activate = [](void* u) { log(u, "activate"); };
        table.on_deactivate = [](void* u) { log(u, "deactivate"); };
    }

    // Writes the name followed by each argument as a space-separated int, as "down 10 20 0" for a
    // left press, with bools written as 0 or 1.
    template <class... Args> static void log(void* user, const char* name, Args... args)
    {
        std::string line = name;
        // Appended piece by piece: GCC 12 at -O3 reports a false overlap for
        // " " + std::to_string(...).
        ((line += ' ', line += std::to_string(static_cast<int>(args))), ...);
        static_cast<recorder*>(user)->calls.push_back(line);
    }
};

// The platform window alone: presentation (vsync) belongs to the backend.
class test_window : public gfx_window_win32 {
public:
    using gfx_window_win32::gfx_window_win32;
    void set_vsync(int) override {}
};

// Each test gets a fresh 640x360 window on the X display, with the recorder as its callback table
// and a sender that posts synthetic events to that window.
class GfxWindowInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!platform::xcb_connection())
            GTEST_SKIP() << "no X display";
        auto native = std::make_unique<platform::x11_window>(platform::x11_rect{100, 100, 640, 360}, "Input test",
                                                             platform::x11_window_style::overlapped);
        ASSERT_TRUE(native->is_open());
        // The native window moves into the test window, and the tests reach it afterwards through
        // native_window().
        window = std::make_unique<test_window>(nullptr, 100, 100, 0, 0, 1, std::move(native));
        // The table stays owned by the fixture: `calls` is declared before `window`, so it is
        // destroyed after it and outlives every callback.
        window->set_callbacks(&calls.table);
        ASSERT_TRUE(sender.available());
    }
    void TearDown() override { m_hooks.clear(); }

    // The id is used both as the destination of every send and as the event's window field, so the
    // window takes each event as its own.
    xcb_window_t id() { return static_cast<xcb_window_t>(window->get_native_handle()); }

    // Pumps until `count` calls arrived; false when they have not within
    // the deadline. The X server may take a while on a busy machine.
    bool pump_for(std::size_t count)
    {
        // This passes as soon as at least `count` calls are there, and any calls beyond that are
        // caught by the full comparison each test makes afterwards.
        return job_test::eventually([&] {
            platform::pump_events(1);
            return calls.calls.size() >= count;
        });
    }
    // Pumps what is already there, without waiting for more.
    void pump_briefly()
    {
        // Five single pumps give any callback beyond the awaited ones a chance to arrive before
        // the comparison.
        for (int i = 0; i < 5; ++i)
            platform::pump_events(1);
    }
    // Handles every event sent so far, however late the server delivers it:
    // each send ends with a round trip of the sender, so the server has
    // queued its event for this connection, and a round trip of the window's
    // own connection reads it in ahead of the reply.
    static void pump_everything_sent()
    {
        xcb_connection_t* c = platform::xcb_connection();
        // XCB replies are allocated with malloc and must be freed by the caller.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        platform::pump_events(0);
    }

    void send_button(std::uint8_t type, xcb_button_t button, int x, int y)
    {
        // Zero-initialised, so time, root, child and state are zero, and no modifiers are held.
        xcb_button_press_event_t e{};
        e.response_type = type;
        e.detail = button;
        e.event = id();
        e.event_x = static_cast<std::int16_t>(x);
        e.event_y = static_cast<std::int16_t>(y);
        e.same_screen = 1;
        // The event mask follows the type, since the X server delivers a sent event to the clients
        // that selected that mask.
        ASSERT_TRUE(sender.send_event(id(), type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS
                                                                     : XCB_EVENT_MASK_BUTTON_RELEASE,
                                      &e));
    }
    void send_configure(int x, int y, int width, int height)
    {
        xcb_configure_notify_event_t e{};
        e.response_type = XCB_CONFIGURE_NOTIFY;
        e.event = e.window = id();
        e.x = static_cast<std::int16_t>(x);
        e.y = static_cast<std::int16_t>(y);
        e.width = static_cast<std::uint16_t>(width);
        e.height = static_cast<std::uint16_t>(height);
        ASSERT_TRUE(sender.send_event(id(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, &e));
    }
    void send_close_request()
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.window = id();
        // Format 32 makes data32 the valid view of the message data.
        e.format = 32;
        e.type = platform::xcb_atom("WM_PROTOCOLS");
        // WM_DELETE_WINDOW in the first long of a WM_PROTOCOLS message is the usual window-manager
        // close request.
        e.data.data32[0] = platform::xcb_atom("WM_DELETE_WINDOW");
        // With an empty mask the X server sends the event to the client that created the
        // destination window.
        ASSERT_TRUE(sender.send_event(id(), XCB_EVENT_MASK_NO_EVENT, &e));
    }
    void send_focus(std::uint8_t type)
    {
        xcb_focus_in_event_t e{};
        e.response_type = type;
        e.event = id();
        e.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
        ASSERT_TRUE(sender.send_event(id(), XCB_EVENT_MASK_FOCUS_CHANGE, &e));
    }

    recorder calls;
    hook_fills m_hooks;
    std::unique_ptr<gfx_window_win32> window;
    x11_key_sender sender;
};

TEST_F(GfxWindowInput, ReshapeGivesTheClientArea)
{
    // The configure event's position and size pass straight into the reshape callback as x, y,
    // width and height.
    ASSERT_NO_FATAL_FAILURE(send_configure(200, 150, 800, 450));
    EXPECT_TRUE(pump_for(1)) << "callbacks within the deadline";
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"reshape 200 150 800 450"}));
}

TEST_F(GfxWindowInput, MouseButtonsMotionAndWheel)
{
    // Button 1 reports right as 0 and button 3 reports it as 1. Presses of buttons 4 and 5 become
    // wheel steps of +1 and -1 with no release sent, so together with the motion there are seven
    // calls.
    ASSERT_NO_FATAL_FAILURE(send_button(XCB_BUTTON_PRESS, 1, 10, 20));
    ASSERT_NO_FATAL_FAILURE(send_button(XCB_BUTTON_RELEASE, 1, 11, 21));
    ASSERT_NO_FATAL_FAILURE(send_button(XCB_BUTTON_PRESS, 3, 12, 22));
    ASSERT_NO_FATAL_FAILURE(send_button(XCB_BUTTON_RELEASE, 3, 13, 23));
    ASSERT_NO_FATAL_FAILURE(send_button(XCB_BUTTON_PRESS, 4, 14, 24));
    ASSERT_NO_FATAL_FAILURE(send_button(XCB_BUTTON_PRESS, 5, 15, 25));
    xcb_motion_notify_event_t motion{};
    motion.response_type = XCB_MOTION_NOTIFY;
    motion.event = id();
    motion.event_x = 300;
    motion.event_y = 200;
    ASSERT_TRUE(sender.send_event(id(), XCB_EVENT_MASK_POINTER_MOTION, &motion));
    EXPECT_TRUE(pump_for(7)) << "callbacks within the deadline";
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"down 10 20 0", "up 11 21 0", "down 12 22 1", "up 13 23 1",
                                                     "wheel 14 24 0 1", "wheel 15 25 0 -1", "move 300 200"}));
}

TEST_F(GfxWindowInput, FirstCtrlAKeyDownCarriesItsFlagsAndCharacters)
{
    struct translation {
        int virtual_key, character;
        std::string candidates;
        int pressed, released;
    };
    std::vector<translation> asked;
    // The translator records what the window asks and returns the key unchanged, so the callbacks
    // show the window's own character and key.
    m_hooks.fill(gfx_window_key_translator, [&](int vk, int ch, const char* candidates, int pressed, int released) {
        asked.push_back({vk, ch, candidates ? candidates : "", pressed, released});
        return std::optional<gfx_translated_key>(gfx_translated_key{vk, ch});
    });
    // Control_L pressed alone reaches neither the translator nor the callbacks, which is why only
    // three translations are asked for.
    ASSERT_TRUE(sender.send_key_event(id(), true, 0xffe3, XCB_MOD_MASK_CONTROL)); // Control_L: no event
    ASSERT_TRUE(sender.send_key_event(id(), true, 'a', XCB_MOD_MASK_CONTROL));
    // A second press without a release in between is taken as auto-repeat.
    ASSERT_TRUE(sender.send_key_event(id(), true, 'a', XCB_MOD_MASK_CONTROL)); // auto-repeat
    ASSERT_TRUE(sender.send_key_event(id(), false, 'a', XCB_MOD_MASK_CONTROL));
    EXPECT_TRUE(pump_for(3)) << "callbacks within the deadline";
    pump_briefly();
    // The flags trace as 12 = 8 + 4 for the first press, 4 for the repeat and 20 = 16 + 4 for the
    // release. Each is the translator's pressed or released value plus a 4 that appears on all
    // three events, each of which was sent with the Control mask.
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"key_down 1 65 12", "key_down 1 65 4", "key_up 1 65 20"}));
    ASSERT_EQ(asked.size(), 3u);
    // The translator sees the virtual key 'A', character 1 for Ctrl+A, and both cases of the key
    // as candidates.
    EXPECT_EQ(asked[0].virtual_key, 'A');
    EXPECT_EQ(asked[0].character, 1);
    EXPECT_EQ(asked[0].candidates, "aA");
    EXPECT_EQ(asked[0].pressed, 8);
    EXPECT_EQ(asked[0].released, 0);
    EXPECT_EQ(asked[1].pressed, 0);
    EXPECT_EQ(asked[2].released, 16);
}

TEST_F(GfxWindowInput, TheShellsTranslationDecidesKeyCodeAndCharacter)
{
    m_hooks.fill(gfx_window_key_translator, [](int, int, const char*, int, int) {
        // Whatever the translator returns is passed on: '=' gives character 61, and the key code
        // 176 replaces the window's own.
        return std::optional<gfx_translated_key>(gfx_translated_key{176, '='});
    });
    ASSERT_TRUE(sender.send_key_event(id(), true, '=', 0));
    EXPECT_TRUE(pump_for(1)) << "callbacks within the deadline";
    // With no modifier held, the flags are just the 8 that a first press carries.
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"key_down 61 176 8"}));
}

TEST_F(GfxWindowInput, CloseRequestGoesToTheOwnerAndKeepsTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(send_close_request());
    EXPECT_TRUE(pump_for(1)) << "callbacks within the deadline";
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"close"}));
    // While an owner's callback table is set, the window neither closes itself nor sets the
    // process-wide quit flag.
    EXPECT_FALSE(platform::quit_requested()); // the owner decides
    EXPECT_TRUE(window->native_window().is_open());
    EXPECT_EQ(window->get_frame().width(), 640);
}

// A quit request stays set for the rest of the process (the pumps of later
// tests would no longer wait for their events): in a child.
using GfxWindowInputDeathTest = GfxWindowInput;

TEST_F(GfxWindowInputDeathTest, CloseRequestWithoutOwnerSetsTheQuitFlagAndKeepsTheWindow)
{
    // This runs in a child. With no callbacks set, the close request sets the quit flag instead,
    // and the window stays open with the title given in SetUp. std::_Exit skips static destructors
    // and atexit handlers in the child.
    EXPECT_EXIT(
        {
            window->set_callbacks(nullptr);
            send_close_request();
            job_test::eventually([] {
                platform::pump_events(1);
                return platform::quit_requested();
            });
            std::fprintf(stderr, "quit %d, open %d, %s\n", platform::quit_requested() ? 1 : 0,
                         window->native_window().is_open() ? 1 : 0, window->native_window().title().c_str());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "quit 1, open 1, Input test\n");
}

TEST_F(GfxWindowInput, FocusChanges)
{
    ASSERT_NO_FATAL_FAILURE(send_focus(XCB_FOCUS_IN));
    ASSERT_NO_FATAL_FAILURE(send_focus(XCB_FOCUS_OUT));
    EXPECT_TRUE(pump_for(3)) << "callbacks within the deadline";
    // Focus in gives one call, and focus out gives two, with focus_lost before deactivate.
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"activate", "focus_lost", "deactivate"}));
}

TEST_F(GfxWindowInput, NoInputWhileANativeMessageBoxIsUp)
{
    // Between begin and end, input reaching the window is dropped rather than held back: the press
    // at 10,20 never shows, while the one at 30,40 sent after end does.
    gfx_native_modal_begin();
    ASSERT_NO_FATAL_FAILURE(send_button(XCB_BUTTON_PRESS, 1, 10, 20));
    // The press must meet the box: one that arrived after it would be passed on.
    pump_everything_sent();
    gfx_native_modal_end();
    ASSERT_NO_FATAL_FAILURE(send_button(XCB_BUTTON_PRESS, 1, 30, 40));
    EXPECT_TRUE(pump_for(1)) << "callbacks within the deadline";
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"down 30 40 0"}));
}

TEST_F(GfxWindowInput, AspectLockCorrectsADraggedSize)
{
    // The frame is set as left, top, right, bottom, while reshape reports x, y, width, height, and
    // the two agree here because the origin is 0,0.
    window->set_frame({0, 0, 1600, 900});
    EXPECT_TRUE(pump_for(1)) << "callbacks within the deadline";
    ASSERT_EQ(calls.calls, (std::vector<std::string>{"reshape 0 0 1600 900"}));
    calls.calls.clear();
    // The ratio is set after the first reshape was taken and cleared, so only the dragged size
    // below meets the lock.
    window->set_aspect_ratio(16.0f / 9.0f);
    // The right edge dragged to 1700: the window is resized to 1700 x 956,
    // centred on the old vertical centre; only the corrected size is passed on.
    ASSERT_NO_FATAL_FAILURE(send_configure(0, 0, 1700, 900));
    EXPECT_TRUE(pump_for(1)) << "callbacks within the deadline";
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"reshape 0 -28 1700 956"}));
    // get_frame gives right and bottom, so 928 is -28 + 956. This is the same rectangle as the
    // right-edge row of the sizing table.
    EXPECT_EQ(window->get_frame(), (gfx_window_rect{0, -28, 1700, 928}));
}

} // namespace
