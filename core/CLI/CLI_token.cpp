/*
 * Splits command lines into tokens, checks and completes each typed token against a registered
 * pattern token, and finds the one registry entry a line names. Literal pattern tokens compare
 * byte for byte. Argument tokens such as "<int>" go through a handler map keyed by the
 * label-stripped token, which CLI_register_argument_handlers fills from three file-scope handlers.
 * CLI_find_command tokenizes the line, skips entries of the wrong length, matches the tokens that
 * must match, and then either counts full matches or gathers completions of the next pattern
 * token.
 */
#include "core/CLI/CLI_token.h"

#include "core/CLI/CLI_base.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// A function-local static is built on first use, so registrations made from other globals'
// constructors never meet an unbuilt map.
std::map<std::string, CLI_token_handler*>& handler_map()
{
    static std::map<std::string, CLI_token_handler*> handlers;
    return handlers;
}

CLI_token_handler* find_handler(const std::string& pattern_token)
{
    auto& handlers = handler_map();
    // Looks up the label-stripped key, so "<float:seconds>" finds the "<float>" handler.
    auto it = handlers.find(CLI_handler_key(pattern_token));
    return it == handlers.end() ? nullptr : it->second;
}

bool is_argument_token(const std::string& pattern_token) { return !pattern_token.empty() && pattern_token[0] == '<'; }

// White space as the C library sees it in the "C" locale.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The map stores bare pointers to these, so they must live as long as the program.
int_token_handler int_handler;
float_token_handler float_handler;
string_token_handler string_handler;

} // namespace

// Offers the prefix only when it is already a whole valid token: for "<int>", "12" gives ["12"]
// and "1x" gives nothing; the string handler offers even an empty prefix.
void CLI_simple_token_handler::complete(const std::string& prefix, std::vector<std::string>& candidates)
{
    candidates.clear();
    if (matches(prefix))
        candidates.push_back(prefix);
}

bool int_token_handler::matches(const std::string& token)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    (void)std::strtol(token.c_str(), &end, 0);
    // Every byte must be consumed: "0x1F" passes, while "08" stops at '8' (octal) and "12a" stops
    // at 'a', so both fail.
    return end == token.c_str() + token.size();
}

bool float_token_handler::matches(const std::string& token)
{
    if (token.empty())
        return false;
    char* end = nullptr;
    double value = std::strtod(token.c_str(), &end);
    // "inf" and an overflow such as "1e400" both come back infinite and are refused.
    return end == token.c_str() + token.size() && !std::isinf(value);
}

bool string_token_handler::matches(const std::string&) { return true; }

void CLI_tokenize(const std::string& line, std::vector<std::string>& tokens, bool* ends_with_space)
{
    enum class state { between, word, quoted, escaped };
    tokens.clear();
    if (ends_with_space)
        *ends_with_space = false;
    state at = state::between;
    for (char c : line) {
        switch (at) {
        case state::between:
            if (is_white(c))
                break;
            // A token opens on the first non-white byte, even a quote or a backslash, so the line
            // `""` gives one empty token.
            tokens.emplace_back();
            if (c == '\\')
                at = state::escaped;
            else if (c == '"')
                at = state::quoted;
            else {
                tokens.back() += c;
                at = state::word;
            }
            break;
        case state::word:
            if (is_white(c))
                at = state::between;
            else if (c == '\\')
                at = state::escaped;
            else if (c == '"')
                at = state::quoted;
            else
                tokens.back() += c;
            break;
        // Inside quotes a backslash is kept as is; only a double quote ends the quoted part.
        case state::quoted:
            if (c == '"')
                at = state::word;
            else
                tokens.back() += c;
            break;
        case state::escaped:
            // Any byte other than n, r or t is kept as is, so `\"` gives a quote and `\\` a
            // backslash.
            tokens.back() += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            at = state::word;
            break;
        }
    }
    // True only when the walk ended outside a token: "echo " gives true, "echo" gives false, and
    // `echo "a ` (still quoted) gives false.
    if (ends_with_space)
        *ends_with_space = !tokens.empty() && at == state::between;
}

