// Fonts over the embedded font files, without a GPU: loading and its
// failures, the atlas and its growth, glyph lookup and the missing glyph,
// measuring and the line breaks that measuring and drawing share.
#include "core/OGL/OGL_font.h"

#include "core/utils/UTL_named_var.h"
#include "support/alert_recorder.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

const char* const roboto = "RESOURCE:Roboto-Regular.ttf";
const char* const cjk = "RESOURCE:NotoSansCJK-SC-Regular.otf";

// If the named variable is missing, this records a failure and returns -1, so every comparison
// that uses it fails too.
float tex_mem()
{
    const UTL_named_var* var = UTL_named_var_find("font/tex_mem");
    if (!var) {
        ADD_FAILURE() << "no named variable font/tex_mem";
        return -1.0f;
    }
    return var->get_float();
}

// The tallest cell top of the cached glyphs.
int highest_cell_top(const OGL_font& font, std::u32string_view code_points)
{
    // Glyphs that are not cached are skipped, so the result is 0 when none of the code points has
    // been rendered.
    int top = 0;
    for (char32_t c : code_points)
        if (const OGL_font_glyph* g = font.find_glyph(c))
            top = std::max(top, g->y1);
    return top;
}

// The 95 code points from space to tilde.
std::u32string printable_ascii()
{
    std::u32string all;
    for (char32_t c = 32; c <= 126; ++c)
        all += c;
    return all;
}

TEST(Fonts, AtlasWidthFollowsSizeAndModeAndGrowsToThePackedRows)
{
    const struct {
        int mode;
        float size, scale;
        int width;
    } cases[] = {
        {1, 42.0f, 1.0f, 1024}, // 42 x 64 is over the largest width
        {0, 2.0f, 1.0f, 64},    // 20 pixels: raised to the smallest
        {0, 10.0f, 1.0f, 128},  // 100 -> 128
        {2, 1.0f, 1.25f, 256},  // 1.25 x 200 = 250 -> 256
    };
    // Per the cases, the atlas width is size x scale times a per-mode pixel count, rounded up to a
    // power of two and held between 64 and 1024.
    for (const auto& c : cases) {
        OGL_font font(c.mode);
        font.load(roboto, 0, 0.0f, 0.0f, c.size, c.scale);
        EXPECT_EQ(font.atlas_width(), c.width) << "mode " << c.mode << ", size " << c.size;
        // Mode 0 renders digits and punctuation at load, the others printable ASCII.
        const OGL_font_glyph* a = font.find_glyph('A');
        EXPECT_EQ(a != nullptr, c.mode != 0);
        EXPECT_NE(font.find_glyph('5'), nullptr);
        // The atlas height equals the top of the highest packed cell, with no spare rows.
        EXPECT_EQ(font.atlas_height(), highest_cell_top(font, printable_ascii()))
                << "the atlas ends at the packed rows";
    }
}

TEST(Fonts, AtlasRowsAreCountedInTexMemAcrossGrowthAndReload)
{
    // The value is read first so only this font's rows are compared, since other fonts may already
    // be counted.
    const float before = tex_mem();
    {
        OGL_font font(2);
        font.load(roboto, 0, 0.0f, 0.0f, 14.0f, 1.0f);
        const int first = font.atlas_height();
        EXPECT_GT(first, 0);
        // tex_mem rises by exactly the atlas height in rows.
        EXPECT_FLOAT_EQ(tex_mem(), before + static_cast<float>(first));
        font.add_fallback_face(cjk, 14.0f);
        // Enough CJK glyphs to start new rows.
        for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c)
            font.get_glyph(c);
        EXPECT_GT(font.atlas_height(), first);
        std::u32string all = printable_ascii();
        for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c)
            all += c;
        EXPECT_EQ(font.atlas_height(), highest_cell_top(font, all)) << "grown to exactly the last row's top";
        EXPECT_FLOAT_EQ(tex_mem(), before + static_cast<float>(font.atlas_height()));
        // Reloading the same file drops the cached glyphs and the fallback face, so the height,
        // face count and tex_mem go back to their first values.
        font.load(roboto, 0, 0.0f, 0.0f, 14.0f, 1.0f);
        EXPECT_EQ(font.atlas_height(), first) << "a reload drops the glyphs and the fallback faces";
        EXPECT_EQ(font.face_count(), 1u);
        EXPECT_FLOAT_EQ(tex_mem(), before + static_cast<float>(first));
    }
    EXPECT_FLOAT_EQ(tex_mem(), before) << "a font that goes takes its rows with it";
}

