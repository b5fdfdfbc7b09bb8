/*
 * Translates Linux errno values into Windows error codes and into C runtime errno numbers, and
 * Windows codes into their message text, each by a linear search of a constant table. Unknown
 * inputs fall back: the C runtime translation returns the errno unchanged, the Windows translation
 * returns 0 and the text lookup returns null. Several errno values share one Windows code, so the
 * Windows translation cannot be reversed.
 */
#include "core/platform/platform_errno.h"

#include <cerrno>

namespace platform {

namespace {

// One pairing of a Linux errno with another number: a Windows error code in errno_rows, a C
// runtime errno in c_runtime_rows.
struct errno_row {
    int error;
    int windows_error;
};

// errno values that file, folder, process and device calls meet. EROFS is not
// here on purpose: Windows has no error for a read-only file system, and
// callers recognise the errno itself.
constexpr errno_row errno_rows[] = {
    {EPERM, 5},            // ERROR_ACCESS_DENIED
    {ENOENT, 2},           // ERROR_FILE_NOT_FOUND
    {EIO, 1117},           // ERROR_IO_DEVICE
    {ENXIO, 21},           // ERROR_NOT_READY
    {ENOEXEC, 11},         // ERROR_BAD_FORMAT
    {EBADF, 6},            // ERROR_INVALID_HANDLE
    {ENOMEM, 8},           // ERROR_NOT_ENOUGH_MEMORY
    {EACCES, 5},           // ERROR_ACCESS_DENIED
    {EFAULT, 487},         // ERROR_INVALID_ADDRESS
    {EBUSY, 170},          // ERROR_BUSY
    {EEXIST, 183},         // ERROR_ALREADY_EXISTS
    {EXDEV, 17},           // ERROR_NOT_SAME_DEVICE
    {ENODEV, 20},          // ERROR_BAD_UNIT
    {ENOTDIR, 3},          // ERROR_PATH_NOT_FOUND
    {EISDIR, 5},           // ERROR_ACCESS_DENIED, as Windows reports a folder opened as a file
    {EINVAL, 87},          // ERROR_INVALID_PARAMETER
    {ENFILE, 4},           // ERROR_TOO_MANY_OPEN_FILES
    {EMFILE, 4},           // ERROR_TOO_MANY_OPEN_FILES
    {ETXTBSY, 32},         // ERROR_SHARING_VIOLATION
    {EFBIG, 223},          // ERROR_FILE_TOO_LARGE
    {ENOSPC, 112},         // ERROR_DISK_FULL
    {EMLINK, 1142},        // ERROR_TOO_MANY_LINKS
    {EPIPE, 109},          // ERROR_BROKEN_PIPE
    {ENAMETOOLONG, 206},   // ERROR_FILENAME_EXCED_RANGE
    {ENOLCK, 33},          // ERROR_LOCK_VIOLATION
    {ENOSYS, 50},          // ERROR_NOT_SUPPORTED
    {ENOTSUP, 50},         // ERROR_NOT_SUPPORTED
    {ENOTEMPTY, 145},      // ERROR_DIR_NOT_EMPTY
    {ELOOP, 1921},         // ERROR_CANT_RESOLVE_FILENAME
    {EDQUOT, 1295},        // ERROR_DISK_QUOTA_EXCEEDED
    {ENOMEDIUM, 21},       // ERROR_NOT_READY
    {ECANCELED, 1223},     // ERROR_CANCELLED
};

// Message text for one Windows error code, each ending in CR LF.
struct text_row {
    int windows_error;
    // Points to a string literal with static storage, returned as is by windows_error_text.
    const char* text;
};

// Keyed by Windows code; windows_error_text takes the first row that matches.
constexpr text_row text_rows[] = {
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {11, "An attempt was made to load a program with an incorrect format.\r\n"},
    {17, "The system cannot move the file to a different disk drive.\r\n"},
    {20, "The system cannot find the device specified.\r\n"},
    {21, "The device is not ready.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {33, "The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {38, "Reached the end of the file.\r\n"},
    {50, "The request is not supported.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {170, "The requested resource is in use.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {223, "The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {487, "Attempt to access invalid address.\r\n"},
    {1117, "The request could not be performed because of an I/O device error.\r\n"},
    {1142, "An attempt was made to create more links on a file than the file system supports.\r\n"},
    {1223, "The operation was canceled by the user.\r\n"},
    {1295, "The requested file operation failed because the storage quota was exceeded.\r\n"},
    {1627, "Function failed during execution.\r\n"},
    {1921, "The name of the file cannot be resolved by the system.\r\n"},
};

// Linux errno -> C runtime errno, where the numbers differ.
constexpr errno_row c_runtime_rows[] = {
    {ETXTBSY, 139},      {EDEADLK, 36},        {ENAMETOOLONG, 38},    {ENOLCK, 39},       {ENOSYS, 40},
    {ENOTEMPTY, 41},     {EILSEQ, 42},         {EADDRINUSE, 100},     {EADDRNOTAVAIL, 101}, {EAFNOSUPPORT, 102},
    {EALREADY, 103},     {EBADMSG, 104},       {ECANCELED, 105},      {ECONNABORTED, 106}, {ECONNREFUSED, 107},
    {ECONNRESET, 108},   {EDESTADDRREQ, 109},  {EHOSTUNREACH, 110},   {EIDRM, 111},       {EINPROGRESS, 112},
    {EISCONN, 113},      {ELOOP, 114},         {EMSGSIZE, 115},       {ENETDOWN, 116},    {ENETRESET, 117},
    {ENETUNREACH, 118},  {ENOBUFS, 119},       {ENODATA, 120},        {ENOLINK, 121},     {ENOMSG, 122},
    {ENOPROTOOPT, 123},  {ENOSR, 124},         {ENOSTR, 125},         {ENOTCONN, 126},    {ENOTRECOVERABLE, 127},
    {ENOTSOCK, 128},     {ENOTSUP, 129},       {EOVERFLOW, 132},      {EOWNERDEAD, 133},  {EPROTO, 134},
    {EPROTONOSUPPORT, 135}, {EPROTOTYPE, 136}, {ETIME, 137},          {ETIMEDOUT, 138},
};

} // namespace

// Example: ETXTBSY gives 139 and ENAMETOOLONG gives 38, while EPERM, not listed, comes back
// unchanged.
int c_runtime_errno(int error)
{
    // First matching row wins.
    for (const errno_row& row : c_runtime_rows)
        if (row.error == error)
            return row.windows_error;
    // Numbers not listed are taken to be the same in both numbering systems.
    return error;
}

// Example: EPERM and EACCES both give 5, ENOMEDIUM gives 21 like ENXIO, and EROFS, not listed,
// gives 0.
int windows_error_for_errno(int error)
{
    for (const errno_row& row : errno_rows)
        if (row.error == error)
            return row.windows_error;
    // 0 means no Windows code is known for this errno.
    return 0;
}

// Null for codes without a row, among them the 0 that windows_error_for_errno returns for an
// unknown errno.
const char* windows_error_text(int windows_error)
{
    for (const text_row& row : text_rows)
        if (row.windows_error == windows_error)
            return row.text;
    return nullptr;
}

} // namespace platform
