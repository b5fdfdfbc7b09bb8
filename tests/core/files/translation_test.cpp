// The translation code lives in core/utils and reads its files through the reader
// that the file layer installs (core/files/FILE_language_files.cpp), so its
// tests, which load files, run in the file layer's test program.
#include "core/utils/UTL_translation.h"

#include "core/platform/platform_resources.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_string.h"
#include "support/log_capture.h"
#include "core/utils/option_scope.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int french = 1, russian = 3;

// A translation file as the embedded ones are written: CR LF line ends.
std::string translation_file(const std::vector<std::string>& body)
{
    std::string text = "A\r\n900\r\nTRANSLATION\r\n";
    for (const auto& line : body)
        text += line + "\r\n";
    return text;
}

class Translation : public testing::Test {
protected:
    scratch_dir dir;
    void TearDown() override
    {
        lang_set_dump_missing(false);
        lang_unload();
    }
    void load(int number, const std::vector<std::string>& body, const std::string& header_and_body = "")
    {
        std::string path = dir / "lang.txt";
        scratch_write_file(path, header_and_body.empty() ? translation_file(body) : header_and_body);
        lang_load_translation_file(number, path);
    }
};

TEST(TranslationKey, HashValues)
{
    EXPECT_EQ(hash_translation_key({"", ""}), 0x5C17A52D8C66656Full);
    EXPECT_EQ(hash_translation_key({"abc", ""}), 0x70FA9BD00D051101ull);
    // Text and context are not interchangeable.
    EXPECT_NE(hash_translation_key({"a", "b"}), hash_translation_key({"b", "a"}));
}

TEST_F(Translation, LoaderReportsEachFaultyLine)
{
    log_capture log;
    load(french, {"# a comment line",
                  "STRING Welcome====Bienvenue",
                  "STRING Stop====",
                  "STRING Stop",
                  "STRING  Space====Espace",
                  "STRING  Both==== Les deux",
                  "STRING %1:a% and %2:b%====%1:a% et",
                  "STRING Welcome====Salut",
                  "STRING Bad \xE9====Mauvais",
                  "STRING Tail ====Queue",
                  "GENITIVE files====fichiers",
                  "NOTAKEYWORD x====y"});
    const std::string expected =
        " ==== CHANGING LANGUAGE TO: Fran\xC3\xA7" "ais. ====\n"
        "ERROR: language file line 'Stop====' missing right side translation.\n"
        "ERROR: language file line 'Stop' missing ==== splitter.\n"
        "ERROR: language file line ' Space====Espace' does not have the same leading spaces.\n"
        "ERROR: language file line '%1:a% and %2:b%====%1:a% et' has incorrect translated parameters.\n"
        "ERROR: language file line 'Welcome====Salut' is a second translation of Welcome====Bienvenue\n"
        "ERROR: language file line 'Bad \xE9====Mauvais' contains invalid UTF8 characters.\n"
        "ERROR: language file line 'Tail ====Queue' does not have the same trailing spaces.\n";
    EXPECT_EQ(log.text(), expected);
    EXPECT_EQ(lang_current_index(), french);

    // Reported entries are stored anyway; the first of two translations wins.
    struct {
        const char* text;
        const char* expected;
    } lookups[] = {{"Welcome", "Bienvenue"}, {" Space", "Espace"},   {" Both", " Les deux"},
                   {"%1:a% and %2:b%", "%1:a% et"},
                   {"Tail ", "Queue"},       {"Stop", "Stop"},       {"NOTAKEYWORD x", "NOTAKEYWORD x"}};
    for (const auto& l : lookups)
        EXPECT_EQ(translate_text(l.text), l.expected) << l.text;
}

