/*
 * Tests the errno translation: file errors map to Windows error numbers, each with a text ending
 * in ".\r\n", unmapped errnos give 0, numbers with no text give null, and errnos also map to C
 * runtime numbering.
 */
#include "core/platform/platform_errno.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

TEST(PlatformErrno, MapsFileErrorsToWindowsNumbersThatHaveTexts)
{
    // Several errnos share one Windows number: EACCES, EPERM and EISDIR give 5, EMFILE and ENFILE
    // give 4, ENOMEDIUM and ENXIO give 21.
    struct row {
        int error;
        int windows_error;
    };
    const row rows[] = {
        {ENOENT, 2},   {EACCES, 5},    {EPERM, 5},     {EEXIST, 183},  {ENOSPC, 112}, {ENOTEMPTY, 145},
        {ENOTDIR, 3},  {EISDIR, 5},    {EBUSY, 170},   {EXDEV, 17},    {EINVAL, 87},  {EMFILE, 4},
        {ENFILE, 4},   {EBADF, 6},     {ENOMEM, 8},    {EIO, 1117},    {EFBIG, 223},  {ENAMETOOLONG, 206},
        {ELOOP, 1921}, {EDQUOT, 1295}, {ETXTBSY, 32},  {ENOMEDIUM, 21}, {ENXIO, 21},  {EPIPE, 109},
    };
    for (const row& r : rows) {
        EXPECT_EQ(platform::windows_error_for_errno(r.error), r.windows_error) << "errno " << r.error;
        const char* text = platform::windows_error_text(r.windows_error);
        // ASSERT ends the test here, so the ends_with check never builds a string from a null
        // text.
        ASSERT_NE(text, nullptr) << "Windows error " << r.windows_error;
        EXPECT_TRUE(std::string(text).ends_with(".\r\n")) << text;
    }
    EXPECT_STREQ(platform::windows_error_text(2), "The system cannot find the file specified.\r\n");
    EXPECT_STREQ(platform::windows_error_text(183), "Cannot create a file when that file already exists.\r\n");
}

TEST(PlatformErrno, EveryMappedErrnoHasATextAndUnmappedOnesGiveZero)
{
    // Any errno below 140 that maps to a nonzero number must have a text, so a mapping added later
    // needs its text too.
    for (int error = 1; error < 140; ++error) {
        int windows_error = platform::windows_error_for_errno(error);
        if (windows_error != 0) {
            EXPECT_NE(platform::windows_error_text(windows_error), nullptr) << "errno " << error;
        }
    }
    // 0 and EROFS have no Windows number and answer 0.
    EXPECT_EQ(platform::windows_error_for_errno(0), 0);
    EXPECT_EQ(platform::windows_error_for_errno(EROFS), 0);
    EXPECT_NE(platform::windows_error_text(platform::windows_error_unknown_failure), nullptr);
    EXPECT_EQ(platform::windows_error_text(0), nullptr);
    EXPECT_EQ(platform::windows_error_text(999999), nullptr);
}

TEST(PlatformErrno, CRuntimeNumbering)
{
    struct row {
        int error;
        int c_runtime;
    };
    // ENOENT, EROFS and ERANGE keep their Linux numbers; the rest are renumbered, for example
    // Linux's ENAMETOOLONG 36 becomes 38 and ELOOP 40 becomes 114.
    for (const row& r : {row{ENOENT, 2}, row{EROFS, 30}, row{ERANGE, 34}, row{ENAMETOOLONG, 38}, row{ENOTEMPTY, 41},
                         row{ENOSYS, 40}, row{EILSEQ, 42}, row{ECANCELED, 105}, row{ELOOP, 114}, row{ETXTBSY, 139},
                         row{ETIMEDOUT, 138}})
        EXPECT_EQ(platform::c_runtime_errno(r.error), r.c_runtime) << "errno " << r.error;
}
