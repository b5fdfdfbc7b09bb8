// X11 services against a real server (Xvfb under scripts/test): the
// clipboard with a second client, the native message box found and read with
// xdotool and xprop and closed by synthetic keys, the folder prompt, and
// cursors made from pixels.
#include "core/platform/platform_clipboard.h"
#include "core/platform/platform_cursor.h"
#include "core/platform/platform_message_box.h"
#include "core/platform/platform_x11_client.h"
#include "core/platform/win32_platform_services.h"
#include "support/step_until.h"
#include "support/x11_keys.h"
#include "support/x11_real_input.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Output of a shell command line written by the test itself.
std::string run_command(const std::string& command)
{
    std::string output;
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe)
        return output;
    std::array<char, 512> buffer{};
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), got);
    return output;
}

bool tool_exists(const char* name) { return run_command(std::string("command -v ") + name).size() > 0; }

// Tries until `attempt` returns true or `limit` has passed, 50 ms apart;
// whether it did. A loaded machine may take many seconds to start a tool or
// to map a window: a count of tries would run out first.
template <class Attempt>
bool keep_trying(Attempt attempt, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    return step_until(limit, attempt, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
}

// The output of a command run until it exits with status 0: a tool may fail
// to reach a busy server now and then. std::nullopt when it never did.
std::optional<std::string> output_when_ok(const std::string& command)
{
    std::optional<std::string> result;
    keep_trying([&] {
        FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
        if (!pipe)
            return false;
        std::string output;
        std::array<char, 512> buffer{};
        size_t got;
        while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), got);
        if (pclose(pipe) != 0)
            return false;
        result = std::move(output);
        return true;
    });
    return result;
}

#define REQUIRE_DISPLAY()                                                                                              \
    do {                                                                                                               \
        if (!platform::x11_display_available())                                                                        \
            GTEST_SKIP() << "no X display";                                                                            \
    } while (0)

// The id of a window this process has mapped with the title, or "".
std::string find_window(const std::string& title)
{
    std::string out = run_command("xdotool search --all --pid " + std::to_string(getpid()) + " --name '^" + title +
                                  "$' 2>/dev/null");
    return out.substr(0, out.find('\n'));
}

// Waits until this process maps a window with the title; its id, or "".
std::string wait_for_window(const std::string& title)
{
    std::string id;
    keep_trying([&] {
        id = find_window(title);
        return !id.empty();
    });
    return id;
}

// Runs the command until it exits with status 0 (the server may drop a new
// connection now and then); false when it never did.
bool run_until_ok(const std::string& command)
{
    return keep_trying([&] { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; });
}

xcb_window_t window_id(const std::string& id) { return static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 10)); }

// Presses the key (synthetic events) in this process's window with the title
// until `done` is set by the caller, for up to 30 s. Returns the window's id (or "").
std::string press_until_done(x11_key_sender& keys, const std::string& title, const std::string& key,
                             const std::atomic<bool>& done)
{
    std::string id;
    keep_trying([&] {
        if (done)
            return true;
        if (id.empty())
            id = find_window(title);
        if (!id.empty())
            keys.send_keys(window_id(id), {key});
        return done.load();
    });
    return id;
}

} // namespace

