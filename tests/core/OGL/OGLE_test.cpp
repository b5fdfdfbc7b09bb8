// The text-editing engine over a host whose every character is 10 points
// wide and whose lines are 20 points high.
#include "core/OGL/OGLE.h"
#include "core/utils/UTL_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr float advance = 10.0f;
constexpr float line_height = 20.0f;

class fixed_advance_host : public OGLE {
public:
    // The view spans x 0 to width and y −1000 to 0, so line i occupies y −20(i+1) to −20i. The
    // visible part starts equal to the view. relayout runs last, once text and view are set, so
    // line_starts and content_height are ready even for cases that never act.
    fixed_advance_host(std::string initial, float width) : text(std::move(initial)), view{0, -1000, width, 0}
    {
        visible = view;
        relayout();
    }

    // The text bounds are the visible part, which host_scroll_to moves. The view bounds in
    // host_view_bounds never change.
    void host_text_bounds(OGLE_rect& out) override { out = visible; }
    void host_view_bounds(OGLE_rect& out) override { out = view; }
    void host_set_content_height(float height) override { content_height = height; }
    // x and y are offsets from the view's lower left corner, and the visible part keeps its size.
    // For example, view {0, −1000, 1000, 0} and visible 50 by 20 scrolled to (50, 980) give
    // visible {50, −20, 100, 0}.
    void host_scroll_to(float x, float y) override
    {
        // The view moves against the visible part.
        float w = visible.x1 - visible.x0, h = visible.y1 - visible.y0;
        visible = {view.x0 + x, view.y0 + y, view.x0 + x + w, view.y0 + y + h};
        scrolls.push_back({x, y});
    }
    // Exposes the whole string. The pointers last only until the next host_replace changes the
    // text.
    void host_get_text(const char*& begin, const char*& end) override
    {
        begin = text.data();
        end = text.data() + text.size();
    }
    // A null new_begin stands for deletion, as replace_range(…, nullptr, nullptr) in the table
    // shows. A failed ASSERT returns from this callback only, so the text stays unchanged.
    void host_replace(int start, int end, const char* new_begin, const char* new_end) override
    {
        ASSERT_LE(0, start);
        ASSERT_LE(start, end);
        ASSERT_LE(static_cast<std::size_t>(end), text.size());
        text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start),
                     new_begin ? std::string(new_begin, new_end) : std::string());
    }
    float host_line_height() override { return line_height; }
    // The width counts characters, not bytes. The mixed text "aé漢b" has 7 bytes but 4 characters,
    // so it measures 40.
    float host_measure(const char* begin, const char* end) override
    {
        check_range(begin, end);
        return advance * static_cast<float>(characters(begin, end));
    }
    // Returns the byte length of the whole characters whose advances fit in width. For "abcdefg"
    // with width 35, three characters use 30, and a fourth would make 40 > 35, so 3 comes back. An
    // empty range or a width under 10 gives 0.
    int host_fit(const char* begin, const char* end, float width) override
    {
        check_range(begin, end);
        std::string_view range(begin, static_cast<std::size_t>(end - begin));
        std::size_t p = 0;
        float used = 0;
        while (p < range.size() && used + advance <= width) {
            // Clamping keeps p at most range.size(), so the returned length never reaches past the
            // range.
            p = std::min(utf8_next_index(range, p), range.size());
            used += advance;
        }
        return static_cast<int>(p);
    }
    // Records each drawn line without copying its position logic, for comparison with drawn_line
    // values.
    void host_draw_text(const char* begin, const char* end, float x, float y) override
    {
        check_range(begin, end);
        drawn_lines.push_back({std::string(begin, end), x, y});
    }
    // The rectangles recorded here are the selection highlights and the caret (a zero-width
    // rectangle).
    void host_draw_mark(const OGLE_rect& rect) override { marks.push_back(rect); }

    std::pair<int, int> selection() const
    {
        // Reads start and end through get_selection so cases can compare them as one pair.
        int s, e;
        get_selection(&s, &e);
        return {s, e};
    }
    // The bottom of line i's box.
    static float line_y(int line) { return -line_height * static_cast<float>(line) - line_height / 2; }
    // extend plays the part of a held shift, so a move stretches the selection instead of
    // collapsing it.
    void key(int code, bool extend = false) { handle_key(code, extend); }
    void click(float x, int line, bool extend = false) { mouse_down(x, line_y(line), extend); }

    // The defaulted == lets whole vectors of drawn lines be compared in one EXPECT_EQ.
    struct drawn_line {
        std::string text;
        float x, y;
        bool operator==(const drawn_line&) const = default;
    };

    std::string text;
    OGLE_rect view;
    // Tests may assign visible directly to pick which lines draw() should reach.
    OGLE_rect visible;
    // Holds the height last reported through host_set_content_height.
    float content_height = 0;
    std::vector<std::pair<float, float>> scrolls;
    std::vector<drawn_line> drawn_lines;
    std::vector<OGLE_rect> marks;

