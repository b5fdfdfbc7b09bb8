#include "core/installer/ins_download_scheduler.h"

#include "core/files/UTL_error_text.h"
#include "core/installer/UTL_http.h"
#include "core/utils/UTL_md5.h"
#include "http_test_support.h"
#include "install_test_support.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace {

using test_support::fixture_server;

// Captures standard output (the scheduler's time lines and the stages'
// statistics lines) until taken or until the test ends, whichever is first.
class stdout_capture {
public:
    stdout_capture() { testing::internal::CaptureStdout(); }
    // A failure reported while capturing went into the capture: show it.
    ~stdout_capture()
    {
        take();
        if (testing::Test::HasFailure())
            std::fputs(m_text.c_str(), stderr);
    }
    std::string take()
    {
        if (!m_taken) {
            m_taken = true;
            m_text = testing::internal::GetCapturedStdout();
        }
        return m_text;
    }

private:
    bool m_taken = false;
    std::string m_text;
};

// Twenty-four files of every compression kind: plain files at the top and
// in folders, single files packed as zip and as "7z", and a folder packed
// as one archive (with a sub-folder of its own, packed file by file).
std::map<std::string, std::string> sample_tree()
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 6; ++i)
        files["readme " + std::to_string(i) + ".txt"] = "top level file " + std::to_string(i) + std::string(i * 700, 'r');
    for (int i = 0; i < 6; ++i)
        files["Aircraft/plane" + std::to_string(i) + ".acf"] = std::string(3000 + i * 997, static_cast<char>('a' + i));
    for (int i = 0; i < 6; ++i)
        files["Resources/plugins/p" + std::to_string(i) + ".xpl"] = "plugin " + std::string(1500 * (i + 1), 'p');
    for (int i = 0; i < 4; ++i)
        files["Resources/plugins/more/m" + std::to_string(i) + ".dat"] = "more " + std::to_string(i * i);
    files["Resources/empty.txt"] = "";
    files["Resources/sounds/engine.wav"] = std::string(40000, '\x7f');
    return files;
}

sample_packing sample_tree_packing()
{
    sample_packing packing;
    for (int i = 0; i < 3; ++i)
        packing.zip_files.push_back("Aircraft/plane" + std::to_string(i) + ".acf");
    for (int i = 3; i < 6; ++i)
        packing.seven_files.push_back("Aircraft/plane" + std::to_string(i) + ".acf");
    packing.zip_files.push_back("Resources/sounds/engine.wav");
    packing.zip_folders.push_back("Resources/plugins");
    return packing;
}

int index_of(const std::string& path)
{
    const UTL_installer_directory& directory = ins_directory();
    for (int i = 0; i < static_cast<int>(directory.files.size()); ++i)
        if (UTL_installer_directory::pick_file_version(directory, i).path == path)
            return i;
    return -1;
}

class ins_download_scheduler : public testing::Test {
protected:
    void SetUp() override
    {
        http_test_start_client();
        ASSERT_TRUE(copy_sample_distribution(sample_tree(), sample_tree_packing(), dist.path()));
        ASSERT_TRUE(load_sample_directory(dist.path(), install.path()));
        make_install_folders();
    }

    void TearDown() override
    {
        if (ins_pipeline_is_set_up())
            ins_abort_downloads();
        ins_directory().clear();
        ins_server_list().servers.clear();
    }

    // Steps the scheduler as the install step does, one step per "frame",
    // moving the program's clock on by `clock_step` seconds a frame, until it
    // reports done, a halt or a disc change. -1 when it never settles. The
    // readers measure stalls on the same clock: a step must stay far below a
    // minute over the frames one transfer lasts.
    int pump(double clock_step = 0.25, std::function<void()> each_frame = {})
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = ins_pump_downloads(&cursor, -1, &finished);
            if (status == ins_pump_done || status == ins_pump_halted || status == ins_pump_next_disc)
                return status;
            if (each_frame)
                each_frame();
            clock.advance(clock_step);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

