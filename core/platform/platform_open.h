#pragma once
// Starting programs and opening documents or web addresses with the desktop's
// default program. Every program is started with an argument vector
// (posix_spawn), never through a shell, so no text handed in can change what
// runs. Main thread (set_opener_program: before use).
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True for texts that begin with "http://" or "https://".
bool is_web_address(std::string_view text);

// Whether a started program stays in this program's session or gets one of
// its own (and so goes on when this program's terminal closes).
enum class spawn_session { inherited, own };

// Starts `program` with the arguments (argv[0] is the program itself): the
// one way the program starts another. A name without '/' is looked up in
// PATH; a path is used as given. The child is reaped in the background.
// False when it could not be started.
bool spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                   spawn_session session = spawn_session::inherited);

// Opens a web address ("http://", "https://") or an existing local file or
// folder with the desktop's opener; anything else is refused (and logged by
// the caller). Local paths are handed on absolute, so that a name beginning
// with '-' is never read as an option.
bool open_with_default_program(const std::string& target);

// Runs an existing executable file directly with `parameters` as its one
// argument (none when empty); other files and web addresses go through
// open_with_default_program.
bool open_or_run(const std::string& file, const std::string& parameters);

// The opener ("xdg-open" from PATH unless replaced, e.g. by tests).
void set_opener_program(std::string program);
const std::string& opener_program();

} // namespace platform
