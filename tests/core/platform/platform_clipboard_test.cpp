// The clipboard against other X clients on a server of the test's own: the
// selection is one per server, so tests on the shared display would meet.
#include "core/platform/platform_clipboard.h"
#include "support/x11_real_input.h"
#include "support/x11_selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82,\n\xD0\xBC\xD0\xB8\xD1\x80"; // Привет,\nмир

TEST(ClipboardText, ConvertsBetweenLatin1AndUtf8)
{
    struct row {
        const char* name;
        std::string utf8;
        std::string latin1;
        bool round_trips;
    };
    const std::vector<row> rows = {
        {"ASCII stays", "plain text\n", "plain text\n", true},
        {"Latin-1 letters", "caf\xC3\xA9 \xC3\xBF\xC2\xA0", "caf\xE9 \xFF\xA0", true},
        {"beyond Latin-1 is one '?' per character", "\xE2\x82\xAC \xF0\x9F\x98\x80 " + privet.substr(0, 4),
         "? ? ??", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(platform::utf8_to_latin1(r.utf8), r.latin1);
        if (r.round_trips) {
            EXPECT_EQ(platform::latin1_to_utf8(r.latin1), r.utf8);
        }
    }
    // Bytes that are not UTF-8 become '?': a stray continuation byte, an
    // overlong form (one character), a cut sequence (byte by byte).
    EXPECT_EQ(platform::utf8_to_latin1("a\x80" "b\xC0\xA9" "c\xE2\x82"), "a?b?c??");
}

TEST(ClipboardOtherClients, PastesUtf8AndLatin1OwnersAndServesBoth)
{
    x11_private_display display;
    if (!display.running())
        GTEST_SKIP() << "Xvfb could not be started";
    platform::clipboard clip;
    ASSERT_TRUE(clip.available());
    // Each answer comes from another thread through the server: on a loaded
    // machine it may take longer than the default limits. A refusal still
    // comes back at once.
    const std::chrono::milliseconds answer_limit = std::chrono::seconds(20);

    {
        x11_selection_owner owner(privet, {"UTF8_STRING"});
        ASSERT_TRUE(owner.owning());
        EXPECT_EQ(clip.get_text(answer_limit), privet);
    }
    {
        // An owner that knows only STRING answers in Latin-1.
        x11_selection_owner owner("caf\xE9", {"STRING"});
        ASSERT_TRUE(owner.owning());
        EXPECT_EQ(clip.get_text(answer_limit), "caf\xC3\xA9");
        EXPECT_EQ(owner.asked(), (std::vector<std::string>{"UTF8_STRING", "STRING"}));
    }

    {
        // The answer to the UTF8_STRING request comes after it timed out, in
        // front of the answer to the STRING request that followed: the late
        // refusal is not taken for the STRING answer. (The first request
        // always waits out the limit; the second must be answered within it.)
        x11_selection_owner owner("caf\xE9", {"STRING"}, "UTF8_STRING");
        ASSERT_TRUE(owner.owning());
        EXPECT_EQ(clip.get_text(std::chrono::seconds(10)), "caf\xC3\xA9");
        EXPECT_EQ(owner.asked(), (std::vector<std::string>{"UTF8_STRING", "STRING"}));
    }

    const std::string ours = "caf\xC3\xA9 \xE2\x82\xAC " + privet;
    ASSERT_TRUE(clip.set_text(ours));
    EXPECT_EQ(x11_read_selection("UTF8_STRING", answer_limit), ours);
    EXPECT_EQ(x11_read_selection("STRING", answer_limit), "caf\xE9 ? ??????,\n???");
    EXPECT_EQ(x11_read_selection("image/png", answer_limit), std::nullopt);
}

} // namespace
