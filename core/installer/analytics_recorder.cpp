/*
 * Builds one JSON analytics session document and uploads it. start_session fills a fresh document
 * with the user id, the times, the product, the command-line options and the machine, and
 * add_event and add_exception append to it. end_session stamps the end, calls the virtual
 * add_own_data and then drops the document. ins_analytics_recorder keeps a summary for each
 * finished installation. In add_own_data it writes those summaries into the session under their
 * written key names and sends the session while the analytics option is on. send posts the
 * document through a detached coroutine that owns its request until the HTTP reply arrives.
 */
#include "core/installer/analytics_recorder.h"

#include "core/installer/UTL_http.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_globals.h"
#include "core/thread/UTL_threadpool.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_machine_id.h"
#include "core/utils/UTL_md5.h"
#include "core/utils/UTL_sha256.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_system_info.h"
#include "core/utils/UTL_uuid.h"

#include <chrono>
#include <coroutine>
#include <cstdio>

// Stays at its default until the shell installs a callback; until then start_session receives an
// empty machine description.
UTL_hook<analytics_machine_description()> analytics_describe_machine{"analytics_describe_machine",
                                                                      UTL_hook_default::nothing};

namespace {

Json::UInt64 seconds_since_1970()
{
    // Whole seconds since the system clock's epoch, the Unix epoch, used for the start, end, event
    // and exception timestamps.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<Json::UInt64>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// The machine's user id: the same on every run of this machine.
std::string user_id()
{
    // The machine id number is printed in signed decimal with a fixed suffix and hashed with MD5,
    // so the id stays the same for the machine and only the hash goes into the document.
    std::uint64_t number = 0;
    UTL_machine_id_number(number);
    char text[48];
    std::snprintf(text, sizeof text, "%lld KoBr", static_cast<long long>(number));
    return md5_hex(text);
}

// Takes the parameters by value so the coroutine frame owns them for the whole request; send does
// not wait for it.
job_system::detached_coroutine upload(UTL_http_request_params params)
{
    // The reply is not used: a failure is logged by the HTTP client, and the
    // frame, with its copy of the document, goes when the request ends.
    UTL_http_result ignored = co_await UTL_http_request_awaiter(std::move(params));
    (void)ignored;
}

const char* source_text(std::uint32_t kind)
{
    // Kind 3 is reported as a network source, and unknown kinds give empty text.
    switch (kind) {
    case 0: return "None";
    case 1: return "Net";
    case 2: return "DVD";
    case 3: return "Net"; // the full product from the network is read as a network source
    default: return "";
    }
}

const char* install_type_text(int type)
{
    switch (type) {
    case ins_analytics_recorder::install_new: return "New Install";
    case ins_analytics_recorder::install_update: return "Update";
    case ins_analytics_recorder::install_scenery: return "Add/Remove Scenery";
    default: return "";
    }
}

// The keys an install event is kept under, and written as.
constexpr std::pair<const char*, const char*> install_event_keys[] = {
    {"File Count", "file_count"},
    {"Chunk Count", "file_chunk_count"},
    {"Total MB", "total_download_size_mb"},
    {"DL Time", "download_time_mins"},
    {"DL Rate", "download_rate_kbps"},
    {"DL Rate Deviation", "download_rate_deviation_kbps"},
    {"Retry Count", "retry_count"},
    {"DL Source", "data_source"},
    {"DL Complete?", "download_complete"},
    {"Fatal Error Count", "fatal_error_count"},
    {"Installation Type", "install_type"},
};

} // namespace


// Plain concatenation with the UUID first and no separator, hashed to hex; send computes it from
// the same document it posts.
std::string analytics_origin_proof(const Json::Value& session)
{
    return sha256_hex(session["session_uuid"].asString() + session["user_id"].asString());
}

void analytics_recorder::start_session(const std::string& product, const std::string& version, std::uint8_t)
{
    // Replacing the document drops any open session unsent, along with any events added since the
    // last session ended.
    m_session = Json::Value(Json::objectValue);
    m_session_uuid.clear();
    m_session_open = true;

    m_session["user_id"] = user_id();
    m_session["start_timestamp"] = seconds_since_1970();
    m_session["product"] = product;
    m_session["product_version"] = version;
    // A new UUID for each session; the copy kept in m_session_uuid is what add_own_data receives.
    m_session_uuid = UTL_random_uuid();
    m_session["session_uuid"] = m_session_uuid;
    // Option values may carry credentials (a proxy, a mirror's address).
    for (const auto& [name, value] : UTL_cmdline.options)
        m_session["cmd_args"].append(str_mask_credentials(value.empty() ? name : name + "=" + value));

    const UTL_system_info& system = UTL_get_system_info();
    const analytics_machine_description machine = analytics_describe_machine();
    m_session["cpu"] = system.processor_name;
    m_session["gpu"] = machine.gpu_name;
    m_session["ram_class"] = system.memory_class;
    m_session["os"] = system.os_text;
    for (const analytics_display_mode& display : machine.displays) {
        Json::Value entry(Json::objectValue);
        // The display name is always written empty, since the description gives only each mode's
        // width and height.
        entry["name"] = "";
        entry["width"] = display.width;
        entry["height"] = display.height;
        m_session["display_devices"].append(entry);
    }
}

void analytics_recorder::add_event(const std::string& text)
{
    // There is no open-session check: an event added while no session is open goes into the idle
    // document and is discarded by the next start_session.
    Json::Value event(Json::objectValue);
    event["timestamp"] = seconds_since_1970();
    event["event_string"] = text;
    m_session["events"].append(event);
}

void analytics_recorder::add_exception(const std::string& key, const std::string& metadata,
                                       const std::string& function, const std::string& file, int line, bool fatal)
{
    if (!m_session_open)
        return;
    Json::Value exception(Json::objectValue);
    exception["timestamp"] = seconds_since_1970();
    exception["key"] = key;
    exception["metadata"] = metadata;
    exception["func"] = function;
    exception["file"] = file;
    exception["line"] = line;
    exception["is_fatal"] = fatal;
    m_session["exceptions"].append(exception);
}

void analytics_recorder::end_session()
{
    if (!m_session_open)
        return;
    // The order matters: add_own_data may send the document, so it must still hold the whole
    // session, and the session is dropped only after it returns.
    m_session["end_timestamp"] = seconds_since_1970();
    add_own_data(m_session_uuid, m_session);
    m_session = Json::Value();
    m_session_uuid.clear();
    m_session_open = false;
}

void analytics_recorder::add_own_data(const std::string&, Json::Value&) {}

void analytics_recorder::send(Json::Value document)
{
    UTL_http_request_params params;
    // The host comes from the host settings and the options, and the analytics path is appended to
    // it.
    params.url = UTL_http_lookup_url(UTL_http_hosts_settings(), UTL_cmdline, analytics_upload_path);
    // The proof header is computed from the very document being posted, whose session_uuid and
    // user_id were set in start_session.
    params.headers = {"Content-Type: application/json", "skyloom: " + analytics_origin_proof(document)};
    params.post_body = document.toStyledString();
    // The upload ends on the HTTP thread, which completes every request, even
    // those it cancels as it stops: a completion handed to the worker pool
    // after the pool has shut down would be dropped, and the upload's memory
    // with it.
    params.completion_context = 0;
    upload(std::move(params));
}

void ins_analytics_recorder::add_install_event(const ins_download_stats& stats, const UTL_installer_directory& directory,
                                               bool complete, int fatal_errors, int install_type)
{
    // A run that finished no file leaves no summary.
    if (stats.files_finished <= 0)
        return;
    Json::Value event(Json::objectValue);
    event["File Count"] = stats.files_finished;
    event["Chunk Count"] = stats.tickets;
    // Sizes are divided by 1024 and times by 60: a downloaded size of 2048 gives 2.0 Total MB, and
    // an elapsed time of 300 gives 5.0 DL Time.
    event["Total MB"] = static_cast<double>(stats.downloaded_size) / 1024.0;
    event["DL Time"] = static_cast<double>(stats.elapsed_time) / 60.0;
    event["DL Rate"] = static_cast<double>(stats.mean_rate);
    event["DL Rate Deviation"] = static_cast<double>(stats.rate_deviation);
    event["Retry Count"] = stats.retries;
    // All eleven display keys of install_event_keys are set here, so the renaming in add_own_data
    // finds a value for every key.
    event["DL Source"] = source_text(directory.source_kind);
    event["DL Complete?"] = complete;
    event["Fatal Error Count"] = fatal_errors;
    event["Installation Type"] = install_type_text(install_type);
    m_install_events.push_back(std::move(event));
}

void ins_analytics_recorder::add_own_data(const std::string&, Json::Value& session)
{
    // Each kept event is copied key by key under its written name, so File Count becomes
    // file_count.
    for (const Json::Value& kept : m_install_events) {
        Json::Value written(Json::objectValue);
        for (const auto& [kept_key, written_key] : install_event_keys)
            written[written_key] = kept[kept_key];
        session["install_events"].append(written);
    }
    // Cleared whether or not the session is sent, so no summary is ever written into two sessions.
    m_install_events.clear();
    // send takes the session by value, so the upload keeps its own copy while end_session resets
    // the document.
    if (is_enabled())
        send(session);
}

// Any nonzero value of the global option turns sending on.
bool ins_analytics_recorder::is_enabled() const { return ins_send_analytics != 0; }