    void expect_every_file_installed()
    {
        const UTL_installer_directory& directory = ins_directory();
        for (int i = 0; i < static_cast<int>(directory.files.size()); ++i) {
            const auto& version = UTL_installer_directory::pick_file_version(directory, i);
            std::string full = install / version.path;
            ASSERT_TRUE(scratch_exists(full)) << version.path;
            EXPECT_EQ(md5_hex(scratch_read_file(full)), version.wanted_checksum) << version.path;
            EXPECT_EQ(version.match, 1) << version.path;
            EXPECT_FALSE(scratch_exists(full + ".skyloom-partial")) << version.path;
        }
    }

    manual_running_clock clock;
    scratch_dir dist;
    scratch_dir install;
    int cursor = 0;
    int finished = 0;
};

TEST_F(ins_download_scheduler, installs_every_kind_from_two_servers)
{
    fixture_server first(dist.path());
    fixture_server second(dist.path());
    // Whichever reader takes the first package is held on it for a moment, so
    // the other reader serves packages meanwhile: both servers are used.
    for (fixture_server* server : {&first, &second})
        server->behave(R"({"path": "/v12/readme%200.txt", "stall_after": 0, "stall": 0.3, "times": 1})");
    set_download_servers({first.port(), second.port()});
    const int file_count = static_cast<int>(ins_directory().files.size());
    ASSERT_GE(file_count, 20);
    std::set<int> kinds;
    for (int i = 0; i < file_count; ++i)
        kinds.insert(UTL_installer_directory::pick_file_version(ins_directory(), i).compression_kind);
    EXPECT_EQ(kinds, (std::set<int>{0, 64, 128, 192}));

    stdout_capture capture;
    // The clock stays with real time: the held package must not read as a stall.
    int status = pump(0.0);
    std::string out = capture.take();

    ASSERT_EQ(status, ins_pump_done);
    EXPECT_FALSE(ins_pipeline_is_set_up());
    EXPECT_EQ(cursor, file_count);
    EXPECT_EQ(finished, file_count);
    ASSERT_NO_FATAL_FAILURE(expect_every_file_installed());

    ins_download_stats stats;
    ins_get_statistics(&stats);
    EXPECT_EQ(stats.files_finished, file_count);
    // One download per package: the six files of the packed folder come in one.
    EXPECT_EQ(stats.tickets, file_count - 5);
    EXPECT_EQ(stats.retries, 0);
    EXPECT_GT(stats.downloaded_size, 0.0f);
    EXPECT_NE(out.find("Start time: "), std::string::npos) << out;
    EXPECT_NE(out.find("end time: "), std::string::npos) << out;
    EXPECT_NE(out.find("HDD Writer: "), std::string::npos) << "each stage prints its statistics line as it ends";

    // Both servers were used, and every package asked for exists on them.
    EXPECT_GT(first.requests().size(), 0u);
    EXPECT_GT(second.requests().size(), 0u);
    size_t asked = first.requests().size() + second.requests().size();
    EXPECT_EQ(asked, static_cast<size_t>(file_count - 5));
}