private:
    // Every pointer pair the engine hands back must lie within the current text. EXPECT lets a
    // case report all such failures and keep running.
    void check_range(const char* begin, const char* end)
    {
        EXPECT_LE(text.data(), begin);
        EXPECT_LE(begin, end);
        EXPECT_LE(end, text.data() + text.size());
    }
    // Counts UTF-8 steps, so an invalid byte counts as one character per step utf8_next_index
    // takes. An empty range gives 0.
    static int characters(const char* begin, const char* end)
    {
        std::string_view range(begin, static_cast<std::size_t>(end - begin));
        int n = 0;
        for (std::size_t p = 0; p < range.size(); p = utf8_next_index(range, p))
            ++n;
        return n;
    }
};

// act runs on a freshly constructed host. A nullopt in expected_starts skips the line-starts
// comparison, though the general layout checks still run.
struct engine_case {
    const char* name;
    std::string text;
    float width;
    std::function<void(fixed_advance_host&)> act;
    std::string expected_text;
    std::pair<int, int> expected_selection;
    std::optional<std::vector<int>> expected_starts;
};

// é takes two bytes in UTF-8 and 漢 takes three, so byte offsets and character counts differ.
const char* const e_acute = "\xC3\xA9";            // é
const char* const han = "\xE6\xBC\xA2";            // 漢