TEST(X11Clipboard, RoundTripsUtf8WithAnotherClient)
{
    REQUIRE_DISPLAY();
    if (!tool_exists("xclip"))
        GTEST_SKIP() << "xclip missing";
    platform::clipboard clip;
    ASSERT_TRUE(clip.available());

    // Ours to theirs: xclip asks, our service thread answers.
    const std::string ours = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 line one\nline two";
    ASSERT_TRUE(clip.set_text(ours));
    EXPECT_TRUE(clip.owns_selection());
    EXPECT_EQ(output_when_ok("xclip -selection clipboard -o"), ours);
    EXPECT_EQ(clip.get_text(), ours);

    // Theirs to ours: xclip owns the selection and serves one request.
    const std::string theirs = "caf\xC3\xA9 from xclip";
    ASSERT_TRUE(run_until_ok("printf '%s' 'caf\xC3\xA9 from xclip' | xclip -selection clipboard -i -loops 1"));
    std::optional<std::string> got;
    keep_trying([&] {
        // Ours until the server tells our service of the new owner. xclip
        // answers one request only: one that timed out would leave nothing to
        // read, hence the long wait for the answer.
        if (!clip.owns_selection())
            got = clip.get_text(std::chrono::seconds(20));
        return got == theirs;
    });
    EXPECT_EQ(got, theirs);
    EXPECT_FALSE(clip.owns_selection());

    // The process clipboard through the shell's names: an inner zero byte
    // ends the text. (One test: the selection is shared by the whole server.)
    platform::process_clipboard().set_text(std::string("before\0after", 12));
    std::string text = "unchanged";
    EXPECT_TRUE(win32_get_clipboard_text(text));
    EXPECT_EQ(text, "before");
    win32_set_clipboard_text("whole text");
    EXPECT_TRUE(win32_get_clipboard_text(text));
    EXPECT_EQ(text, "whole text");
}

class NativeMessageBoxKeys : public testing::TestWithParam<const char*> {};

TEST_P(NativeMessageBoxKeys, MapsTitledWindowAndClosesOnKey)
{
    REQUIRE_DISPLAY();
    if (!tool_exists("xdotool") || !tool_exists("xprop"))
        GTEST_SKIP() << "xdotool or xprop missing";
    int begun = 0, ended = 0;
    auto begin = platform::native_modal_begin.fill_for_test([&] { ++begun; });
    auto end = platform::native_modal_end.fill_for_test([&] { ++ended; });

    std::string key = GetParam();
    std::atomic<bool> done{false};
    x11_key_sender keys;
    auto driver = std::async(std::launch::async, [&] {
        std::string id = wait_for_window(platform::message_box_title);
        std::string names = id.empty() ? "" : output_when_ok("xprop -id " + id + " WM_NAME _NET_WM_NAME").value_or("");
        press_until_done(keys, platform::message_box_title, key, done);
        return names;
    });
    bool shown = platform::show_message_box("Skyloom failed to initialize Vulkan and can't run.\nSecond line");
    done = true;
    std::string names = driver.get();

    EXPECT_TRUE(shown);
    EXPECT_NE(names.find("WM_NAME(STRING) = \"Weftcore Message\""), std::string::npos) << names;
    EXPECT_NE(names.find("_NET_WM_NAME(UTF8_STRING) = \"Weftcore Message\""), std::string::npos) << names;
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(ended, 1);
}

INSTANTIATE_TEST_SUITE_P(ClosingKeys, NativeMessageBoxKeys, testing::Values("Return", "Escape", "KP_Enter"));

