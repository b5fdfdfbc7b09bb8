#include "core/files/FILE_result_code.h"

#include "core/platform/platform_errno.h"

#include <cerrno>

// Turns errno into a result code, preferring the matching Windows error.
FILE_result_code FILE_result_from_errno(int error)
{
    // A failure that left errno at 0 still yields a non-zero failure code.
    if (error == 0)
        return FILE_make_result(FILE_domain_windows, platform::windows_error_unknown_failure);
    if (int windows_error = platform::windows_error_for_errno(error))
        return FILE_make_result(FILE_domain_windows, windows_error);
    return FILE_make_result(FILE_domain_errno, platform::c_runtime_errno(error));
}

FILE_result_code FILE_result_from_c_errno(int error)
{
    // 0 is read as EIO so the result is never success.
    return FILE_make_result(FILE_domain_errno, platform::c_runtime_errno(error != 0 ? error : EIO));
}
