// The language code lives in core/utils and reads its files through the reader
// that the file layer installs (core/files/FILE_language_files.cpp), so its
// tests, which load files, run in the file layer's test program.
#include "core/utils/UTL_language.h"

#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"
#include "support/log_capture.h"
#include "core/utils/option_scope.h"
#include "support/hook_fills.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Replaces the stored "_lang" reader and the locale environment (the display
// language) for one test.
class Language : public testing::Test {
protected:
    std::optional<int> stored;
    hook_fills hooks;
    scratch_dir dir;

    void SetUp() override
    {
        hooks.fill(lang_read_stored_language, [this](int& value) {
            if (stored)
                value = *stored;
        });
        for (const char* name : locale_variables)
            if (const char* value = std::getenv(name))
                m_saved_environment.emplace_back(name, value);
        set_display(nullptr);
    }

    // The display language as the locale environment names it; null: none.
    static void set_display(const char* locale)
    {
        for (const char* name : locale_variables)
            unsetenv(name);
        if (locale)
            setenv("LANG", locale, 1);
    }

    void TearDown() override
    {
        hooks.clear();
        set_display(nullptr);
        for (const auto& [name, value] : m_saved_environment)
            setenv(name, value.c_str(), 1);
        // Every language available again, in table order.
        std::string all;
        for (int i = 0; i < lang_count; ++i)
            all += std::string("LANG ") + lang_info_row(i).code + "\n";
        scratch_write_file(dir / "all.txt", all);
        int selected = lang_selected_index;
        lang_selected_index = 0;
        lang_restrict_to_file(dir / "all.txt");
        lang_selected_index = selected;
        lang_unload();
    }

private:
    static constexpr const char* locale_variables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::string>> m_saved_environment;
};

TEST_F(Language, StartupChoice)
{
    struct {
        std::optional<int> stored;
        const char* lang_option; // nullptr: no "--lang"
        const char* display;     // the locale environment's language, null: none
        int expected;
        const char* warning;     // nullptr: none
    } cases[] = {
        {std::nullopt, nullptr, "de_DE.UTF-8", 2, nullptr},                     // German display
        {std::nullopt, nullptr, "sv_SE.UTF-8", -1, "force user selection"},     // Swedish: not offered
        {std::nullopt, nullptr, nullptr, -1, "force user selection"},           // display unknown
        {5, "fr", "en_US.UTF-8", 1, nullptr},                                   // option beats the stored value
        {5, "FR", "en_US.UTF-8", 5, nullptr},                                   // codes are case-sensitive
        {5, nullptr, "ja_JP.UTF-8", 5, nullptr},                                // stored beats the display
        {42, nullptr, "fr_FR.UTF-8", 1, "Resetting language selection to fr"}, // stored value out of range
        {std::nullopt, "ko", nullptr, 10, nullptr},
        {std::nullopt, "xx", "uk_UA.UTF-8", 9, nullptr},                        // Ukrainian display
    };
    for (const auto& c : cases) {
        option_scope options;
        if (c.lang_option)
            options.set("--lang", c.lang_option);
        stored = c.stored;
        set_display(c.display);
        log_capture log;
        EXPECT_EQ(lang_choose_at_startup(), c.expected) << c.lang_option << " " << (c.display ? c.display : "-");
        if (c.warning)
            EXPECT_TRUE(log.contains(std::string("W/TRN: Resetting language selection to ") +
                                     (c.expected < 0 ? "force user selection" : lang_info_row(c.expected).code)) &&
                        log.contains(c.warning))
                << log.text();
        else
            EXPECT_FALSE(log.contains("Resetting language selection")) << log.text();
    }
}

TEST_F(Language, AutoDetectAmongTheAvailableLanguages)
{
    struct {
        const char* display;
        int fallback;
        int expected;
        bool undetermined; // the "prompt the user" debug line
    } cases[] = {
        {"de_DE.UTF-8", -1, 2, false},
        {"es_MX.UTF-8", -1, 5, false}, // Spanish of another country: its primary language
        {"sv_SE.UTF-8", -1, -1, true}, // Swedish is not offered
        {"sv_SE.UTF-8", 4, 4, true},
        {nullptr, 3, 3, true},         // the system cannot tell
    };
    for (const auto& c : cases) {
        set_display(c.display);
        log_capture log;
        EXPECT_EQ(lang_auto_detect(c.fallback), c.expected) << (c.display ? c.display : "-");
        EXPECT_EQ(log.contains("D/TRN: Unable to determine default language. May need to prompt the user to select."),
                  c.undetermined)
            << log.text();
    }
}