TEST(Fonts, TheCollectionOpensTheSimplifiedChineseFaceAsFallback)
{
    OGL_font font(2);
    font.load(roboto, 0, 0.0f, 0.0f, 14.0f, 1.0f);
    font.add_fallback_face(cjk, 14.0f);
    ASSERT_EQ(font.face_count(), 2u);
    EXPECT_EQ(font.face_family(0), "Roboto");
    EXPECT_EQ(font.face_family(1), "Noto Sans CJK SC");
    // face_holding gives the index of the face that has the code point, here the fallback at 1. A
    // missing value of 0 marks a real glyph.
    EXPECT_EQ(font.face_holding(U'安'), 1);
    EXPECT_GT(font.get_glyph(U'安'), 0.0f);
    EXPECT_EQ(font.find_glyph(U'安')->missing, 0);
}

TEST(Fonts, TabIsFourSpacesAndUnknownCodePointsMeasureAsTheReplacement)
{
    OGL_font font(2);
    font.load(roboto, 0, 0.0f, 0.0f, 14.0f, 1.0f);
    EXPECT_FLOAT_EQ(font.get_glyph('\t'), 4.0f * font.get_glyph(' '));
    EXPECT_EQ(font.find_glyph('\t'), nullptr) << "nothing is cached for the tab";
    EXPECT_FLOAT_EQ(font.measure_string("a\tb"), font.measure_string("a    b"));

    // A private-use code point that no face holds.
    const char32_t unknown = 0xE123;
    // -1 means no loaded face holds the code point.
    ASSERT_EQ(font.face_holding(unknown), -1);
    const float replacement = font.get_glyph(OGL_font::replacement_character);
    EXPECT_GT(replacement, 0.0f);
    // An unknown code point measures as the replacement character, but nothing is cached under it,
    // so the faces are searched again even after a fallback is added.
    EXPECT_FLOAT_EQ(font.get_glyph(unknown), replacement);
    EXPECT_EQ(font.find_glyph(unknown), nullptr) << "searched again on every lookup";
    font.add_fallback_face(cjk, 14.0f);
    EXPECT_FLOAT_EQ(font.get_glyph(unknown), replacement);
    EXPECT_EQ(font.find_glyph(unknown), nullptr);
    EXPECT_FLOAT_EQ(font.measure_string("\xEE\x84\xA3"), replacement) << "U+E123 in UTF-8";
}

TEST(Fonts, AFaceWithoutTheReplacementGivesMissingCharactersNoAdvance)
{
    // The CJK collection's face has no U+FFFD: a font of that face alone.
    OGL_font font(3);
    font.load(cjk, 0, 0.0f, 0.0f, 12.0f, 1.0f);
    ASSERT_EQ(font.face_holding(OGL_font::replacement_character), -1);
    // The unknown character gets zero advance. The replacement's own record is cached with
    // `missing` set to no_face_holds_it.
    EXPECT_EQ(font.get_glyph(0xE123), 0.0f);
    const OGL_font_glyph* record = font.find_glyph(OGL_font::replacement_character);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->missing, OGL_font::no_face_holds_it);
}