// A path listed twice in one folder archive (here "p2.xpl" again after "p4.xpl"):
// the archive holds it once, the install completes without a retry, and both
// listings count as verified files.
TEST_F(ins_download_scheduler, a_path_listed_twice_in_a_folder_archive_installs_once_for_both)
{
    UTL_installer_directory& directory = ins_directory();
    const int p2 = index_of("Resources/plugins/p2.xpl"), p4 = index_of("Resources/plugins/p4.xpl");
    ASSERT_GE(p2, 0);
    ASSERT_GE(p4, 0);
    UTL_installer_version_list again = directory.files[static_cast<std::size_t>(p2)];
    directory.files.insert(directory.files.begin() + p4 + 1, again);
    const int file_count = static_cast<int>(directory.files.size());
    const int p0 = index_of("Resources/plugins/p0.xpl");
    ins_req_file request;
    ins_fill_request(p0, &request);
    ASSERT_EQ(request.file_indexes.size(), 7u) << "one download holds the folder, the path twice";

    fixture_server server(dist.path());
    set_download_servers({server.port()});
    log_capture log;
    stdout_capture capture;
    int status = pump();
    capture.take();
    ASSERT_EQ(status, ins_pump_done) << log.text();
    ASSERT_NO_FATAL_FAILURE(expect_every_file_installed());
    ins_download_stats stats;
    ins_get_statistics(&stats);
    EXPECT_EQ(stats.files_finished, file_count);
    EXPECT_EQ(stats.retries, 0);
    EXPECT_EQ(finished, file_count);
}

TEST_F(ins_download_scheduler, empty_selection_is_done_at_once)
{
    for (auto& versions : ins_directory().files)
        versions.back().selected = 0;
    refusing_local_port refusing;
    set_download_servers({refusing.port()});
    stdout_capture capture;
    EXPECT_EQ(ins_pump_downloads(&cursor, -1, &finished), ins_pump_done);
    capture.take();
    EXPECT_EQ(cursor, static_cast<int>(ins_directory().files.size()));
    ins_download_stats stats;
    ins_get_statistics(&stats);
    EXPECT_EQ(stats.tickets, 0);
}

TEST_F(ins_download_scheduler, folder_requests_skip_unselected_files_and_packages_are_named_by_kind)
{
    int p0 = index_of("Resources/plugins/p0.xpl");
    int p2 = index_of("Resources/plugins/p2.xpl");
    ASSERT_GE(p0, 0);
    UTL_installer_directory::pick_file_version(ins_directory(), p2).selected = 0;
    ins_req_file request;
    int next = ins_fill_request(p0, &request);
    std::vector<int> expected;
    for (int i = p0; i < next; ++i)
        if (i != p2)
            expected.push_back(i);
    EXPECT_EQ(request.file_indexes, expected);
    EXPECT_EQ(next - p0, 6) << "the walk ends at the first file outside the folder";
    EXPECT_NE(UTL_installer_directory::pick_file_version(ins_directory(), next).compression_kind, 192);

    struct case_row {
        const char* path;
        const char* remote;
    } rows[] = {
        {"readme 1.txt", "readme 1.txt"},
        {"Aircraft/plane0.acf", "Aircraft/plane0.acf.zip"},
        {"Aircraft/plane4.acf", "Aircraft/plane4.acf.7z"},
        {"Resources/plugins/p3.xpl", "Resources/plugins.zip"},
    };
    for (const auto& row : rows) {
        int index = index_of(row.path);
        ASSERT_GE(index, 0) << row.path;
        EXPECT_EQ(ins_package_remote_name(row.path, index), row.remote);
    }
}

struct fault_case {
    const char* name;
    const char* file;          // the file whose package misbehaves
    const char* behaviour;     // fixture-server behaviour of its package ("%s": the package path)
    bool drop_from_archive;    // replace the folder package by one that lacks the file
    bool optional_file;        // mark the file as an optional scenery package
    int expected_status;
    FILE_result_code halt_code;
    int severity;
    std::vector<std::string> log_lines;
    std::vector<std::string> absent_lines = {};
    double clock_step = 0.25; // seconds the clock moves on per frame
};

void PrintTo(const fault_case& c, std::ostream* out) { *out << c.name; }

class ins_download_faults : public ins_download_scheduler, public testing::WithParamInterface<fault_case> {};