TEST_F(Language, DisplayLanguageFromTheLocaleEnvironment)
{
    struct {
        const char* name;
        int primary;
    } cases[] = {{"de_DE.UTF-8", 7}, {"fr_CA", 12}, {"ja_JP.utf8", 17}, {"pt_BR.UTF-8@x", 22},
                 {"sv_SE.UTF-8", -1}, {"C", -1}, {"", -1}, {"zh", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(lang_primary_language_of_locale(c.name), c.primary) << c.name;

    // The first variable that is set names it: LC_ALL, then LC_MESSAGES, then LANG.
    EXPECT_EQ(lang_display_language(), -1);
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(lang_display_language(), 7);
    setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    EXPECT_EQ(lang_display_language(), 12);
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(lang_display_language(), 17);
}

TEST_F(Language, RestrictToTheLanguagesOfADisc)
{
    std::vector<int> list;
    struct {
        const char* file;
        std::vector<int> available;
    } unchanged_cases[] = {
        {"LANG fr \n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, // a trailing blank names nothing
        {"VERSION 12\nLANGUAGE fr\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : unchanged_cases) {
        scratch_write_file(dir / "marker.txt", c.file);
        lang_restrict_to_file(dir / "marker.txt");
        lang_available_list(list);
        EXPECT_EQ(list, c.available) << c.file;
    }
    lang_restrict_to_file(dir / "missing.txt");
    lang_available_list(list);
    EXPECT_EQ(list.size(), 11u);

    // Stored Japanese, disc with English and French, French display.
    lang_selected_index = 7;
    set_display("fr_FR.UTF-8");
    scratch_write_file(dir / "marker.txt", "VERSION 12\r\n  LANG\ten\r\nLANG fr\r\n");
    lang_restrict_to_file(dir / "marker.txt");
    lang_available_list(list);
    EXPECT_EQ(list, (std::vector<int>{0, 1}));
    EXPECT_EQ(lang_selected_index, 1);
    EXPECT_EQ(lang_auto_detect(-1), 1);
    set_display("en_US.UTF-8");
    EXPECT_EQ(lang_auto_detect(-1), 0);

    // One language left: no need to ask the system.
    scratch_write_file(dir / "marker.txt", "LANG de\n");
    set_display("ja_JP.UTF-8");
    lang_restrict_to_file(dir / "marker.txt");
    EXPECT_EQ(lang_auto_detect(-1), 2);
    EXPECT_EQ(lang_selected_index, 2);
}

TEST_F(Language, MenuNamesAndTable)
{
    EXPECT_EQ(lang_menu_text(3), "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
    EXPECT_EQ(lang_menu_text(1), "Fran\xC3\xA7" "ais");
    EXPECT_EQ(lang_menu_text(0), "English");
    const char* codes[] = {"en", "fr", "de", "ru", "it", "es", "pt", "ja", "zh", "uk", "ko"};
    for (int i = 0; i < lang_count; ++i) {
        EXPECT_STREQ(lang_info_row(i).code, codes[i]);
        EXPECT_EQ(lang_info_row(i).translation_resource == nullptr, i == 0);
    }
}

TEST_F(Language, LocaleFollowsTheLoadedLanguageAndMapsCase)
{
    scratch_write_file(dir / "ja.txt", "A\n900\nTRANSLATION\nSTRING Yes====\xE3\x81\xAF\xE3\x81\x84\n");
    lang_load_translation_file(7, dir / "ja.txt");
    EXPECT_EQ(lang_locale_name(7), "ja_JP.UTF-8");
    std::string name = lang_current_locale().name();
    EXPECT_TRUE(name == "ja_JP.UTF-8" || name == "C.UTF-8") << name;

    scratch_write_file(dir / "fr.txt", "A\n900\nTRANSLATION\nSTRING Yes====Oui\n");
    lang_load_translation_file(1, dir / "fr.txt");
    EXPECT_EQ(str_to_upper("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");
    EXPECT_EQ(str_to_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");

    // A system without the language's locale falls back to C.UTF-8, which
    // still maps case on UTF-8 text.
    std::locale fallback = lang_make_locale("xx_YY.UTF-8");
    EXPECT_EQ(fallback.name(), "C.UTF-8");
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(fallback);
    EXPECT_EQ(facet.toupper(L'\u00e9'), L'\u00c9');
}

TEST_F(Language, ReloadFollowsTheSelection)
{
    lang_selected_index = 0;
    lang_reload_current();
    EXPECT_EQ(lang_current_index(), 0);
    EXPECT_EQ(lang_plural_type(), 1);
    lang_selected_index = 3;
    log_capture log;
    lang_reload_current();
    EXPECT_EQ(lang_plural_type(), 2);
    EXPECT_TRUE(log.contains("CHANGING LANGUAGE TO: \xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9. ===="));
    lang_selected_index = 0;
}

} // namespace
