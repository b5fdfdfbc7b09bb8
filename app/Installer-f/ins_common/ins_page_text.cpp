/*
 * Wraps translation for the installer pages: each helper translates the English text first, then
 * fills %1 (and %2) with the given strings or, for ins_counted, with the count in decimal after
 * choosing the singular or plural form.
 */
#include "app/Installer-f/ins_common/ins_page_text.h"

#include "core/utils/UTL_translation.h"

std::string ins_translated(const char* text, const std::string& a1)
{
    std::string out;
    substitute_params_1(out, translate_text(text), a1);
    return out;
}

std::string ins_translated(const char* text, const std::string& a1, const std::string& a2)
{
    std::string out;
    substitute_params_2(out, translate_text(text), a1, a2);
    return out;
}

std::string ins_counted(int count, const char* singular, const char* plural)
{
    std::string form;
    translate_plural(form, count, singular, plural, std::string());
    std::string out;
    substitute_params_1(out, form, std::to_string(count));
    return out;
}