std::vector<engine_case> engine_cases()
{
    // Byte offsets 0, 1, 3, 6 and 7 are the only character boundaries in this text.
    std::string mixed = std::string("a") + e_acute + han + "b"; // bytes: a 0, é 1-2, 漢 3-5, b 6
    return {
        {"empty text: one line, arrows stay at 0, backspace does nothing", "", 100,
         [](fixed_advance_host& h) {
             // On empty text every one of these keys must leave the caret at 0 without touching
             // the text.
             for (int key : {OGLE_key_left, OGLE_key_right, OGLE_key_up, OGLE_key_down, OGLE_key_backspace,
                             OGLE_key_delete})
                 h.key(key);
         },
         "", {0, 0}, std::vector<int>{0}},
        {"a text ending in a line break has an empty last line", "ab\n", 100,
         [](fixed_advance_host& h) { h.key(OGLE_key_text_end); }, "ab\n", {3, 3}, std::vector<int>{0, 3}},
        {"the empty last line takes a click", "ab\n", 100, [](fixed_advance_host& h) { h.click(50, 1); }, "ab\n",
         {3, 3}, std::vector<int>{0, 3}},
        {"deleting all after the first break of three lines", "ab\ncd\nef", 100,
         [](fixed_advance_host& h) {
             // Selects "cd\nef", bytes 3 to 8, so backspace leaves "ab\n" and its empty last line.
             h.set_selection(3, 8);
             h.key(OGLE_key_backspace);
         },
         "ab\n", {3, 3}, std::vector<int>{0, 3}},
        {"shift+up with the end active moves only the end", "aaaa\nbbbb\ncccc", 100,
         [](fixed_advance_host& h) {
             h.click(10, 1);       // 6
             h.click(30, 2, true); // 13, the end active
             h.key(OGLE_key_up, true);
         },
         "aaaa\nbbbb\ncccc", {6, 8}, std::nullopt},
        {"down keeps the preferred x across a short line", "abcdef\nab\nabcdef", 100,
         [](fixed_advance_host& h) {
             h.set_selection(5, 5);
             h.key(OGLE_key_down); // "ab" holds only 2: 9
             h.key(OGLE_key_down); // back at x 50: 15
         },
         "abcdef\nab\nabcdef", {15, 15}, std::nullopt},
        {"up keeps the preferred x too", "abcdef\nab\nabcdef", 100,
         [](fixed_advance_host& h) {
             h.set_selection(15, 15);
             h.key(OGLE_key_up);
             h.key(OGLE_key_up);
         },
         "abcdef\nab\nabcdef", {5, 5}, std::nullopt},
        {"up from the first line goes to the start, down from the last to the end", "abc\ndef", 100,
         [](fixed_advance_host& h) {
             // From byte 1 on the first line, up cannot keep the column and goes to 0. From 5 on
             // the last line, down goes to 7.
             h.set_selection(1, 1);
             h.key(OGLE_key_up);
             ASSERT_EQ(h.selection(), (std::pair{0, 0}));
             h.set_selection(5, 5);
             h.key(OGLE_key_down);
         },
         "abc\ndef", {7, 7}, std::nullopt},
        {"a click right of a line ending in a break lands before the break", "ab\ncd", 100,
         [](fixed_advance_host& h) { h.click(90, 0); }, "ab\ncd", {2, 2}, std::nullopt},
        {"clicks above the first line and below the last", "ab\ncd", 100,
         [](fixed_advance_host& h) {
             h.mouse_down(5, 10, false);
             ASSERT_EQ(h.selection(), (std::pair{0, 0}));
             h.click(5, 7);
         },
         "ab\ncd", {5, 5}, std::nullopt},
        {"typing byte 8 is a backspace", "abc", 100,
         [](fixed_advance_host& h) {
             h.key(OGLE_key_text_end);
             // The count 1 with byte 8 acts as backspace, removing "c" before the caret at 3.
             h.type_text(1, "\b", false);
         },
         "ab", {2, 2}, std::nullopt},
        {"typing several bytes replaces the selection", "abcd", 100,
         [](fixed_advance_host& h) {
             h.set_selection(1, 3);
             h.type_text(3, "xyz", false);
         },
         "axyzd", {4, 4}, std::nullopt},
        {"a typed byte replaces the selection", "abcd", 100,
         [](fixed_advance_host& h) {
             h.set_selection(1, 3);
             h.type_text(1, "x", false);
         },
         "axd", {2, 2}, std::nullopt},
        {"a word wider than the view goes one character per line", "abcdefg", 35, [](fixed_advance_host&) {},
         "abcdefg", {0, 0}, std::vector<int>{0, 1, 2, 3, 4}}, // "efg" fits again
        {"words wrap at the white space before them", "ab cd ef", 55, [](fixed_advance_host&) {}, "ab cd ef",
         {0, 0}, std::vector<int>{0, 6}},
        {"replace_range over the selection start pulls a collapsed selection to the range", "0123456789", 100,
         [](fixed_advance_host& h) {
             // The range 3 to 8 covers both ends 4 and 6, so both collapse to 3.
             h.set_selection(4, 6);
             h.replace_range(3, 8, nullptr, nullptr);
         },
         "01289", {3, 3}, std::nullopt},
        {"replace_range over the selection start moves only the end", "0123456789", 100,
         [](fixed_advance_host& h) {
             // The end 9 shifts by 1 − 3 = −2 to 7. The start, inside the range, becomes 3 + 1 =
             // 4, after the inserted "x".
             h.set_selection(4, 9);
             const std::string_view text = "x";
             h.replace_range(3, 6, text.data(), text.data() + text.size());
         },
         "012x6789", {4, 7}, std::nullopt},
        {"replace_range before the selection moves it", "0123456789", 100,
         [](fixed_advance_host& h) {
             // Two bytes removed and three inserted before the selection shift both ends by +1.
             h.set_selection(5, 7);
             const std::string_view text = "xyz";
             h.replace_range(1, 3, text.data(), text.data() + text.size());
         },
         "0xyz3456789", {6, 8}, std::nullopt},
        {"replace_range after the selection start leaves it", "0123456789", 100,
         [](fixed_advance_host& h) {
             // The range starts at 4, after the end at 2, so neither end changes.
             h.set_selection(1, 2);
             h.replace_range(4, 6, nullptr, nullptr);
         },
         "01236789", {1, 2}, std::nullopt},
        {"right steps over whole characters", mixed, 100,
         [](fixed_advance_host& h) {
             // The fifth press stays at 7, the text end.
             std::vector<int> seen;
             for (int i = 0; i < 5; ++i) {
                 h.key(OGLE_key_right);
                 seen.push_back(h.selection().first);
             }
             EXPECT_EQ(seen, (std::vector<int>{1, 3, 6, 7, 7}));
         },
         mixed, {7, 7}, std::nullopt},
        {"left steps over whole characters", mixed, 100,
         [](fixed_advance_host& h) {
             h.key(OGLE_key_text_end);
             std::vector<int> seen;
             for (int i = 0; i < 5; ++i) {
                 h.key(OGLE_key_left);
                 seen.push_back(h.selection().first);
             }
             EXPECT_EQ(seen, (std::vector<int>{6, 3, 1, 0, 0}));
         },
         mixed, {0, 0}, std::nullopt},
        {"backspace and delete take whole characters", mixed, 100,
         [](fixed_advance_host& h) {
             // Byte 6 follows 漢 (3 to 5), so backspace removes three bytes and leaves "aéb".
             // Delete at 1 then removes é's two bytes.
             h.set_selection(6, 6);
             h.key(OGLE_key_backspace); // 漢
             h.set_selection(1, 1);
             h.key(OGLE_key_delete); // é
         },
         "ab", {1, 1}, std::nullopt},
        {"clicks fit whole characters", mixed, 100,
         [](fixed_advance_host& h) {
             // x 25 lies within 漢's span of 20 to 30 and gives byte 3, its start. x 15 gives 1,
             // the start of é.
             h.click(25, 0);
             EXPECT_EQ(h.selection(), (std::pair{3, 3}));
             h.click(15, 0);
         },
         mixed, {1, 1}, std::nullopt},
        {"vertical moves fit whole characters", std::string("abc\n") + e_acute + han + e_acute, 100,
         [](fixed_advance_host& h) {
             h.set_selection(2, 2);
             h.key(OGLE_key_down);
         },
         std::string("abc\n") + e_acute + han + e_acute, {9, 9}, std::nullopt},
        {"a too wide word of wide characters wraps between characters", std::string(e_acute) + han + e_acute, 15,
         [](fixed_advance_host&) {}, std::string(e_acute) + han + e_acute, {0, 0}, std::vector<int>{0, 2, 5}},
        {"invalid bytes are stepped one at a time and never past the end", "\xE6\x97" "a\xFF", 100,
         [](fixed_advance_host& h) {
             // The text is four bytes: a cut sequence of two bytes, "a", then 0xFF. The literal is
             // split so that \x97 does not swallow the a. Six presses stop at 4, and six
             // backspaces empty it.
             for (int i = 0; i < 6; ++i)
                 h.key(OGLE_key_right);
             EXPECT_EQ(h.selection(), (std::pair{4, 4}));
             for (int i = 0; i < 6; ++i)
                 h.key(OGLE_key_backspace);
         },
         "", {0, 0}, std::vector<int>{0}},
        {"a cut sequence at the end is deleted byte by byte", "a\xE6\xBC", 100,
         [](fixed_advance_host& h) {
             // Only the lone lead byte at 1 goes, leaving the continuation byte after "a".
             h.set_selection(1, 1);
             h.key(OGLE_key_delete);
         },
         "a\xBC", {1, 1}, std::nullopt},
        {"out-of-range selections are clamped", "abc", 100, [](fixed_advance_host& h) { h.set_selection(9, -4); },
         "abc", {0, 3}, std::nullopt},
    };
}

