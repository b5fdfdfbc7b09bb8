#pragma once
// Ending the process at once. Any thread.
namespace platform {

// Flushes standard error and standard output, then ends the process with
// `code` without running exit handlers or destroying static objects.
[[noreturn]] void immediate_exit(int code);

} // namespace platform
