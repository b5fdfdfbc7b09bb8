/*
 * Chooses, lists and loads the program's languages, all keyed by their row number in a constant
 * table whose row 0 is English. At start-up, lang_choose_at_startup combines the detected display
 * language, the stored preference and "--lang", and accepts the result only when that row is in
 * the available list. The available list is built lazily from the table's rows that have a
 * translation resource, and lang_restrict_to_file can narrow it. One locale per row is built on
 * first use, and string case mapping is pointed back at the current language's locale.
 */
#include "core/utils/UTL_language.h"

#include "core/debug/UTL_log.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_translation.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

int lang_selected_index = 0;

UTL_hook<int(const std::string&, int, const int*, const char*, std::string&)> lang_read_file{"lang_read_file",
                                                                                              UTL_hook_default::fatal};
UTL_hook<void(int&)> lang_read_stored_language{"lang_read_stored_language", UTL_hook_default::nothing};

namespace {

// The row position is the language number used everywhere else, so new rows must be appended and
// never reordered.
constexpr lang_info table[lang_count] = {
    {"|English", nullptr, "en", "en_US", 9, 1},
    {"|Français", "RESOURCE:French.txt", "fr", "fr_FR", 12, 0},
    {"|Deutsch", "RESOURCE:German.txt", "de", "de_DE", 7, 1},
    {"|Русский", "RESOURCE:Russian.txt", "ru", "ru_RU", 25, 2},
    {"|Italiano", "RESOURCE:Italian.txt", "it", "it_IT", 16, 1},
    {"|Español", "RESOURCE:Spanish.txt", "es", "es_ES", 10, 1},
    {"|Português", "RESOURCE:Portuguese.txt", "pt", "pt_PT", 22, 1},
    {"|日本語", "RESOURCE:Japanese.txt", "ja", "ja_JP", 17, 1},
    {"|中文", "RESOURCE:Chinese.txt", "zh", "zh_CN", 4, 1},
    {"|Українською", "RESOURCE:Ukrainian.txt", "uk", "uk_UA", 34, 2},
    {"|한국어", "RESOURCE:Korean.txt", "ko", "ko_KR", 18, 1},
};

// An empty list means it has not been built yet, and lang_available_list fills it on first call;
// lang_restrict_to_file only ever stores a non-empty list here.
std::vector<int>& available()
{
    static std::vector<int> list;
    return list;
}


// An index of -1 or beyond the table is never in the list, so it counts as unavailable.
bool is_available(int index)
{
    std::vector<int> list;
    lang_available_list(list);
    return std::find(list.begin(), list.end(), index) != list.end();
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Built once by the main thread; read by any thread afterwards.
std::array<std::locale, lang_count>& locales()
{
    // A function-local static, so every row's locale is built once, on the first call, and later
    // calls return the same array.
    static std::array<std::locale, lang_count> built = [] {
        std::array<std::locale, lang_count> out;
        for (int i = 0; i < lang_count; ++i)
            out[i] = lang_make_locale(lang_locale_name(i));
        return out;
    }();
    return built;
}

// A plain function, so it can be handed to the string layer as a callback that always asks for the
// current language's locale.
const std::locale& case_locale() { return lang_current_locale(); }

} // namespace

const lang_info& lang_info_row(int index) { return table[index]; }

int lang_primary_language_of_locale(const std::string& name)
{
    // Only the language part before the first '_', '.', '@' or '-' is compared: "pt-BR" gives
    // "pt", which is row 6 and returns 22, while "C" matches no row and gives -1.
    std::string language = name.substr(0, name.find_first_of("_.@-"));
    for (const auto& row : table)
        if (language == row.code)
            return row.windows_primary_language;
    return -1;
}

int lang_display_language()
{
    // Only the first variable that is set and non-empty decides; if its value matches no row, the
    // later variables are not consulted.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return lang_primary_language_of_locale(value);
    }
    return -1;
}

void lang_available_list(std::vector<int>& out)
{
    std::vector<int>& list = available();
    if (list.empty()) {
        list.reserve(lang_count);
        // English (row 0) always comes first, followed by every other row that names a translation
        // resource.
        list.push_back(0);
        for (int i = 1; i < lang_count; ++i)
            if (table[i].translation_resource)
                list.push_back(i);
    }
    out = list;
}