TEST(OGLE, EditingTable)
{
    // Each case builds its own host, so nothing carries over between rows.
    for (const engine_case& c : engine_cases()) {
        // Failures inside the loop are tagged with the case's name.
        SCOPED_TRACE(c.name);
        fixed_advance_host host(c.text, c.width);
        c.act(host);
        EXPECT_EQ(host.text, c.expected_text);
        EXPECT_EQ(host.selection(), c.expected_selection);
        if (c.expected_starts) {
            EXPECT_EQ(host.line_starts(), *c.expected_starts);
        }
        // Layout always holds the text: starts rise from 0 and stay inside it.
        ASSERT_FALSE(host.line_starts().empty());
        // The checks that follow apply to every case, including those with no expected_starts.
        EXPECT_EQ(host.line_starts().front(), 0);
        for (std::size_t i = 1; i < host.line_starts().size(); ++i) {
            EXPECT_LT(host.line_starts()[i - 1], host.line_starts()[i]);
            EXPECT_LE(host.line_starts()[i], static_cast<int>(host.text.size()));
        }
        // Content height must track the line count at 20 points per line.
        EXPECT_EQ(host.content_height, line_height * static_cast<float>(host.line_starts().size()));
    }
}

TEST(OGLE, ExtendingAcrossTheStartFlipsTheActiveEnd)
{
    fixed_advance_host host("abcdef", 100);
    // Starts with the end as the active side, so the next shift+left moves the end from 4 to 3.
    host.set_selection(3, 4);
    host.key(OGLE_key_left, true); // end 3
    host.key(OGLE_key_left, true); // end 2 < start: swapped, the start moves now
    EXPECT_EQ(host.selection(), (std::pair{2, 3}));
    EXPECT_FALSE(host.active_end_is_end());
    // Now the start is active, so shift plus text start moves it to 0 and keeps the end at 3.
    host.key(OGLE_key_text_start, true);
    EXPECT_EQ(host.selection(), (std::pair{0, 3}));
    // The drag lands at byte 5, past the end at 3. The ends swap to {3, 5} and the end becomes
    // active again.
    host.mouse_drag(55, fixed_advance_host::line_y(0)); // the start follows the drag
    EXPECT_EQ(host.selection(), (std::pair{3, 5}));
    EXPECT_TRUE(host.active_end_is_end());
}

