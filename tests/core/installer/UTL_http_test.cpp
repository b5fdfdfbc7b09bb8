#include "core/installer/UTL_http.h"
#include "core/files/UTL_error_text.h"
#include "core/thread/UTL_threadpool.h"
#include "core/utils/UTL_system_info.h"

#include "http_test_support.h"
#include "manual_running_clock.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/zip_fixture.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using test_support::fixture_server;

// Writes a fixture file, making its folders first.
void put_file(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(scratch_write_file(path, bytes)) << path;
}

class UTL_http : public testing::Test {
protected:
    void SetUp() override
    {
        http_test_start_client();
        server = std::make_unique<fixture_server>(files.path());
    }

    std::string url(const std::string& path) const { return server->base_url() + path; }

    std::unique_ptr<UTL_http_get_file> get(const std::string& path, const std::string& target = {}, bool unzip = false)
    {
        return std::make_unique<UTL_http_get_file>(url(path), target, unzip, nullptr, nullptr, nullptr);
    }

    static void finish(UTL_http_get_file& request) { ASSERT_TRUE(request.wait(30000)) << request.get_url(); }

    scratch_dir files; // what the server serves
    scratch_dir out;   // where downloads go
    std::unique_ptr<fixture_server> server;
};

// Records what a completion saw, on the thread that ran it.
class recording_listener : public UTL_http_completion_listener {
public:
    void on_http_complete() override
    {
        std::lock_guard guard(lock);
        thread_ids.insert(static_cast<long>(syscall(SYS_gettid)));
        if (watched)
            code_seen = watched->get_result_code();
        ++count;
    }
    std::mutex lock;
    std::set<long> thread_ids;
    UTL_http_get_file* watched = nullptr;
    FILE_result_code code_seen = 0;
    int count = 0;
};

std::string thread_comm(long tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

int threads_named(const std::string& name)
{
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.' && thread_comm(std::stol(entry->d_name)) == name)
            ++count;
    }
    closedir(dir);
    return count;
}

TEST_F(UTL_http, fetches_to_memory_and_to_a_file_with_spaces_escaped)
{
    put_file(files / "dir/a b.txt", "hello world");
    auto to_memory = get("/dir/a b.txt");
    auto to_file = get("/dir/a b.txt", out / "copy.txt");
    finish(*to_memory);
    finish(*to_file);

    EXPECT_EQ(to_memory->get_url(), url("/dir/a%20b.txt"));
    EXPECT_EQ(to_memory->get_result_code(), 0u);
    EXPECT_TRUE(to_memory->is_http_ok());
    EXPECT_EQ(to_memory->get_body_string(), "hello world");
    EXPECT_EQ(to_memory->get_remote_ip(), "127.0.0.1");
    EXPECT_TRUE(to_memory->is_done()) << "the request's waitable is marked done";
    EXPECT_FLOAT_EQ(to_memory->get_percent(), 100.0f);
    EXPECT_EQ(to_file->get_result_code(), 0u);
    EXPECT_EQ(scratch_read_file(out / "copy.txt"), "hello world");
    EXPECT_EQ(to_file->get_body_string(), "hello world") << "the body stays in memory after writing";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(to_file->wait(0)) << "every wait after completion succeeds";

    auto paths = server->requests();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].path, "/dir/a%20b.txt");
}

