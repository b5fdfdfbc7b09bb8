#pragma once
// The pages' texts: an English source text translated, then its numbered
// placeholders filled (never the other way round, so that a translation may
// move them). Main thread only (the translation tables).
#include <string>

// translate_text, then %1 (and %2) filled.
std::string ins_translated(const char* text, const std::string& a1);
std::string ins_translated(const char* text, const std::string& a1, const std::string& a2);
// The singular or plural form for the count under the current language's
// rule, with %1 filled by the count.
std::string ins_counted(int count, const char* singular, const char* plural);
