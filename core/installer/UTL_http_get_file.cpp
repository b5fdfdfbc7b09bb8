// One request object: queued at construction, completed on the HTTP thread.
#include "core/installer/UTL_http.h"

#include "core/debug/UTL_log.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/FILE_unzip.h"
#include "core/files/UTL_error_text.h"

#include <atomic>

// Shared by the object and its completion, so that the HTTP thread may still
// be signalling while the owner, woken by that signal, destroys the object.
struct UTL_http_get_file::completion_state {
    std::atomic<bool> complete{false};
    UTL_semaphore done{0, "&m_complete"};
};

namespace {

std::vector<std::string> no_headers;

// The folder of a path: everything up to and including its last '/'.
std::string folder_of(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string last_component(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

UTL_http_get_file::UTL_http_get_file(const std::string& url, const std::string& target_path, bool unzip,
                                     std::shared_ptr<UTL_http_error_dump> error_dump,
                                     UTL_http_completion_listener* listener, const UTL_http_options* options)
    : UTL_http_get_file(url, target_path, unzip, no_headers, std::move(error_dump), listener, options)
{
}

UTL_http_get_file::UTL_http_get_file(const std::string& url, const std::string& target_path, bool unzip,
                                     const std::vector<std::string>& header_lines,
                                     std::shared_ptr<UTL_http_error_dump> error_dump,
                                     UTL_http_completion_listener* listener, const UTL_http_options* options)
    : m_target_path(target_path), m_unzip(unzip), m_error_dump(std::move(error_dump)), m_listener(listener)
{
    m_params.url = UTL_http_escape_spaces(url);
    m_params.headers = header_lines;
    if (options)
        m_params.options = *options;
    if (!m_target_path.empty())
        FILE_make_path_absolute(m_target_path);
    queue();
}

UTL_http_get_file::UTL_http_get_file(to_memory_t, const std::string& url, const char* post_body,
                                     const std::vector<std::string>& header_lines,
                                     std::shared_ptr<UTL_http_error_dump> error_dump,
                                     UTL_http_completion_listener* listener, const UTL_http_options* options)
    : m_error_dump(std::move(error_dump)), m_listener(listener)
{
    m_params.url = UTL_http_escape_spaces(url);
    m_params.headers = header_lines;
    if (post_body)
        m_params.post_body = post_body;
    if (options)
        m_params.options = *options;
    queue();
}

void UTL_http_get_file::queue()
{
    m_params.completion_context = 0; // completes inline on the HTTP thread
    m_params.cancel = std::make_shared<UTL_http_cancel_flag>();
    m_params.progress = std::make_shared<UTL_http_progress>();
    m_state = std::make_shared<completion_state>();
    UTL_http_queue_request(m_params, &UTL_http_get_file::on_complete, this);
}

UTL_http_get_file::~UTL_http_get_file()
{
    m_params.cancel->cancelled.store(1);
    m_state->done.wait(-1);
    m_state->done.signal();
}

bool UTL_http_get_file::is_complete() const { return m_state->complete.load(); }

const std::vector<std::string>& UTL_http_get_file::get_header_lines() const
{
    static const std::vector<std::string> none;
    return is_complete() ? m_result.header_lines : none;
}

std::string UTL_http_get_file::get_body_string() const
{
    if (!is_complete())
        return {};
    return std::string(m_result.body.begin(), m_result.body.end());
}

void UTL_http_get_file::take_body(std::vector<std::uint8_t>& body)
{
    if (is_complete())
        body.swap(m_result.body);
    else
        body.clear();
}

bool UTL_http_get_file::wait(int wait_ms)
{
    if (!m_state->done.wait(wait_ms))
        return false;
    m_state->done.signal(); // every later wait succeeds too
    return true;
}

void UTL_http_get_file::on_complete(UTL_http_result&& result, void* owner)
{
    static_cast<UTL_http_get_file*>(owner)->complete(std::move(result));
}

void UTL_http_get_file::complete(UTL_http_result&& result)
{
    m_result = std::move(result);
    std::string url = m_params.url;
    std::string suffix = m_result.remote_ip.empty() ? std::string() : " (IP: " + m_result.remote_ip + ")";

    if (m_result.http_status != 200) {
        std::string text = UTL_error_code_to_text(m_result.code);
        UTL_log_printf(UTL_log_error, "HTTP", "Error: %s (for URL %s%s)", text.c_str(), url.c_str(), suffix.c_str());
        UTL_log_printf(UTL_log_error, "HTTP", "Curl Error Buffer: %s", m_result.error_text.data());
        UTL_log_printf(UTL_log_error, "HTTP", "HTTP Headers:");
        for (const auto& line : m_result.header_lines)
            UTL_log_printf(UTL_log_error, "HTTP", "\t%s", line.c_str());
        if (m_error_dump && !m_result.body.empty())
            m_error_dump->dump(m_result.body);
    } else if (!m_target_path.empty()) {
        if (m_unzip) {
            m_unpacked_name = last_component(m_target_path);
            FILE_result_code code = FILE_unzip_memory(m_result.body.data(), m_result.body.size(),
                                                      folder_of(m_target_path), &m_unpacked_name);
            m_result.code = code;
            if (code != 0)
                UTL_log_printf(UTL_log_error, "NET", "Decompression error: %s for URL %s",
                               UTL_error_code_to_text(code).c_str(), url.c_str());
        } else {
            const char* begin = reinterpret_cast<const char*>(m_result.body.data());
            FILE_result_code code =
                FILE_write_file(m_target_path, begin, begin + m_result.body.size(), &m_error_file, &m_error_line);
            m_result.code = code;
            if (code != 0)
                UTL_log_printf(UTL_log_error, "NET", "Download write error: %s for URL %s",
                               UTL_error_code_to_text(code).c_str(), url.c_str());
        }
    }

    std::shared_ptr<completion_state> keep = m_state;
    keep->complete.store(true);
    if (m_listener)
        m_listener->on_http_complete();
    mark_done();
    keep->done.signal();
}

void UTL_http_error_file_dump::dump(const std::vector<std::uint8_t>& body)
{
    const char* begin = reinterpret_cast<const char*>(body.data());
    FILE_result_code code = FILE_write_file(m_path, begin, begin + body.size());
    if (code == 0)
        UTL_log_printf(UTL_log_error, "HTTP", "Full response saved to: %s", m_path.c_str());
    else
        UTL_log_printf(UTL_log_warning, "HTTP", "Cannot save full response to %s: %s", m_path.c_str(),
                       UTL_error_code_to_text(code).c_str());
}