TEST_F(Translation, MissingFileAndBadHeaderLeaveEnglish)
{
    log_capture log;
    lang_load_translation_file(russian, dir / "nothing.txt");
    EXPECT_TRUE(log.contains("Could not find translation file: " + dir / "nothing.txt" + "; using English.\n"))
        << log.text();
    EXPECT_EQ(lang_plural_type(), 2); // the requested language's rule is in force already
    EXPECT_EQ(lang_current_index(), 0);

    for (const char* header : {"A\n901\nTRANSLATION\nSTRING Yes====Oui\n", "A\n900\nPREFERENCES\nSTRING Yes====Oui\n",
                               "900\nTRANSLATION\n"}) {
        load(french, {}, header);
        EXPECT_TRUE(log.contains("Translation file " + dir / "lang.txt" + " is not version 900 or has a bad header.\n"))
            << header;
        EXPECT_EQ(translate_text("Yes"), "Yes");
    }
    EXPECT_EQ(lang_current_index(), 0);
}

TEST_F(Translation, ContextsEscapesAndFallback)
{
    load(french, {"STRING Clear%%for_context::joystick%%====Effacer la manette",
                  "STRING Clear====Effacer",
                  "STRING Only%%for_context::menu%%====Seulement",
                  "STRING Line\\none====Ligne\\nun",
                  "STRING Ret\\rx====R\\rx",
                  "STRING Kept%%for_context::ctx%%tail dropped====Gardé"});
    struct {
        const char* text;
        const char* context;
        const char* expected;
    } cases[] = {
        {"Clear", "joystick", "Effacer la manette"},
        {"Clear", "", "Effacer"},
        {"Clear", "keyboard", "Effacer"}, // falls back to the entry without context
        {"Only", "menu", "Seulement"},
        {"Only", "", "Only"},
        {"Only", "other", "Only"},
        {"Line\none", "", "Ligne\nun"},
        {"Ret\rx", "", "R\rx"},
        {"Kept", "ctx", "Gard\xC3\xA9"},
    };
    for (const auto& c : cases) {
        std::string out;
        translate_text(out, c.text, translation_string, c.context);
        EXPECT_EQ(out, c.expected) << c.text << " / " << c.context;
    }
}

TEST_F(Translation, PluralRules)
{
    // Plural type 2 (Russian): singular, genitive when present, plural.
    load(russian, {"STRING file====файл", "STRING files====файлов", "GENITIVE files====файла"});
    struct {
        int count;
        const char* expected;
    } russian_cases[] = {{1, "файл"},    {2, "файла"},   {5, "файлов"},  {12, "файлов"}, {21, "файлов"},
                         {22, "файла"},  {111, "файлов"}, {0, "файлов"}, {-2, "файлов"}, {104, "файла"}};
    for (const auto& c : russian_cases) {
        std::string out;
        translate_plural(out, c.count, "file", "files", "");
        EXPECT_EQ(out, c.expected) << c.count;
    }

    // Without a genitive entry the plural stands in; the loader warns about
    // a genitive form that has no plural entry.
    log_capture log;
    load(russian, {"STRING day====день", "STRING days====дней", "GENITIVE hours====часа"});
    std::string out;
    translate_plural(out, 3, "day", "days", "");
    EXPECT_EQ(out, "дней");
    EXPECT_TRUE(log.contains("WARNING: language file line hours====часа is provided in genitive but not plural case.\n"))
        << log.text();

    // Type 0 (French): count 0 is singular. Type 1 (English, German): plural.
    load(french, {"STRING file====fichier", "STRING files====fichiers"});
    translate_plural(out, 0, "file", "files", "");
    EXPECT_EQ(out, "fichier");
    translate_plural(out, 2, "file", "files", "");
    EXPECT_EQ(out, "fichiers");
    lang_unload();
    translate_plural(out, 0, "file", "files", "");
    EXPECT_EQ(out, "files");
    translate_plural(out, 1, "file", "files", "");
    EXPECT_EQ(out, "file");
}

