// The GUI font table and the text styles: the fonts the table makes, every
// character of every translation drawn from a real face of each font, the
// styles' records, the runs a styled draw queues and the ellipsis cut.
#include "core/GUI/gui_text_style.h"

#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/files/GUI_RES.h"
#include "core/ui/window_mgr.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_string.h"
#include "support/alert_recorder.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace {

// The table hands back one object per index, so later tests can compare a queued run's font
// pointer with gui_get_font; index 17 and index -1 both give null instead of a font.
TEST(FontTable, FontsAreMadeOnceFromTheirRows)
{
    OGL_font* outlined = gui_get_font(2);
    ASSERT_NE(outlined, nullptr);
    EXPECT_EQ(gui_get_font(2), outlined) << "one object";
    // Index 2 must carry exactly these parameters: 2 bytes per pixel, a 1024-wide atlas, charset
    // mode 1, size 42 and an effect padding of 1.
    EXPECT_EQ(outlined->bytes_per_pixel(), 2);
    EXPECT_EQ(outlined->atlas_width(), 1024);
    EXPECT_EQ(outlined->charset_mode(), 1);
    EXPECT_FLOAT_EQ(outlined->size(), 42.0f);
    EXPECT_EQ(outlined->effect().padding, 1);
    EXPECT_EQ(gui_get_font(17), nullptr);
    EXPECT_EQ(gui_get_font(-1), nullptr);
    // The order of faces is checked as well as their count: Roboto at slot 0 and the CJK face at
    // slot 1.
    OGL_font* body = gui_get_font(5);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->face_count(), 2u);
    EXPECT_EQ(body->face_family(0), "Roboto");
    EXPECT_EQ(body->face_family(1), "Noto Sans CJK SC");
}

// Font 16 is first made while the working folder is a scratch directory, so its file has to be
// found apart from the current folder; the folder is restored before any assertion can end the
// test early.
TEST(FontTable, TheFontBesideTheProgramLoadsFromAnyWorkingFolder)
{
    alert_recorder alerts;
    scratch_dir elsewhere;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    OGL_font* font = gui_get_font(16);
    std::filesystem::current_path(before);
    // The streamed message is evaluated only when the expectation fails, so front() is reached
    // only when at least one alert was recorded.
    EXPECT_TRUE(alerts.alerts.empty()) << alerts.alerts.front().texts[1];
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->face_count(), 2u);
    EXPECT_EQ(font->face_family(0), "Roboto");
    // A width above 30 shows that the face really measures glyphs, not only that an object came
    // back.
    EXPECT_GT(font->measure_string("Skyloom"), 30.0f);
}

// A font takes the UI scale in force when it is first made and ignores later changes, while a font
// first made after a change takes the new scale; this holds only if fonts 3 and 4 are first
// requested here.
TEST(FontTable, AFontKeepsTheScaleOfItsFirstUse)
{
    // The scale in force before the test is saved and set back at the end, so later tests see the
    // same scale.
    const float before = wmgr_get_ui_scale();
    wmgr_set_ui_scale(1.0f);
    OGL_font* font = gui_get_font(3);
    ASSERT_NE(font, nullptr);
    const float width = font->measure_string("Skyloom");
    wmgr_set_ui_scale(2.0f);
    EXPECT_EQ(gui_get_font(3), font);
    EXPECT_FLOAT_EQ(font->ui_scale(), 1.0f);
    // The width measured at scale 1 must not change after the global scale doubles, which shows
    // that measuring uses the font's own stored scale.
    EXPECT_FLOAT_EQ(font->measure_string("Skyloom"), width);
    OGL_font* later = gui_get_font(4);
    EXPECT_FLOAT_EQ(later->ui_scale(), 2.0f) << "a font first used after the change takes the new scale";
    wmgr_set_ui_scale(before);
}

// Every code point of the translation files (both sides of each entry) and
// of the languages' names.
std::set<char32_t> translation_code_points()
{
    std::set<char32_t> all;
    // Decodes UTF-8 between p and end, with utf8_next_code_point moving at forward; code points
    // below 32 are skipped, so line breaks and tabs don't count as characters a font must hold.
    auto add = [&](const char* p, const char* end) {
        const std::string_view text(p, static_cast<std::size_t>(end - p));
        for (std::size_t at = 0; at < text.size();)
            if (const std::uint32_t c = utf8_next_code_point(text, at); c >= 32)
                all.insert(c);
    };
    // Each language adds its menu name even when it has no translation resource; a row whose
    // resource is null skips the lookup.
    for (int i = 0; i < lang_count; ++i) {
        const char* name = lang_info_row(i).menu_name;
        add(name, name + std::strlen(name));
        if (!lang_info_row(i).translation_resource)
            continue;
        std::string resource = lang_info_row(i).translation_resource;
        // The lookup is done on the name with its prefix stripped.
        GUI_RES_strip_prefix(resource);
        int size = 0;
        // size receives the resource's byte count; a missing resource is reported and the loop
        // goes on with the other languages.
        const unsigned char* bytes = GUI_RES_find(resource, &size);
        EXPECT_NE(bytes, nullptr) << resource;
        if (bytes)
            add(reinterpret_cast<const char*>(bytes), reinterpret_cast<const char*>(bytes) + size);
    }
    return all;
}

