#pragma once
// How the file layer's own texts (error texts, the save-failure alert) reach
// the translation lookup, which lives above this folder: start-up installs
// the lookup here. Without it, texts stay English.
// The hook is installed once, before other threads exist; any thread may
// translate after.
#include <functional>
#include <string>

// (English text, context) -> text in the loaded language.
using FILE_translator = std::function<std::string(const std::string& text, const std::string& context)>;
void FILE_set_translator(FILE_translator translator);

// The translation of the text with an empty context, or the text itself.
std::string FILE_translate(const std::string& text);
