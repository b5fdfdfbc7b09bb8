// Analytics sessions of the installer: the document a closed session uploads,
// when it is uploaded at all, and the upload's request.
#include "core/installer/analytics_recorder.h"

#include "core/installer/UTL_http.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_download_scheduler.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_cmdline.h"
#include "core/utils/UTL_machine_id.h"
#include "core/utils/UTL_md5.h"
#include "core/utils/UTL_sha256.h"
#include "core/utils/UTL_string.h"
#include "core/utils/UTL_system_info.h"
#include "http_test_support.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::fixture_server;
using test_support::recorded_request;

// Whole seconds of the system clock, as the recorder stamps them. Not
// std::time: it reads the kernel's coarse clock, which may still show the
// last second for a tick after the system clock has passed into the next.
std::time_t now()
{
    const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since_1970).count();
}

ins_download_stats install_stats(int files)
{
    ins_download_stats stats;
    stats.files_finished = files;
    stats.tickets = 4;
    stats.downloaded_size = 2048.0f; // 2 MB
    stats.elapsed_time = 90.0f;      // 1.5 minutes
    stats.mean_rate = 512.5f;
    stats.rate_deviation = 0.25f;
    stats.retries = 2;
    return stats;
}

class analytics : public testing::Test {
protected:
    void SetUp() override
    {
        http_test_start_client();
        m_saved_hosts = UTL_http_hosts_settings();
        m_saved_options = UTL_cmdline;
        UTL_http_hosts_settings().lookup = server.base_url();
        UTL_cmdline.options = {{"--lookup_host", server.base_url()},
                               {"--proxy", "user:secret@proxy.test:8080"},
                               {"--testing", ""}};
        ins_send_analytics = 1;
    }
    void TearDown() override
    {
        ins_send_analytics = 0;
        UTL_cmdline = m_saved_options;
        UTL_http_hosts_settings() = m_saved_hosts;
    }

    // The requests, once `enough` holds for them (up to 30 s: the uploads
    // run on the HTTP thread and the server is a process of its own).
    template <class Enough>
    std::vector<recorded_request> requests_when(Enough enough)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<recorded_request> seen = server.requests();
        while (!enough(seen) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen = server.requests();
        }
        return seen;
    }
    // The requests, once the server has `count` of them.
    std::vector<recorded_request> requests(std::size_t count)
    {
        return requests_when([count](const std::vector<recorded_request>& seen) { return seen.size() >= count; });
    }

    scratch_dir root;
    fixture_server server{root.path()};

private:
    UTL_hook<analytics_machine_description()>::test_scope m_machine = analytics_describe_machine.fill_for_test(
        [] { return analytics_machine_description{"Test GPU", {{1920, 1080}, {1280, 1024}}}; });
    UTL_http_hosts m_saved_hosts;
    UTL_cmdline_options m_saved_options;
};

