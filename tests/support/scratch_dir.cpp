/*
 * Creates the scratch folder with mkdtemp, throwing when that fails, and tears it down with a
 * depth-first file-tree walk; the helpers read and write whole files in binary, test for an entry
 * with lstat and count a folder's names.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include <ftw.h>
#include <unistd.h>

namespace {
// nftw calls this for each entry after that entry's contents; a nonzero return stops the walk, so
// one failed removal leaves the rest in place.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
} // namespace

scratch_dir::scratch_dir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/skyloom-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern + "/";
}

scratch_dir::~scratch_dir()
{
    // FTW_PHYS: links are removed as links; FTW_DEPTH: contents before folders.
    ::nftw(m_path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool scratch_write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // True only when the bytes were written and the flush succeeded; a path that cannot be opened
    // gives false.
    return static_cast<bool>(f.flush());
}

std::string scratch_read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool scratch_exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::size_t scratch_entry_count(const std::string& folder)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}
