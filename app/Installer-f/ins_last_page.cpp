/*
 * Failure wording for the last pages, with the advice picked by whether the status counts as a
 * retryable curl error.
 */
#include "app/Installer-f/ins_last_page.h"

#include "core/installer/UTL_http.h"
#include "core/utils/UTL_translation.h"

const std::string& ins_failure_advice(int status, const std::string& retry_advice, const std::string& later_advice)
{
    // Returns a reference to one of the arguments, so both must outlive the result's use.
    return UTL_http_is_retryable_curl_error(static_cast<FILE_result_code>(status)) ? retry_advice : later_advice;
}

std::string ins_technical_problem(const std::string& message)
{
    std::string line;
    substitute_params_1(line, translate_text("(The technical problem was: %1:cryptic error message%.)"), message);
    return "\n\n" + line;
}