TEST(Fonts, SetUpFailuresRaiseTheFatalAlert)
{
    scratch_dir folder;
    // 4096 bytes of 'x' make a file that opens but is not a font.
    ASSERT_TRUE(scratch_write_file(folder / "not_a_font.ttf", std::string(4096, 'x')));
    const struct {
        std::string file, third_text;
    } cases[] = {
        {folder / "missing.ttf", "(We could not open the file and read its contents.)"},
        {"RESOURCE:NoSuchFont.ttf", "(We could not open the file and read its contents.)"},
        {folder / "not_a_font.ttf", "(Free-type could not process the .ttf file.)"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh recorder and font, so exactly one alert must come from each
        // failed load.
        alert_recorder alerts;
        OGL_font font(2);
        font.load(c.file, 0, 0.0f, 0.0f, 12.0f, 1.0f);
        ASSERT_EQ(alerts.alerts.size(), 1u) << c.file;
        const alert_recorder::alert& a = alerts.alerts.front();
        EXPECT_EQ(a.level, 4);
        EXPECT_EQ(a.texts[0], "Error: unable to make font from file");
        EXPECT_EQ(a.texts[1], c.file);
        EXPECT_EQ(a.texts[2], c.third_text);
        EXPECT_EQ(a.file, "core/OGL/OGL_font");
        // What is left when the alert returns (a test's handler) is a font without faces.
        EXPECT_EQ(font.face_count(), 0u);
        EXPECT_FLOAT_EQ(font.measure_string("abc"), 0.0f);
        // A font without faces measures text as 0 and reports a line spacing of -1.
        EXPECT_EQ(font.get_line_spacing(), -1.0f);
    }
}

TEST(Fonts, AGlyphCellWiderThanTheAtlasIsDrawnAsMissingAndLoggedOnce)
{
    log_capture log;
    // Mode 0 at 6 points: a 64-pixel atlas; a blur of sigma 24 pixels grows
    // every cell by 48 on each side.
    OGL_font font(0);
    // The second argument selects the blur effect, with a parameter of 4 at 6 points.
    font.load(roboto, 2, 4.0f, 0.0f, 6.0f, 1.0f);
    EXPECT_EQ(font.atlas_width(), 64);
    // Both glyphs are too wide for the atlas, so each gets zero advance and nothing is packed.
    EXPECT_EQ(font.get_glyph('W'), 0.0f);
    EXPECT_EQ(font.get_glyph('M'), 0.0f);
    EXPECT_EQ(font.atlas_height(), 0) << "nothing was packed";
    EXPECT_FLOAT_EQ(font.measure_string("WWW"), 0.0f);
    const std::string text = log.text();
    const std::string line = "does not fit the 64-pixel font atlas";
    const std::size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos);
    // Searching again from just past the first hit must find nothing, even though two glyphs
    // failed and "WWW" was measured after them.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "logged once";
}

// ---- Measuring and lines ----

class FontLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every case here uses mode 2 Roboto at 14 points with the CJK face as fallback, so
        // Cyrillic and CJK text both measure with real glyphs.
        font.load(roboto, 0, 0.0f, 0.0f, 14.0f, 1.0f);
        font.add_fallback_face(cjk, 14.0f);
    }
    int lines(std::string_view text, float width)
    {
        // count_wrapped_lines also breaks lines at the width; count_lines is given the same
        // arguments and is used for the explicit-break cases.
        return font.count_wrapped_lines(text.data(), text.data() + text.size(), width);
    }
    int text_lines(std::string_view text, float width)
    {
        return font.count_lines(text.data(), text.data() + text.size(), width);
    }
    float width_of(std::string_view text) { return font.measure_string(text); }

    OGL_font font{2};
};

TEST_F(FontLines, MeasuringTakesTheWidestLineInPoints)
{
    // Measuring takes the widest of the lines, here "abcd".
    EXPECT_FLOAT_EQ(width_of("ab\nabcd\nabc"), width_of("abcd"));
    EXPECT_EQ(width_of(""), 0.0f);
    OGL_font scaled(2);
    scaled.load(roboto, 0, 0.0f, 0.0f, 14.0f, 2.0f);
    // A scale of 2 renders at twice the pixels, but widths are still reported in points, within 1.
    EXPECT_NEAR(scaled.measure_string("Skyloom"), width_of("Skyloom"), 1.0f) << "points, not pixels";
    EXPECT_GT(scaled.get_line_spacing(), 10.0f);
    EXPECT_LT(scaled.get_line_spacing(), 20.0f);
}

TEST_F(FontLines, FitFromEitherEndKeepsWholeCharacters)
{
    const std::string text = "Déjà vu Привет";
    const char* b = text.data();
    const char* e = b + text.size();
    // The width steps by 1.5 up past the full width, so both fits are checked at many cut points
    // in the multibyte text.
    for (float width = 0.0f; width < width_of(text) + 2; width += 1.5f) {
        const char* head = font.fit_text(b, e, width, false);
        // A byte of the form 10xxxxxx is a UTF-8 continuation, so the cut must never land inside a
        // character.
        EXPECT_TRUE(head == e || (static_cast<unsigned char>(*head) & 0xC0) != 0x80) << width;
        EXPECT_LE(font.measure_text(b, head), width + 0.01f);
        const char* tail = font.fit_text_from_end(b, e, width);
        EXPECT_TRUE(tail == e || (static_cast<unsigned char>(*tail) & 0xC0) != 0x80) << width;
        EXPECT_LE(font.measure_text(tail, e), std::max(width, 0.0f) + 0.01f);
    }
    // With the last argument true, the cut backs up to just after the last space, giving the start
    // of "ef" rather than part of it.
    EXPECT_EQ(font.fit_text(b, e, 9999.0f, true), e);
    const std::string two = "ab cd ef";
    EXPECT_EQ(font.fit_text(two.data(), two.data() + two.size(), width_of("ab cd e"), true), two.data() + 6)
            << "after the last space";
    // When even the last character does not fit, the tail is empty and begins at the end.
    EXPECT_EQ(font.fit_text_from_end(b, e, 0.5f), e) << "not even the last character fits";
    EXPECT_EQ(font.fit_text_from_end(b, b, 10.0f), b);
}