// Every font in the table must have some face holding each collected code point; the message for a
// failing font lists every missing one, and the number after "U+" is decimal because
// std::to_string is used.
TEST(FontTable, EveryCharacterOfElevenLanguagesComesFromAFaceOfEveryFont)
{
    const std::set<char32_t> code_points = translation_code_points();
    // A floor on the count and a few letters from several scripts are checked, so an empty or
    // partly read resource can't pass.
    EXPECT_GT(code_points.size(), 700u) << "Latin, Cyrillic, kana, Hangul and Han";
    for (char32_t c : {U'ñ', U'ß', U'ё', U'ї', U'あ', U'한', U'载'})
        EXPECT_EQ(code_points.count(c), 1u) << static_cast<unsigned>(c);
    for (int index = 0; index < gui_font_count; ++index) {
        OGL_font* font = gui_get_font(index);
        ASSERT_NE(font, nullptr) << index;
        std::string missing;
        for (char32_t c : code_points)
            if (font->face_holding(c) < 0)
                missing += " U+" + std::to_string(static_cast<unsigned>(c));
        EXPECT_TRUE(missing.empty()) << "font " << index << " lacks" << missing;
    }
}

// Each row pairs a style index with the record it must yield; in every row shadow_font comes out
// as -1 and shadow_alpha as 0, and the lookup clears the font caches.
TEST(TextStyles, RecordsOfTheTable)
{
    const struct {
        int style, font, color, second_color;
        float alpha;
        int shadow_color, shadow_second_color;
    } rows[] = {
        {0, 0, 51, 22, 1.0f, 51, 51},  {3, 5, 51, 22, 1.0f, 51, 51},  {38, 5, 51, 22, 1.0f, 75, 75},
        {39, 5, 51, 22, 0.3f, 75, 75}, {54, 3, 22, 51, 1.0f, 22, 51}, {57, 2, 51, 75, 1.0f, 51, 51},
        {18, 16, 51, 22, 1.0f, 51, 51}, {9, 5, 51, 51, 0.5f, 51, 51},
    };
    for (const auto& r : rows) {
        gui_text_style style;
        // A non-null cache is planted before the lookup, so the test can see that
        // gui_get_text_style resets it.
        style.main_font_cache = gui_get_font(0);
        gui_get_text_style(r.style, style);
        EXPECT_EQ(style.font, r.font) << r.style;
        EXPECT_EQ(style.color, r.color) << r.style;
        EXPECT_EQ(style.second_color, r.second_color) << r.style;
        EXPECT_FLOAT_EQ(style.alpha, r.alpha) << r.style;
        EXPECT_EQ(style.shadow_font, -1) << r.style;
        EXPECT_EQ(style.shadow_color, r.shadow_color) << r.style;
        EXPECT_EQ(style.shadow_second_color, r.shadow_second_color) << r.style;
        EXPECT_EQ(style.shadow_alpha, 0.0f);
        EXPECT_EQ(style.main_font_cache, nullptr) << "the caches are cleared";
    }
    // Style 58 lies outside the table: the lookup leaves font 7 as it was but still clears the
    // cache.
    gui_text_style untouched;
    untouched.font = 7;
    untouched.main_font_cache = gui_get_font(0);
    gui_get_text_style(58, untouched);
    EXPECT_EQ(untouched.font, 7) << "outside the table only the caches change";
    EXPECT_EQ(untouched.main_font_cache, nullptr);
    // A record built by default holds font -1 and color 51 before any lookup fills it.
    const gui_text_style made;
    EXPECT_EQ(made.font, -1);
    EXPECT_EQ(made.color, 51);
}

// The runs a fresh context holds: layer, font, colour index, alpha, text, wrap width.
struct queued_run {
    std::size_t layer;
    const OGL_font_batcher* font;
    int color;
    float alpha;
    std::string text;
    float wrap_width;
    // x and y are the position the run was queued at, which includes any shadow offset.
    float x, y;
};
// Flattens the context's text layers into one list in layer order; within a layer, runs follow the
// container's key order (font, colour index, alpha) and then the order in which they were queued.
std::vector<queued_run> queued(const OGL_draw_context& context)
{
    std::vector<queued_run> out;
    for (std::size_t layer = 0; layer < context.text_layers().size(); ++layer)
        for (const auto& [key, runs] : context.text_layers()[layer])
            for (const OGL_text_run& run : runs)
                out.push_back({layer, key.font, key.color_index, key.alpha, run.text, run.wrap_width, run.x, run.y});
    return out;
}

