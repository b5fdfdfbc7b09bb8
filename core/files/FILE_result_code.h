#pragma once
// The 32-bit result code of file, zip, network and HTTP operations.
// Any thread.
#include <cstdint>

// 0 is success; otherwise bits 31..28 are the domain, bits 27..0 the value.
using FILE_result_code = std::uint32_t;

enum FILE_result_domain : std::uint32_t {
    FILE_domain_curl = 1,    // libcurl result code
    FILE_domain_http = 2,    // HTTP status of the reply
    FILE_domain_windows = 3, // Windows error number (errno of system calls mapped on Linux)
    FILE_domain_errno = 4,   // C library errno
    FILE_domain_zip = 5,     // zip library result
    FILE_domain_7zip = 6,    // 7-Zip archive result
    FILE_domain_own = 7,     // the program's own codes, 20001 and up
};

// (domain << 28) | (value & 0x0FFFFFFF); a value of 0 gives 0.
constexpr FILE_result_code FILE_make_result(FILE_result_domain domain, std::int32_t value)
{
    return value == 0 ? 0u : (static_cast<std::uint32_t>(domain) << 28) | (static_cast<std::uint32_t>(value) & 0x0FFFFFFFu);
}
constexpr std::uint32_t FILE_result_domain_of(FILE_result_code code) { return code >> 28; }
// The value as a signed 28-bit number.
constexpr std::int32_t FILE_result_value_of(FILE_result_code code)
{
    std::uint32_t v = code & 0x0FFFFFFFu;
    return (v & 0x08000000u) ? static_cast<std::int32_t>(v | 0xF0000000u) : static_cast<std::int32_t>(v);
}

// Codes that callers test for by value.
constexpr FILE_result_code FILE_result_already_exists = 0x300000B7u;   // Windows error 183
constexpr FILE_result_code FILE_result_errno_no_entry = 0x40000002u;   // errno 2: an empty path
constexpr FILE_result_code FILE_result_errno_io = 0x40000005u;         // errno 5: a short write
constexpr FILE_result_code FILE_result_errno_exists = 0x40000011u;     // errno 17

// The code of a failed system call from the errno it left: the matching
// Windows error in domain 3, else the errno in domain 4 (in the C runtime
// numbering of platform::c_runtime_errno). Never 0: a
// failure that left errno 0 still reads as a failure.
FILE_result_code FILE_result_from_errno(int error);

// The code of a failed C-library call that the program makes itself (domain
// 4, C runtime numbering), never 0 for the same reason.
FILE_result_code FILE_result_from_c_errno(int error);