// The document with what differs from run to run and machine to machine put
// in place: the machine's own values and the port are written into the
// reference, the times and the session UUID are checked and then replaced.
TEST_F(analytics, a_closed_session_uploads_the_reference_document_while_allowed)
{
    UTL_installer_directory net, disc, full;
    net.source_kind = 1;
    disc.source_kind = 2;
    full.source_kind = 3;
    ins_analytics_recorder recorder;
    const std::time_t before = now();
    recorder.start_session("Skyloom Installer", "5.2.1-r1", 0);
    recorder.add_install_event(install_stats(0), net, true, 0, ins_analytics_recorder::install_new); // ignored
    recorder.add_install_event(install_stats(12), full, true, 0, ins_analytics_recorder::install_new);
    recorder.add_install_event(install_stats(3), disc, false, 1, 7);
    EXPECT_EQ(recorder.kept_install_events(), 2u);
    recorder.end_session();
    const std::time_t after = now();
    EXPECT_FALSE(recorder.has_session());
    EXPECT_EQ(recorder.kept_install_events(), 0u);

    const std::vector<recorded_request> seen = requests(1);
    ASSERT_EQ(seen.size(), 1u);
    const recorded_request& upload = seen[0];
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.path, analytics_upload_path);
    EXPECT_EQ(upload.header("Content-Type"), "application/json");

    Json::Value document;
    ASSERT_TRUE(Json::Reader().parse(upload.body, document)) << upload.body;
    const std::string uuid = document["session_uuid"].asString();
    EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << uuid;
    EXPECT_EQ(upload.header("skyloom"), sha256_hex(uuid + document["user_id"].asString()));
    EXPECT_TRUE(std::regex_match(upload.header("skyloom"), std::regex("[0-9a-f]{64}")));
    for (const char* stamp : {"start_timestamp", "end_timestamp"}) {
        EXPECT_GE(document[stamp].asInt64(), before) << stamp;
        EXPECT_LE(document[stamp].asInt64(), after) << stamp;
    }

    std::uint64_t machine = 0;
    UTL_machine_id_number(machine);
    const UTL_system_info& system = UTL_get_system_info();
    const auto quoted = [](const std::string& text) { return Json::valueToQuotedString(text.c_str()); };
    std::string expected = scratch_read_file(std::string(SKYLOOM_TEST_DATA_DIR) + "/installer/analytics_session.json");
    ASSERT_FALSE(expected.empty());
    str_replace_all(expected, "@USER_ID@", md5_hex(std::to_string(machine) + " KoBr"));
    str_replace_all(expected, "@PORT@", std::to_string(server.port()));
    str_replace_all(expected, "@CPU@", quoted(system.processor_name));
    str_replace_all(expected, "@OS@", quoted(system.os_text));
    str_replace_all(expected, "@RAM_CLASS@", std::to_string(system.memory_class));
    std::string body = upload.body;
    str_replace_all(body, uuid, "@SESSION_UUID@");
    str_replace_all(body, "\"start_timestamp\" : " + document["start_timestamp"].asString(), "\"start_timestamp\" : @START@");
    str_replace_all(body, "\"end_timestamp\" : " + document["end_timestamp"].asString(), "\"end_timestamp\" : @END@");
    EXPECT_EQ(body, expected);
}

TEST_F(analytics, with_the_option_off_closing_sends_nothing_and_drops_the_kept_events)
{
    UTL_installer_directory net;
    net.source_kind = 1;
    {
        ins_analytics_recorder recorder;
        ins_send_analytics = 0;
        recorder.start_session("Skyloom Installer", "5.2.1-r1", 0);
        recorder.add_install_event(install_stats(5), net, true, 0, ins_analytics_recorder::install_update);
        recorder.end_session();
        EXPECT_EQ(recorder.kept_install_events(), 0u);

        // The next session, allowed, carries no summary of the earlier one.
        ins_send_analytics = 1;
        recorder.start_session("Skyloom Installer", "5.2.1-r1", 0);
        recorder.end_session();

        // A session still open when the recorder goes is never sent.
        recorder.start_session("Skyloom Installer", "5.2.1-r1", 0);
        recorder.add_install_event(install_stats(5), net, true, 0, ins_analytics_recorder::install_update);
    }
    // A last upload marks the end: an upload of any session above would have
    // been sent before it. The HTTP thread runs uploads side by side, so they
    // may reach the server in either order: the wait is for the allowed
    // session's upload and the last one both.
    ins_analytics_recorder last;
    last.start_session("last", "1", 0);
    last.end_session();
    const auto documents_of = [](const std::vector<recorded_request>& seen) {
        std::vector<Json::Value> documents;
        for (const recorded_request& request : seen) {
            documents.emplace_back();
            Json::Reader().parse(request.body, documents.back());
        }
        return documents;
    };
    const auto has_product = [](const std::vector<Json::Value>& documents, const std::string& product) {
        return std::any_of(documents.begin(), documents.end(),
                           [&](const Json::Value& document) { return document["product"].asString() == product; });
    };
    const auto both_arrived = [&](const std::vector<recorded_request>& seen) {
        const std::vector<Json::Value> sent = documents_of(seen);
        return has_product(sent, "last") && has_product(sent, "Skyloom Installer");
    };
    const std::vector<Json::Value> documents = documents_of(requests_when(both_arrived));
    ASSERT_EQ(documents.size(), 2u);
    int allowed = documents[0]["product"].asString() == "last" ? 1 : 0;
    EXPECT_EQ(documents[allowed]["product"].asString(), "Skyloom Installer");
    EXPECT_FALSE(documents[allowed].isMember("install_events"));
}