// A style whose shadow_font is -1 queues a single run on layer 1; once it has a shadow font, an
// extra run goes on layer 0, beneath the text.
TEST(TextStyles, AStyleWithoutShadowQueuesOneRunAndAShadowGoesBeneath)
{
    OGL_draw_context context;
    gui_text_style style;
    gui_get_text_style(3, style);
    // Style 3's own alpha is 1, so the queued run's alpha matches this last argument, 0.5.
    gui_draw_styled_text(context, style, 10, 20, "Skyloom", nullptr, 0, 9999, 0, 0.5f);
    std::vector<queued_run> runs = queued(context);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].layer, 1u);
    EXPECT_EQ(runs[0].font, gui_get_font(5));
    EXPECT_EQ(runs[0].color, 51);
    EXPECT_FLOAT_EQ(runs[0].alpha, 0.5f);
    // Drawing fills main_font_cache with font 5, the font that style 3 names.
    EXPECT_EQ(style.main_font_cache, gui_get_font(5)) << "the record keeps the font";

    OGL_draw_context shadowed;
    // With shadow font 3 and an offset of (1, -1), the shadow run moves from (10, 20) to (11, 19);
    // its alpha of 0.5 comes from shadow_alpha, since the draw alpha here is 1.
    style.shadow_font = 3;
    style.shadow_alpha = 0.5f;
    style.shadow_offset_x = 1;
    style.shadow_offset_y = -1;
    style.shadow_color = 75;
    gui_draw_styled_text(shadowed, style, 10, 20, "Skyloom", nullptr, 0, 9999, 0, 1.0f);
    runs = queued(shadowed);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].layer, 0u);
    EXPECT_EQ(runs[0].font, gui_get_font(3));
    EXPECT_EQ(runs[0].color, 75);
    EXPECT_FLOAT_EQ(runs[0].alpha, 0.5f);
    EXPECT_FLOAT_EQ(runs[0].x, 11.0f);
    EXPECT_FLOAT_EQ(runs[0].y, 19.0f);
    EXPECT_EQ(runs[1].layer, 1u);
    // The shadow cache is filled in the same way as the main cache.
    EXPECT_EQ(style.shadow_font_cache, gui_get_font(3));
}

// A width of 0 or of 9999 and above keeps the text whole and gives the run a wrap width of 9999; a
// smaller positive width keeps the text if it fits and otherwise cuts it with "...", and that
// width becomes the wrap width.
TEST(TextStyles, SingleLinesAreWholeWithoutAWidthAndCutWithAnEllipsis)
{
    gui_text_style style;
    gui_get_text_style(3, style);
    OGL_font& font = *style.get_font();
    const std::string text = "Skyloom 12 Installer";
    const struct {
        float width;
        std::string drawn;
        float wrap;
    } cases[] = {
        {0.0f, text, 9999.0f},
        {9999.0f, text, 9999.0f},
        {12000.0f, text, 9999.0f},
        {font.measure_string(text), text, font.measure_string(text)},
        {font.measure_string("Skyloom..."), "Skyloom...", font.measure_string("Skyloom...")},
        {1.0f, "...", 1.0f},
    };
    for (const auto& c : cases) {
        OGL_draw_context context;
        gui_draw_styled_string(context, style, 0, 0, text, 0, c.width, 0, 1.0f);
        const std::vector<queued_run> runs = queued(context);
        ASSERT_EQ(runs.size(), 1u) << c.width;
        EXPECT_EQ(runs[0].text, c.drawn) << c.width;
        EXPECT_FLOAT_EQ(runs[0].wrap_width, c.wrap) << c.width;
    }
}

// For texts in four scripts, every width from 0 up to the full width, in steps of 0.5, must give
// valid UTF-8 that ends in "..." after a prefix of the text, so no multi-byte character is ever
// split; at the full width the text comes back unchanged.
TEST(TextStyles, TheEllipsisCutKeepsWholeCharactersAtEveryWidth)
{
    OGL_font& font = *gui_get_font(5);
    for (const std::string text : {"Привет, установщик Skyloom", "Déjà vu à l'aéroport", "安装程序正在下载文件",
                                   "한국어 설치 프로그램"}) {
        const float full = font.measure_string(text);
        for (float width = 0.0f; width < full; width += 0.5f) {
            const std::string cut = truncate_with_ellipsis(text, font, width);
            ASSERT_TRUE(str_is_valid_utf8(cut)) << text << " at " << width;
            ASSERT_TRUE(cut.ends_with("...")) << text << " at " << width;
            // A bare "..." may be wider than a tiny width, so only longer cuts are held to the
            // width.
            if (cut != "...") {
                EXPECT_LE(font.measure_string(cut), width) << text << " at " << width;
            }
            // The bytes before the three dots must equal the text's first bytes.
            EXPECT_EQ(text.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0) << "a prefix of the text";
        }
        EXPECT_EQ(truncate_with_ellipsis(text, font, full), text);
    }
    // A second argument of 5 gives font 5's width, and 17, for which gui_get_font gives null,
    // gives 0.
    EXPECT_FLOAT_EQ(OGL_measure_text_in_style("Skyloom", 5), font.measure_string("Skyloom"));
    EXPECT_EQ(OGL_measure_text_in_style("Skyloom", 17), 0.0f);
}

} // namespace