TEST_P(ins_download_faults, are_retried_or_halt_as_the_rules_say)
{
    const fault_case& c = GetParam();
    int index = index_of(c.file);
    ASSERT_GE(index, 0);
    auto& version = UTL_installer_directory::pick_file_version(ins_directory(), index);
    if (c.optional_file) {
        version.scenery = 1;
        version.kind_bits = 0x10;
    }
    std::string package = "/v12/" + ins_package_remote_name(version.path, index);
    if (c.drop_from_archive) {
        std::vector<zip_fixture_member> members;
        for (int i = 0; i < 6; ++i)
            if ("Resources/plugins/p" + std::to_string(i) + ".xpl" != c.file)
                members.push_back({"p" + std::to_string(i) + ".xpl", sample_tree()["Resources/plugins/p" + std::to_string(i) + ".xpl"]});
        auto bytes = zip_fixture_build(members);
        ASSERT_TRUE(scratch_write_file(dist.path() + package.substr(1), std::string(bytes.begin(), bytes.end())));
    }
    fixture_server server(dist.path());
    if (c.behaviour) {
        char json[512];
        std::snprintf(json, sizeof json, c.behaviour, UTL_http_escape_spaces(package).c_str());
        server.behave(json);
    }
    set_download_servers({server.port()});

    log_capture log;
    stdout_capture capture;
    int status = pump(c.clock_step);
    capture.take();

    ASSERT_EQ(status, c.expected_status);
    for (const std::string& line : c.log_lines)
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    for (const std::string& line : c.absent_lines)
        EXPECT_FALSE(log.contains(line)) << line;
    if (status == ins_pump_done) {
        ASSERT_NO_FATAL_FAILURE(expect_every_file_installed());
        return;
    }
    ins_halt_error halt;
    ins_get_halt_error(&halt, true);
    EXPECT_EQ(halt.code, c.halt_code);
    EXPECT_FALSE(halt.text.empty());
    EXPECT_NE(halt.subject.find(UTL_http_escape_spaces(c.file)), std::string::npos) << halt.subject;
    EXPECT_EQ(ins_download_error_severity(), c.severity);
    ins_get_halt_error(&halt, false);
    EXPECT_EQ(halt.code, 0u) << "clearing empties the halt error";
    EXPECT_EQ(ins_download_error_severity(), c.severity) << "but keeps the severity";
    EXPECT_FALSE(scratch_exists(install / c.file)) << "a failed file is never written";
    EXPECT_TRUE(ins_abort_downloads());
    EXPECT_FALSE(ins_pipeline_is_set_up());
}

