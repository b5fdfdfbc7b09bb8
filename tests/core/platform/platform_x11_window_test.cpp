// The X11 window layer: keysym tables, key translation against the server's
// keyboard map, the DPI resource, and windows receiving synthetic events sent
// to them (Xvfb under scripts/test).
#include "core/platform/platform_events.h"
#include "core/platform/platform_x11_client.h"
#include "core/platform/platform_x11_keyboard.h"
#include "core/platform/platform_x11_window.h"
#include "support/step_until.h"
#include "support/x11_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::x11_window_event;

// Skips the current test instead of failing it when platform::xcb_connection() gives no
// connection. The do/while(0) wrapper lets the macro stand as one statement before a semicolon.
// GTEST_SKIP returns from the enclosing function, so in SetUp it also stops the fixture before any
// window is created.
#define REQUIRE_CONNECTION()                                                                                           \
    do {                                                                                                               \
        if (!platform::xcb_connection())                                                                               \
            GTEST_SKIP() << "no X display";                                                                            \
    } while (0)

// Each row pairs a keysym with the virtual key x11_keysym_to_virtual_key must return. 'a' and 'Z'
// both give their uppercase code. '&' and '"' expect the same values as '7' and '\''. The last row
// expects 0 for a keysym the rows give no mapping. Failures print the keysym in hex so the failing
// row can be found.
TEST(X11Keys, KeysymsMapToWindowsVirtualKeys)
{
    struct row {
        std::uint32_t keysym;
        std::uint32_t virtual_key;
    } rows[] = {
        {'a', 'A'},    {'Z', 'Z'},    {'7', '7'},     {'&', '7'},     {0xff0d, 13},  {0xff8d, 13},  {0xff08, 8},
        {0xff09, 9},   {0xff1b, 27},  {' ', 32},      {0xff55, 33},   {0xff56, 34},  {0xff57, 35},  {0xff50, 36},
        {0xff51, 37},  {0xff52, 38},  {0xff53, 39},   {0xff54, 40},   {0xff63, 45},  {0xffff, 46},  {0xffb0, 96},
        {0xffb9, 105}, {0xffaa, 106}, {0xffab, 107},  {0xffad, 109},  {0xffae, 110}, {0xffaf, 111}, {0xffbe, 112},
        {0xffd5, 135}, {0xffe1, 16},  {0xffe4, 17},   {0xffe9, 18},   {0xffe5, 20},  {0xff7f, 144}, {0xff14, 145},
        {';', 186},    {'=', 187},    {',', 188},     {'-', 189},     {'.', 190},    {'/', 191},    {'`', 192},
        {'[', 219},    {'\\', 220},   {']', 221},     {'\'', 222},    {'"', 222},    {0xff96, 37},  {0x12345, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(platform::x11_keysym_to_virtual_key(r.keysym), r.virtual_key) << std::hex << r.keysym;
}

// Rows give the character x11_keysym_to_unicode should produce. Printable keysyms map to
// themselves. 0x10020ac expects U+20AC, the keysym minus 0x1000000. Some keypad keysyms type their
// digit or operator. The rows expecting 0 are keysyms that type nothing.
TEST(X11Keys, KeysymsTypeTheirCharacters)
{
    struct row {
        std::uint32_t keysym;
        char32_t character;
    } rows[] = {
        {'a', U'a'},      {'~', U'~'},   {0xe9, U'\u00e9'}, {0x10020ac, U'\u20ac'}, {0xff0d, 13}, {0xff8d, 13},
        {0xff08, 8},      {0xff09, 9},   {0xff1b, 27},      {0xffb3, U'3'},         {0xffae, U'.'}, {0xffab, U'+'},
        {0xff51, 0},      {0xffbe, 0},   {0xffe1, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(platform::x11_keysym_to_unicode(r.keysym), r.character) << std::hex << r.keysym;
}

// Works on the server's live keyboard map, so keycodes are looked up by keysym, not hard-coded.
// The asserts treat code 0 as not found. The keypad 1 key may be missing, in which case its checks
// below are skipped.
TEST(X11Keys, TranslationUnderModifiers)
{
    REQUIRE_CONNECTION();
    const platform::x11_keyboard_map& map = platform::x11_keyboard();
    xcb_keycode_t a = map.find('a').code, one = map.find('1').code, kp1 = map.find(0xffb1).code;
    ASSERT_NE(a, 0);
    ASSERT_NE(one, 0);

    // typed follows the whole state: Control+a gives 1, and Control+1 gives 0. plain and shifted
    // ignore Control and Alt but follow Caps Lock, as the Lock row expects 'A' for both. shift,
    // control and alt mirror the modifier bits, with Lock setting none and MOD_1 counted as alt.
    struct row {
        xcb_keycode_t code;
        std::uint16_t state;
        std::uint32_t virtual_key;
        char32_t typed, plain, shifted;
        bool shift, control, alt;
    } rows[] = {
        {a, 0, 'A', U'a', U'a', U'A', false, false, false},
        {a, XCB_MOD_MASK_CONTROL, 'A', 1, U'a', U'A', false, true, false},
        {a, XCB_MOD_MASK_SHIFT, 'A', U'A', U'a', U'A', true, false, false},
        {a, XCB_MOD_MASK_LOCK, 'A', U'A', U'A', U'A', false, false, false},
        {a, XCB_MOD_MASK_1, 'A', U'a', U'a', U'A', false, false, true},
        {one, XCB_MOD_MASK_SHIFT, '1', U'!', U'1', U'!', true, false, false},
        {one, XCB_MOD_MASK_CONTROL, '1', 0, U'1', U'!', false, true, false},
    };
    for (const row& r : rows) {
        // One translation call fills every field checked below. The trace names the keycode and
        // state of the failing row.
        platform::x11_key_translation key = platform::x11_translate_key(map, r.code, r.state);
        SCOPED_TRACE(::testing::Message() << "code " << int(r.code) << " state " << r.state);
        EXPECT_EQ(key.virtual_key, r.virtual_key);
        EXPECT_EQ(key.typed, r.typed);
        EXPECT_EQ(key.plain, r.plain);
        EXPECT_EQ(key.shifted, r.shifted);
        EXPECT_EQ(key.shift, r.shift);
        EXPECT_EQ(key.control, r.control);
        EXPECT_EQ(key.alt, r.alt);
    }
    // The keypad follows Num Lock: digits with it, navigation keys without.
    if (kp1 != 0 && map.num_lock_mask() != 0) {
        // With the Num Lock bit in the state, keypad 1 is expected to give virtual key 97 and type
        // '1'. Without it, it gives 35, the same value the first table expects for 0xff57.
        EXPECT_EQ(platform::x11_translate_key(map, kp1, map.num_lock_mask()).virtual_key, 97u);
        EXPECT_EQ(platform::x11_translate_key(map, kp1, map.num_lock_mask()).typed, U'1');
        EXPECT_EQ(platform::x11_translate_key(map, kp1, 0).virtual_key, 35u);
    }
}

// The cases show that only an entry named exactly Xft.dpi is read, wherever it sits among other
// lines. A longer name such as MyXft.dpi is not taken. Fractional values such as 144.5 are kept. A
// missing entry, a value that is not a number and empty text all give 0.0f.
TEST(X11Dpi, ResourceTextGivesTheDpi)
{
    EXPECT_EQ(platform::x11_dpi_from_resources("Xft.dpi:\t120\n"), 120.0f);
    EXPECT_EQ(platform::x11_dpi_from_resources("Xft.antialias:\t1\nXft.dpi:\t144.5\nXft.hinting:\t1\n"), 144.5f);
    EXPECT_EQ(platform::x11_dpi_from_resources("Xcursor.size:\t24\n"), 0.0f);
    EXPECT_EQ(platform::x11_dpi_from_resources("MyXft.dpi:\t200\n"), 0.0f);
    EXPECT_EQ(platform::x11_dpi_from_resources("Xft.dpi:\tnone\n"), 0.0f);
    EXPECT_EQ(platform::x11_dpi_from_resources(""), 0.0f);
}

// The test does not fix the display's DPI, so any value strictly between 20 and 1000 passes.
TEST(X11Dpi, DisplayHasAPlausibleDpi)
{
    REQUIRE_CONNECTION();
    float dpi = platform::x11_display_dpi();
    EXPECT_GT(dpi, 20.0f);
    EXPECT_LT(dpi, 1000.0f);
}

// A window of the test, its events as the handler received them, and a sender
// on a second connection.
class X11WindowEvents : public ::testing::Test {
protected:
    // Creates a 320×200 overlapped window at (10, 20) whose handler appends every translated event
    // to events, in arrival order. When the skip fires, window stays null and no test body runs.
    void SetUp() override
    {
        REQUIRE_CONNECTION();
        window = std::make_unique<platform::x11_window>(platform::x11_rect{10, 20, 320, 200}, "Event test",
                                                        platform::x11_window_style::overlapped);
        ASSERT_TRUE(window->is_open());
        window->set_event_handler([this](const x11_window_event& e) { events.push_back(e); });
        ASSERT_TRUE(sender.available());
    }

    // Pumps until `count` events arrived (or 20 s passed): the events go
    // through the X server, which a loaded machine may leave waiting for
    // longer than any fixed number of pumps lasts.
    void pump_for(std::size_t count)
    {
        step_until(
            std::chrono::seconds(20), [&] { return events.size() >= count; }, [] { platform::pump_events(1); });
    }

    // Sends the raw event to the test window under the given event mask. It returns false if the
    // sender could not send it, and callers ASSERT on that.
    bool send(std::uint32_t mask, const void* event) { return sender.send_event(window->id(), mask, event); }

    // In xcb a release event has the same layout as a press, so one struct serves both. The mask
    // is the press mask for XCB_BUTTON_PRESS and the release mask for any other type. x and y are
    // cut to 16 bits.
    bool send_button(std::uint8_t type, xcb_button_t button, int x, int y)
    {
        xcb_button_press_event_t e{};
        e.response_type = type;
        e.detail = button;
        e.root = window->id();
        e.event = window->id();
        e.event_x = static_cast<std::int16_t>(x);
        e.event_y = static_cast<std::int16_t>(y);
        e.same_screen = 1;
        return send(type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE, &e);
    }

    // Null when the connection check skipped the test.
    std::unique_ptr<platform::x11_window> window;
    // Filled only by the handler set in SetUp; each test reads it after pump_for.
    std::vector<x11_window_event> events;
    x11_key_sender sender;
};

// A ConfigureNotify naming the test window as both event and window should become exactly one
// reshape event. Its rect is the notified 40, 50, 640, 360, unchanged.
TEST_F(X11WindowEvents, ReshapeCarriesTheClientArea)
{
    xcb_configure_notify_event_t e{};
    e.response_type = XCB_CONFIGURE_NOTIFY;
    e.event = e.window = window->id();
    e.x = 40;
    e.y = 50;
    e.width = 640;
    e.height = 360;
    ASSERT_TRUE(send(XCB_EVENT_MASK_STRUCTURE_NOTIFY, &e));
    pump_for(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, x11_window_event::reshape);
    EXPECT_EQ(events[0].rect, (platform::x11_rect{40, 50, 640, 360}));
}

// Eight button events and one motion are sent, but seven events are expected. The middle press and
// the wheel-up release produce nothing. Button 4 and 5 presses become wheel events of +1 and −1
// steps at their coordinates. Button 3 sets right. The size assert after pump_for(7) also catches
// any extra event that arrived by then.
TEST_F(X11WindowEvents, MouseButtonsMotionAndWheel)
{
    ASSERT_TRUE(send_button(XCB_BUTTON_PRESS, 1, 5, 6));
    ASSERT_TRUE(send_button(XCB_BUTTON_RELEASE, 1, 7, 8));
    ASSERT_TRUE(send_button(XCB_BUTTON_PRESS, 3, 9, 10));
    ASSERT_TRUE(send_button(XCB_BUTTON_RELEASE, 3, 11, 12));
    ASSERT_TRUE(send_button(XCB_BUTTON_PRESS, 2, 1, 1)); // middle: not the window's
    ASSERT_TRUE(send_button(XCB_BUTTON_PRESS, 4, 13, 14));
    ASSERT_TRUE(send_button(XCB_BUTTON_RELEASE, 4, 13, 14)); // the wheel's release means nothing
    ASSERT_TRUE(send_button(XCB_BUTTON_PRESS, 5, 15, 16));
    xcb_motion_notify_event_t motion{};
    motion.response_type = XCB_MOTION_NOTIFY;
    motion.event = window->id();
    motion.event_x = 100;
    motion.event_y = 150;
    motion.same_screen = 1;
    ASSERT_TRUE(send(XCB_EVENT_MASK_POINTER_MOTION, &motion));
    pump_for(7);

    struct expected {
        x11_window_event::kind_t kind;
        int x, y;
        bool right;
        int wheel;
    } want[] = {
        {x11_window_event::mouse_down, 5, 6, false, 0},  {x11_window_event::mouse_up, 7, 8, false, 0},
        {x11_window_event::mouse_down, 9, 10, true, 0},  {x11_window_event::mouse_up, 11, 12, true, 0},
        {x11_window_event::mouse_wheel, 13, 14, false, 1}, {x11_window_event::mouse_wheel, 15, 16, false, -1},
        {x11_window_event::mouse_move, 100, 150, false, 0},
    };
    ASSERT_EQ(events.size(), std::size(want));
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, want[i].kind);
        EXPECT_EQ(events[i].x, want[i].x);
        EXPECT_EQ(events[i].y, want[i].y);
        EXPECT_EQ(events[i].right, want[i].right);
        EXPECT_EQ(events[i].wheel_steps, want[i].wheel);
    }
}

// Two Control+a presses with no release between them: the first is a fresh key_down typing 1, and
// the second is flagged repeat. After the release, a plain press is fresh again and types 'a'.
TEST_F(X11WindowEvents, KeysWithModifiersAndAutoRepeat)
{
    ASSERT_TRUE(sender.send_key_event(window->id(), true, 'a', XCB_MOD_MASK_CONTROL));
    ASSERT_TRUE(sender.send_key_event(window->id(), true, 'a', XCB_MOD_MASK_CONTROL));
    ASSERT_TRUE(sender.send_key_event(window->id(), false, 'a', XCB_MOD_MASK_CONTROL));
    ASSERT_TRUE(sender.send_key_event(window->id(), true, 'a', 0));
    pump_for(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, x11_window_event::key_down);
    EXPECT_FALSE(events[0].repeat);
    EXPECT_EQ(events[0].key.virtual_key, 'A');
    EXPECT_EQ(events[0].key.typed, 1);
    EXPECT_TRUE(events[0].key.control);
    EXPECT_EQ(events[1].kind, x11_window_event::key_down);
    EXPECT_TRUE(events[1].repeat);
    EXPECT_EQ(events[2].kind, x11_window_event::key_up);
    EXPECT_EQ(events[3].kind, x11_window_event::key_down);
    EXPECT_FALSE(events[3].repeat);
    EXPECT_EQ(events[3].key.typed, U'a');
}

// A WM_PROTOCOLS client message whose first 32-bit datum is the WM_DELETE_WINDOW atom is sent with
// no event mask. The test expects it to reach the window anyway and be translated to
// close_request.
TEST_F(X11WindowEvents, CloseRequestIsAnEventOfTheWindowThatStaysOpen)
{
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.window = window->id();
    e.format = 32;
    e.type = platform::xcb_atom("WM_PROTOCOLS");
    e.data.data32[0] = platform::xcb_atom("WM_DELETE_WINDOW");
    ASSERT_TRUE(send(XCB_EVENT_MASK_NO_EVENT, &e));
    pump_for(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, x11_window_event::close_request);
    EXPECT_FALSE(platform::quit_requested()); // the handler took it
    EXPECT_TRUE(window->is_open());
}

// Calls translate directly, without the server. A press addressed to the popup's id is refused by
// the test window and taken by the popup. The cast reads the button event through the generic
// event layout that xcb events share.
TEST_F(X11WindowEvents, EventsOfOtherWindowsAreNotTaken)
{
    platform::x11_window other({0, 0, 50, 50}, "Other", platform::x11_window_style::popup);
    xcb_button_press_event_t e{};
    e.response_type = XCB_BUTTON_PRESS;
    e.detail = 1;
    e.event = other.id();
    x11_window_event out;
    EXPECT_FALSE(window->translate(reinterpret_cast<const xcb_generic_event_t&>(e), out));
    EXPECT_TRUE(other.translate(reinterpret_cast<const xcb_generic_event_t&>(e), out));
}

// Each setter is read back at once, without pumping events, so frame(), title() and style() are
// expected to report the last requested values. set_size keeps the position (60, 70) and changes
// only width and height.
TEST(X11Window, TitleFrameAndStyle)
{
    REQUIRE_CONNECTION();
    platform::x11_window window({30, 40, 300, 200}, "First title", platform::x11_window_style::caption);
    ASSERT_TRUE(window.is_open());
    EXPECT_EQ(window.title(), "First title");
    window.set_title("Second");
    EXPECT_EQ(window.title(), "Second");
    EXPECT_EQ(window.frame(), (platform::x11_rect{30, 40, 300, 200}));
    window.set_frame({60, 70, 400, 250});
    EXPECT_EQ(window.frame(), (platform::x11_rect{60, 70, 400, 250}));
    window.set_size(128, 96);
    EXPECT_EQ(window.frame(), (platform::x11_rect{60, 70, 128, 96}));
    window.set_style(platform::x11_window_style::popup);
    EXPECT_EQ(window.style(), platform::x11_window_style::popup);
}

} // namespace
