/*
 * Turns a FILE_result_code into user text. The code is split into a domain and a value, and the
 * domain picks the source of the text. For the program's own, 7-Zip, zip and errno codes that
 * source is a constant English table searched linearly, and the result is translated. HTTP
 * statuses fill a translated format with the number and its reason. libcurl texts come through a
 * hook and Windows texts from the platform, both as they come. Anything without a text becomes
 * "Error <domain>:<value>". The only state is the hook.
 */
#include "core/files/UTL_error_text.h"

#include "core/utils/UTL_translation.h"
#include "core/platform/platform_errno.h"

#include <atomic>
#include <cstdio>

namespace {


// Pairs a value within one domain with its English text. The same value can sit in several tables
// (1 is in both the 7-Zip and errno tables), so only the domain decides which table is searched.
struct text_row {
    int value;
    const char* text;
};

// Values missing here, such as 20013 to 20015, have no text and fall back to the numeric form.
constexpr text_row own_texts[] = {
    {20001, "Unable to open a .zip file. It may be missing or damaged"},
    {20002, "Unable to read from a .zip file (short-read error). It may be missing or damaged"},
    {20003, "Unable to create a .zip file"},
    {20004, "Unable to write to a .zip file. It may be missing or damaged"},
    {20005, "Skyloom cannot compress a .zip file because its source file resource fork is more than 2 GB. The source "
            "file is probably damaged"},
    {20006, "Skyloom could not open a file to read from it"},
    {20007, "Unable to connect to the network due to an internal reconnect error"},
    {20008, "Unable to connect to the network due to a bad state error"},
    {20009, "Could not allocate a connection to the network"},
    {20010, "Could not write the incoming file to disk"},
    {20011, "Could not find the server over the network"},
    {20012, "Part of the downloaded .zip file is corrupted. The resource fork header is bad"},
    {20016, "The downloaded file has corrupt contents"},
    {20017, "Too many HTTP requests in progress"},
    {20018, "Invalid JSON file"},
};

constexpr text_row seven_zip_texts[] = {
    {1, "7-Zip data error"},
    {3, "7-Zip CRC error"},
    {6, "7-Zip archive error"},
    {16385, "7-Zip unimplemented operation"},
    {16389, "7-Zip failure"},
    {458766, "7-Zip is out of memory"},
    {458839, "7-Zip internal invalid argument"},
};

// Negative values are matched exactly as stored, sign included.
constexpr text_row zip_texts[] = {
    {-100, "End of zip archive"},
    {-102, "zlib Param error"},
    {-103, "Bad zip file"},
    {-104, "zlib internal error"},
    {-105, "zip CRC error"},
};

// Keyed by the value carried in the code. Values absent from the list, such as 15, 26 or 35, fall
// back to the numeric form.
constexpr text_row errno_texts[] = {
    {1, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
    {2, "No such file or directory"},
    {3, "No such process"},
    {4, "Interrupted system call"},
    {5, "Input/output error"},
    {6, "Device not configured"},
    {7, "Argument list too long"},
    {8, "Exec format error"},
    {9, "Bad file descriptor"},
    {10, "No child processes"},
    {11, "Resource temporarily unavailable"},
    {12, "Out of memory"},
    {13, "Permission denied. Perhaps you do not have access to a directory or file system"},
    {14, "Bad address"},
    {16, "Device busy"},
    {17, "File exists"},
    {18, "Cross-device link"},
    {19, "Operation not supported by device"},
    {20, "Not a directory"},
    {21, "Is a directory"},
    {22, "Invalid argument"},
    {23, "Too many open files in system"},
    {24, "Too many open files"},
    {25, "Inappropriate ioctl for device"},
    {27, "File too large"},
    {28, "No space left on device. Perhaps your hard drive is full"},
    {29, "Illegal seek"},
    {30, "The destination file system is read-only"},
    {31, "Too many links"},
    {32, "Broken pipe"},
    {33, "Numerical argument out of domain"},
    {34, "Result too large"},
    {36, "Resource deadlock avoided"},
    {38, "File name too long"},
    {39, "No locks available"},
    {40, "Function not implemented"},
    {41, "Directory not empty"},
    {42, "Wide character encoding error"},
};

// A status that is not listed still gets the HTTP format with an empty reason: 418 reads "HTTP
// Error 418 ()".
constexpr text_row http_reasons[] = {
    {200, "OK"},
    {301, "Moved Permanently"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "File Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {426, "Upgrade Required"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
};

// Linear scan where the first match wins; returns null when no row has the value.
template <std::size_t N>
const char* find_text(const text_row (&table)[N], int value)
{
    for (const text_row& row : table)
        if (row.value == value)
            return row.text;
    return nullptr;
}

// For example, domain 3 and value -7 give "Error 3:-7". The longest result, two 11-character ints
// plus "Error " and ':', fits in 48 bytes.
std::string fallback(std::uint32_t domain, std::int32_t value)
{
    char text[48];
    std::snprintf(text, sizeof text, "Error %d:%d", static_cast<int>(domain), static_cast<int>(value));
    return text;
}

// Fills "%1:name%" with first and "%2:name%" with second, wherever the
// (possibly translated) format places them.
std::string fill_two_placeholders(const std::string& format, const std::string& first, const std::string& second)
{
    // A placeholder is '%', then '1' or '2', then ':', up to the next '%'. Its label text is
    // dropped. A '%' with no closing '%' after it, or with another digit, is copied as plain text.
    // For example, "HTTP Error %1:cryptic error number% (%2:explanation%)" with "404" and "File
    // Not Found" gives "HTTP Error 404 (File Not Found)".
    std::string result;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] == '%' && i + 2 < format.size() && (format[i + 1] == '1' || format[i + 1] == '2') &&
            format[i + 2] == ':') {
            std::size_t close = format.find('%', i + 3);
            if (close != std::string::npos) {
                result += format[i + 1] == '1' ? first : second;
                i = close + 1;
                continue;
            }
        }
        result += format[i++];
    }
    return result;
}