INSTANTIATE_TEST_SUITE_P(
    table, ins_download_faults,
    testing::Values(
        fault_case{"http_503_then_200", "readme 2.txt", R"({"path": "%s", "status": 503, "times": 1})", false, false,
                   ins_pump_done, 0, 0,
                   {"We will retry the core sim file v12/readme 2.txt after 5xx error (retry: 1)",
                    "Download of v12/readme 2.txt succeeded after 1 retries of HTTP 5xx error"}},
        fault_case{"optional_503_then_200", "readme 3.txt", R"({"path": "%s", "status": 503, "times": 2})", false, true,
                   ins_pump_done, 0, 0,
                   {"We will retry the optional file v12/readme 3.txt after 5xx error (retry: 1)",
                    "We will retry the optional file v12/readme 3.txt after 5xx error (retry: 2)",
                    "Download of v12/readme 3.txt succeeded after 2 retries of HTTP 5xx error"}},
        // Retried after 5, 10, 20, 40, 80, 160 and 320 s; the result of the last halts.
        fault_case{"http_503_core_until_the_limit", "readme 2.txt", R"({"path": "%s", "status": 503})", false, false,
                   ins_pump_halted, 0x200001F7u, 2,
                   {"We will retry the core sim file v12/readme 2.txt after 5xx error (retry: 7)"},
                   {"(retry: 8)"}, 4.0},
        // Retried after 5, 10, 20, 40 and 80 s.
        fault_case{"http_503_optional_until_the_limit", "readme 2.txt", R"({"path": "%s", "status": 503})", false, true,
                   ins_pump_halted, 0x200001F7u, 1,
                   {"We will retry the optional file v12/readme 2.txt after 5xx error (retry: 5)"},
                   {"(retry: 6)"}, 4.0},
        fault_case{"corrupt_zip", "Aircraft/plane1.acf", R"({"path": "%s", "body": "PK this is no archive", "times": 1})",
                   false, false, ins_pump_done, 0, 0,
                   {"We will retry the file to see if we can get a clean download.", "1 bad DLs out of"}},
        fault_case{"http_404_core", "readme 4.txt", R"({"path": "%s", "status": 404})", false, false, ins_pump_halted,
                   0x20000194u, 2, {"Error processing http://127.0.0.1:"}},
        fault_case{"http_404_optional", "readme 4.txt", R"({"path": "%s", "status": 404})", false, true,
                   ins_pump_halted, 0x20000194u, 1, {}},
        // A transfer error that is not retried halts as the file's kind says, like an HTTP error.
        fault_case{"unsupported_redirect_core", "readme 4.txt",
                   R"({"path": "%s", "redirect": "nosuchscheme://127.0.0.1/x"})", false, false, ins_pump_halted,
                   0x10000001u, 2, {"Error processing http://127.0.0.1:"}},
        fault_case{"unsupported_redirect_optional", "readme 4.txt",
                   R"({"path": "%s", "redirect": "nosuchscheme://127.0.0.1/x"})", false, true, ins_pump_halted,
                   0x10000001u, 1, {}},
        fault_case{"archive_lacks_a_listed_file", "Resources/plugins/p3.xpl", nullptr, true, false, ins_pump_halted,
                   0x70004E22u, 2,
                   {"We will retry the file to see if we can get a clean download.", "5 bad DLs out of",
                    "Halting on our 5 bad DL of"}}),
    [](const testing::TestParamInfo<fault_case>& info) { return std::string(info.param.name); });

TEST_F(ins_download_scheduler, http_5xx_retry_waits_for_its_due_time)
{
    fixture_server server(dist.path());
    server.behave(R"({"path": "/v12/readme%200.txt", "status": 503, "times": 1})");
    set_download_servers({server.port()});
    stdout_capture capture;
    // Only the jumps move the clock: a loaded machine may let seconds of real
    // time pass over the steps below.
    clock.stop_real_time();
    // Without a jump of the clock the retry is not due for 5 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ins_pending_5xx_retries() == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(ins_pump_downloads(&cursor, -1, &finished), ins_pump_working);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(ins_pending_5xx_retries(), 1);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(ins_pump_downloads(&cursor, -1, &finished), ins_pump_working);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto count_requests = [&] {
        auto all = server.requests();
        return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/v12/readme%200.txt"; });
    };
    EXPECT_EQ(count_requests(), 1) << "not sent again before its delay";
    // A jump short of the 5 s keeps the retry waiting.
    clock.advance(3.5);
    ins_pump_downloads(&cursor, -1, &finished);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(count_requests(), 1);
    EXPECT_EQ(pump(0.5), ins_pump_done);
    capture.take();
    EXPECT_EQ(count_requests(), 2);
    EXPECT_EQ(ins_pending_5xx_retries(), 0);
}

