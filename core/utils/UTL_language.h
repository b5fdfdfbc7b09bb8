#pragma once
// The eleven languages of the program, the choice of language at start-up,
// the list of languages offered to the user and their locales.
// Threads: main thread only, except lang_info_row and lang_code_to_index
// (constant table, any thread) and lang_current_locale, which any thread may
// call once the main thread has called it first (start-up does, when a
// translation is loaded or unloaded).
#include "core/platform/UTL_hook.h"

#include <locale>
#include <string>
#include <vector>

struct lang_info {
    const char* menu_name;            // UTF-8, with a leading '|'
    const char* translation_resource; // nullptr for English
    const char* code;                 // "--lang" value
    const char* locale;               // e.g. "fr_FR"
    int windows_primary_language;     // low 10 bits of a Windows language id
    int plural_type;                  // 0, 1 or 2: see translate_plural
};

inline constexpr int lang_count = 11;
const lang_info& lang_info_row(int index); // index 0..10

// The language the user chose or start-up settled on: 0..10, or -1 when no
// choice could be made. Kept with the installer preferences under "_lang".
extern int lang_selected_index;

// The language number to start with, or -1: the stored "_lang" preference
// (or its "--pref:_lang" override), replaced by a matching "--lang" code,
// kept when it is available, else the detected display language.
int lang_choose_at_startup();

// The display language among the available ones, or `fallback`.
int lang_auto_detect(int fallback);

void lang_available_list(std::vector<int>& out);
// Narrows the available list to the "LANG <code>" lines of a text file.
void lang_restrict_to_file(const std::string& path);

// The menu name without any '|'.
std::string lang_menu_text(int index);

// Loads the translation of lang_selected_index, or returns to English when 0.
void lang_reload_current();

// Locale of the loaded language ("<ll>_<CC>.UTF-8"; C.UTF-8 when the system
// lacks that locale). String case mapping follows it.
const std::locale& lang_current_locale();
// The locale name tried for a row.
std::string lang_locale_name(int index);
// The locale of that name, else C.UTF-8 (else the classic locale).
std::locale lang_make_locale(const std::string& name);

// The language files (translations, disc marker files) are read through the
// file layer's mapped-file scanner, which sits above this folder and installs
// the reader; the program cannot read them without it (fatal). The reader
// maps `path` and returns -1 when it cannot. With `versions` (a zero-ended
// list) it checks the common text-file header of `type` and `keyword` (may be
// null) and returns the accepted version or 0; without, it returns 0. `body`
// receives the bytes after the header (the whole file without one).
extern UTL_hook<int(const std::string& path, int type, const int* versions, const char* keyword, std::string& body)>
    lang_read_file;

// The stored "_lang" value: the preference code exchanges the key in the
// installer's preference file (read mode); it leaves the value alone when
// nothing is stored, as does an uninstalled hook.
extern UTL_hook<void(int& value)> lang_read_stored_language;

// The user's display language as a Windows primary language, from the locale
// environment (LC_ALL, LC_MESSAGES, LANG, the first that is set); -1 when it
// cannot be determined.
int lang_display_language();
// The Windows primary language of a POSIX locale name ("de_DE.UTF-8" -> 7),
// or -1 when no language of the table matches.
int lang_primary_language_of_locale(const std::string& name);
