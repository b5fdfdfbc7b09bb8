#pragma once
// How the file layer's own texts (error texts, the save-failure alert) are
// translated: through the translation lookup of the string layer below, or
// through a translator put in its place (tests use one to see which texts
// pass through here).
// FILE_set_translator: before other threads translate (start-up, tests);
// FILE_translate: any thread.
#include <functional>
#include <string>

// (English text, context) -> text in the loaded language.
using FILE_translator = std::function<std::string(const std::string& text, const std::string& context)>;
// Replaces the translator; nullptr returns to the translation lookup.
void FILE_set_translator(FILE_translator translator);

// The translation of the text with an empty context, or the text itself.
std::string FILE_translate(const std::string& text);