TEST(TranslationPlaceholders, Substitution)
{
    std::string out;
    substitute_params_1(out, "(The technical problem was: %1:cryptic error message%.)", "disk full");
    EXPECT_EQ(out, "(The technical problem was: disk full.)");
    // An argument holding a placeholder is not substituted again.
    substitute_params_2(out, "%1:a% then %2:b%", "%2:b%", "two");
    EXPECT_EQ(out, "%2:b% then two");

    const std::string args[] = {"x", "y"};
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%3:c% stays, %1:a% goes", "%3:c% stays, x goes"},
        {"%0:zero% stays", "%0:zero% stays"},
        {"100% sure %2:b%", "100% sure y"},
        {"%1 no colon", "%1 no colon"},
        {"%1:unterminated", "%1:unterminated"},
        {"%2:b%%1:a%", "yx"},
        {"", ""},
    };
    for (const auto& c : cases) {
        substitute_params(out, c.text, 2, args);
        EXPECT_EQ(out, c.expected) << c.text;
    }
    substitute_params_6(out, "%6:f%%5:e%%4:d%%3:c%%2:b%%1:a%", "1", "2", "3", "4", "5", "6");
    EXPECT_EQ(out, "654321");
}

TEST_F(Translation, TranslateFirstThenSubstitute)
{
    load(french, {"STRING Scanning %1:number% of %2:total% files.====Analyse de %1:number% fichiers sur %2:total%."});
    std::string out;
    substitute_params_2(out, translate_text("Scanning %1:number% of %2:total% files."), "3", "10");
    EXPECT_EQ(out, "Analyse de 3 fichiers sur 10.");
}

TEST_F(Translation, TestModeMasksTextButKeepsPlaceholders)
{
    option_scope options;
    options.set("--translate_test");
    lang_unload(); // sees the option
    EXPECT_EQ(translate_text("Scanning %1:number% of %2:total% files."), "XXXXXXXX %1:XXXXXX% XX %2:XXXXX% XXXXXX");
    EXPECT_EQ(translate_text("%1:count% files"), "%1:XXXXX% XXXXX");
    EXPECT_EQ(translate_text("{a|b-c}"), "{X|X-X}");
}

TEST_F(Translation, DumpWritesEachMissingTextOnce)
{
    std::string dump = dir / "Untranslated Strings.txt";
    lang_redirect_dump_file(dump);
    lang_set_dump_missing(true);
    translate_text("Never dumped while English");
    EXPECT_FALSE(scratch_exists(dump));

    {
        option_scope options;
        options.set("--missing_strings");
        lang_set_dump_missing(false);
        load(french, {"STRING Known====Connu"});
    }
    EXPECT_TRUE(lang_get_dump_missing()); // switched on by the option at load time

    std::string out;
    translate_text("Known");
    translate_text("Missing");
    translate_text("Missing");
    translate_text(out, "Clear", translation_string, "joystick");
    translate_text(out, "Two\nlines", translation_genitive, "");
    EXPECT_EQ(scratch_read_file(dump), "STRING Missing%%for_context::%%====Missing\n"
                                       "STRING Clear%%for_context::joystick%%====Clear\n"
                                       "STRING Two\\nlines%%for_context::%%====Two\\nlines\n");

    // A new load clears the dumped keys: the text is dumped again.
    load(french, {"STRING Known====Connu"});
    translate_text("Missing");
    EXPECT_NE(scratch_read_file(dump).find("====Two\\nlines\nSTRING Missing%%for_context::%%====Missing\n"),
              std::string::npos);
    lang_redirect_dump_file("");
}

TEST_F(Translation, ThreadsTranslateWithTheDumpOn)
{
    std::string dump = dir / "threads.txt";
    lang_redirect_dump_file(dump);
    std::vector<std::string> body;
    for (int i = 0; i < 50; ++i)
        body.push_back("STRING text " + std::to_string(i) + "====texte " + std::to_string(i));
    load(french, body);
    lang_set_dump_missing(true);

    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 400; ++i) {
                int n = (i + t) % 100; // half translated, half missing
                std::string text = "text " + std::to_string(n);
                std::string expected = n < 50 ? "texte " + std::to_string(n) : text;
                if (translate_text(text) != expected)
                    ++wrong[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(wrong[t], 0) << t;

    // Every missing text exactly once, each on a whole line.
    std::string written = scratch_read_file(dump);
    for (int n = 50; n < 100; ++n) {
        std::string line = "STRING text " + std::to_string(n) + "%%for_context::%%====text " + std::to_string(n) + "\n";
        std::size_t first = written.find(line);
        EXPECT_NE(first, std::string::npos) << n;
        EXPECT_EQ(written.find(line, first + 1), std::string::npos) << n;
    }
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 50);
    lang_redirect_dump_file("");
}

} // namespace

