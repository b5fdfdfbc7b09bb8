#pragma once
// Where screenshots and movies go: fresh, timestamped names in the capture
// folder (the program record's screenshots folder), the preparation of a
// path's folder, and the check of a path that a command names.
// Any thread (the program record is made during start-up).
#include <optional>
#include <string>

// The capture folder followed by `prefix` (that text cut to 100 characters),
// " - ", the time text, for n > 0 a space and n, then `extension`: the first
// such path for which no file exists, prepared with capture_prepare_path.
// So of two captures started in the same second the second gets " 1".
std::string capture_make_file_path(const std::string& prefix, const std::string& extension);
// The same with the given time text instead of the local time now.
std::string capture_make_file_path(const std::string& prefix, const std::string& extension,
                                   const std::string& time_text);

// The path with `extension` appended unless it ends with it (exactly, case
// matters), and its folder made (one level) when missing; a folder that
// cannot be made is not reported: writing the file then fails.
std::string capture_prepare_path(const std::string& path, const std::string& extension);

// A path given by a command, which must stay inside the capture folder: the
// folder joined with it, or none (logged) when the path would leave it.
std::optional<std::string> capture_command_path(const std::string& relative);