TEST_F(ins_download_scheduler, a_failing_server_sits_out_while_the_other_serves_everything)
{
    fixture_server good(dist.path());
    // The first package holds its reader for a moment, whichever reader takes
    // it: the failing server gets a request before the good one has served all.
    good.behave(R"({"path": "/v12/readme%200.txt", "stall_after": 0, "stall": 0.3, "times": 1})");
    refusing_local_port refusing;
    int dead_port = refusing.port();
    set_download_servers({dead_port, good.port()});
    log_capture log;
    bool dead_rate_was_out = false;
    stdout_capture capture;
    // No jumps of the clock: once out, the failing server stays out for its 10 s.
    int status = pump(0.0, [&] {
        std::vector<ins_server_rate> rates;
        float downloaded = 0, total = 0;
        ins_get_server_rates(&rates, &downloaded, &total);
        ASSERT_EQ(rates.size(), 2u);
        EXPECT_EQ(rates[0].server_name, "127.0.0.1:" + std::to_string(dead_port) + "/");
        dead_rate_was_out = dead_rate_was_out || rates[0].rate == -1.0f;
        EXPECT_GE(rates[1].rate, 0.0f);
        EXPECT_GT(total, 0.0f);
    });
    capture.take();
    ASSERT_EQ(status, ins_pump_done);
    ASSERT_NO_FATAL_FAILURE(expect_every_file_installed());
    EXPECT_TRUE(dead_rate_was_out);
    std::string expected = "Server http://127.0.0.1:" + std::to_string(dead_port) + "/ hit error " +
                           UTL_error_code_to_text(0x10000007u) + " and will time out for 10.000000 seconds.  Error count is now 1.";
    EXPECT_TRUE(log.contains(expected)) << log.text();
    ins_download_stats stats;
    ins_get_statistics(&stats);
    EXPECT_GE(stats.retries, 1) << "the failed transfer was retried as a transient error";
}

