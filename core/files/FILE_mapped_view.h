#pragma once
// A read-only view of a byte range of a file on disk.
// Any thread; a view belongs to its creator.
#include "core/platform/platform_fd.h"

#include <cstdint>
#include <string>

class FILE_mapped_view {
public:
    // Length that asks for everything from the offset to the end of the file.
    static constexpr std::uint64_t to_end = ~std::uint64_t(0);

    // Why an open failed.
    enum error_kind : int {
        cannot_open = 0,    // missing, unreadable or empty file, or a folder: nothing reported
        map_failed = 2,     // size or view failed, or an explicit range past the end: logged with the memory status
        outside_file = 3,   // to_end asked at or past the end of the file: nothing reported
    };

    FILE_mapped_view() = default;
    ~FILE_mapped_view() { close(); }
    FILE_mapped_view(FILE_mapped_view&& other) noexcept;
    FILE_mapped_view& operator=(FILE_mapped_view&& other) noexcept;
    FILE_mapped_view(const FILE_mapped_view&) = delete;
    FILE_mapped_view& operator=(const FILE_mapped_view&) = delete;

    // Maps [offset, offset + length) of the file (made absolute against the
    // base folder). On failure the view stays closed and `error` says why.
    // A range that reaches past the end of the file is refused here, so that
    // no read of the view can fault.
    bool open(const std::string& path, std::uint64_t offset, std::uint64_t length, int& error);
    // Releases what the view holds; closing again does nothing.
    void close();

    bool is_open() const { return view_ != nullptr; }
    // The requested bytes.
    const char* data() const { return view_ ? static_cast<const char*>(view_) + delta_ : nullptr; }
    std::uint64_t size() const { return view_ ? mapped_length_ - delta_ : 0; }
    std::uint64_t aligned_offset() const { return aligned_offset_; }
    std::uint64_t mapped_length() const { return mapped_length_; }
    std::uint64_t delta() const { return delta_; }

    // The granularity that view offsets are rounded down to (read once).
    static std::uint64_t granularity();

private:
    platform::unique_fd file_;
    void* view_ = nullptr;
    std::uint64_t aligned_offset_ = 0;
    std::uint64_t mapped_length_ = 0;
    std::uint64_t delta_ = 0;
};