TEST(OGLE, DrawsTheVisibleLinesTheSelectionAndTheCaret)
{
    fixed_advance_host host("ab\ncd\nef", 100);
    host.set_selection(1, 4);
    host.draw(true);
    // Line 0 is marked from "a" to the right edge, line 1 up to "c"; no caret
    // with a selection; lines are drawn without their breaks.
    EXPECT_EQ(host.marks, (std::vector<OGLE_rect>{{10, -20, 100, 0}, {0, -40, 10, -20}}));
    EXPECT_EQ(host.drawn_lines, (std::vector<fixed_advance_host::drawn_line>{
                                    {"ab", 0, -20}, {"cd", 0, -40}, {"ef", 0, -60}}));

    host.marks.clear();
    host.drawn_lines.clear();
    host.set_selection(3, 3); // the start of line 1, also the end of line 0
    host.draw(true);
    EXPECT_EQ(host.marks, (std::vector<OGLE_rect>{{0, -40, 0, -20}}));
    host.marks.clear();
    // draw(false) draws no caret, so a collapsed selection leaves no mark.
    host.draw(false);
    EXPECT_TRUE(host.marks.empty());

    // Only the lines inside the visible part are drawn.
    host.drawn_lines.clear();
    host.visible = {0, -45, 100, -25};
    host.draw(false);
    EXPECT_EQ(host.drawn_lines,
              (std::vector<fixed_advance_host::drawn_line>{{"cd", 0, -40}, {"ef", 0, -60}}));
}

TEST(OGLE, KeepsTheCaretInView)
{
    // A one-line box 50 points wide over a long line.
    fixed_advance_host host("abcdefghij", 1000);
    // The view is 1000 wide, but only 50 points show, so the text end at x 100 falls outside.
    host.visible = {0, -20, 50, 0};
    host.key(OGLE_key_text_end);
    ASSERT_FALSE(host.scrolls.empty());
    // Scrolling to (50, 980) makes visible {50, −20, 100, 0}, with the caret at its right edge.
    EXPECT_EQ(host.scrolls.back(), (std::pair{50.0f, 980.0f}));
    host.scrolls.clear();
    // The caret at x 90 stays within 50 to 100, so no scroll is asked for.
    host.key(OGLE_key_left); // still inside
    EXPECT_TRUE(host.scrolls.empty());
    host.key(OGLE_key_text_start);
    ASSERT_FALSE(host.scrolls.empty());
    EXPECT_EQ(host.scrolls.back().first, 0.0f);
    // Backspace at the start does nothing and does not scroll.
    host.scrolls.clear();
    // The caret at x 0 is now outside visible. Backspace at the start must still not scroll,
    // because it changes nothing.
    host.visible = {30, -20, 80, 0};
    host.key(OGLE_key_backspace);
    EXPECT_TRUE(host.scrolls.empty());
    EXPECT_EQ(host.text, "abcdefghij");
}

} // namespace