TEST_F(ins_download_scheduler, every_server_out_reports_no_server_and_keeps_the_retry)
{
    refusing_local_port refusing;
    set_download_servers({refusing.port()});
    stdout_capture capture;
    int status = ins_pump_working;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (status == ins_pump_working && std::chrono::steady_clock::now() < deadline) {
        status = ins_pump_downloads(&cursor, -1, &finished);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(status, ins_pump_no_server);
    ins_halt_error halt;
    ins_get_halt_error(&halt, false);
    EXPECT_EQ(halt.code, 0x10000007u);
    EXPECT_TRUE(ins_abort_downloads());
    capture.take();
}

TEST_F(ins_download_scheduler, abort_during_a_slow_transfer_ends_every_stage_thread)
{
    std::string big(200000, 'b');
    ASSERT_TRUE(scratch_write_file(dist.path() + "v12/readme 0.txt", big));
    fixture_server server(dist.path());
    server.behave(R"({"path": "/v12/readme%200.txt", "throttle": 2000})");
    set_download_servers({server.port()});
    stdout_capture capture;
    // Stepped until the server is answering the throttled package (about a
    // hundred seconds of sending), so that the abort meets a transfer under way
    // however slowly this machine started the readers.
    auto transfer_started = [&] {
        auto all = server.requests();
        return std::any_of(all.begin(), all.end(), [](const auto& r) { return r.path == "/v12/readme%200.txt"; });
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!transfer_started() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(ins_pump_downloads(&cursor, -1, &finished), ins_pump_working);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(transfer_started());
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(ins_pump_downloads(&cursor, -1, &finished), ins_pump_working);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto names = current_thread_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Net Read"), names.end());
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ins_abort_downloads());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    capture.take();
    EXPECT_FALSE(ins_pipeline_is_set_up());
    names = current_thread_names();
    for (const char* stage : {"Net Read", "Decompress", "HDD Writer"})
        EXPECT_EQ(std::find(names.begin(), names.end(), stage), names.end()) << stage;
    EXPECT_FALSE(scratch_exists(install / "readme 0.txt"));
}

// Aborted while results wait for the scheduler, one transfer runs and
// requests wait for the reader: every item is freed on the way (the sanitizer
// build fails the test program on any item left behind).
TEST_F(ins_download_scheduler, abort_with_items_in_every_queue_frees_them_all)
{
    ASSERT_TRUE(scratch_write_file(dist.path() + "v12/readme 0.txt", std::string(200000, 'b')));
    fixture_server server(dist.path());
    server.behave(R"({"path": "/v12/readme%200.txt", "throttle": 2000})");
    set_download_servers({server.port()});
    stdout_capture capture;
    ASSERT_EQ(ins_pump_downloads(&cursor, -1, &finished), ins_pump_working);
    ASSERT_EQ(cursor, static_cast<int>(ins_directory().files.size())) << "every request is queued at once";
    // No more steps: the packages before the throttled one come back as results
    // that nobody takes, and the requests after it wait for the one reader.
    auto throttled_started = [&] {
        auto all = server.requests();
        return std::any_of(all.begin(), all.end(), [](const auto& r) { return r.path == "/v12/readme%200.txt"; });
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!throttled_started() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(throttled_started());
    EXPECT_TRUE(ins_abort_downloads());
    capture.take();
    EXPECT_FALSE(ins_pipeline_is_set_up());
    ins_download_stats stats;
    ins_get_statistics(&stats);
    EXPECT_EQ(stats.files_finished, 0) << "results taken by the abort are not counted as installed";
}

// With no server in the list no reader ever takes the queued requests: an
// abort must take them back itself rather than wait for their results.
TEST_F(ins_download_scheduler, abort_with_no_server_returns_without_waiting_for_requests_no_reader_takes)
{
    set_download_servers({});
    stdout_capture capture;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ins_pump_downloads(&cursor, -1, &finished), ins_pump_working);
    EXPECT_GT(cursor, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ins_abort_downloads());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    capture.take();
    EXPECT_FALSE(ins_pipeline_is_set_up());
}

TEST_F(ins_download_scheduler, installs_from_the_disc_and_retries_a_bad_read_without_a_server)
{
    // The disc holds the distribution's packages under its version folder.
    UTL_installer_directory& directory = ins_directory();
    directory.source_kind = 2;
    directory.disc_root = dist.path();
    for (auto& versions : directory.files)
        for (auto& version : versions)
            version.disc_number = 0;
    stdout_capture capture;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = ins_pump_working;
    while (status == ins_pump_working && std::chrono::steady_clock::now() < deadline)
        status = ins_pump_downloads(&cursor, 0, &finished);
    ASSERT_EQ(status, ins_pump_done);
    ASSERT_NO_FATAL_FAILURE(expect_every_file_installed());

    // A damaged package on the disc: retried, with no server to wait for.
    ASSERT_TRUE(scratch_write_file(dist.path() + "v12/readme 1.txt", "damaged"));
    for (auto& versions : directory.files)
        versions.back().match = 0;
    cursor = finished = 0;
    status = ins_pump_working;
    while (status == ins_pump_working && std::chrono::steady_clock::now() < deadline)
        status = ins_pump_downloads(&cursor, 0, &finished);
    capture.take();
    EXPECT_EQ(status, ins_pump_no_server);
}

TEST_F(ins_download_scheduler, files_on_another_disc_ask_for_that_disc)
{
    UTL_installer_directory& directory = ins_directory();
    directory.source_kind = 2;
    directory.disc_root = dist.path();
    const int count = static_cast<int>(directory.files.size());
    for (int i = 0; i < count; ++i)
        for (auto& version : directory.files[static_cast<size_t>(i)])
            version.disc_number = i < count / 2 ? 1 : 2;
    stdout_capture capture;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = ins_pump_working;
    while (status == ins_pump_working && std::chrono::steady_clock::now() < deadline)
        status = ins_pump_downloads(&cursor, 1, &finished);
    ASSERT_EQ(status, ins_pump_next_disc);
    EXPECT_TRUE(ins_pipeline_is_set_up()) << "a disc change keeps the pipeline";
    while ((status = ins_pump_downloads(&cursor, 2, &finished)) == ins_pump_working &&
           std::chrono::steady_clock::now() < deadline) {
    }
    capture.take();
    EXPECT_EQ(status, ins_pump_done);
    ASSERT_NO_FATAL_FAILURE(expect_every_file_installed());
}

} // namespace
