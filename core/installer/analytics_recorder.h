#pragma once
// Usage analytics: one session document at a time, describing the machine
// and the run, with the exceptions reported and a summary of each finished
// installation. A closed session is uploaded to the lookup service while the
// user allows it; a session still open at exit is dropped unsent.
//
// Threads: the recorder is used on the main thread only. The upload runs on
// the HTTP client's thread and owns its copy of the document.
#include "core/platform/UTL_hook.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ins_download_stats;
class UTL_installer_directory;

// What the session reports of the graphics device and the monitors, which
// lie above the install engine: the shell fills analytics_describe_machine.
// While it is not installed the "gpu" text is empty and no display is listed.
struct analytics_display_mode {
    int width = 0;
    int height = 0;
};
struct analytics_machine_description {
    std::string gpu_name;                        // the current graphics device's name
    std::vector<analytics_display_mode> displays; // each monitor's current mode, in monitor order
};
// Called on the main thread as a session starts.
extern UTL_hook<analytics_machine_description()> analytics_describe_machine;

// The upload's address path on the lookup service.
inline constexpr const char* analytics_upload_path = "/_lookup_12_/analytics.html";

// The value of the upload's "skyloom:" header: the SHA-256 (64 lower-case
// hexadecimal digits) of the session's "session_uuid" followed by its "user_id".
std::string analytics_origin_proof(const Json::Value& session);

class analytics_recorder {
public:
    analytics_recorder() = default;
    virtual ~analytics_recorder() = default;
    analytics_recorder(const analytics_recorder&) = delete;
    analytics_recorder& operator=(const analytics_recorder&) = delete;

    // Opens a new session (an open one is dropped unsent): user id, start
    // time, product and version, a new session UUID, the command-line
    // options, the machine.
    void start_session(const std::string& product, const std::string& version, std::uint8_t flag);
    // Appends to "events", open session or not.
    void add_event(const std::string& text);
    // Appends to "exceptions" of the open session; nothing without one.
    void add_exception(const std::string& key, const std::string& metadata, const std::string& function,
                       const std::string& file, int line, bool fatal);
    // Stamps the end, lets the recorder add its own data (and send), and
    // closes the session. Nothing without an open session.
    void end_session();
    // Starts the upload of the document: a POST of its styled text to the
    // lookup service (its staging host with "--staging"). Fire and forget:
    // the reply is not used, a failure is only logged by the HTTP client.
    static void send(Json::Value document);

    bool has_session() const { return m_session_open; }
    const Json::Value& session() const { return m_session; }
    const std::string& session_uuid() const { return m_session_uuid; }

protected:
    // Called by end_session before the session is dropped.
    virtual void add_own_data(const std::string& session_uuid, Json::Value& session);
    virtual bool is_enabled() const = 0;

private:
    Json::Value m_session;
    std::string m_session_uuid;
    bool m_session_open = false;
};

// The installer's recorder: keeps a summary of every finished installation
// and writes them into the session as it closes, uploading it while the
// analytics option (ins_send_analytics) is on.
class ins_analytics_recorder : public analytics_recorder {
public:
    // Installation types.
    enum : int { install_new = 0, install_update = 1, install_scenery = 2 };

    // Keeps a summary of one installation; nothing when no file was finished.
    void add_install_event(const ins_download_stats& stats, const UTL_installer_directory& directory, bool complete,
                           int fatal_errors, int install_type);
    std::size_t kept_install_events() const { return m_install_events.size(); }

protected:
    // Writes the kept summaries into "install_events", forgets them, and
    // sends the session when the option is on.
    void add_own_data(const std::string& session_uuid, Json::Value& session) override;
    bool is_enabled() const override;

private:
    std::vector<Json::Value> m_install_events;
};