namespace {

// The embedded translation files load without a single loader report.
TEST(EmbeddedTranslations, EveryLanguageLoadsCleanly)
{
    for (int number = 1; number < lang_count; ++number) {
        log_capture log;
        lang_load_translation(number);
        std::string text = log.text();
        EXPECT_EQ(lang_current_index(), number) << text;
        EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
        EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
        EXPECT_EQ(text.find("Could not find"), std::string::npos) << text;
    }
    lang_unload();
}

// The English texts of a translation file, each with its translation; the
// header and every body line are checked on the way.
std::map<std::string, std::string> read_translation(const std::string& name)
{
    std::map<std::string, std::string> entries;
    platform::embedded_resource r = platform::find_embedded_resource(name);
    EXPECT_NE(r.data, nullptr) << name << " is not embedded";
    if (r.data == nullptr)
        return entries;
    std::string_view text(reinterpret_cast<const char*>(r.data), r.size);
    EXPECT_EQ(text.substr(0, 21), "A\r\n900\r\nTRANSLATION\r\n") << name;
    // One zero byte follows every asset, outside its size.
    EXPECT_EQ(r.data[r.size], 0) << name;

    std::u16string wide;
    std::string back;
    for (const std::string& line : str_split_lines(text)) {
        EXPECT_EQ(line.back(), '\r') << name << ": every line ends in CR LF";
        std::string body = line.substr(0, line.size() - 1);
        utf8_to_utf16(body, wide);
        utf16_to_utf8(wide, back);
        EXPECT_EQ(back, body) << name << ": not valid UTF-8";
        if (body.rfind("STRING ", 0) != 0)
            continue;
        std::string entry = body.substr(7);
        std::size_t split = entry.find("====");
        if (split == std::string::npos) {
            ADD_FAILURE() << name << ": no ==== in " << body;
            continue;
        }
        std::string english = entry.substr(0, split);
        std::string translation = entry.substr(split + 4);
        EXPECT_FALSE(translation.empty()) << name << ": " << body;
        EXPECT_EQ(str_trim(translation), translation) << name << ": " << body;
        EXPECT_TRUE(entries.emplace(english, translation).second) << name << ": second entry for " << english;
    }
    return entries;
}

std::multiset<std::string> placeholders_of(const std::string& text)
{
    std::multiset<std::string> found;
    for (std::size_t a = text.find('%'); a != std::string::npos; a = text.find('%', a + 1)) {
        std::size_t colon = text.find(':', a);
        std::size_t close = colon == std::string::npos ? colon : text.find('%', colon);
        if (close == std::string::npos)
            break;
        found.insert(text.substr(a, close - a + 1));
        a = close;
    }
    return found;
}

// The translation files among the embedded assets (their list is checked with
// the asset table).
std::vector<std::string> embedded_translations()
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < platform::embedded_resource_count(); ++i) {
        std::string name(platform::embedded_resource_name(i));
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TXT") == 0)
            names.push_back(name);
    }
    return names;
}

TEST(EmbeddedTranslations, CoverTheSameTextsWithTheirPlaceholders)
{
    const std::vector<std::string> translation_names = embedded_translations();
    ASSERT_EQ(translation_names.size(), 10u);
    std::map<std::string, std::string> reference = read_translation(translation_names[0]);
    ASSERT_GE(reference.size(), 24u);
    EXPECT_TRUE(reference.count("Please report this to Quillon Research."));
    EXPECT_TRUE(reference.count("Skyloom failed to initialize Vulkan and can't run."));
    for (const std::string& name : translation_names) {
        std::map<std::string, std::string> entries = read_translation(name);
        std::set<std::string> english, expected;
        for (const auto& [text, translation] : entries) {
            english.insert(text);
            EXPECT_EQ(placeholders_of(translation), placeholders_of(text)) << name << ": " << text;
        }
        for (const auto& [text, translation] : reference)
            expected.insert(text);
        EXPECT_EQ(english, expected) << name << " lacks or adds texts";
    }
}

} // namespace