// Only a table text is translated; the numeric fallback is returned as built.
std::string table_text(const char* text, std::uint32_t domain, std::int32_t value)
{
    return text ? translate_text(text) : fallback(domain, value);
}

} // namespace

std::string UTL_error_code_to_text(FILE_result_code code)
{
    // Zero is the success code and has no text.
    if (code == 0)
        return std::string();
    const std::uint32_t domain = FILE_result_domain_of(code);
    const std::int32_t value = FILE_result_value_of(code);
    switch (domain) {
    case FILE_domain_own: return table_text(find_text(own_texts, value), domain, value);
    case FILE_domain_7zip: return table_text(find_text(seven_zip_texts, value), domain, value);
    case FILE_domain_zip: return table_text(find_text(zip_texts, value), domain, value);
    case FILE_domain_errno: return table_text(find_text(errno_texts, value), domain, value);
    case FILE_domain_http: {
        const char* reason = find_text(http_reasons, value);
        // The format is translated before it is filled, so a translation may move or reorder the
        // two placeholders.
        return fill_two_placeholders(translate_text("HTTP Error %1:cryptic error number% (%2:explanation%)"),
                                     std::to_string(value), reason ? translate_text(reason) : std::string());
    }
    case FILE_domain_curl: {
        const char* text = UTL_curl_error_text(value);
        // libcurl's text is not translated; a null from the hook gives the numeric form.
        return text ? std::string(text) : fallback(domain, value);
    }
    case FILE_domain_windows: {
        const char* text = platform::windows_error_text(value);
        return text ? std::string(text) : fallback(domain, value);
    }
    default: return fallback(domain, value);
    }
}

// Defined here and consulted on each libcurl-domain code by UTL_error_code_to_text.
UTL_hook<const char*(int)> UTL_curl_error_text{"UTL_curl_error_text", UTL_hook_default::nothing};
