#include "core/utils/UTL_translation.h"

#include "core/debug/UTL_log.h"
#include "core/types/app_info.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_fnv1a.h"
#include "core/utils/UTL_language.h"
#include "core/utils/UTL_named_var.h"
#include "core/utils/UTL_string.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct key_hash {
    std::size_t operator()(const translation_key& key) const { return hash_translation_key(key); }
};
using translation_map = std::unordered_map<translation_key, std::string, key_hash>;

constexpr std::string_view context_marker = "%%for_context::";

// Process-wide translation state. The tables change only while the main
// thread loads or unloads; the flags are atomic because any thread reads them.
struct translation_state {
    translation_map tables[2];
    std::atomic<int> loaded{0};
    std::atomic<int> current_index{0};
    std::atomic<int> plural_type{1};
    std::atomic<int> dump_switch{0};

    // The dump of untranslated texts: stage threads translate too.
    std::mutex dump_lock;
    std::set<std::string> dumped_keys;
    std::ofstream dump_file;
    std::string dump_path;
};

translation_state& state()
{
    static translation_state s;
    return s;
}

void loader_message(const std::string& text) { UTL_log_write_unprefixed(text); }

// A placeholder candidate: the first '%' at or after `from` (`open`), the
// first '%' after the next ':' (`close`), and the number read after `open` as
// atol reads it. False when there is none: once no ':' and '%' follow a '%',
// none follow a later one either.
struct placeholder {
    std::size_t open = 0, close = 0;
    long number = 0;
};
bool next_placeholder(const std::string& text, std::size_t from, placeholder& found)
{
    found.open = text.find('%', from);
    if (found.open == std::string::npos)
        return false;
    std::size_t colon = text.find(':', found.open);
    found.close = colon == std::string::npos ? std::string::npos : text.find('%', colon);
    if (found.close == std::string::npos)
        return false;
    found.number = std::strtol(text.c_str() + found.open + 1, nullptr, 10);
    return true;
}

