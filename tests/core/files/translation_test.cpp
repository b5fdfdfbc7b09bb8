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

#include <algorithm>
#include <cctype>
#include <filesystem>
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
std::map<std::string, std::string> read_translation(const std::string& name,
                                                    std::map<std::string, std::string>* genitive = nullptr)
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
        const bool is_genitive = body.rfind("GENITIVE ", 0) == 0;
        if (body.rfind("STRING ", 0) != 0 && !is_genitive)
            continue;
        std::string entry = body.substr(is_genitive ? 9 : 7);
        std::size_t split = entry.find("====");
        if (split == std::string::npos) {
            ADD_FAILURE() << name << ": no ==== in " << body;
            continue;
        }
        std::string english = entry.substr(0, split);
        std::string translation = entry.substr(split + 4);
        EXPECT_FALSE(translation.empty()) << name << ": " << body;
        // Blanks at either end only where the English text has them (texts
        // joined to others); the loader compares their counts.
        if (str_trim(english) == english) {
            EXPECT_EQ(str_trim(translation), translation) << name << ": " << body;
        }
        if (is_genitive) {
            if (genitive) {
                EXPECT_TRUE(genitive->emplace(english, translation).second) << name << ": second genitive of " << english;
            }
            continue;
        }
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
            // A context after the text is no placeholder.
            EXPECT_EQ(placeholders_of(translation), placeholders_of(text.substr(0, text.find("%%for_context::"))))
                    << name << ": " << text;
        }
        for (const auto& [text, translation] : reference)
            expected.insert(text);
        EXPECT_EQ(english, expected) << name << " lacks or adds texts";
    }
}

// The texts that the program's code hands to the translation calls, read from
// its sources: every literal argument in a text position (adjacent literals
// joined, both sides of a ?: taken). Helpers that translate their argument
// count as calls in their own file. An argument joining a literal to a value
// at run time is left out; such texts, and the ones kept in tables, are listed
// in the fixture of table texts.
struct translation_call {
    const char* file;     // a path under the source root; nullptr: every file
    const char* function;
    std::vector<int> text_arguments;
    int plural_argument;  // the plural text, which needs its genitive; -1: none
};

const std::vector<translation_call>& translation_calls()
{
    static const std::vector<translation_call> calls = {
            {nullptr, "translate_text", {0}, -1},
            {nullptr, "translate_plural", {2, 3}, 3},
            {nullptr, "ins_translated", {0}, -1},
            {nullptr, "ins_counted", {1, 2}, 2},
            {"core/ui/shell/hl_init.cpp", "show_progress", {0}, -1},
            {"core/installer/UTL_installer_disc.cpp", "detail", {0}, -1},
            {"core/thread/exce_class.cpp", "translated", {0}, -1},
            {"core/gfx/gfx_device_capabilities.cpp", "translated", {0}, -1},
            {"core/gfx/gfx_device_capabilities.cpp", "translated_with_address", {0}, -1},
            {"core/gfx/Vulkan/gfx_vk_instance.cpp", "fail", {0}, -1},
            {"core/gfx/gfx_shader_module.cpp", "fatal_file_alert", {1}, -1},
            {"app/Installer-f/ins_common/ins_install_path.cpp", "alert", {0, 1, 2}, -1},
    };
    return calls;
}

// The end of the string or character literal that begins at `at`.
std::size_t literal_end(const std::string& code, std::size_t at)
{
    const char quote = code[at];
    std::size_t i = at + 1;
    while (i < code.size() && code[i] != quote)
        i += code[i] == '\\' ? 2 : 1;
    return std::min(i + 1, code.size());
}

// The code with its comments blanked out (literals kept whole).
std::string without_comments(const std::string& code)
{
    std::string out;
    for (std::size_t i = 0; i < code.size();) {
        if (code[i] == '"' || code[i] == '\'') {
            std::size_t end = literal_end(code, i);
            out.append(code, i, end - i);
            i = end;
        } else if (code.compare(i, 2, "//") == 0) {
            i = std::min(code.find('\n', i), code.size());
        } else if (code.compare(i, 2, "/*") == 0) {
            i = std::min(code.find("*/", i) + 2, code.size());
            out += ' ';
        } else {
            out += code[i++];
        }
    }
    return out;
}