// operator[] inserts or overwrites, so a later registration under the same key wins.
void CLI_register_token_handler(const std::string& key, CLI_token_handler* handler) { handler_map()[key] = handler; }

void CLI_register_argument_handlers()
{
    CLI_register_token_handler("<int>", &int_handler);
    CLI_register_token_handler("<float>", &float_handler);
    CLI_register_token_handler("<string>", &string_handler);
}

void CLI_clear_token_handlers() { handler_map().clear(); }

std::string CLI_handler_key(const std::string& pattern_token)
{
    std::size_t close = pattern_token.find('>');
    std::size_t colon = pattern_token.find(':');
    if (close == std::string::npos || colon == std::string::npos || colon > close)
        return pattern_token;
    // "<float:seconds>" has its colon at 6 and its '>' at 14, giving "<float" + ">". A token
    // without a colon inside its angle brackets comes back unchanged.
    return pattern_token.substr(0, colon) + pattern_token.substr(close);
}

bool CLI_token_matches(const std::string& pattern_token, const std::string& typed)
{
    if (pattern_token.empty())
        return false;
    if (!is_argument_token(pattern_token))
        return pattern_token == typed;
    CLI_token_handler* handler = find_handler(pattern_token);
    return handler && handler->matches(typed);
}

void CLI_complete_token(const std::string& pattern_token, const std::string& prefix,
                        std::vector<std::string>& candidates)
{
    candidates.clear();
    if (pattern_token.empty())
        return;
    if (!is_argument_token(pattern_token)) {
        // A literal is offered when it starts with the prefix: "start" for "st", and every literal
        // for an empty prefix.
        if (pattern_token.compare(0, prefix.size(), prefix) == 0 && pattern_token.size() >= prefix.size())
            candidates.push_back(pattern_token);
        return;
    }
    if (CLI_token_handler* handler = find_handler(pattern_token))
        handler->complete(prefix, candidates);
}

CLI_command_factory* CLI_find_command(const std::string& line, std::vector<std::string>& candidates,
                                      CLI_match_mode mode)
{
    candidates.clear();
    std::vector<std::string> typed;
    bool ends_with_space = false;
    CLI_tokenize(line, typed, &ends_with_space);
    if (typed.empty())
        return nullptr;

    const bool exact = mode == CLI_match_mode::exact;
    const std::size_t n = typed.size();
    // Tokens that must match: all of them, unless the last one is still being typed.
    const std::size_t c = exact || ends_with_space ? n : n - 1;

    CLI_command_factory* found = nullptr;
    int matches = 0;
    std::vector<std::string> offered;
    for (const CLI_registry_entry& entry : CLI_registry()) {
        const std::vector<std::string>& pattern = entry.tokens;
        const std::size_t m = pattern.size();
        // A pattern shorter than the typed line can never match; exact mode also refuses longer
        // ones.
        if (m < n || (exact && m > n))
            continue;
        bool all_match = true;
        for (std::size_t i = 0; i < c && all_match; ++i)
            all_match = CLI_token_matches(pattern[i], typed[i]);
        if (!all_match)
            continue;
        // Here every pattern token has been matched in full, which is a hit.
        if (m == c) {
            if (m == n) {
                found = entry.factory;
                ++matches;
            }
            continue;
        }
        // Completion of pattern token c.
        CLI_complete_token(pattern[c], c < n ? typed[c] : std::string(), offered);
        if (offered.empty())
            continue;
        std::string head;
        for (std::size_t i = 0; i < c; ++i)
            head += typed[i] + ' ';
        for (const std::string& candidate : offered)
            candidates.push_back(head + candidate);
        // Example: typing "help" with no trailing space gives n=1 and c=0. The entry "help" offers
        // ["help"], which matches, and m==n, so it is found. "help <string>" also offers "help"
        // but has m=2, so its candidate becomes "help ". One match means the help factory is
        // returned.
        if (offered.size() == 1 && CLI_token_matches(pattern[c], offered[0])) {
            if (typed[0] == pattern[0] && m == n) {
                found = entry.factory;
                ++matches;
            } else {
                candidates.back() += ' ';
            }
        }
    }
    // Zero matches or several give null, so an ambiguous line runs nothing.
    return matches == 1 ? found : nullptr;
}