std::vector<long> placeholder_numbers(const std::string& text)
{
    std::vector<long> numbers;
    placeholder p;
    for (std::size_t pos = 0; next_placeholder(text, pos, p); pos = p.number > 0 ? p.close + 1 : p.open + 1)
        if (p.number > 0)
            numbers.push_back(p.number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::size_t leading_spaces(const std::string& s)
{
    std::size_t n = 0;
    while (n < s.size() && s[n] == ' ')
        ++n;
    return n;
}

std::size_t trailing_spaces(const std::string& s)
{
    std::size_t n = 0;
    while (n < s.size() && s[s.size() - 1 - n] == ' ')
        ++n;
    return n;
}

// One entry "english====translation" of table t.
void load_entry(translation_state& s, int t, const std::string& line)
{
    const std::string prefix = "ERROR: language file line '" + line;
    std::size_t split = line.size() >= 4 ? line.find("====") : std::string::npos;
    if (split == std::string::npos) {
        loader_message(prefix + "' missing ==== splitter.\n");
        return;
    }
    if (split + 4 >= line.size()) {
        loader_message(prefix + "' missing right side translation.\n");
        return;
    }
    std::string left = line.substr(0, split);
    translation_key key;
    std::size_t p = left.find(context_marker);
    if (p != std::string::npos) {
        std::size_t from = p + context_marker.size();
        std::size_t close = left.find("%%", from);
        key.context = left.substr(from, close == std::string::npos ? std::string::npos : close - from);
        key.text = left.substr(0, p);
    } else {
        key.text = left;
    }
    std::string translation = line.substr(split + 4);
    str_unescape_line_breaks(key.text);
    str_unescape_line_breaks(translation);

    if (placeholder_numbers(key.text) != placeholder_numbers(translation))
        loader_message(prefix + "' has incorrect translated parameters.\n");
    if (!str_is_valid_utf8(line))
        loader_message(prefix + "' contains invalid UTF8 characters.\n");
    if (leading_spaces(key.text) != leading_spaces(translation))
        loader_message(prefix + "' does not have the same leading spaces.\n");
    if (trailing_spaces(key.text) != trailing_spaces(translation))
        loader_message(prefix + "' does not have the same trailing spaces.\n");

    auto [found, inserted] = s.tables[t].try_emplace(key, translation);
    if (!inserted)
        loader_message(prefix + "' is a second translation of " + found->first.text + "====" + found->second + "\n");
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

bool starts_with_keyword(const char* p, const char* end, std::string_view keyword)
{
    return static_cast<std::size_t>(end - p) > keyword.size() && std::string_view(p, keyword.size()) == keyword &&
           is_blank(p[keyword.size()]);
}

void load_body(translation_state& s, const char* p, const char* end)
{
    while (p < end) {
        while (p < end && (is_blank(*p) || is_line_end(*p)))
            ++p;
        if (p >= end)
            break;
        int table = -1;
        if (starts_with_keyword(p, end, "STRING")) {
            table = translation_string;
            p += 7; // the keyword and the one blank after it
        } else if (starts_with_keyword(p, end, "GENITIVE")) {
            table = translation_genitive;
            p += 9;
        }
        const char* line_start = p;
        while (p < end && !is_line_end(*p))
            ++p;
        if (table >= 0)
            load_entry(s, table, std::string(line_start, p));
    }
}

bool option_present(const char* name) { return UTL_cmdline_has_option(UTL_cmdline, name); }

// Test mode ("translate/debug_hard_coded_strings", not 0: on) turns every
// translated text into X's, so that texts shown untranslated stand out. Any
// thread reads it; loading and unloading on the main thread set it.
UTL_named_var test_mode("translate/debug_hard_coded_strings", 5, 0.0f);

bool test_mode_on() { return std::atomic_ref<float>(test_mode.float_value()).load(std::memory_order_relaxed) != 0.0f; }

// Options do not change while the program runs, so following the option at
// each load and unload is the same as switching it on once.
void update_test_mode()
{
    std::atomic_ref<float>(test_mode.float_value())
        .store(option_present("--translate_test") ? 1.0f : 0.0f, std::memory_order_relaxed);
}

void clear_tables(translation_state& s)
{
    s.tables[0].clear();
    s.tables[1].clear();
    std::lock_guard guard(s.dump_lock);
    s.dumped_keys.clear();
}

void dump_missing(translation_state& s, const std::string& text, const std::string& context)
{
    std::string key = text + std::string(context_marker) + context + "%%";
    std::lock_guard guard(s.dump_lock);
    if (s.dumped_keys.count(key))
        return;
    if (!s.dump_file.is_open()) {
        if (s.dump_path.empty())
            s.dump_path = get_app_info().base_folder + "Untranslated Strings.txt";
        s.dump_file.open(s.dump_path, std::ios::binary | std::ios::trunc);
    }
    // Both sides escaped: a raw line break would cut the entry in two for
    // the translator who completes this file.
    std::string escaped_key = key, escaped_text = text;
    str_escape_line_breaks(escaped_key);
    str_escape_line_breaks(escaped_text);
    s.dump_file << "STRING " << escaped_key << "====" << escaped_text << "\n";
    s.dump_file.flush();
    s.dumped_keys.insert(std::move(key));
}

const std::string* find(const translation_state& s, int table, const std::string& text, const std::string& context)
{
    auto found = s.tables[table].find(translation_key{text, context});
    return found == s.tables[table].end() ? nullptr : &found->second;
}

} // namespace

std::uint64_t hash_translation_key(const translation_key& key) { return UTL_fnv1a(key.text) ^ (2 * UTL_fnv1a(key.context)); }

void lang_load_translation(int number)
{
    const char* resource = number >= 0 && number < lang_count ? lang_info_row(number).translation_resource : nullptr;
    lang_load_translation_file(number, resource ? resource : "");
}

void lang_load_translation_file(int number, const std::string& path)
{
    translation_state& s = state();
    update_test_mode();
    const lang_info& row = lang_info_row(number < 0 || number >= lang_count ? 0 : number);
    loader_message(std::string(" ==== CHANGING LANGUAGE TO: ") + (row.menu_name + 1) + ". ====\n");

    clear_tables(s);
    s.loaded = 0;
    s.plural_type = row.plural_type;

    static const int versions[] = {900, 0};
    std::string body;
    int version = path.empty() ? -1 : lang_read_file(path, 10001, versions, "TRANSLATION", body);
    if (version < 0) {
        loader_message("Could not find translation file: " + path + "; using English.\n");
        return;
    }
    if (version != 900) {
        loader_message("Translation file " + path + " is not version 900 or has a bad header.\n");
        return;
    }
    load_body(s, body.data(), body.data() + body.size());

    if (s.plural_type == 2) {
        for (const auto& [key, genitive] : s.tables[translation_genitive])
            if (!s.tables[translation_string].count(key))
                loader_message("WARNING: language file line " + key.text + "====" + genitive +
                               " is provided in genitive but not plural case.\n");
    }
    s.loaded = 1;
    s.current_index = number;
    if (option_present("--missing_strings"))
        s.dump_switch = 1;
    // Case mapping follows the loaded language.
    lang_current_locale();
}

void lang_unload()
{
    translation_state& s = state();
    update_test_mode();
    clear_tables(s);
    s.loaded = 0;
    s.plural_type = 1;
    s.current_index = 0;
    lang_current_locale();
}

void translate_text(std::string& out, const std::string& text, int table, const std::string& context)
{
    const translation_state& cs = state();
    if (test_mode_on()) {
        out = text;
        bool after_percent = false;
        for (char& c : out) {
            bool keep = after_percent || c == '%' || c == '-' || c == ':' || c == '|' || c == '{' || c == '}' ||
                        c == ' ';
            after_percent = c == '%';
            if (!keep)
                c = 'X';
        }
        return;
    }
    if (!cs.loaded.load() || table < 0 || table > 1) {
        out = text;
        return;
    }
    if (const std::string* found = find(cs, table, text, context)) {
        out = *found;
        return;
    }
    if (cs.dump_switch.load())
        dump_missing(state(), text, context);
    const std::string* plain = find(cs, table, text, std::string());
    out = plain ? *plain : text;
}

std::string translate_text(const std::string& text, const std::string& context)
{
    std::string out;
    translate_text(out, text, translation_string, context);
    return out;
}

void translate_plural(std::string& out, int count, const std::string& singular, const std::string& plural,
                      const std::string& genitive_context)
{
    const std::string none;
    switch (state().plural_type.load()) {
    case 0: translate_text(out, count <= 1 ? singular : plural, translation_string, none); return;
    case 2: {
        if (count == 1) {
            translate_text(out, singular, translation_string, none);
            return;
        }
        int ones = count % 10, hundreds = count % 100;
        if ((ones < 2 || ones > 4) || (hundreds >= 10 && hundreds <= 20)) {
            translate_text(out, plural, translation_string, none);
            return;
        }
        bool has_genitive = find(state(), translation_genitive, plural, genitive_context) != nullptr;
        translate_text(out, plural, has_genitive ? translation_genitive : translation_string, none);
        return;
    }
    default: translate_text(out, count == 1 ? singular : plural, translation_string, none); return;
    }
}

void substitute_params(std::string& out, const std::string& text, int n, const std::string* args)
{
    out = text;
    placeholder p;
    std::size_t pos = 0;
    while (next_placeholder(out, pos, p)) {
        if (p.number >= 1 && p.number <= n) {
            const std::string& arg = args[p.number - 1];
            out.replace(p.open, p.close - p.open + 1, arg);
            pos = p.open + arg.size(); // an argument is never searched again
        } else {
            pos = p.open + 1;
        }
    }
}

void substitute_params_1(std::string& out, const std::string& text, const std::string& a1)
{
    substitute_params(out, text, 1, &a1);
}
void substitute_params_2(std::string& out, const std::string& text, const std::string& a1, const std::string& a2)
{
    const std::string args[] = {a1, a2};
    substitute_params(out, text, 2, args);
}
void substitute_params_3(std::string& out, const std::string& text, const std::string& a1, const std::string& a2,
                         const std::string& a3)
{
    const std::string args[] = {a1, a2, a3};
    substitute_params(out, text, 3, args);
}
void substitute_params_4(std::string& out, const std::string& text, const std::string& a1, const std::string& a2,
                         const std::string& a3, const std::string& a4)
{
    const std::string args[] = {a1, a2, a3, a4};
    substitute_params(out, text, 4, args);
}
void substitute_params_6(std::string& out, const std::string& text, const std::string& a1, const std::string& a2,
                         const std::string& a3, const std::string& a4, const std::string& a5,
                         const std::string& a6)
{
    const std::string args[] = {a1, a2, a3, a4, a5, a6};
    substitute_params(out, text, 6, args);
}

int lang_current_index() { return state().current_index.load(); }
int lang_plural_type() { return state().plural_type.load(); }
bool lang_get_dump_missing() { return state().dump_switch.load() != 0; }
void lang_set_dump_missing(bool on) { state().dump_switch = on ? 1 : 0; }

std::string lang_dump_file_path()
{
    translation_state& s = state();
    std::lock_guard guard(s.dump_lock);
    return s.dump_path.empty() ? get_app_info().base_folder + "Untranslated Strings.txt" : s.dump_path;
}

void lang_redirect_dump_file(const std::string& path)
{
    translation_state& s = state();
    std::lock_guard guard(s.dump_lock);
    if (s.dump_file.is_open())
        s.dump_file.close();
    s.dump_path = path;
}
