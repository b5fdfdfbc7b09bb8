/*
 * Works out the user's and the process's folders, trying an absolute path from the environment
 * before falling back to the password entry, a ~/Desktop check or /proc. Every folder passes
 * through without_trailing_slash. A home of "/" is special-cased so that joined paths do not begin
 * with "//". The private temporary folder is a function-local static: it is made on the first call
 * and removed by its destructor at normal exit, but only by the process that made it.
 */
#include "core/platform/platform_folders.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string absolute_env(const char* name)
{
    const char* value = std::getenv(name);
    // A relative or empty value counts as unset; only a leading '/' is accepted.
    if (value && value[0] == '/')
        return value;
    return {};
}

std::string without_trailing_slash(std::string path)
{
    // "/home/u//" becomes "/home/u", while a lone "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool is_folder(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Owns the private temporary folder and removes it at exit.
class temp_folder_owner {
public:
    temp_folder_owner()
    {
        std::string base = absolute_env("TMPDIR");
        if (base.empty())
            base = "/tmp";
        std::string pattern = without_trailing_slash(base) + "/skyloom-XXXXXX";
        // mkdtemp creates the folder with mode 0700.
        if (mkdtemp(pattern.data()))
            path_ = pattern;
        // Recorded even when mkdtemp failed; the destructor then stops at the empty path.
        owner_ = getpid();
    }
    ~temp_folder_owner()
    {
        // A forked child that exits must not remove its parent's folder.
        if (path_.empty() || getpid() != owner_)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    pid_t owner_ = 0;
};

} // namespace

std::string home_folder()
{
    std::string home = absolute_env("HOME");
    if (!home.empty())
        return without_trailing_slash(home);
    // Holds the strings of the password entry; an entry too large for it makes the lookup fail,
    // and the home falls back to "/".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return without_trailing_slash(found->pw_dir);
    return "/";
}

std::string desktop_folder()
{
    std::string desktop = absolute_env("XDG_DESKTOP_DIR");
    if (!desktop.empty())
        return without_trailing_slash(desktop);
    std::string home = home_folder();
    // With home "/" this gives "/Desktop", not "//Desktop".
    std::string candidate = (home == "/" ? std::string() : home) + "/Desktop";
    return is_folder(candidate) ? candidate : home;
}

std::string data_home_folder()
{
    std::string data = absolute_env("XDG_DATA_HOME");
    if (!data.empty())
        return without_trailing_slash(data);
    std::string home = home_folder();
    return (home == "/" ? std::string() : home) + "/.local/share";
}

const std::string& private_temp_folder()
{
    static temp_folder_owner owner;
    return owner.path();
}

std::string executable_path()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace platform
