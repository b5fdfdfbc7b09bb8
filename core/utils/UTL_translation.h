#pragma once
// Translation of the program's English texts: the translation files and their
// loader, the two tables, lookups with context, plurals, placeholders, the test
// mode and the dump of untranslated texts.
// Threads: loading and unloading run on the main thread. Lookups, plurals and
// placeholder filling are safe from any thread while no load or unload runs;
// the dump of untranslated texts takes its own lock.
#include <cstdint>
#include <string>

struct translation_key {
    std::string text;    // the English text exactly as written
    std::string context; // possibly empty
    bool operator==(const translation_key&) const = default;
};

// h(text) XOR 2 * h(context), h being 64-bit FNV-1a.
std::uint64_t hash_translation_key(const translation_key& key);

enum translation_table : int { translation_string = 0, translation_genitive = 1 };

// Loads language 1..10 from its embedded translation file.
void lang_load_translation(int number);
// Loads language `number` from the translation file at `path` (any path the
// mapped-file scanner reads); lang_load_translation passes the row's resource.
void lang_load_translation_file(int number, const std::string& path);
// Back to English.
void lang_unload();

// The translation of `text` in `table`, or the text itself.
void translate_text(std::string& out, const std::string& text, int table, const std::string& context);
std::string translate_text(const std::string& text, const std::string& context = std::string());

// The form of a counted text for `count` under the loaded plural rule.
void translate_plural(std::string& out, int count, const std::string& singular, const std::string& plural,
                      const std::string& genitive_context);

// Fills placeholders "%N:name%" (1 <= N <= n) from args[N - 1].
void substitute_params(std::string& out, const std::string& text, int n, const std::string* args);
void substitute_params_1(std::string& out, const std::string& text, const std::string& a1);
void substitute_params_2(std::string& out, const std::string& text, const std::string& a1, const std::string& a2);
void substitute_params_3(std::string& out, const std::string& text, const std::string& a1, const std::string& a2,
                         const std::string& a3);
void substitute_params_4(std::string& out, const std::string& text, const std::string& a1, const std::string& a2,
                         const std::string& a3, const std::string& a4);
void substitute_params_6(std::string& out, const std::string& text, const std::string& a1, const std::string& a2,
                         const std::string& a3, const std::string& a4, const std::string& a5,
                         const std::string& a6);

int lang_current_index();
int lang_plural_type();
bool lang_get_dump_missing();
void lang_set_dump_missing(bool on);

// "Untranslated Strings.txt" in the program's base folder unless redirected;
// redirecting closes a dump file already open (tests).
std::string lang_dump_file_path();
void lang_redirect_dump_file(const std::string& path);