void append_utf8(std::string& out, unsigned code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The bytes of a string literal's body.
std::string literal_text(std::string_view body)
{
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        char c = body[++i];
        if (c == 'u' && i + 4 < body.size()) {
            append_utf8(out, static_cast<unsigned>(std::stoul(std::string(body.substr(i + 1, 4)), nullptr, 16)));
            i += 4;
        } else {
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
    }
    return out;
}

// The arguments of the call whose '(' is at `open`, split at its own commas.
std::vector<std::string> call_arguments(const std::string& code, std::size_t open)
{
    std::vector<std::string> arguments(1);
    int depth = 0;
    for (std::size_t i = open; i < code.size();) {
        char c = code[i];
        if (c == '"' || c == '\'') {
            std::size_t end = literal_end(code, i);
            arguments.back().append(code, i, end - i);
            i = end;
            continue;
        }
        depth += c == '(' || c == '[' || c == '{' ? 1 : c == ')' || c == ']' || c == '}' ? -1 : 0;
        if (depth == 0)
            break;
        if (c == ',' && depth == 1)
            arguments.emplace_back();
        else if (i != open)
            arguments.back() += c;
        ++i;
    }
    return arguments;
}

// Each run of adjacent string literals in a piece of code, and whether the
// code outside them joins something with '+'.
struct literal_runs {
    std::vector<std::string> texts;
    bool joined = false;
};

literal_runs find_literal_runs(const std::string& argument)
{
    std::vector<std::string> texts;
    std::string outside;
    bool in_run = false;
    for (std::size_t i = 0; i < argument.size();) {
        char c = argument[i];
        if (c == '"') {
            std::size_t end = literal_end(argument, i);
            if (!in_run)
                texts.emplace_back();
            texts.back() += literal_text(std::string_view(argument).substr(i + 1, end - i - 2));
            in_run = true;
            i = end;
        } else if (c == '\'') {
            i = literal_end(argument, i);
            in_run = false;
        } else {
            outside += c;
            in_run = in_run && std::isspace(static_cast<unsigned char>(c));
            ++i;
        }
    }
    std::erase(texts, std::string());
    return {texts, outside.find('+') != std::string::npos};
}

// The texts an argument holds: none when it joins literals to values.
std::vector<std::string> argument_texts(const std::string& argument)
{
    literal_runs runs = find_literal_runs(argument);
    return runs.joined ? std::vector<std::string>() : runs.texts;
}

// A text as a translation file writes it: line breaks as backslash-n and -r.
std::string as_written(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return out;
}

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct code_texts {
    std::set<std::string> all;
    std::set<std::string> plural;
    std::set<std::string> literals; // every run of literals, as a translation file writes it
};

code_texts texts_translated_by_the_code()
{
    namespace fs = std::filesystem;
    const fs::path root = SKYLOOM_SOURCE_DIR;
    code_texts found;
    for (const char* folder : {"app", "core"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            const std::string file = entry.path().lexically_relative(root).generic_string();
            const std::string code = without_comments(scratch_read_file(entry.path().string()));
            for (const std::string& text : find_literal_runs(code).texts)
                found.literals.insert(as_written(text));
            for (const translation_call& call : translation_calls()) {
                if (call.file && file != call.file)
                    continue;
                const std::string name = call.function;
                for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
                    std::size_t open = at + name.size();
                    while (open < code.size() && std::isspace(static_cast<unsigned char>(code[open])))
                        ++open;
                    if ((at > 0 && identifier_char(code[at - 1])) || open == code.size() || code[open] != '(')
                        continue;
                    const std::vector<std::string> arguments = call_arguments(code, open);
                    for (int index : call.text_arguments) {
                        if (static_cast<std::size_t>(index) >= arguments.size())
                            continue;
                        for (const std::string& text : argument_texts(arguments[static_cast<std::size_t>(index)])) {
                            found.all.insert(text);
                            if (index == call.plural_argument)
                                found.plural.insert(text);
                        }
                    }
                }
            }
        }
    }
    return found;
}

// The fixture's texts, one a line as a translation file writes them; '#'
// lines and empty lines skipped.
std::set<std::string> table_texts()
{
    std::set<std::string> texts;
    for (const std::string& line :
         str_split_lines(scratch_read_file(SKYLOOM_TEST_DATA_DIR "/files/translated_table_texts.txt")))
        if (!line.empty() && line[0] != '#')
            texts.insert(line);
    return texts;
}

TEST(EmbeddedTranslations, TranslateEveryTextTheCodeShows)
{
    const code_texts code = texts_translated_by_the_code();
    // The reading of the sources finds texts of every form it must handle: a
    // plain call, literals joined across lines, both sides of a ?:, escapes,
    // a helper's call and a counted text.
    for (const char* text : {"Add or Remove Scenery", "Welcome to Skyloom 12. This installer will guide you through the "
                                                      "process of installing Skyloom.",
                             "Quit", "Continue", "Diagnostic report has been saved to:\n%1:path%",
                             "Is the copy of Skyloom 12 you\u2019re looking for missing from this list?",
                             "Will initialize plugins.", "%1:seconds% second"})
        EXPECT_TRUE(code.all.count(text)) << "not found in the sources: " << text;
    EXPECT_TRUE(code.plural.count("%1:hours% hours"));
    EXPECT_FALSE(code.plural.count("%1:hours% hour"));
    const std::set<std::string> tables = table_texts();
    EXPECT_TRUE(tables.count(" to find an installation server."));
    // The fixture holds texts of the sources, whole or joined around one value
    // at run time; one the code no longer holds would hide its replacement.
    const auto holds_piece = [&](const std::string& text, bool head) {
        return std::ranges::any_of(code.literals, [&](const std::string& piece) {
            return piece.size() >= 20 && piece.size() < text.size() &&
                   (head ? text.starts_with(piece) : text.ends_with(piece));
        });
    };
    for (const std::string& line : tables) {
        const std::size_t marker = line.find("%%for_context::");
        const std::string text = line.substr(0, marker);
        EXPECT_TRUE(code.literals.count(text) || (holds_piece(text, true) && holds_piece(text, false)))
                << "no longer in the sources: " << text;
        if (marker != std::string::npos) {
            EXPECT_TRUE(code.literals.count(line.substr(marker + 15, line.size() - marker - 17)))
                    << "context no longer in the sources: " << line;
        }
    }

    for (int number = 1; number < lang_count; ++number) {
        const std::string name = std::string(lang_info_row(number).translation_resource).substr(9);
        std::map<std::string, std::string> genitive;
        const std::map<std::string, std::string> entries = read_translation(name, &genitive);
        for (const std::string& text : code.all)
            EXPECT_TRUE(entries.count(as_written(text))) << name << " does not translate: " << text;
        for (const std::string& text : tables)
            EXPECT_TRUE(entries.count(text)) << name << " does not translate: " << text;
        // Counts of 2 to 4 take the genitive form in these languages.
        if (lang_info_row(number).plural_type == 2) {
            for (const std::string& text : code.plural)
                EXPECT_TRUE(genitive.count(as_written(text))) << name << " has no genitive form of: " << text;
        }
    }
}

} // namespace
