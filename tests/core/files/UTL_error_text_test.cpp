/*
 * Checks how UTL_error_code_to_text turns a packed result code into a message. A code carries a
 * domain and a value: known pairs get a fixed table text, other pairs get a fallback naming domain
 * and value, curl and Windows codes get texts from an installed curl callback or from the system,
 * and only the program's own table texts go through the loaded language file. Tests that load a
 * translation with lang_load_translation_file call lang_unload before they end, because later
 * tests expect English texts.
 */
#include "core/files/UTL_error_text.h"

#include "core/utils/UTL_translation.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

namespace {

// One expected message. The row gives the domain and raw value, and FILE_make_result packs them
// before the lookup, so a row never depends on how the packing is done.
struct text_case {
    FILE_result_domain domain;
    int value;
    const char* text;
};

// Every row of the program's own, 7-Zip, zip, errno and HTTP tables.
const text_case table_cases[] = {
    {FILE_domain_own, 20001, "Unable to open a .zip file. It may be missing or damaged"},
    {FILE_domain_own, 20002, "Unable to read from a .zip file (short-read error). It may be missing or damaged"},
    {FILE_domain_own, 20003, "Unable to create a .zip file"},
    {FILE_domain_own, 20004, "Unable to write to a .zip file. It may be missing or damaged"},
    {FILE_domain_own, 20005,
     "Skyloom cannot compress a .zip file because its source file resource fork is more than 2 GB. The source file is "
     "probably damaged"},
    {FILE_domain_own, 20006, "Skyloom could not open a file to read from it"},
    {FILE_domain_own, 20007, "Unable to connect to the network due to an internal reconnect error"},
    {FILE_domain_own, 20008, "Unable to connect to the network due to a bad state error"},
    {FILE_domain_own, 20009, "Could not allocate a connection to the network"},
    {FILE_domain_own, 20010, "Could not write the incoming file to disk"},
    {FILE_domain_own, 20011, "Could not find the server over the network"},
    {FILE_domain_own, 20012, "Part of the downloaded .zip file is corrupted. The resource fork header is bad"},
    {FILE_domain_own, 20016, "The downloaded file has corrupt contents"},
    {FILE_domain_own, 20017, "Too many HTTP requests in progress"},
    {FILE_domain_own, 20018, "Invalid JSON file"},
    {FILE_domain_7zip, 1, "7-Zip data error"},
    {FILE_domain_7zip, 3, "7-Zip CRC error"},
    {FILE_domain_7zip, 6, "7-Zip archive error"},
    {FILE_domain_7zip, 16385, "7-Zip unimplemented operation"},
    {FILE_domain_7zip, 16389, "7-Zip failure"},
    {FILE_domain_7zip, 458766, "7-Zip is out of memory"},
    {FILE_domain_7zip, 458839, "7-Zip internal invalid argument"},
    {FILE_domain_zip, -100, "End of zip archive"},
    {FILE_domain_zip, -102, "zlib Param error"},
    {FILE_domain_zip, -103, "Bad zip file"},
    {FILE_domain_zip, -104, "zlib internal error"},
    {FILE_domain_zip, -105, "zip CRC error"},
    {FILE_domain_errno, 1, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
    {FILE_domain_errno, 2, "No such file or directory"},
    {FILE_domain_errno, 3, "No such process"},
    {FILE_domain_errno, 4, "Interrupted system call"},
    {FILE_domain_errno, 5, "Input/output error"},
    {FILE_domain_errno, 6, "Device not configured"},
    {FILE_domain_errno, 7, "Argument list too long"},
    {FILE_domain_errno, 8, "Exec format error"},
    {FILE_domain_errno, 9, "Bad file descriptor"},
    {FILE_domain_errno, 10, "No child processes"},
    {FILE_domain_errno, 11, "Resource temporarily unavailable"},
    {FILE_domain_errno, 12, "Out of memory"},
    {FILE_domain_errno, 13, "Permission denied. Perhaps you do not have access to a directory or file system"},
    {FILE_domain_errno, 14, "Bad address"},
    {FILE_domain_errno, 16, "Device busy"},
    {FILE_domain_errno, 17, "File exists"},
    {FILE_domain_errno, 18, "Cross-device link"},
    {FILE_domain_errno, 19, "Operation not supported by device"},
    {FILE_domain_errno, 20, "Not a directory"},
    {FILE_domain_errno, 21, "Is a directory"},
    {FILE_domain_errno, 22, "Invalid argument"},
    {FILE_domain_errno, 23, "Too many open files in system"},
    {FILE_domain_errno, 24, "Too many open files"},
    {FILE_domain_errno, 25, "Inappropriate ioctl for device"},
    {FILE_domain_errno, 27, "File too large"},
    {FILE_domain_errno, 28, "No space left on device. Perhaps your hard drive is full"},
    {FILE_domain_errno, 29, "Illegal seek"},
    {FILE_domain_errno, 30, "The destination file system is read-only"},
    {FILE_domain_errno, 31, "Too many links"},
    {FILE_domain_errno, 32, "Broken pipe"},
    {FILE_domain_errno, 33, "Numerical argument out of domain"},
    {FILE_domain_errno, 34, "Result too large"},
    {FILE_domain_errno, 36, "Resource deadlock avoided"},
    {FILE_domain_errno, 38, "File name too long"},
    {FILE_domain_errno, 39, "No locks available"},
    {FILE_domain_errno, 40, "Function not implemented"},
    {FILE_domain_errno, 41, "Directory not empty"},
    {FILE_domain_errno, 42, "Wide character encoding error"},
    {FILE_domain_http, 200, "HTTP Error 200 (OK)"},
    {FILE_domain_http, 301, "HTTP Error 301 (Moved Permanently)"},
    {FILE_domain_http, 400, "HTTP Error 400 (Bad Request)"},
    {FILE_domain_http, 401, "HTTP Error 401 (Unauthorized)"},
    {FILE_domain_http, 403, "HTTP Error 403 (Forbidden)"},
    {FILE_domain_http, 404, "HTTP Error 404 (File Not Found)"},
    {FILE_domain_http, 405, "HTTP Error 405 (Method Not Allowed)"},
    {FILE_domain_http, 408, "HTTP Error 408 (Request Timeout)"},
    {FILE_domain_http, 410, "HTTP Error 410 (Gone)"},
    {FILE_domain_http, 426, "HTTP Error 426 (Upgrade Required)"},
    {FILE_domain_http, 429, "HTTP Error 429 (Too Many Requests)"},
    {FILE_domain_http, 500, "HTTP Error 500 (Internal Server Error)"},
    {FILE_domain_http, 502, "HTTP Error 502 (Bad Gateway)"},
    {FILE_domain_http, 503, "HTTP Error 503 (Service Unavailable)"},
    {FILE_domain_http, 504, "HTTP Error 504 (Gateway Timeout)"},
};

} // namespace

TEST(ErrorText, EveryTableRowHasItsExactText)
{
    // Each row is checked on its own and the failure message names the pair, so a wrong or missing
    // table entry shows which one it is.
    for (const text_case& c : table_cases)
        EXPECT_EQ(UTL_error_code_to_text(FILE_make_result(c.domain, c.value)), c.text)
            << "domain " << c.domain << " value " << c.value;
}

TEST(ErrorText, CodesWithoutATextReadAsDomainAndValue)
{
    struct row {
        FILE_result_code code;
        const char* text;
    };
    // In the fallback, the number after Error is the top four bits of the code and the number
    // after the colon is the low 28 bits read as signed. Worked: 0x5FFFFF9B has top bits 5 and low
    // bits 0xFFFFF9B, which is 268435355, and minus 2^28 gives -101. 0xFFFFFFFF gives 15:-1,
    // 0x80000123 gives 8:291, and a plain 5 gives 0:5. The domain names map to these numbers as
    // the rows show: own 7, 7-Zip 6, errno 4, Windows 3.
    const row rows[] = {
        {0, ""},
        {0x5FFFFF9Bu, "Error 5:-101"},
        {FILE_make_result(FILE_domain_own, 20013), "Error 7:20013"},
        {FILE_make_result(FILE_domain_own, 20015), "Error 7:20015"},
        {FILE_make_result(FILE_domain_7zip, 2), "Error 6:2"},
        {FILE_make_result(FILE_domain_errno, 15), "Error 4:15"},
        {FILE_make_result(FILE_domain_errno, 26), "Error 4:26"},
        {FILE_make_result(FILE_domain_errno, 35), "Error 4:35"},
        {FILE_make_result(FILE_domain_errno, 37), "Error 4:37"},
        {FILE_make_result(FILE_domain_errno, 43), "Error 4:43"},
        {FILE_make_result(FILE_domain_windows, 99999), "Error 3:99999"},
        {5, "Error 0:5"},
        {0x80000123u, "Error 8:291"},
        {0xFFFFFFFFu, "Error 15:-1"},
        {FILE_make_result(FILE_domain_http, 418), "HTTP Error 418 ()"},
    };
    // Zero yields an empty string. Values that fall between table rows, such as own 20013 or errno
    // 15, use the fallback. An HTTP status with no name keeps the HTTP wording with empty
    // parentheses instead of falling back.
    for (const row& r : rows)
        EXPECT_EQ(UTL_error_code_to_text(r.code), r.text) << std::hex << r.code;
}

// libcurl lives in the HTTP client above this folder, which installs its texts
// (the real texts are checked with the client).
const char* fake_curl_text(int value) { return value == 6 ? "Couldn't resolve host name" : "Other curl text"; }

TEST(ErrorText, LibraryAndSystemTexts)
{
    const FILE_result_code curl_code = FILE_make_result(FILE_domain_curl, 6);
    // Until curl texts are installed, a curl-domain code, domain 1, has only the numeric fallback.
    EXPECT_EQ(UTL_error_code_to_text(curl_code), "Error 1:6");
    {
        // fill_for_test installs fake_curl_text as the text source, and the returned object lives
        // only in this block.
        auto curl = UTL_curl_error_text.fill_for_test(&fake_curl_text);
        EXPECT_EQ(UTL_error_code_to_text(curl_code), "Couldn't resolve host name");
    }
    // Windows-domain codes return the system's message exactly as given, with its trailing
    // carriage return and newline. 0x30000002 is domain 3 with value 2.
    EXPECT_EQ(UTL_error_code_to_text(FILE_result_already_exists), "Cannot create a file when that file already exists.\r\n");
    EXPECT_EQ(UTL_error_code_to_text(0x30000002u), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(UTL_error_code_to_text(0x30000091u), "The directory is not empty.\r\n");
}

TEST(ErrorText, OwnTextsPassThroughTheTranslation)
{
    scratch_dir dir;
    // The file starts with the header that the translation loader checks: a first line, version
    // 900 and the keyword TRANSLATION. Each STRING line maps the English text before ==== to the
    // text after it. The fallback and curl texts have entries too, so the later checks show that
    // those texts skip translation rather than merely lacking an entry.
    scratch_write_file(dir / "de.txt", "A\r\n900\r\nTRANSLATION\r\n"
                                       "STRING File exists====<File exists>\r\n"
                                       "STRING zip CRC error====<zip CRC error>\r\n"
                                       "STRING The downloaded file has corrupt contents===="
                                       "<The downloaded file has corrupt contents>\r\n"
                                       "STRING 7-Zip CRC error====<7-Zip CRC error>\r\n"
                                       "STRING File Not Found====<File Not Found>\r\n"
                                       "STRING HTTP Error %1:cryptic error number% (%2:explanation%)===="
                                       "(%2:explanation%) HTTP-Fehler %1:cryptic error number%\r\n"
                                       "STRING Error 5:-101====<Error 5:-101>\r\n"
                                       "STRING Other curl text====<Other curl text>\r\n");
    lang_load_translation_file(2, dir / "de.txt");
    EXPECT_EQ(UTL_error_code_to_text(FILE_result_errno_exists), "<File exists>");
    EXPECT_EQ(UTL_error_code_to_text(FILE_make_result(FILE_domain_zip, -105)), "<zip CRC error>");
    EXPECT_EQ(UTL_error_code_to_text(FILE_make_result(FILE_domain_own, 20016)), "<The downloaded file has corrupt contents>");
    EXPECT_EQ(UTL_error_code_to_text(FILE_make_result(FILE_domain_7zip, 3)), "<7-Zip CRC error>");
    // The HTTP wording is a template with numbered placeholders. The translation reorders them,
    // and the status name in the parentheses is translated separately, so 404 becomes "(<File Not
    // Found>) HTTP-Fehler 404". Status 418 has no name and leaves the parentheses empty.
    EXPECT_EQ(UTL_error_code_to_text(FILE_make_result(FILE_domain_http, 404)), "(<File Not Found>) HTTP-Fehler 404");
    EXPECT_EQ(UTL_error_code_to_text(FILE_make_result(FILE_domain_http, 418)), "() HTTP-Fehler 418");
    // Fallback, library and system texts are not translated.
    EXPECT_EQ(UTL_error_code_to_text(0x5FFFFF9Bu), "Error 5:-101");
    {
        auto curl = UTL_curl_error_text.fill_for_test(&fake_curl_text);
        EXPECT_EQ(UTL_error_code_to_text(FILE_make_result(FILE_domain_curl, 7)), "Other curl text");
    }
    // 0x30000005 is a Windows-domain code, so its system text comes back untranslated even while a
    // language is loaded.
    EXPECT_EQ(UTL_error_code_to_text(0x30000005u), "Access is denied.\r\n");
    // Unloading restores English for the tests that follow, which check untranslated texts.
    lang_unload();
}

// Without a translator of its own, the file layer follows the loaded language.
TEST(ErrorText, FileLayerTextsFollowTheLoadedLanguage)
{
    scratch_dir dir;
    // Only the File exists entry matters here, because that is the text the file layer uses for
    // the errno exists code.
    scratch_write_file(dir / "fr.txt", "A\r\n900\r\nTRANSLATION\r\nSTRING Disk full====Disque plein\r\n"
                                       "STRING File exists====Le fichier existe\r\n");
    EXPECT_EQ(UTL_error_code_to_text(FILE_result_errno_exists), "File exists");
    lang_load_translation_file(1, dir / "fr.txt");
    EXPECT_EQ(UTL_error_code_to_text(FILE_result_errno_exists), "Le fichier existe");
    lang_unload();
    // After lang_unload the text is English again, so the file layer follows the language that is
    // current at each call.
    EXPECT_EQ(UTL_error_code_to_text(FILE_result_errno_exists), "File exists");
}