int lang_auto_detect(int fallback)
{
    std::vector<int> list;
    lang_available_list(list);
    if (list.empty()) {
        UTL_log_printf(UTL_log_error, "TRN", "No translatable languages found.");
        return fallback;
    }
    // With one language there is nothing to choose, so the environment is not read.
    if (list.size() == 1)
        return list[0];
    int id = lang_display_language();
    if (id >= 0) {
        // Keeps the low 10 bits, as the table stores them, so 7 stays 7.
        int primary = id & 0x3FF;
        for (int index : list)
            if (table[index].windows_primary_language == primary)
                return index;
    }
    UTL_log_printf(UTL_log_debug, "TRN", "Unable to determine default language. May need to prompt the user to select.");
    return fallback;
}

int lang_choose_at_startup()
{
    int detected = lang_auto_detect(-1);
    int value = detected;
    // The stored preference replaces the detected value only when one is stored; otherwise the
    // detected value stands.
    lang_read_stored_language(value);
    if (UTL_cmdline_has_option(UTL_cmdline, "--lang")) {
        std::string code = UTL_cmdline_get_value(UTL_cmdline, "--lang");
        // A "--lang" code that matches no row leaves the value unchanged, so "--lang de" gives 2
        // while an unknown code keeps the stored or detected choice.
        for (int i = 0; i < lang_count; ++i)
            if (code == table[i].code)
                value = i;
    }
    if (is_available(value))
        return value;
    // The fallback is the detected language, which may itself be -1 when no row matched the
    // environment.
    UTL_log_printf(UTL_log_warning, "TRN", "Resetting language selection to %s",
                   detected < 0 ? "force user selection" : table[detected].code);
    return detected;
}

void lang_restrict_to_file(const std::string& path)
{
    std::string text;
    // No versions are passed, so no header is checked, and an unreadable file leaves the list
    // untouched.
    if (lang_read_file(path, 0, nullptr, nullptr, text) < 0)
        return;
    std::vector<int> listed;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        while (p < end && (is_blank(*p) || is_line_end(*p)))
            ++p;
        // The line needs "LANG" followed by a blank, so at least five bytes must remain; any other
        // line is skipped to its end.
        if (end - p > 4 && std::string_view(p, 4) == "LANG" && is_blank(p[4])) {
            p += 4;
            while (p < end && is_blank(*p))
                ++p;
            const char* value = p;
            while (p < end && !is_line_end(*p))
                ++p;
            // Everything from the first non-blank to the line end forms the code, and it must
            // equal a table code exactly; a code listed twice is added twice.
            std::string code(value, p);
            for (int i = 0; i < lang_count; ++i)
                if (code == table[i].code)
                    listed.push_back(i);
        } else {
            while (p < end && !is_line_end(*p))
                ++p;
        }
    }
    if (listed.empty())
        return;
    available() = listed;
    // A selection that is still listed is kept without reloading.
    if (std::find(listed.begin(), listed.end(), lang_selected_index) != listed.end())
        return;
    // Detection now sees only the narrowed list; when it yields -1 or the current language,
    // nothing is reloaded.
    int chosen = lang_auto_detect(-1);
    if (chosen >= 0 && chosen != lang_selected_index) {
        lang_selected_index = chosen;
        if (chosen == 0)
            lang_unload();
        else
            lang_load_translation(chosen);
    }
}

std::string lang_menu_text(int index)
{
    std::string name = table[index].menu_name;
    // Every '|' is removed, not only the leading one: "|Deutsch" gives "Deutsch".
    name.erase(std::remove(name.begin(), name.end(), '|'), name.end());
    return name;
}

void lang_reload_current()
{
    if (lang_selected_index == 0)
        lang_unload();
    else
        lang_load_translation(lang_selected_index);
}

// POSIX spells the locale "fr_FR.UTF-8" where Windows writes "fr-FR".
std::string lang_locale_name(int index) { return std::string(table[index].locale) + ".UTF-8"; }

std::locale lang_make_locale(const std::string& name)
{
    try {
        // std::locale throws std::runtime_error for a name the system does not know, and each
        // catch falls back to the next choice.
        return std::locale(name);
    } catch (const std::runtime_error&) {
        // A system without that locale still maps case on UTF-8 text.
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }
}

const std::locale& lang_current_locale()
{
    // The first call registers the case-mapping callback once; the header requires this call to
    // come from the main thread before other threads use it.
    static const bool installed = [] {
        str_set_case_locale_source(case_locale);
        return true;
    }();
    (void)installed;
    int index = lang_current_index();
    // An index outside 0..10, such as -1, uses English's locale.
    return locales()[index >= 0 && index < lang_count ? index : 0];
}
