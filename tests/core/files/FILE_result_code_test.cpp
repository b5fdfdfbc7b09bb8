/*
 * Checks how errno values and domain/value pairs become FILE_result_code. Each listed errno maps
 * to a fixed code, and a failure that left errno 0 still yields a nonzero code. A domain and a
 * signed value pack into one code and unpack again.
 */
#include "core/files/FILE_result_code.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(FileResultCode, FromErrnoNeverReportsSuccess)
{
    struct row {
        int error;
        FILE_result_code code;
    };
    const row rows[] = {
        {ENOENT, 0x30000002u},    {EACCES, 0x30000005u}, {EEXIST, 0x300000B7u},
        {ENOSPC, 0x30000070u},    {ENOTEMPTY, 0x30000091u},
        {EROFS, 0x4000001Eu},     // no Windows counterpart: the errno itself
        {0, 0x3000065Bu},         // a failure that left errno 0
    };
    for (const row& r : rows)
        EXPECT_EQ(FILE_result_from_errno(r.error), r.code) << "errno " << r.error;

    EXPECT_EQ(FILE_result_from_c_errno(ENOENT), FILE_result_errno_no_entry);
    EXPECT_EQ(FILE_result_from_c_errno(0), FILE_result_errno_io);
    EXPECT_EQ(FILE_result_from_c_errno(ENOTEMPTY), 0x40000029u); // C runtime numbering
    EXPECT_EQ(FILE_result_from_errno(ECANCELED), 0x300004C7u);
    EXPECT_EQ(FILE_result_from_errno(ETIMEDOUT), 0x4000008Au);
}

TEST(FileResultCode, ValueIsSigned28Bits)
{
    // The domain fills the top four bits and the value the low 28 in two's complement. -101
    // becomes 0x10000000 - 101 = 0xFFFFF9B, and domain 5 above it gives 0x5FFFFF9B.
    FILE_result_code zip = FILE_make_result(FILE_domain_zip, -101);
    EXPECT_EQ(zip, 0x5FFFFF9Bu);
    EXPECT_EQ(FILE_result_domain_of(zip), 5u);
    EXPECT_EQ(FILE_result_value_of(zip), -101);
    EXPECT_EQ(FILE_make_result(FILE_domain_windows, 0), 0u);
}
