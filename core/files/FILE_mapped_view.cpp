#include "core/files/FILE_mapped_view.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_paths.h"
#include "core/files/FILE_result_code.h"
#include "core/files/UTL_error_text.h"
#include "core/utils/UTL_mem_reserve.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// ERROR_HANDLE_EOF: the range asked for lies past the end of the file.
constexpr int error_handle_eof = 38;

} // namespace

std::uint64_t FILE_mapped_view::granularity()
{
    // The page size, but at least 64 KiB so that views start on the same
    // offsets on every system.
    static const std::uint64_t value = [] {
        long page = sysconf(_SC_PAGESIZE);
        std::uint64_t g = 65536;
        while (page > 0 && g % static_cast<std::uint64_t>(page) != 0)
            g *= 2;
        return g;
    }();
    return value;
}

FILE_mapped_view::FILE_mapped_view(FILE_mapped_view&& other) noexcept { *this = std::move(other); }

FILE_mapped_view& FILE_mapped_view::operator=(FILE_mapped_view&& other) noexcept
{
    if (this != &other) {
        close();
        file_ = std::move(other.file_);
        view_ = std::exchange(other.view_, nullptr);
        aligned_offset_ = std::exchange(other.aligned_offset_, 0);
        mapped_length_ = std::exchange(other.mapped_length_, 0);
        delta_ = std::exchange(other.delta_, 0);
    }
    return *this;
}

bool FILE_mapped_view::open(const std::string& path, std::uint64_t offset, std::uint64_t length, int& error)
{
    close();
    const std::uint64_t g = granularity();
    std::uint64_t delta = offset % g;
    std::uint64_t aligned = offset - delta;
    // A length so large that the view would wrap around reaches past any file.
    const bool wraps = length != to_end && length > to_end - delta;
    std::uint64_t mapped = length == to_end || wraps ? 0 : length + delta;

    std::string full = path;
    FILE_make_path_absolute(full);
    platform::unique_fd file = platform::open_file(full, O_RDONLY);
    if (!file.valid()) {
        error = cannot_open;
        return false;
    }
    struct stat info;
    if (fstat(file.get(), &info) != 0) {
        if (length == to_end) {
            UTL_log_write_unprefixed("GetFileSizeEx failed: " + path + "\n");
            error = map_failed;
        } else {
            error = cannot_open;
        }
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // An empty file cannot be mapped at all, and a folder is no file to read.
    if (size == 0 || S_ISDIR(info.st_mode)) {
        error = cannot_open;
        return false;
    }
    if (length == to_end) {
        // An offset past the end would leave the view a negative length.
        if (aligned >= size || offset > size) {
                error = outside_file;
            return false;
        }
        mapped = size - aligned;
    } else if (mapped == 0 && !wraps && aligned < size) {
        mapped = size - aligned; // a length of 0 maps the rest of the file
    }

    // A page of the view that lies wholly past the end of the file would
    // fault when read; such a range fails here instead.
    void* view = MAP_FAILED;
    FILE_result_code code = 0;
    if (wraps || mapped == 0 || aligned >= size || mapped > size - aligned) {
        code = FILE_make_result(FILE_domain_windows, error_handle_eof);
    } else {
        view = mmap(nullptr, mapped, PROT_READ, MAP_SHARED, file.get(), static_cast<off_t>(aligned));
        if (view == MAP_FAILED)
            code = FILE_result_from_errno(errno);
    }
    if (view == MAP_FAILED) {
        UTL_log_printf(UTL_log_error, "XMAP", "Failed to map file %s, offset: %zu, length: %zu. Error: %s", full.c_str(),
                       static_cast<std::size_t>(aligned), static_cast<std::size_t>(mapped),
                       UTL_error_code_to_text(code).c_str());
        UTL_mem_log_status();
        error = map_failed;
        return false;
    }

    file_ = std::move(file);
    view_ = view;
    aligned_offset_ = aligned;
    mapped_length_ = mapped;
    delta_ = delta;
    return true;
}

void FILE_mapped_view::close()
{
    if (view_)
        munmap(view_, mapped_length_);
    file_.reset();
    view_ = nullptr;
    aligned_offset_ = mapped_length_ = delta_ = 0;
}
