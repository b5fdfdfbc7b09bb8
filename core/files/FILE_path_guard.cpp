#include "core/files/FILE_path_guard.h"

#include "core/debug/UTL_log.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// The text of a refused path for the log: stops at a NUL byte, which the
// log line could not carry anyway.
std::string printable(std::string_view path) { return std::string(path.substr(0, path.find('\0'))); }

bool is_drive_prefix(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Why the text is refused, or nullptr when it is acceptable.
const char* text_refusal(std::string_view relative)
{
    if (relative.empty())
        return "empty path";
    if (relative.find('\0') != std::string_view::npos)
        return "NUL byte";
    if (relative.find('\\') != std::string_view::npos)
        return "backslash";
    if (relative.front() == '/')
        return "absolute path";
    if (is_drive_prefix(relative))
        return "drive prefix";

    // One trailing '/' names a folder; any other empty component is refused.
    std::string_view rest = relative;
    if (rest.back() == '/')
        rest.remove_suffix(1);
    while (true) {
        std::size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        if (component.empty())
            return "empty component";
        if (component == "." || component == "..")
            return "dot component";
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return nullptr;
}

void log_refusal(const char* what, const std::string& base, std::string_view relative, const char* reason)
{
    UTL_log_printf(UTL_log_error, "FILE", "Refused %s \"%s\" below \"%s\": %s", what ? what : "path",
                   printable(relative).c_str(), base.c_str(), reason);
}

} // namespace

bool FILE_is_safe_relative_path(std::string_view relative) { return text_refusal(relative) == nullptr; }

const char* FILE_relative_path_refusal(std::string_view relative) { return text_refusal(relative); }

void FILE_log_refused_path(const char* what, const std::string& base_folder, std::string_view relative,
                           const char* reason)
{
    log_refusal(what, base_folder, relative, reason);
}

std::optional<std::string> FILE_safe_join(const std::string& base_folder, std::string_view relative, const char* what)
{
    if (const char* reason = text_refusal(relative)) {
        log_refusal(what, base_folder, relative, reason);
        return std::nullopt;
    }

    std::string joined = base_folder;
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    const std::size_t below_base = joined.size();
    joined.append(relative);

    // Walk the components below the base that already exist; a symbolic link
    // among them could lead anywhere, so it is refused whatever it points at.
    std::size_t end = below_base;
    while (end < joined.size()) {
        std::size_t slash = joined.find('/', end);
        if (slash == std::string::npos)
            slash = joined.size();
        std::string prefix = joined.substr(0, slash);
        struct stat info;
        if (lstat(prefix.c_str(), &info) != 0) {
            int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                break; // the rest does not exist yet: nothing below can be a link
            log_refusal(what, base_folder, relative, error == EACCES ? "component cannot be examined" : "component cannot be read");
            return std::nullopt;
        }
        if (S_ISLNK(info.st_mode)) {
            log_refusal(what, base_folder, relative, "symbolic link");
            return std::nullopt;
        }
        end = slash + 1;
    }
    return joined;
}
