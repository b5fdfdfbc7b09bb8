/*
 * Holds one replaceable translator in a function-local static; FILE_translate calls it with an
 * empty context when one is set, else falls back to translate_text.
 */
#include "core/files/FILE_translation_hook.h"

#include "core/utils/UTL_translation.h"

namespace {
FILE_translator& installed_translator()
{
    static FILE_translator translator;
    return translator;
}
} // namespace

void FILE_set_translator(FILE_translator translator) { installed_translator() = std::move(translator); }

std::string FILE_translate(const std::string& text)
{
    if (installed_translator())
        return installed_translator()(text, std::string());
    return translate_text(text);
}