TEST_F(UTL_http, a_404_keeps_the_body_for_the_dump_and_writes_no_target)
{
    server->behave(R"({"path": "/missing.zip", "status": 404, "body": "no such build"})");
    log_capture log;
    auto dump = std::make_shared<UTL_http_error_file_dump>(out / "reply.html");
    UTL_http_get_file request(url("/missing.zip"), out / "missing.zip", false, dump, nullptr, nullptr);
    finish(request);

    EXPECT_EQ(request.get_result_code(), 0x20000194u);
    EXPECT_FALSE(request.is_http_ok());
    EXPECT_EQ(request.get_http_status(), 404u);
    EXPECT_FALSE(scratch_exists(out / "missing.zip"));
    EXPECT_EQ(request.get_body_string(), "no such build");
    EXPECT_EQ(scratch_read_file(out / "reply.html"), "no such build");
    EXPECT_FALSE(UTL_http_is_retryable_http_error(request.get_result_code()));
    std::string text = log.text();
    EXPECT_NE(text.find("Download failed with http error: 404 for URL " + url("/missing.zip") + " (IP: 127.0.0.1)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("HTTP Headers:"), std::string::npos);
    EXPECT_NE(text.find("\tHTTP/1.1 404"), std::string::npos) << "every header line is logged";
    EXPECT_NE(text.find("Full response saved to: " + out.path() + "reply.html"), std::string::npos);
}

TEST_F(UTL_http, each_kind_of_failure_is_logged_with_its_url)
{
    put_file(files / "plain.txt", "not an archive");
    server->behave(R"({"path": "/analytics", "status": 500})");
    log_capture log;
    UTL_http_get_file post(UTL_http_get_file::to_memory, url("/analytics"), R"({"n":1})", {}, nullptr, nullptr, nullptr);
    auto refused = std::make_unique<UTL_http_get_file>("http://127.0.0.1:1/x", "", false, nullptr, nullptr, nullptr);
    auto unwritable = get("/plain.txt", out / "no/such/folder/plain.txt");
    auto not_zip = get("/plain.txt", out / "plain.txt", true);
    auto lost_dump = std::make_shared<UTL_http_error_file_dump>(out / "no/such/reply.html");
    UTL_http_get_file missing(url("/missing"), "", false, lost_dump, nullptr, nullptr);
    finish(missing);
    finish(post);
    finish(*refused);
    finish(*unwritable);
    finish(*not_zip);

    EXPECT_EQ(post.get_result_code(), 0x200001f4u);
    EXPECT_EQ(refused->get_result_code(), 0x10000007u);
    EXPECT_NE(unwritable->get_result_code(), 0u);
    EXPECT_NE(not_zip->get_result_code(), 0u);
    EXPECT_FALSE(scratch_exists(out / "plain.txt")) << "a reply that is not an archive writes nothing";

    const std::string lines[] = {
        "E/NET: Post request failed with http error: 500 for URL " + url("/analytics") +
            " (IP: 127.0.0.1) with post data:\n{\"n\":1}\n\n",
        "E/NET: Download failed with error: 7 for URL http://127.0.0.1:1/x",
        "E/HTTP: Error: " + UTL_error_code_to_text(0x10000007u) + " (for URL http://127.0.0.1:1/x",
        "E/HTTP: Curl Error Buffer: ",
        "E/NET: Download write error: " + UTL_error_code_to_text(unwritable->get_result_code()) + " for URL " +
            url("/plain.txt"),
        "E/NET: Decompression error: " + UTL_error_code_to_text(not_zip->get_result_code()) + " for URL " +
            url("/plain.txt"),
        "W/HTTP: Cannot save full response to " + out.path() + "no/such/reply.html: ",
    };
    std::string text = log.text();
    for (const auto& line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n--- log:\n" << text;
}

TEST_F(UTL_http, stalled_and_dropped_replies_end_as_retryable_failures)
{
    manual_running_clock clock;
    put_file(files / "big.bin", std::string(100000, 'x'));
    server->behave(R"({"path": "/stall_mid_body", "stall_after": 1000, "stall": 60})");
    server->behave(R"({"path": "/silent", "stall": 60})");
    server->behave(R"({"path": "/dropped", "drop_after": 5000})");
    // Announces a terabyte and sends a little: nothing is reserved on its word alone.
    server->behave(R"({"path": "/huge_claim", "no_length": true, "headers": {"Content-Length": "1000000000000"}})");
    put_file(files / "huge_claim", std::string(1000, 'h'));
    put_file(files / "stall_mid_body", std::string(100000, 'x'));
    put_file(files / "dropped", std::string(100000, 'x'));

    struct row {
        const char* path;
        FILE_result_code code;
        bool stalls;
    };
    const row rows[] = {
        {"/dropped", 0x10000012u, false}, // partial file
        {"/huge_claim", 0x10000012u, false},
        {"/stall_mid_body", 0x1000001cu, true}, // time-out
        {"/silent", 0x1000001cu, true},
    };
    std::vector<std::unique_ptr<UTL_http_get_file>> requests;
    for (const auto& r : rows)
        requests.push_back(get(r.path, out / (std::string(r.path + 1) + ".bin")));
    for (size_t i = 0; i < requests.size(); ++i) {
        if (rows[i].stalls) {
            // The server holds these for a minute: past the stall limit on the
            // program's clock, whenever their last bytes came, they are abandoned.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!requests[i]->wait(50) && std::chrono::steady_clock::now() < deadline)
                clock.advance(UTL_http_stall_limit_usec / 1e6 + 1.0);
        }
        finish(*requests[i]);
        EXPECT_EQ(requests[i]->get_result_code(), rows[i].code) << rows[i].path;
        EXPECT_TRUE(UTL_http_is_retryable_curl_error(requests[i]->get_result_code())) << rows[i].path;
        EXPECT_FALSE(scratch_exists(out / (std::string(rows[i].path + 1) + ".bin"))) << "no file for a failed reply";
    }
}

TEST_F(UTL_http, destroying_a_running_request_cancels_it_and_returns_after_its_completion)
{
    put_file(files / "slow.bin", std::string(2'000'000, 's'));
    server->behave(R"({"path": "/slow.bin", "throttle": 20000})");
    recording_listener listener;
    auto request = std::make_unique<UTL_http_get_file>(url("/slow.bin"), out / "slow.bin", false, nullptr, &listener,
                                                       nullptr);
    listener.watched = request.get();
    // Up to 30 s for the first bytes (the server is a process of its own, slow
    // to answer on a loaded machine); the whole transfer takes 100 s.
    for (int i = 0; i < 3000 && request->get_percent() <= 0.0f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(request->get_percent(), 0.0f) << "the transfer is under way";
    EXPECT_FALSE(request->is_complete());

    auto destroyed = std::async(std::launch::async, [&] { request.reset(); });
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(listener.count, 1) << "the completion ran before destruction returned";
    EXPECT_EQ(listener.code_seen, 0x1000002au);
    EXPECT_TRUE(UTL_http_is_cancelled(listener.code_seen));
    EXPECT_FALSE(scratch_exists(out / "slow.bin"));
}

TEST_F(UTL_http, posts_carry_json_content_type_unless_header_lines_are_given)
{
    UTL_http_get_file plain(UTL_http_get_file::to_memory, url("/_lookup_12_/analytics.html"), R"({"event":1})", {}, nullptr, nullptr, nullptr);
    UTL_http_get_file typed(UTL_http_get_file::to_memory, url("/typed"), "a=b", {"Content-Type: text/plain", "X-Session: 7"}, nullptr, nullptr,
                            nullptr);
    UTL_http_get_file no_body(UTL_http_get_file::to_memory, url("/typed"), nullptr, {"X-Session: 8"}, nullptr, nullptr, nullptr);
    finish(plain);
    finish(typed);
    finish(no_body);

    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 3u);
    std::map<std::string, test_support::recorded_request> by_body;
    for (const auto& r : seen)
        by_body[r.method + " " + r.body] = r;
    const auto& json = by_body[R"(POST {"event":1})"];
    EXPECT_EQ(json.header("Content-Type"), "application/json");
    const auto& text = by_body["POST a=b"];
    EXPECT_EQ(text.header("Content-Type"), "text/plain");
    EXPECT_EQ(text.header("X-Session"), "7");
    const auto& get_request = by_body["GET "];
    EXPECT_EQ(get_request.header("X-Session"), "8");
    EXPECT_FALSE(get_request.has_header("Content-Type"));
}

TEST_F(UTL_http, the_user_agent_names_the_installer_and_the_channel)
{
    std::string saved = UTL_get_system_info().os_text;
    std::snprintf(UTL_get_system_info().os_text, sizeof UTL_get_system_info().os_text, "LIN6.1_64_64bit");
    for (bool beta : {false, true}) {
        UTL_http_set_beta_builds(beta);
        auto request = get("/agent");
        finish(*request);
    }
    UTL_http_set_beta_builds(false);
    std::snprintf(UTL_get_system_info().os_text, sizeof UTL_get_system_info().os_text, "%s", saved.c_str());

    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("User-Agent"), "Skyloom Installer 5.2.1-r1-final-LIN6.1_64_64bit");
    EXPECT_EQ(seen[1].header("User-Agent"), "Skyloom Installer 5.2.1-r1-beta-LIN6.1_64_64bit");
}

// A body of several huge pages is reserved from its announced size and
// filled on huge pages: every byte arrives in order, to memory and to a file.
TEST_F(UTL_http, a_large_body_arrives_whole_in_memory_and_in_its_file)
{
    std::string large((17u << 20) + 123, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    put_file(files / "large.bin", large);
    auto to_memory = get("/large.bin");
    auto to_file = get("/large.bin", out / "large.bin");
    finish(*to_memory);
    finish(*to_file);
    ASSERT_EQ(to_memory->get_result_code(), 0u);
    ASSERT_EQ(to_file->get_result_code(), 0u);
    EXPECT_TRUE(to_memory->get_body_string() == large);
    EXPECT_TRUE(scratch_read_file(out / "large.bin") == large);
    std::vector<std::uint8_t> taken;
    to_file->take_body(taken);
    EXPECT_TRUE(std::string(taken.begin(), taken.end()) == large);
    EXPECT_FLOAT_EQ(to_memory->get_percent(), 100.0f);
}

TEST_F(UTL_http, twenty_concurrent_requests_run_on_the_one_http_thread)
{
    for (int i = 0; i < 20; ++i) {
        put_file(files / std::string("f").append(std::to_string(i)), std::string(40000, static_cast<char>('a' + i)));
        // Each answer waits until all twenty are being answered: a client that
        // ran them one after another would never have more than one in flight.
        server->behave(R"({"path": "/f)" + std::to_string(i) + R"(", "throttle": 100000, "gate": 20})");
    }
    recording_listener listener;
    std::vector<std::unique_ptr<UTL_http_get_file>> requests;
    for (int i = 0; i < 20; ++i)
        requests.push_back(std::make_unique<UTL_http_get_file>(url("/f" + std::to_string(i)), "", false, nullptr,
                                                               &listener, nullptr));
    for (auto& request : requests) {
        // The listener is read below without its lock: only once every completion ran.
        ASSERT_NO_FATAL_FAILURE(finish(*request));
        EXPECT_EQ(request->get_result_code(), 0u);
        EXPECT_EQ(request->get_body_string().size(), 40000u);
    }
    ASSERT_EQ(listener.thread_ids.size(), 1u) << "every completion ran on one thread";
    long http_thread = *listener.thread_ids.begin();
    EXPECT_NE(http_thread, static_cast<long>(syscall(SYS_gettid)));
    EXPECT_EQ(thread_comm(http_thread), "curl_downloader") << "the kernel keeps 15 bytes of the name";
    EXPECT_EQ(threads_named("curl_downloader"), 1);
    EXPECT_EQ(server->max_in_flight(), 20) << "the twenty transfers ran side by side";
}

TEST_F(UTL_http, an_owner_polling_a_running_request_sees_no_result_until_it_is_complete)
{
    // Failed replies: between taking the result and setting the completion
    // flag the HTTP thread logs every header line and dumps the body, which
    // leaves a wide window for a poll to see a half-finished result.
    std::string page(20000, 'e');
    put_file(files / "page.bin", page);
    auto dump = std::make_shared<UTL_http_error_file_dump>(out / "dump.bin");
    for (int round = 0; round < 5; ++round) {
        // The reply waits at a gate until a second request comes through it,
        // which the owner sends after its first poll: some polls certainly
        // fall while the request runs, however late the owner gets to run.
        std::string gate = R"(, "gate": 2, "gate_name": "round )" + std::to_string(round) + R"("})";
        server->behave(R"({"path": "/page.bin", "status": 503, "throttle": 400000)" + gate);
        server->behave(R"({"path": "/release", "body": "go")" + gate);
        UTL_http_get_file request(url("/page.bin"), out / "page.bin", false, dump, nullptr, nullptr);
        std::unique_ptr<UTL_http_get_file> release;
        int polls = 0;
        for (;;) {
            FILE_result_code code = request.get_result_code();
            std::uint32_t status = request.get_http_status();
            std::string ip = request.get_remote_ip();
            std::string body = request.get_body_string();
            size_t headers = request.get_header_lines().size();
            if (request.is_complete())
                break;
            ++polls;
            ASSERT_EQ(code, 0u) << "no result code before completion";
            ASSERT_EQ(status, 0u);
            ASSERT_TRUE(ip.empty());
            ASSERT_TRUE(body.empty());
            ASSERT_EQ(headers, 0u);
            if (!release)
                release = get("/release");
        }
        EXPECT_GT(polls, 0);
        EXPECT_EQ(request.get_result_code(), 0x200001f7u);
        EXPECT_EQ(request.get_http_status(), 503u);
        EXPECT_EQ(request.get_remote_ip(), "127.0.0.1");
        EXPECT_EQ(request.get_body_string(), page);
        EXPECT_FALSE(request.get_header_lines().empty());
        std::vector<std::uint8_t> taken = {1, 2, 3};
        request.take_body(taken);
        EXPECT_EQ(taken.size(), page.size());
    }

    put_file(files / "slow.bin", std::string(200000, 's'));
    server->behave(R"({"path": "/slow.bin", "throttle": 20000})");
    auto running = get("/slow.bin");
    std::vector<std::uint8_t> early = {1, 2, 3};
    running->take_body(early);
    bool still_running = !running->is_complete(); // ten seconds of transfer: it is
    if (still_running) {
        EXPECT_TRUE(early.empty()) << "nothing to take while the body still grows";
    }
}

TEST_F(UTL_http, a_reply_without_length_keeps_percent_unknown_but_sets_the_rate)
{
    put_file(files / "stream", std::string(50000, 'z'));
    server->behave(R"({"path": "/stream", "no_length": true})");
    auto request = get("/stream");
    finish(*request);
    EXPECT_EQ(request->get_result_code(), 0u);
    EXPECT_EQ(request->get_body_string().size(), 50000u);
    EXPECT_EQ(request->get_percent(), -1.0f);
    EXPECT_GT(request->get_rate(), 0.0f);
}

TEST_F(UTL_http, a_file_that_cannot_be_written_fails_with_the_write_position_though_http_was_ok)
{
    put_file(files / "a.txt", "abc");
    auto request = get("/a.txt", out / "no/such/folder/a.txt");
    finish(*request);
    EXPECT_TRUE(request->is_http_ok());
    EXPECT_NE(request->get_result_code(), 0u);
    EXPECT_FALSE(request->get_error_file().empty());
    EXPECT_GT(request->get_error_line(), 0);
    EXPECT_EQ(request->get_body_string(), "abc");
}

TEST_F(UTL_http, a_zipped_reply_unpacks_into_the_target_folder_and_never_outside_it)
{
    auto good = zip_fixture_build({{"directory.txt", "I\n1100\nINSTALLER\n"}});
    auto hostile = zip_fixture_build({{"../x", "escaped"}, {"inside.txt", "fine"}});
    put_file(files / "good.zip", std::string(good.begin(), good.end()));
    put_file(files / "hostile.zip", std::string(hostile.begin(), hostile.end()));

    put_file(out / "tmp/.keep", "");
    auto unpacked = get("/good.zip", out / "tmp/directory.txt.zip", true);
    auto refused = get("/hostile.zip", out / "tmp/directory.txt.zip", true);
    finish(*unpacked);
    finish(*refused);

    EXPECT_EQ(unpacked->get_result_code(), 0u);
    EXPECT_EQ(scratch_read_file(out / "tmp/directory.txt"), "I\n1100\nINSTALLER\n");
    EXPECT_EQ(unpacked->get_unpacked_name(), "directory.txt");
    EXPECT_FALSE(scratch_exists(out / "tmp/directory.txt.zip")) << "the archive itself is not written";

    EXPECT_TRUE(refused->is_http_ok());
    EXPECT_NE(refused->get_result_code(), 0u);
    EXPECT_FALSE(scratch_exists(out / "x")) << "nothing is written outside the target folder";
}

TEST_F(UTL_http, the_no_proxy_flag_ignores_a_configured_proxy)
{
    put_file(files / "p.txt", "direct");
    UTL_http_set_proxy("http://127.0.0.1:1"); // nothing listens there
    UTL_http_options direct;
    direct.flags = UTL_http_flag_no_proxy;
    UTL_http_get_file bypass(url("/p.txt"), "", false, nullptr, nullptr, &direct);
    UTL_http_get_file proxied(url("/p.txt"), "", false, nullptr, nullptr, nullptr);
    finish(bypass);
    finish(proxied);
    UTL_http_set_proxy("");
    EXPECT_EQ(UTL_http_get_proxy(), "");

    EXPECT_EQ(bypass.get_result_code(), 0u);
    EXPECT_EQ(bypass.get_body_string(), "direct");
    EXPECT_EQ(proxied.get_result_code(), 0x10000007u) << "the configured proxy was used and refused";
}

// The verbose log keeps libcurl's "* ", "> " and "< " lines, one prefix a
// line, but never a credential: header values of Authorization and
// Proxy-Authorization read "***", and a proxy's password is masked in the
// notes. The fixture server is its own proxy here: it answers the
// absolute-form request and records the proxy header it got.
TEST_F(UTL_http, the_verbose_log_masks_credentials_sent_to_the_server_and_the_proxy)
{
    put_file(files / "v.txt", "logged");
    const std::string proxy = "http://user:secret@127.0.0.1:" + std::to_string(server->port());
    UTL_http_set_proxy(proxy);
    std::FILE* log_stream = std::tmpfile();
    ASSERT_NE(log_stream, nullptr);
    UTL_http_options verbose;
    verbose.flags = UTL_http_flag_verbose | UTL_http_flag_no_reuse;
    verbose.verbose_stream = log_stream;
    UTL_http_get_file request(url("/v.txt"), "", false, {"Authorization: Bearer token-xyz"}, nullptr, nullptr,
                              &verbose);
    finish(request);
    UTL_http_set_proxy("");
    EXPECT_EQ(request.get_body_string(), "logged");

    std::rewind(log_stream);
    std::string text;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, log_stream))
        text.append(buffer, got);
    std::fclose(log_stream);

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, url("/v.txt")) << "sent through the proxy";
    const std::string sent_proxy_value = requests[0].header("Proxy-Authorization");
    EXPECT_EQ(sent_proxy_value, "Basic dXNlcjpzZWNyZXQ=") << "the proxy still gets the credentials";

    EXPECT_NE(text.find("\n> GET " + url("/v.txt") + " HTTP/1.1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n> Authorization: ***\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n> Proxy-Authorization: ***\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n< HTTP/1.1 200 OK\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("* ", 0), 0u) << text;
    for (const char* secret : {"secret", "dXNlcjpzZWNyZXQ=", "token-xyz"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    EXPECT_EQ(text.find("logged"), std::string::npos) << "no body data";
    // Every line carries its prefix.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::string prefix = text.substr(begin, 2);
        EXPECT_TRUE(prefix == "* " || prefix == "> " || prefix == "< ") << text.substr(begin, 40);
        std::size_t end = text.find('\n', begin);
        begin = end == std::string::npos ? text.size() : end + 1;
    }
}

TEST_F(UTL_http, redirects_stay_on_http_are_capped_and_drop_credentials_for_another_host)
{
    fixture_server other(files.path());
    put_file(files / "target.txt", "moved here");
    server->behave(R"({"path": "/to_other", "status": 302, "redirect": ")" + other.base_url() + R"(/target.txt"})");
    server->behave(R"({"path": "/to_same", "status": 302, "redirect": "/target.txt"})");
    server->behave(R"({"path": "/to_file", "status": 302, "redirect": "file:///etc/hostname"})");
    server->behave(R"({"path": "/loop", "status": 302, "redirect": "/loop"})");

    const std::vector<std::string> secret = {"Authorization: Bearer s3cret"};
    UTL_http_get_file to_other(url("/to_other"), "", false, secret, nullptr, nullptr, nullptr);
    UTL_http_get_file to_same(url("/to_same"), "", false, secret, nullptr, nullptr, nullptr);
    auto to_file = get("/to_file");
    auto loop = get("/loop");
    finish(to_other);
    finish(to_same);
    finish(*to_file);
    finish(*loop);

    EXPECT_EQ(to_other.get_result_code(), 0u);
    EXPECT_EQ(to_other.get_body_string(), "moved here");
    auto at_other = other.requests();
    ASSERT_EQ(at_other.size(), 1u);
    EXPECT_FALSE(at_other[0].has_header("Authorization")) << "credentials stay with the first host";

    EXPECT_EQ(to_same.get_result_code(), 0u);
    int same_host_with_auth = 0;
    for (const auto& r : server->requests())
        if (r.path == "/target.txt" && r.header("Authorization") == "Bearer s3cret")
            ++same_host_with_auth;
    EXPECT_EQ(same_host_with_auth, 1) << "the same host still gets them";

    EXPECT_EQ(to_file->get_result_code(), 0x10000001u) << "no redirect to a local file";
    EXPECT_EQ(loop->get_result_code(), 0x1000002fu) << "redirects are capped";
    int loops = 0;
    for (const auto& r : server->requests())
        loops += r.path == "/loop";
    EXPECT_EQ(loops, static_cast<int>(UTL_http_max_redirects) + 1);
}

TEST(UTL_http_retry, transient_failures_and_server_errors_are_told_apart)
{
    struct row {
        FILE_result_code code;
        bool curl_retry;
        bool http_retry;
    };
    const row rows[] = {
        {0x10000005u, true, false},  {0x10000006u, true, false},  {0x10000007u, true, false},
        {0x10000012u, true, false},  {0x1000001cu, true, false},  {0x10000034u, true, false},
        {0x10000037u, true, false},  {0x10000038u, true, false},  {0x80000007u, true, false},
        {0x1000002au, false, false}, {0x10000001u, false, false}, {0x10000016u, false, false},
        {0x20000000u | 500, false, true}, {0x20000000u | 502, false, true}, {0x20000000u | 503, false, true},
        {0x20000000u | 504, false, true}, {0x20000000u | 501, false, false}, {0x20000000u | 505, false, false},
        {0x20000000u | 404, false, false}, {0x0000001cu, false, false}, {0, false, false},
        {0x30000000u | 500, false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(UTL_http_is_retryable_curl_error(r.code), r.curl_retry) << std::hex << r.code;
        EXPECT_EQ(UTL_http_is_retryable_http_error(r.code), r.http_retry) << std::hex << r.code;
    }
    EXPECT_TRUE(UTL_http_is_cancelled(0x1000002au));
    EXPECT_FALSE(UTL_http_is_cancelled(0x1000001cu));
}

// The file layer below has no libcurl: the install engine gives it libcurl's texts.
TEST(UTL_http_texts, libcurl_codes_read_as_libcurl_words_once_the_client_started)
{
    http_test_start_client();
    for (CURLcode code : {CURLE_COULDNT_RESOLVE_HOST, CURLE_OPERATION_TIMEDOUT, CURLE_TOO_MANY_REDIRECTS})
        EXPECT_EQ(UTL_error_code_to_text(FILE_make_result(FILE_domain_curl, code)), curl_easy_strerror(code)) << code;
}

} // namespace

namespace {

job_system::detached_coroutine fetch(UTL_http_request_params params, std::promise<std::pair<UTL_http_result, long>>* done)
{
    UTL_http_result result = co_await UTL_http_request_awaiter(std::move(params));
    done->set_value({std::move(result), static_cast<long>(syscall(SYS_gettid))});
}

TEST_F(UTL_http, a_coroutine_resumes_with_the_result_in_its_completion_context)
{
    put_file(files / "c.txt", "from a coroutine");
    // The job system's stand-in for the test: context 1 runs on this thread when drained.
    std::mutex queue_lock;
    std::vector<std::function<void()>> posted;
    std::vector<int> contexts;
    UTL_http_set_context_poster([&](UTL_http_completion_context context, std::function<void()> task) {
        std::lock_guard guard(queue_lock);
        contexts.push_back(context);
        posted.push_back(std::move(task));
    });

    UTL_http_request_params inline_params;
    inline_params.url = url("/c.txt");
    inline_params.completion_context = 0;
    std::promise<std::pair<UTL_http_result, long>> inline_done;
    fetch(inline_params, &inline_done);
    auto inline_outcome = inline_done.get_future().get();
    EXPECT_EQ(inline_outcome.first.code, 0u);
    EXPECT_EQ(std::string(inline_outcome.first.body.begin(), inline_outcome.first.body.end()), "from a coroutine");
    EXPECT_EQ(thread_comm(inline_outcome.second), "curl_downloader");

    UTL_http_request_params queued_params;
    queued_params.url = url("/missing");
    queued_params.completion_context = 1;
    std::promise<std::pair<UTL_http_result, long>> queued_done;
    auto queued_future = queued_done.get_future();
    fetch(queued_params, &queued_done);
    for (int i = 0; i < 3000; ++i) {
        std::lock_guard guard(queue_lock);
        if (!posted.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::function<void()>> to_run;
    {
        std::lock_guard guard(queue_lock);
        to_run.swap(posted);
    }
    ASSERT_EQ(to_run.size(), 1u);
    EXPECT_EQ(contexts, std::vector<int>{1});
    to_run.front()();
    auto queued_outcome = queued_future.get();
    UTL_http_set_context_poster(nullptr);
    EXPECT_EQ(queued_outcome.first.code, 0x20000194u);
    EXPECT_EQ(queued_outcome.second, static_cast<long>(syscall(SYS_gettid))) << "resumed where the context ran it";
}

} // namespace

namespace {

TEST_F(UTL_http, stopping_the_client_cancels_what_runs_and_fails_what_comes_after)
{
    put_file(files / "slow.bin", std::string(1'000'000, 's'));
    server->behave(R"({"path": "/slow.bin", "throttle": 20000})");
    auto running = get("/slow.bin");
    // Up to 30 s for the first bytes; the whole transfer takes 50 s.
    for (int i = 0; i < 3000 && running->get_percent() <= 0.0f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    UTL_http_stop_thread();
    // The later tests of this program need the client back, whatever fails here.
    struct restart_guard {
        ~restart_guard() { UTL_http_start_thread(); }
    } restart;
    ASSERT_TRUE(running->wait(0)) << "a running request completes when the client stops";
    EXPECT_EQ(running->get_result_code(), 0x1000002au);

    auto refused = get("/slow.bin");
    EXPECT_TRUE(refused->wait(0)) << "without the HTTP thread a request fails at once instead of waiting forever";
    EXPECT_EQ(refused->get_result_code(), 0x10000002u);

    UTL_http_start_thread();
    server->behave(R"({"path": "/slow.bin"})");
    auto after_restart = get("/slow.bin");
    finish(*after_restart);
    EXPECT_EQ(after_restart->get_result_code(), 0u);
}

} // namespace