TEST(NativeMessageBox, ClosesOnItsButton)
{
    // The click moves the server's pointer: on the shared display it would
    // land on other tests' windows (hover, pressed buttons).
    const x11_private_display display;
    if (!display.running())
        GTEST_SKIP() << "no Xvfb of our own";
    REQUIRE_DISPLAY();
    if (!tool_exists("xdotool"))
        GTEST_SKIP() << "xdotool missing";
    std::atomic<bool> done{false};
    auto driver = std::async(std::launch::async, [&] {
        keep_trying([&] {
            if (done)
                return true;
            std::string id = find_window(platform::message_box_title);
            if (id.empty())
                return false;
            // The OK button sits at the bottom right corner (16 px margin, 84 x 26).
            std::string geometry = run_command("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
            if (geometry.find("HEIGHT=") == std::string::npos)
                return false;
            int width = std::atoi(geometry.substr(geometry.find("WIDTH=") + 6).c_str());
            int height = std::atoi(geometry.substr(geometry.find("HEIGHT=") + 7).c_str());
            run_command("xdotool mousemove --window " + id + " " + std::to_string(width - 16 - 42) + " " +
                        std::to_string(height - 16 - 13) + " click --window " + id + " 1 2>/dev/null");
            return done.load();
        });
    });
    EXPECT_TRUE(platform::show_message_box("Click OK"));
    done = true;
    driver.get();
}

TEST(NativeFolderPrompt, ReturnAcceptsAnExistingFolderAndEndsItInSlash)
{
    REQUIRE_DISPLAY();
    if (!tool_exists("xdotool"))
        GTEST_SKIP() << "xdotool missing";
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("skyloom-pick-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string title = "Pick a folder " + std::to_string(getpid());

    std::atomic<bool> done{false};
    x11_key_sender keys;
    auto driver = std::async(std::launch::async, [&] { press_until_done(keys, title, "Return", done); });
    std::optional<std::string> picked = platform::prompt_for_folder(title, dir.string());
    done = true;
    driver.get();
    EXPECT_EQ(picked, dir.string() + "/");

    // Escape cancels.
    done = false;
    auto canceller = std::async(std::launch::async, [&] { press_until_done(keys, title, "Escape", done); });
    EXPECT_EQ(platform::prompt_for_folder(title, dir.string()), std::nullopt);
    done = true;
    canceller.get();
    std::filesystem::remove_all(dir);
}

TEST(NativeFolderPrompt, TypedPathIsAcceptedOnlyWhenItIsAFolder)
{
    REQUIRE_DISPLAY();
    if (!tool_exists("xdotool"))
        GTEST_SKIP() << "xdotool missing";
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("skyloom-type-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string title = "Type a folder " + std::to_string(getpid());
    std::atomic<bool> done{false};
    x11_key_sender keys;
    auto driver = std::async(std::launch::async, [&] {
        std::string id = wait_for_window(title);
        if (id.empty())
            return;
        // A missing folder first: Return is refused and the window stays.
        keys.type_text(window_id(id), dir.string() + "x");
        keys.send_keys(window_id(id), {"Return", "BackSpace"});
        press_until_done(keys, title, "Return", done);
    });
    std::optional<std::string> picked = platform::prompt_for_folder(title, "");
    done = true;
    driver.get();
    EXPECT_EQ(picked, dir.string() + "/");
    std::filesystem::remove_all(dir);
}

TEST(X11Cursor, RgbaCursorIsAValidServerCursor)
{
    REQUIRE_DISPLAY();
    platform::cursor_service cursors;
    // 32 x 32, half-transparent red, rows padded by 8 bytes.
    const int width = 32, height = 32, extra = 8;
    std::vector<unsigned char> pixels(static_cast<size_t>((width * 4 + extra) * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t argb = 0x80FF0000u;
            std::memcpy(&pixels[static_cast<size_t>(y * (width * 4 + extra) + x * 4)], &argb, 4);
        }
    xcb_cursor_t cursor = cursors.from_rgba(width, height, extra, pixels.data(), 3, 4);
    ASSERT_NE(cursor, 0u);

    // Another client may use it on its window only if the server knows it.
    platform::x11_client other;
    xcb_window_t window = other.create_hidden_window(0);
    std::uint32_t value[] = {cursor};
    xcb_generic_error_t* error =
        xcb_request_check(other.conn(), xcb_change_window_attributes_checked(other.conn(), window, XCB_CW_CURSOR, value));
    EXPECT_EQ(error, nullptr) << "X error " << (error ? int(error->error_code) : 0);
    std::free(error);

    // The service applies cursors and the hidden shape to a window without errors.
    cursors.set_window(window);
    cursors.set(cursor);
    cursors.set_hidden(true);
    cursors.set(XCB_NONE);
    EXPECT_NE(cursors.current(), 0u); // the arrow
    cursors.destroy(cursor);
    // Let the server handle the service's requests before asking it.
    std::free(xcb_get_input_focus_reply(cursors.conn(), xcb_get_input_focus(cursors.conn()), nullptr));
    xcb_generic_error_t* after =
        xcb_request_check(other.conn(), xcb_change_window_attributes_checked(other.conn(), window, XCB_CW_CURSOR, value));
    EXPECT_NE(after, nullptr) << "a destroyed cursor must be gone";
    std::free(after);
}

TEST(X11Keys, ShiftAndAltReadTheServersKeyboard)
{
    // The keys are the whole server's: held on the shared display they would
    // reach every other test that reads the keyboard or gets key events.
    const x11_private_display display;
    if (!display.running())
        GTEST_SKIP() << "no Xvfb of our own";
    REQUIRE_DISPLAY();
    if (!tool_exists("xdotool"))
        GTEST_SKIP() << "xdotool missing";
    struct release_keys {
        ~release_keys() { run_until_ok("xdotool keyup Shift_L Alt_L"); }
    } release;
    struct step {
        const char* command; // nullptr: the keyboard as found
        bool shift, alt;
    } steps[] = {
        {nullptr, false, false},
        {"xdotool keydown Shift_L", true, false},
        {"xdotool keyup Shift_L keydown Alt_L", false, true},
        {"xdotool keyup Alt_L", false, false},
    };
    auto reached = [](const step& st) { return win32_is_shift_down() == st.shift && win32_is_alt_down() == st.alt; };
    for (const step& st : steps) {
        if (st.command) {
            ASSERT_TRUE(run_until_ok(st.command)) << st.command;
        }
        // The server applies test input when it next reads its input queue,
        // which may come after our query: wait (bounded) for the new state.
        keep_trying([&] { return reached(st); });
        const char* label = st.command ? st.command : "at start";
        EXPECT_EQ(win32_is_shift_down(), st.shift) << label;
        EXPECT_EQ(is_shift_down_callback(nullptr), st.shift) << label;
        EXPECT_EQ(win32_is_alt_down(), st.alt) << label;
    }
}

TEST(X11Cursor, RefusesImpossibleImages)
{
    REQUIRE_DISPLAY();
    platform::cursor_service cursors;
    std::vector<unsigned char> pixels(4 * 300 * 300, 0xff);
    struct case_t {
        int w, h, extra, hx, hy;
        const void* data;
    } cases[] = {
        {0, 16, 0, 0, 0, pixels.data()},  {16, -1, 0, 0, 0, pixels.data()}, {16, 16, -4, 0, 0, pixels.data()},
        {16, 16, 0, 16, 0, pixels.data()}, {16, 16, 0, 0, -1, pixels.data()}, {16, 16, 0, 0, 0, nullptr},
        {300, 16, 0, 0, 0, pixels.data()},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(cursors.from_rgba(c.w, c.h, c.extra, c.data, c.hx, c.hy), 0u) << c.w << "x" << c.h;
}

TEST(X11Cursor, ImageTurnsRowsTopFirstDropsRowPaddingAndPremultiplies)
{
    // 2 x 3 pixels given bottom row first, each row padded by 4 bytes.
    const int width = 2, height = 3, extra = 4;
    const std::uint32_t rows[height][width] = {
        {0xFF102030u, 0x00FFFFFFu}, // bottom: opaque, fully transparent
        {0x80FF0000u, 0x80FFFFFFu}, // middle: half-transparent red and white
        {0xFF000001u, 0x01FF0000u}, // top
    };
    std::vector<unsigned char> pixels(static_cast<size_t>((width * 4 + extra) * height), 0xEE);
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y * (width * 4 + extra))], rows[y], sizeof rows[y]);

    EXPECT_EQ(platform::cursor_image_from_rgba(width, height, extra, pixels.data()),
              (std::vector<std::uint32_t>{0xFF000001u, 0x01010000u,   // top
                                          0x80800000u, 0x80808080u,   // middle
                                          0xFF102030u, 0x00000000u})); // bottom
}