TEST_F(analytics, every_session_has_a_new_uuid_and_the_machine_one_user_id)
{
    ins_analytics_recorder recorder;
    std::vector<std::string> uuids, user_ids;
    for (int i = 0; i < 3; ++i) {
        recorder.start_session("Skyloom Installer", "5.2.1-r1", 0);
        uuids.push_back(recorder.session_uuid());
        user_ids.push_back(recorder.session()["user_id"].asString());
        EXPECT_EQ(recorder.session()["session_uuid"].asString(), recorder.session_uuid());
    }
    EXPECT_NE(uuids[0], uuids[1]);
    EXPECT_NE(uuids[1], uuids[2]);
    EXPECT_NE(uuids[0], uuids[2]);
    EXPECT_EQ(user_ids[0], user_ids[1]);
    EXPECT_EQ(user_ids[1], user_ids[2]);
    EXPECT_TRUE(std::regex_match(user_ids[0], std::regex("[0-9a-f]{32}")));

    // Exceptions go only into an open session; events go in regardless.
    recorder.add_exception("key", "meta", "func", "file.cpp", 12, true);
    recorder.add_event("clicked");
    const Json::Value& session = recorder.session();
    ASSERT_EQ(session["exceptions"].size(), 1u);
    const Json::Value& exception = session["exceptions"][0];
    EXPECT_EQ(exception["key"].asString(), "key");
    EXPECT_EQ(exception["metadata"].asString(), "meta");
    EXPECT_EQ(exception["func"].asString(), "func");
    EXPECT_EQ(exception["file"].asString(), "file.cpp");
    EXPECT_EQ(exception["line"].asInt(), 12);
    EXPECT_TRUE(exception["is_fatal"].asBool());
    EXPECT_EQ(session["events"][0]["event_string"].asString(), "clicked");
    ins_send_analytics = 0;
    recorder.end_session();
    recorder.add_exception("late", "", "", "", 0, false);
    EXPECT_FALSE(recorder.session().isMember("exceptions"));
}

TEST_F(analytics, a_failed_upload_logs_its_address_and_document_without_credentials)
{
    server.behave(R"({"path": "/_lookup_12_/analytics.html", "status": 500})");
    UTL_http_hosts_settings().lookup = "http://user:secret@127.0.0.1:" + std::to_string(server.port());
    UTL_cmdline.options["--lookup_host"] = UTL_http_hosts_settings().lookup;
    log_capture log;
    ins_analytics_recorder recorder;
    recorder.start_session("Skyloom Installer", "5.2.1-r1", 0);
    recorder.end_session();
    const std::string line = "E/NET: Post request failed with http error: 500 for URL http://user:***@127.0.0.1:" +
                             std::to_string(server.port()) + "/_lookup_12_/analytics.html";
    std::string text;
    for (int i = 0; i < 750 && (text = log.text()).find("\n\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("\"--proxy=user:***@proxy.test:8080\""), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

// The upload owns its copy of the document: neither the recorder going nor
// the HTTP client stopping while the request hangs leaves any of it behind
// (the leak check of the test program's end would report it).
TEST_F(analytics, an_upload_in_flight_when_the_program_ends_leaves_nothing_behind)
{
    server.behave(R"({"path": "/_lookup_12_/analytics.html", "stall": 60})");
    auto recorder = std::make_unique<ins_analytics_recorder>();
    recorder->start_session("Skyloom Installer", "5.2.1-r1", 0);
    recorder->end_session();
    ASSERT_EQ(requests(1).size(), 1u) << "the upload is under way";
    recorder.reset();
    log_capture log; // the cancelled request's line
    UTL_http_stop_thread();
    UTL_http_start_thread();
}

} // namespace