TEST_F(FontLines, CountsOfEmptyNullAndBrokenTexts)
{
    const char* none = nullptr;
    // A null range counts no lines, while an empty string counts one.
    EXPECT_EQ(font.count_wrapped_lines(none, none, 100.0f), 0);
    EXPECT_EQ(font.count_lines(none, none, 100.0f), 0);
    EXPECT_EQ(lines("", 100.0f), 1);
    EXPECT_EQ(font.count_string_lines("", 100.0f), 1);
    EXPECT_EQ(text_lines("a\nb", 9999.0f), 2);
    // CR and LF each count as a break, so CR LF gives an empty line between the two.
    EXPECT_EQ(text_lines("a\r\nb", 9999.0f), 3) << "CR LF is two breaks";
    EXPECT_EQ(text_lines("a\n", 9999.0f), 1) << "a final break adds no line";
    EXPECT_EQ(text_lines("a\n\nb", 9999.0f), 3);
}

TEST_F(FontLines, WrappingBreaksAtSpacesAfterSlashesAndInsideLongWords)
{
    // The width of one word plus its trailing space fits one word per line.
    const float one_word = width_of("Skyloom ");
    EXPECT_EQ(lines("Skyloom Skyloom Skyloom", one_word), 3);
    EXPECT_EQ(lines("Skyloom Skyloom Skyloom", 9999.0f), 1);
    EXPECT_EQ(lines("Skyloom     Skyloom", width_of("Skyloom")), 2) << "the spaces go with the break";
    // Paths break after '/' or '\'.
    EXPECT_EQ(lines("/opt/skyloom/data/", width_of("/opt/skyloom/")), 2);
    EXPECT_EQ(lines("C:\\Games\\Skyloom\\Data", width_of("C:\\Games\\Skyloom\\")), 2);
    // A word longer than the width breaks inside it; CJK has no spaces.
    EXPECT_EQ(lines("Skyloomskyloom", width_of("Skyloom")), 2);
    EXPECT_EQ(lines("安装安装安装", width_of("安装")), 3);
    // Under one glyph, each character has a line of its own.
    EXPECT_EQ(lines("abc", 0.5f), 3);
    EXPECT_EQ(lines("Привет", 0.5f), 6);
}

TEST_F(FontLines, InvalidUtf8IsMeasuredAsReplacementsNeverReadPastTheEnd)
{
    const float replacement = font.get_glyph(OGL_font::replacement_character);
    // A two-byte lead byte cut off by the end measures as one replacement, without reading the
    // missing byte.
    const std::string cut = "a\xD0"; // a two-byte lead with nothing after it
    EXPECT_FLOAT_EQ(font.measure_text(cut.data(), cut.data() + cut.size()) * 1.0f,
                    width_of("a") + replacement);
    const std::string stray = "\x80\x80";
    // Each stray continuation byte measures as one replacement.
    EXPECT_FLOAT_EQ(width_of(stray), 2 * replacement);
}

TEST_F(FontLines, MetricsOfThePrimaryFace)
{
    EXPECT_GT(font.get_ascent(), 0.0f);
    EXPECT_GT(font.get_descent(), 0.0f);
    EXPECT_FLOAT_EQ(font.get_text_height(),
                    std::ceil(font.get_ascent() + font.get_descent()) + std::ceil(font.get_descent()));
    EXPECT_EQ(font.get_overhang(), 0.0f);
    // For a span from 0 to 20, the baseline is set so the middle of the ascent falls near 10.
    const float baseline = font.baseline_for_center(0.0f, 20.0f);
    EXPECT_NEAR(baseline + font.get_ascent() / 2.0f, 10.0f, 1.0f) << "the ascent centred on the middle";
    OGL_font outlined(1);
    // An outline of 0.01 at 42 points pads each glyph by 1 and uses two channels, so 2 bytes per
    // pixel.
    outlined.load(roboto, 1, 0.01f, 0.0f, 42.0f, 1.0f);
    EXPECT_EQ(outlined.get_effect_padding(), 1.0f);
    EXPECT_EQ(outlined.bytes_per_pixel(), 2);
}

} // namespace
