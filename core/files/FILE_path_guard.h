#pragma once
// Validation of paths that come from outside (install directory, server list,
// zip members, disc marker, console commands) before they are joined to a base
// folder. Any thread.
//
// A relative path is accepted only when it stays inside its base folder: not
// empty, not absolute, no drive prefix ("C:"), no backslash, no NUL, no empty,
// "." or ".." component (a single trailing '/' naming a folder is allowed), and
// no component of the joined path below the base that is a symbolic link.
// Refused paths are logged; the caller reports its own error and never writes,
// creates or deletes anything for them.
#include <optional>
#include <string>
#include <string_view>

// Checks the text alone (no file-system access).
bool FILE_is_safe_relative_path(std::string_view relative);
// Why the text alone is refused, or nullptr when it is acceptable.
const char* FILE_relative_path_refusal(std::string_view relative);
// The log line of a refused path: `what` names the caller's context, `reason`
// says why ("symbolic link", or a refusal of the text above).
void FILE_log_refused_path(const char* what, const std::string& base_folder, std::string_view relative,
                           const char* reason);

// base_folder + relative when it is safe, including the symbolic-link check on
// the components that already exist; std::nullopt (and a log line with `what`
// naming the caller's context, e.g. "zip member") when refused.
std::optional<std::string> FILE_safe_join(const std::string& base_folder, std::string_view relative,
                                          const char* what);
