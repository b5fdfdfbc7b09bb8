#pragma once
// The command interface's tokenizer, its argument-token handlers and the
// matcher of command lines against the registered patterns (exact for running
// a line, completion for the line editor's TAB). Main thread only.
#include <string>
#include <vector>

class CLI_command_factory;

// Checks and completes one kind of argument ("<int>", "<float>", ...).
class CLI_token_handler {
public:
    virtual ~CLI_token_handler() = default;
    // Fills candidates (emptied first) with the completions of a typed prefix.
    virtual void complete(const std::string& prefix, std::vector<std::string>& candidates) = 0;
    virtual bool matches(const std::string& token) = 0;
};

// A handler whose only completion of an accepted prefix is the prefix itself.
class CLI_simple_token_handler : public CLI_token_handler {
public:
    void complete(const std::string& prefix, std::vector<std::string>& candidates) override;
};

// "<int>": all of the token reads as a C long in base 0 (0x hexadecimal, a
// leading 0 octal); overflow is not tested.
class int_token_handler final : public CLI_simple_token_handler {
public:
    bool matches(const std::string& token) override;
};

// "<float>": all of the token reads as a C double that is not infinite (NaN is accepted).
class float_token_handler final : public CLI_simple_token_handler {
public:
    bool matches(const std::string& token) override;
};

// "<string>": any token, the empty one too.
class string_token_handler final : public CLI_simple_token_handler {
public:
    bool matches(const std::string& token) override;
};

// Splits a line into tokens: white space separates them, double quotes group
// white space into a token (and may open or close in the middle of a word), a
// backslash outside quotes takes the next byte literally ("\n", "\r" and "\t"
// stand for line feed, carriage return and tab). An unclosed quote or a
// trailing backslash ends the last token. ends_with_space, when given, tells
// whether at least one token was produced and white space followed the last.
void CLI_tokenize(const std::string& line, std::vector<std::string>& tokens, bool* ends_with_space = nullptr);

// The handler map: key ("<int>") to handler, not owned. Inserting an existing
// key replaces its handler.
void CLI_register_token_handler(const std::string& key, CLI_token_handler* handler);
// Registers "<int>", "<float>" and "<string>" (static handlers).
void CLI_register_argument_handlers();
// Empties the map (the command interface's shut-down).
void CLI_clear_token_handlers();

// The handler key of an argument token: the token less its label, so that
// "<float:seconds>" gives "<float>".
std::string CLI_handler_key(const std::string& pattern_token);

// A literal pattern token matches only the same bytes; an argument token asks
// its handler (an unknown handler matches nothing); an empty one matches nothing.
bool CLI_token_matches(const std::string& pattern_token, const std::string& typed);
// Completions of one pattern token for a typed prefix (candidates emptied first).
void CLI_complete_token(const std::string& pattern_token, const std::string& prefix,
                        std::vector<std::string>& candidates);

enum class CLI_match_mode { exact, completion };

// The factory of the one registry entry that matches the line, or null when
// none or several match. In completion mode the last token may still be
// being typed, and candidates receives the completed lines in registry order.
CLI_command_factory* CLI_find_command(const std::string& line, std::vector<std::string>& candidates,
                                      CLI_match_mode mode);
