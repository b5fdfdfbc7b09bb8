#pragma once
// The errno of a failed system call as the Windows error number the program
// reports (result domain 3), and the system text of those numbers.
// Any thread: the tables are constant.
namespace platform {

// Windows error number that matches `error` (ENOENT -> 2, EACCES -> 5,
// EEXIST -> 183, ENOSPC -> 112, ENOTEMPTY -> 145, ...); 0 when no Windows error
// matches (the caller then reports the errno itself).
int windows_error_for_errno(int error);

// Windows error number for a system call that failed but left errno 0:
// ERROR_FUNCTION_FAILED, so that the failure never reads as success.
constexpr int windows_error_unknown_failure = 1627;

// The system's text for a Windows error number that the table above can
// produce, or that the file layer reports itself (38, end of the file;
// 1627, a failure without errno), as the system gives it (ending in CR LF); nullptr for any other number.
const char* windows_error_text(int windows_error);

// The number the program reports in domain 4 (C library errno) for `error`:
// the C runtime numbering the result codes use, which agrees with Linux up to
// 34 and differs above (ENAMETOOLONG 38, ENOTEMPTY 41, ECANCELED 105, ...).
// A value without a counterpart is kept as it is.
int c_runtime_errno(int error);

} // namespace platform
