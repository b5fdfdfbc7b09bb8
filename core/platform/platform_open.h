#pragma once
// Starting programs and opening documents or web addresses with the desktop's
// default program. Every program is started with an argument vector
// (posix_spawn), never through a shell, so no text handed in can change what
// runs. Main thread (set_opener_program: before use), except the
// joined-output form of spawn_program, which any thread may call.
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

// How a program started with its output joined ended.
struct spawn_outcome {
    bool started = false;  // false: it could not be started, nothing else is set
    std::string output;    // standard output and standard error, in the order written
    bool exited = false;   // it ended by exiting (else a signal ended it)
    int status = -1;       // its exit status, or the number of the signal that ended it
};
struct spawn_joined_output_t {};
inline constexpr spawn_joined_output_t spawn_joined_output{};

// The same start, with the program's standard output and standard error
// joined on one pipe that this call reads to its end; returns once the
// program has ended (so it may block for as long as the program runs: call
// it from a thread of its own where that matters). Any thread.
spawn_outcome spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                            spawn_joined_output_t);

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
