// The install pipeline's stages, each on its own, in the order data flows
// through them. Sections (each opens with a "// ---- name ----" line):
//   URL reader       URLs, rate history, downloads from the fixture server:
//                    redirects, proxies, time-outs, cancel
//   disc reader      reads and logged failures
//   decompressor     a table of archives unpacked and verified, huge claimed
//                    sizes, unreadable archives
//   disk writer      files into place, item errors, links, full disks
//   checksum stages  missing and unreadable files, sums of a tree, many files
//                    through few buffers, the buffer pool
#include "core/files/FILE_result_code.h"
#include "core/installer/UTL_fifo.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_buffer_pool.h"
#include "core/installer/ins_checksum_calc.h"
#include "core/installer/ins_checksum_reader.h"
#include "core/installer/ins_decompressor.h"
#include "core/installer/ins_dvd_reader.h"
#include "core/installer/ins_hd_writer.h"
#include "core/installer/ins_url_reader.h"
#include "core/installer/UTL_http.h"
#include "core/debug/UTL_log.h"
#include "core/files/UTL_error_text.h"
#include "core/platform/platform_clock.h"
#include "core/types/UTL_time.h"
#include "core/utils/UTL_md5.h"
#include "directory_fixture.h"
#include "http_test_support.h"
#include "install_test_support.h"
#include "support/file_size_limit.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/memory_ceiling.h"
#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdio>
#include <memory>
#include <sstream>

namespace {

using test_support::fixture_server;

// One file of a test's install directory. The kind becomes the version's compression kind (0 for
// plain files, 64, 128 and 192 in the tables below). The contents feed only the wanted MD5;
// set_directory writes nothing to disk.
struct listed_file {
    std::string path;
    int kind;
    std::string contents; // what the directory's MD5 is taken from
};

// Fills the process-wide install directory with one version per file.
void set_directory(const std::vector<listed_file>& files)
{
    // The directory is shared by every stage and every test, so it is cleared first and each test
    // sees only its own files.
    UTL_installer_directory& directory = ins_directory();
    directory.clear();
    directory.source_kind = 1;
    for (const listed_file& file : files) {
        UTL_installer_file_version version;
        version.path = file.path;
        version.compression_kind = file.kind;
        version.wanted_checksum = md5_hex(file.contents);
        // Every version is marked selected, so each file of the list takes part.
        version.selected = 1;
        // Each file gets a list of exactly one version, and its position in the vector is the file
        // index that requests and chunks use.
        directory.files.push_back({version});
    }
}

// The stages write match flags and installed checksums back into the shared directory; the tests
// read them through this accessor.
UTL_installer_file_version& version_at(int index) { return UTL_installer_directory::pick_file_version(ins_directory(), index); }

template <class Item>
std::unique_ptr<Item> take(UTL_fifo<Item>& queue)
{
    std::unique_ptr<Item> item;
    // On a time-out the EXPECT fails and a null pointer is returned. Callers check the result with
    // ASSERT_TRUE before they use it.
    EXPECT_TRUE(queue.pop(item, 20000)) << "the stage answers every item";
    return item;
}

template <class Item>
void put(UTL_fifo<Item>& queue, std::unique_ptr<Item> item)
{
    // A fatal assertion inside a helper returns only from the helper, so a failed push does not
    // stop the calling test.
    ASSERT_TRUE(queue.push(item, -1));
}

// Byte and text conversions copy char by char, with no encoding step in either direction.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// ---- URL reader ----

TEST(ins_url_reader, builds_urls_from_names)
{
    struct row {
        const char* name;
        const char* url;
    } rows[] = {
        {"v12/a.txt", "http://host:1/v12/a.txt"},
        {"v12/with space/a b.txt", "http://host:1/v12/with%20space/a%20b.txt"},
        {"HTTP://other/x y", "HTTP://other/x%20y"},
        {"https://secure/x", "https://secure/x"},
        {"htt", "http://host:1/htt"},
    };
    // Spaces are sent as %20. A name that starts with a scheme, in either case, keeps its own host
    // and is only escaped. "htt" is too short to be a scheme, so it gets the base prepended.
    for (const row& r : rows)
        EXPECT_EQ(ins_url_reader::url_for("http://host:1/", r.name), r.url) << r.name;
}

TEST(ins_url_reader, rate_history_keeps_running_statistics_of_its_samples)
{
    ins_rate_history history;
    // The first reading is only a starting point: each rate is taken between two readings that are
    // kept.
    history.add_sample(0.0f, 0.0f);
    EXPECT_EQ(history.recent_rate(), -1.0f) << "one reading gives no rate";
    history.add_sample(2.0f, 100.0f); // 50 kB/s
    history.add_sample(2.0f, 900.0f); // a transfer measured as 0 s: dropped
    // sample_count counts the kept readings, the first included. The zero-time reading adds no
    // rate.
    EXPECT_EQ(history.sample_count(), 2);
    history.add_sample(3.0f, 250.0f); // 150 kB/s
    // (50 + 150) / 2: the recent rate averages the rates between kept readings, not their byte
    // totals.
    EXPECT_FLOAT_EQ(history.recent_rate(), 100.0f);
    // The statistics cover rates, not readings: three readings give two rates. The spread is a sum
    // of squares that is not divided by the count.
    ins_rate_history::statistics s = history.read_statistics();
    EXPECT_FLOAT_EQ(s.rate_count, 2.0f);
    EXPECT_FLOAT_EQ(s.rate_mean, 100.0f);
    EXPECT_FLOAT_EQ(s.rate_spread, 5000.0f); // (50-100)^2 + (150-100)^2
    // The ring keeps the last twenty readings: old rates leave the recent rate.
    for (int i = 4; i < 40; ++i)
        history.add_sample(static_cast<float>(i), 250.0f + 10.0f * static_cast<float>(i - 3));
    // Thirty-six readings follow, each one second and 10 later than the one before. After them,
    // every rate left in the ring is 10.
    EXPECT_FLOAT_EQ(history.recent_rate(), 10.0f);
}

class ins_url_reader_server : public testing::Test {
protected:
    // The directory lists one file at index 0, which every request below names. The served tree
    // lies under "v12/".
    void SetUp() override
    {
        http_test_start_client();
        set_directory({{"a.txt", 0, "alpha"}});
        write_tree(files.path(), {{"v12/a.txt", "alpha"}, {"v12/b c.txt", "bravo charlie"}});
    }
    void TearDown() override { ins_directory().clear(); }

    // The retry count and name are copied into the retry state, so a test can see whether the
    // reader carries that state on to its output item.
    std::unique_ptr<ins_req_file> request(const std::string& name, int retry_count = 0)
    {
        auto r = std::make_unique<ins_req_file>();
        r->file_indexes = {0};
        r->name = name;
        r->retry.retry_count = retry_count;
        r->retry.name = name;
        return r;
    }

    // Tests move this clock by hand; the reader's time-outs and stall checks follow it, as the
    // tests below show.
    manual_running_clock clock;
    scratch_dir files;
    quiet_stdout quiet;
    // The reader pops requests from the first queue and pushes one encoded item for each onto the
    // second.
    UTL_fifo<ins_req_file> requests{16};
    UTL_fifo<ins_encoded_file> encoded{16};
};

TEST_F(ins_url_reader_server, downloads_whole_files_and_records_http_failures_without_a_time_out)
{
    fixture_server server(files.path());
    server.behave(R"({"path": "/v12/busy.txt", "status": 503})");
    // The base URL ends in "/", and url_for joins it to each name.
    ins_url_reader reader(&requests, &encoded, server.base_url() + "/");
    EXPECT_EQ(reader.current_rate(), 0.0f) << "no rate before the first download";

    struct row {
        const char* name;
        FILE_result_code code;
        const char* body;
    } rows[] = {
        {"v12/a.txt", 0, "alpha"},
        {"v12/b c.txt", 0, "bravo charlie"},
        {"v12/missing.txt", 0x20000194u, ""},
        {"v12/busy.txt", 0x200001F7u, ""},
    };
    for (const row& r : rows) {
        // Each row sends one request with a retry count of 3 and waits for its answer before the
        // next is sent.
        put(requests, request(r.name, 3));
        std::unique_ptr<ins_encoded_file> item = take(encoded);
        ASSERT_TRUE(item);
        // The missing file and the 503 answer each give their own result code, and neither has a
        // body.
        EXPECT_EQ(item->error.code, r.code) << r.name;
        EXPECT_EQ(text_of(item->blob), r.body) << r.name;
        EXPECT_EQ(item->file_indexes, std::vector<int>{0});
        EXPECT_EQ(item->retry.retry_count, 3) << "a completed transfer carries the retry state on";
        if (r.code == 0) {
            // On success the source is the escaped URL, so "b c.txt" was fetched as "b%20c.txt".
            EXPECT_EQ(item->source, ins_url_reader::url_for(server.base_url() + "/", r.name));
        } else {
            // A failed item has no source; the requested name appears in the error subject
            // instead.
            EXPECT_TRUE(item->source.empty());
            EXPECT_EQ(item->error.origin, ins_origin_network);
            EXPECT_NE(item->error.subject.find(r.name), std::string::npos);
        }
        EXPECT_FALSE(reader.is_out()) << "HTTP errors put the server on no time-out";
    }
    // Rates are taken from completed downloads only, so after the successful ones the rate is
    // above zero.
    EXPECT_GT(reader.current_rate(), 0.0f);
}

// Redirects go on only over http and https and at most ten times; every
// request carries the program's user agent.
TEST_F(ins_url_reader_server, follows_at_most_ten_redirects_over_http_and_names_the_installer)
{
    fixture_server server(files.path());
    // hop1 -> hop2 -> ... -> hop11 -> a.txt: eleven redirects from hop1, ten from hop2.
    for (int hop = 1; hop <= 11; ++hop) {
        // hop11 is the last hop and points at the real file.
        std::string next = hop < 11 ? "/v12/hop" + std::to_string(hop + 1) : "/v12/a.txt";
        server.behave(R"({"path": "/v12/hop)" + std::to_string(hop) + R"(", "status": 302, "redirect": ")" + next +
                      R"("})");
    }
    // This redirect uses a scheme other than http and https, so the reader refuses to follow it.
    server.behave(R"({"path": "/v12/to_file", "status": 302, "redirect": "file:///etc/hostname"})");
    ins_url_reader reader(&requests, &encoded, server.base_url() + "/");

    struct row {
        const char* name;
        FILE_result_code code;
        const char* body;
        int target_requests; // requests of /v12/a.txt so far
    } rows[] = {
        {"v12/hop1", 0x1000002Fu, "", 0}, // too many redirects: the eleventh is not followed
        {"v12/hop2", 0, "alpha", 1},
        {"v12/to_file", 0x10000001u, "", 1}, // no protocol but http and https
    };
    for (const row& r : rows) {
        put(requests, request(r.name));
        std::unique_ptr<ins_encoded_file> item = take(encoded);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->error.code, r.code) << r.name;
        EXPECT_EQ(text_of(item->blob), r.body) << r.name;
        EXPECT_FALSE(reader.is_out()) << r.name;
        auto all = server.requests();
        // The file itself is reached only by the hop2 row: the counts run 0, then 1, and stay at
        // 1.
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& q) { return q.path == "/v12/a.txt"; }),
                  r.target_requests)
            << r.name;
    }
    auto all = server.requests();
    // hop1 asks hop1 to hop11 (11 requests) and stops. hop2 asks hop2 to hop11 (10) plus the file
    // (1), another 11. to_file adds 1 more: 23 in all.
    ASSERT_EQ(all.size(), 11u + 11u + 1u);
    for (const auto& q : all)
        EXPECT_EQ(q.header("User-Agent"), UTL_http_user_agent()) << q.path;
}

// The reader keeps its transfer handle from file to file: a proxy setting
// that is taken away must not live on in it.
TEST_F(ins_url_reader_server, each_transfer_takes_the_proxy_setting_of_its_time)
{
    fixture_server server(files.path());
    ins_url_reader reader(&requests, &encoded, server.base_url() + "/");
    // The destructor clears the proxy even when an assertion returns from the test early, so later
    // tests run without it.
    struct proxy_reset {
        ~proxy_reset() { UTL_http_set_proxy(""); }
    } reset;
    // Each fetch sends one request for the same file and returns the request path the server saw
    // last.
    auto fetch = [&] {
        put(requests, request("v12/a.txt"));
        std::unique_ptr<ins_encoded_file> item = take(encoded);
        EXPECT_TRUE(item);
        auto all = server.requests();
        EXPECT_FALSE(all.empty());
        return all.empty() ? std::string() : all.back().path;
    };
    // The fixture server stands in as the proxy: it is asked for the whole URL.
    UTL_http_set_proxy(server.base_url());
    // Through a proxy, the request carries the absolute URL, so the path the server sees is the
    // whole URL.
    EXPECT_EQ(fetch(), server.base_url() + "/v12/a.txt");
    UTL_http_set_proxy("");
    // The same reader, with the same transfer handle, now asks directly: only the path is sent.
    EXPECT_EQ(fetch(), "/v12/a.txt");
}

TEST_F(ins_url_reader_server, connection_failures_time_the_server_out_for_growing_times)
{
    // Connections to this port are refused, so every request fails at connect.
    refusing_local_port refusing;
    std::string base = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    ins_url_reader reader(&requests, &encoded, base);
    log_capture log;
    // Only the jumps move the clock: the checks a second before a time-out
    // ends must not depend on how much real time a loaded machine lets pass.
    clock.stop_real_time();
    // The error text goes into the expected log line, so that line changes with the text of that
    // code.
    std::string error_text = UTL_error_code_to_text(0x10000007u);

    // Each call makes one request fail, checks the item and the log line, then walks the clock
    // through the penalty. The time-out is printed with %f, so 10.0f appears as "10.000000".
    auto fail_once = [&](float expected_timeout, int expected_count) {
        put(requests, request("v12/a.txt"));
        std::unique_ptr<ins_encoded_file> item = take(encoded);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->error.code, 0x10000007u);
        EXPECT_EQ(item->retry.name, "") << "a failed transfer carries no retry state";
        char line[512];
        std::snprintf(line, sizeof line, "Server %s hit error %s and will time out for %f seconds.  Error count is now %d.",
                      base.c_str(), error_text.c_str(), static_cast<double>(expected_timeout), expected_count);
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
        // The penalty holds the reader until the running clock has passed it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The reader may enter the box a little after it has pushed the item, so this waits up to
        // ten real seconds.
        while (!reader.in_penalty_box() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(reader.in_penalty_box());
        // The clock stops one second short of the penalty's end.
        clock.advance(expected_timeout - 1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // two of the penalty's wait slices
        EXPECT_TRUE(reader.in_penalty_box()) << "still out one second before the end";
        clock.advance(1.0);
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Once the clock has reached the end, the reader leaves the box on its own.
        while (reader.in_penalty_box() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(reader.in_penalty_box());
    };
    // Each round goes on from where the one before left the reader.
    ASSERT_NO_FATAL_FAILURE(fail_once(10.0f, 1));
    ASSERT_NO_FATAL_FAILURE(fail_once(70.0f, 2));
    ASSERT_NO_FATAL_FAILURE(fail_once(130.0f, 3));
    ASSERT_NO_FATAL_FAILURE(fail_once(190.0f, 4));
    ASSERT_NO_FATAL_FAILURE(fail_once(250.0f, 5));
    ASSERT_NO_FATAL_FAILURE(fail_once(310.0f, 6));
    ASSERT_NO_FATAL_FAILURE(fail_once(310.0f, 7));
    // Quiet for more than 300 s after the last time-out ended: the count starts again.
    clock.advance(301.0);
    ASSERT_NO_FATAL_FAILURE(fail_once(10.0f, 1));
    // Only jumps move the clock, so the whole seconds read 301; the fraction after the point is
    // not checked.
    EXPECT_TRUE(log.contains("had its last error 301.")) << log.text();
    EXPECT_TRUE(log.contains(" seconds ago; resetting error counter."));
}

TEST_F(ins_url_reader_server, a_transfer_that_stalls_for_a_minute_ends_as_a_time_out)
{
    fixture_server server(files.path());
    // The server sends a first part of the body and then stays silent for the time its rule gives,
    // longer than the jumps need.
    server.behave(R"({"path": "/v12/a.txt", "stall_after": 2, "stall": 30})");
    ins_url_reader reader(&requests, &encoded, server.base_url() + "/");
    put(requests, request("v12/a.txt"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // This waits until the server is in the middle of its answer, so the stall starts inside a
    // transfer.
    while (server.in_flight() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(server.in_flight(), 1) << "the server is answering";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::unique_ptr<ins_encoded_file> early;
    // A pop with no wait after 100 ms without bytes must find nothing.
    EXPECT_FALSE(encoded.pop(early, 0)) << "a short pause is no stall";
    // A minute passes on the program's clock without bytes. The stall counts
    // from the last bytes the reader took, which on a loaded machine may be
    // after a jump: the clock jumps again until the reader gives up, well
    // before the server's 30 s of silence end.
    std::unique_ptr<ins_encoded_file> item;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each round moves the clock past a minute, then waits a short while for the item. A loaded
    // machine may need several rounds.
    while (!item && std::chrono::steady_clock::now() < deadline) {
        clock.advance(61.0);
        encoded.pop(item, 50);
    }
    ASSERT_TRUE(item);
    // A stalled transfer ends with its own time-out code, not the connect failure's.
    EXPECT_EQ(item->error.code, 0x1000001Cu);
    EXPECT_TRUE(item->blob.empty()) << "the bytes of a failed transfer are dropped";
}

TEST_F(ins_url_reader_server, cancel_wakes_a_reader_out_on_a_time_out_and_answers_every_later_request)
{
    refusing_local_port refusing;
    ins_url_reader reader(&requests, &encoded, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/");
    put(requests, request("v12/a.txt"));
    // The first request fails at connect and sends the reader into the penalty box.
    take(encoded);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reader.in_penalty_box() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(reader.in_penalty_box());
    reader.cancel();
    EXPECT_FALSE(reader.in_penalty_box()) << "cancel returns once the reader has left the box";
    // After cancel, requests are still answered, at once and without a transfer: each item gets
    // the cancel code and no file indexes.
    put(requests, request("v12/a.txt"));
    std::unique_ptr<ins_encoded_file> item = take(encoded);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->error.code, 0x40000069u);
    EXPECT_TRUE(item->file_indexes.empty());
}

// ---- disc reader ----

TEST(ins_dvd_reader, reads_disc_files_and_logs_a_failed_read)
{
    scratch_dir disc;
    // The disc is a scratch folder. A request names the full path of its file, made by joining the
    // folder and the name with "/".
    ASSERT_NO_FATAL_FAILURE(write_tree(disc.path(), {{"v12/a.txt", "from the disc"}}));
    quiet_stdout quiet;
    UTL_fifo<ins_req_file> requests(4);
    UTL_fifo<ins_encoded_file> encoded(4);
    ins_dvd_reader reader(&requests, &encoded);
    log_capture log;
    // The second name is never written, so its read fails.
    for (const char* name : {"v12/a.txt", "v12/gone.txt"}) {
        auto r = std::make_unique<ins_req_file>();
        // Index 7 has no entry in this test; it only has to come back unchanged on the item.
        r->file_indexes = {7};
        r->name = disc / name;
        put(requests, std::move(r));
    }
    // Answers come in the order of the requests: the good file first.
    std::unique_ptr<ins_encoded_file> good = take(encoded);
    std::unique_ptr<ins_encoded_file> bad = take(encoded);
    ASSERT_TRUE(good && bad);
    EXPECT_EQ(text_of(good->blob), "from the disc");
    EXPECT_EQ(good->source, disc / "v12/a.txt");
    EXPECT_EQ(good->file_indexes, std::vector<int>{7});
    // The missing file's code is one that the disk writer also gives for a write into a missing
    // folder.
    EXPECT_EQ(bad->error.code, 0x30000002u);
    EXPECT_EQ(bad->error.origin, ins_origin_disc_read);
    EXPECT_EQ(bad->error.subject, disc / "v12/gone.txt");
    EXPECT_TRUE(bad->blob.empty());
    std::string text = log.text();
    // The pair in parentheses is the code's domain and value, as the checksum test below builds
    // it: 3 and 2 for 0x30000002.
    EXPECT_NE(text.find("Error reading DVD (3 - 2): "), std::string::npos) << text;
    EXPECT_NE(text.find("Reading file: " + disc / "v12/gone.txt"), std::string::npos);
    // The log also names the source file where the failure was raised.
    EXPECT_NE(text.find("At: files/FILE_ops.cpp:"), std::string::npos);
}

// ---- decompressor ----

// One case of the table. Its data is made only when its test runs: the
// table itself is built as every test of this program starts.
struct decode_data {
    // The directory to set up for this case.
    std::vector<listed_file> files;
    // The file indexes that the encoded item carries into the stage.
    std::vector<int> indexes;
    // The downloaded bytes handed to the decompressor.
    std::vector<std::uint8_t> blob;
    // When not zero, this code is set on the item as a network error before the stage sees it.
    FILE_result_code reader_error;
    // The code expected on the whole decoded item, apart from the codes of its chunks.
    FILE_result_code item_error;
    // Expected chunks in order: file index, error code, contents, and the
    // further indexes of the same path that the chunk provides.
    struct chunk {
        int index;
        FILE_result_code code;
        std::string contents;
        // The default is empty, so most cases list only three fields.
        std::vector<int> same_path = {};
    };
    std::vector<chunk> chunks;
};

// A named case. make builds its data only when called, so the large contents are made for their
// own test alone.
struct decode_case {
    const char* name;
    decode_data (*make)();
};

// gtest prints a parameter through PrintTo, so a failure shows the case's name instead of the
// structure's bytes.
void PrintTo(const decode_case& c, std::ostream* out) { *out << c.name; }

// The members are taken by value and passed on to the fixture builder.
std::vector<std::uint8_t> zip_of(std::vector<zip_fixture_member> members) { return zip_fixture_build(members); }

// The contents shared by the cases; each gives a different MD5.
const std::string a = "alpha contents", b = "bravo", c = "charlie charlie";

std::string large_contents()
{
    // 3 MiB plus 7 bytes, so the size is no multiple of a power-of-two buffer.
    std::string large(3u * 1024 * 1024 + 7, '\0');
    // Each byte comes from the high bits of the index times a constant, so the file is no single
    // repeated byte.
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    return large;
}

const decode_case decode_cases[] = {
    {"plain_file", [] { return decode_data{{{"x/a.txt", 0, a}}, {0}, bytes_of(a), 0, 0, {{0, 0, a}}}; }},
    {"plain_file_with_wrong_bytes",
     [] {
         // A plain file's bytes are checked against the listed MD5. A mismatch fails only the
         // chunk, which then holds no contents, while the item itself keeps code 0.
         return decode_data{{{"x/a.txt", 0, a}}, {0}, bytes_of("tampered"), 0, 0, {{0, ins_code_corrupt_contents, ""}}};
     }},
    {"plain_file_partial_transfer",
     [] { return decode_data{{{"x/a.txt", 0, a}}, {0}, {}, 0, 0, {{0, ins_code_corrupt_contents, ""}}}; }},
    {"empty_plain_file_expected_empty", [] { return decode_data{{{"x/e.txt", 0, ""}}, {0}, {}, 0, 0, {{0, 0, ""}}}; }},
    {"zip_of_one_file", [] { return decode_data{{{"x/a.txt", 64, a}}, {0}, zip_of({{"a.txt", a}}), 0, 0, {{0, 0, a}}}; }},
    {"member_larger_than_one_read",
     [] {
         std::string large = large_contents();
         // A single-file archive (kind 64) is unpacked and its member checked against the MD5 of
         // the listed contents.
         return decode_data{{{"x/l.bin", 64, large}}, {0}, zip_of({{"l.bin", large}}), 0, 0, {{0, 0, large}}};
     }},
    {"seven_kind_read_as_zip",
     [] { return decode_data{{{"x/a.txt", 128, a}}, {0}, zip_of({{"a.txt", a, false}}), 0, 0, {{0, 0, a}}}; }},
    {"folder_archive_skips_sub_folder_entries",
     [] {
         // A folder archive (kind 192) matches members by name inside the folder: "sub/a.txt" is
         // not taken for "f/a.txt". Chunks follow the archive's order, b (index 1) before a (index
         // 0).
         return decode_data{{{"f/a.txt", 192, a}, {"f/b.txt", 192, b}},
                            {0, 1},
                            zip_of({{"b.txt", b}, {"sub/a.txt", "not this one"}, {"a.txt", a}}),
                            0,
                            0,
                            {{1, 0, b}, {0, 0, a}}};
     }},
    {"archive_lacking_a_listed_file",
     [] {
         // The members present come first, in archive order; then a short-read chunk follows for
         // the listed file that no member supplied. The item itself has no error.
         return decode_data{{{"f/a.txt", 192, a}, {"f/b.txt", 192, b}, {"f/c.txt", 192, c}},
                            {0, 1, 2},
                            zip_of({{"a.txt", a}, {"c.txt", c}}),
                            0,
                            0,
                            {{0, 0, a}, {2, 0, c}, {1, ins_code_zip_short_read, ""}}};
     }},
    {"shadowed_name_fails_the_earlier_file",
     [] {
         // Two listed paths end in the same name, and only one member has it. The later index gets
         // the member and the earlier fails with a short read, whose subject is its listed path.
         return decode_data{{{"f/a.txt", 192, a}, {"g/a.txt", 192, a}},
                            {0, 1},
                            zip_of({{"a.txt", a}}),
                            0,
                            0,
                            {{1, 0, a}, {0, ins_code_zip_short_read, ""}}};
     }},
    // One path listed twice in a folder archive: one chunk, for the later
    // index, that provides the earlier one too.
    {"path_listed_twice_is_delivered_once_for_both",
     [] {
         // Index 2's chunk lists index 0 in same_path, and no chunk of index 0's own is delivered.
         // b follows, in archive order.
         return decode_data{{{"pack/a.txt", 192, a}, {"pack/b.txt", 192, b}, {"pack/a.txt", 192, a}},
                            {0, 1, 2},
                            zip_of({{"a.txt", a}, {"b.txt", b}}),
                            0,
                            0,
                            {{2, 0, a, {0}}, {1, 0, b}}};
     }},
    // ... unless the two listings want different contents: the bytes can
    // match only one of them.
    {"path_listed_twice_with_another_checksum_fails_the_other",
     [] {
         // Only the later listing matches the bytes, so only index 1 gets contents. Index 0 gets a
         // corrupt-contents chunk, checked by the same path.
         return decode_data{{{"pack/a.txt", 192, "an older a"}, {"pack/a.txt", 192, a}},
                            {0, 1},
                            zip_of({{"a.txt", a}}),
                            0,
                            0,
                            {{1, 0, a}, {0, ins_code_corrupt_contents, ""}}};
     }},
    {"member_name_longer_than_a_short_buffer",
     [] {
         // A 300-character member name is matched in full against the listed name.
         return decode_data{{{"f/" + std::string(300, 'n'), 192, a}}, {0}, zip_of({{std::string(300, 'n'), a}}), 0, 0,
                            {{0, 0, a}}};
     }},
    {"empty_blob_for_an_archive", [] { return decode_data{{{"x/a.txt", 64, a}}, {0}, {}, 0, ins_code_zip_unreadable, {}}; }},
    {"not_an_archive",
     [] {
         // Bytes that are not an archive fail the whole item, and no chunks are delivered.
         return decode_data{{{"x/a.txt", 64, a}}, {0}, bytes_of("PK but not really"), 0, ins_code_zip_unreadable, {}};
     }},
    // The emptied contents then fail their checksum as well.
    {"damaged_member",
     [] {
         // The item code is domain 5 with the library's CRC error in the low 28 bits. The mask
         // keeps the library's code from reaching the domain's top four bits.
         return decode_data{{{"x/a.txt", 64, a}}, {0}, zip_of({{"a.txt", a, true, false, true}}), 0,
                            (5u << 28) | (static_cast<std::uint32_t>(UNZ_CRCERROR) & 0x0FFFFFFFu),
                            {{0, ins_code_corrupt_contents, ""}}};
     }},
    // Reading stops at the size the headers give; the cut bytes fail their CRC.
    {"member_claiming_fewer_bytes_than_it_holds",
     [] {
         // The claimed size is in the same place of the member as the huge claims in the test
         // below.
         return decode_data{{{"x/a.txt", 64, a}}, {0}, zip_of({{"a.txt", a, true, false, false, 0, 5}}), 0,
                            (5u << 28) | (static_cast<std::uint32_t>(UNZ_CRCERROR) & 0x0FFFFFFFu),
                            {{0, ins_code_corrupt_contents, ""}}};
     }},
    {"reader_error_passes_on",
     [] {
         // The reader's error is carried as the item's code. Each index still gets a chunk, with
         // code 0 and no contents.
         return decode_data{{{"f/a.txt", 192, a}, {"f/b.txt", 192, b}}, {0, 1}, {}, 0x20000194u, 0x20000194u,
                            {{0, 0, ""}, {1, 0, ""}}};
     }},
};

class ins_decompressor_cases : public testing::TestWithParam<decode_case> {};

TEST_P(ins_decompressor_cases, unpack_and_verify)
{
    // The case's data is built here, when the test runs.
    const decode_data c = GetParam().make();
    set_directory(c.files);
    quiet_stdout quiet;
    UTL_fifo<ins_encoded_file> encoded(4);
    UTL_fifo<ins_decoded_file> decoded(4);
    {
        ins_decompressor stage(&encoded, &decoded);
        auto item = std::make_unique<ins_encoded_file>();
        item->file_indexes = c.indexes;
        item->blob = c.blob;
        // A fixed source, so that error subjects can be compared with it.
        item->source = "http://server/package";
        // A retry count of 2 that must come through unchanged.
        item->retry.retry_count = 2;
        if (c.reader_error)
            item->error.set(c.reader_error, "http://server/package", ins_origin_network, INS_HERE);
        put(encoded, std::move(item));
        std::unique_ptr<ins_decoded_file> out = take(decoded);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->error.code, c.item_error);
        // An error raised by the stage carries its origin and the source URL as subject. An error
        // passed on from the reader keeps what the reader set, so it is not checked here.
        if (c.item_error && !c.reader_error) {
            EXPECT_EQ(out->error.origin, ins_origin_unpack_or_verify);
            EXPECT_EQ(out->error.subject, "http://server/package");
        }
        EXPECT_EQ(out->file_indexes, c.indexes);
        EXPECT_EQ(out->retry.retry_count, 2);
        ASSERT_EQ(out->chunks.size(), c.chunks.size());
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const auto& [index, code, contents, same_path] = c.chunks[i];
            const ins_decoded_chunk& chunk = out->chunks[i];
            EXPECT_EQ(chunk.file_index, index) << i;
            EXPECT_EQ(chunk.error.code, code) << i;
            EXPECT_EQ(text_of(chunk.contents), contents) << i;
            EXPECT_EQ(chunk.same_path_indexes, same_path) << i;
            // For a plain file, the subject is the listed path, "-", and the MD5 of the bytes
            // received, such as "x/a.txt-" followed by the MD5 of "tampered".
            if (code == ins_code_corrupt_contents && version_at(index).compression_kind == 0) {
                EXPECT_EQ(chunk.error.subject,
                          version_at(index).path + "-" + md5_hex(std::string(c.blob.begin(), c.blob.end())));
            }
            if (code == ins_code_zip_short_read) {
                EXPECT_EQ(chunk.error.subject, version_at(index).path);
            }
        }
    }
    ins_directory().clear();
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(table, ins_decompressor_cases, testing::ValuesIn(decode_cases),
                         [](const testing::TestParamInfo<decode_case>& info) { return std::string(info.param.name); });

// The size in a member's header is the sender's word: a few bytes claiming
// two or four gigabytes must not take gigabytes of memory, not even memory
// that is reserved and never touched (the ceiling makes such a reserve fail).
TEST(ins_decompressor, a_member_claiming_a_huge_size_takes_only_the_memory_of_its_true_bytes)
{
    set_directory({{"x/a.txt", 64, a}});
    quiet_stdout quiet;
    UTL_fifo<ins_encoded_file> encoded(4);
    UTL_fifo<ins_decoded_file> decoded(4);
    {
        ins_decompressor stage(&encoded, &decoded);
        // One claim just under 2 GiB and one just under 4 GiB; the archive itself holds only a few
        // bytes.
        for (std::uint32_t claim : {0x7FFFFFFFu, 0xFFFFFFFEu}) {
            auto item = std::make_unique<ins_encoded_file>();
            item->file_indexes = {0};
            item->blob = zip_of({{"a.txt", a, true, false, false, 0, claim}});
            item->source = "http://server/package";
            std::unique_ptr<ins_decoded_file> out;
            {
                // The ceiling holds while the stage unpacks, and the result is taken inside its
                // scope, so the stage's whole work for the item runs under 256 MiB.
                memory_ceiling ceiling(256u << 20);
                ASSERT_TRUE(ceiling.active());
                put(encoded, std::move(item));
                out = take(decoded);
            }
            ASSERT_TRUE(out);
            // The item fails with a short read, not as unreadable, and its only chunk fails its
            // checksum with no contents.
            EXPECT_EQ(out->error.code, ins_code_zip_short_read) << std::hex << claim;
            ASSERT_EQ(out->chunks.size(), 1u);
            EXPECT_EQ(out->chunks[0].error.code, ins_code_corrupt_contents);
            EXPECT_TRUE(out->chunks[0].contents.empty());
        }
    }
    ins_directory().clear();
}

TEST(ins_decompressor, logs_the_blob_of_an_unreadable_archive)
{
    set_directory({{"x/a.txt", 64, "a"}});
    quiet_stdout quiet;
    UTL_fifo<ins_encoded_file> encoded(4);
    UTL_fifo<ins_decoded_file> decoded(4);
    log_capture log;
    {
        ins_decompressor stage(&encoded, &decoded);
        auto item = std::make_unique<ins_encoded_file>();
        item->file_indexes = {0};
        item->blob = bytes_of("not a zip");
        item->source = "http://server/x/a.txt.zip";
        put(encoded, std::move(item));
        take(decoded);
    }
    // "not a zip" is 9 bytes, the size logged for the blob, beside the source.
    EXPECT_TRUE(log.contains("http://server/x/a.txt.zip: Original DL blob size: 9"));
    EXPECT_TRUE(log.contains("Raw file checksum: " + md5_hex("not a zip")));
    ins_directory().clear();
}

// ---- disk writer ----

class ins_hd_writer_test : public testing::Test {
protected:
    void SetUp() override
    {
        // The destination is process-wide. The three listed files are two in a folder archive
        // under "f/" and one plain file under "g/". No folder is made here; each test makes the
        // ones it needs.
        ins_destination = install.path();
        set_directory({{"f/a.txt", 192, "alpha"}, {"f/b.txt", 192, "bravo"}, {"g/c.txt", 0, "charlie"}});
    }
    void TearDown() override
    {
        ins_directory().clear();
        ins_destination.clear();
    }

    // Each call uses fresh queues and a fresh writer. The writer is declared last, so it is
    // destroyed before the queues it uses.
    std::unique_ptr<ins_file_result> write(std::unique_ptr<ins_decoded_file> item)
    {
        UTL_fifo<ins_decoded_file> decoded(4);
        UTL_fifo<ins_file_result> results(4);
        ins_hd_writer writer(&decoded, &results);
        put(decoded, std::move(item));
        return take(results);
    }

    // Each pair becomes one file index of the item and one chunk with no error.
    static std::unique_ptr<ins_decoded_file> item_of(std::vector<std::pair<int, std::string>> chunks)
    {
        auto item = std::make_unique<ins_decoded_file>();
        for (auto& [index, text] : chunks) {
            item->file_indexes.push_back(index);
            ins_decoded_chunk chunk;
            chunk.file_index = index;
            chunk.contents = bytes_of(text);
            item->chunks.push_back(std::move(chunk));
        }
        return item;
    }

    scratch_dir install;
    quiet_stdout quiet;
};

TEST_F(ins_hd_writer_test, writes_each_file_into_place_and_marks_it_matching)
{
    std::filesystem::create_directories(install / "f");
    ASSERT_TRUE(scratch_write_file(install / "f/a.txt", "an older alpha"));
    auto result = write(item_of({{0, "alpha"}, {1, "bravo"}}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->chunk_results.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(result->chunk_results[static_cast<size_t>(i)].error.code, 0u);
        // After a good write, the installed checksum is the wanted one and the file counts as
        // matching.
        EXPECT_EQ(version_at(i).match, 1);
        EXPECT_EQ(version_at(i).installed_checksum, version_at(i).wanted_checksum);
    }
    EXPECT_EQ(scratch_read_file(install / "f/a.txt"), "alpha");
    EXPECT_EQ(scratch_read_file(install / "f/b.txt"), "bravo");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install / "f"), {}), 2) << "no temporary file is left";
}

TEST_F(ins_hd_writer_test, an_item_level_error_writes_nothing)
{
    std::filesystem::create_directories(install / "f");
    auto item = item_of({{0, "alpha"}, {1, "bravo"}});
    // An error on the whole item stops every chunk from being written.
    item->error.set(0x70004E21u, "http://server/f.zip", ins_origin_unpack_or_verify, INS_HERE);
    auto result = write(std::move(item));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->chunk_results.empty());
    EXPECT_EQ(result->error.code, 0x70004E21u);
    // No chunk result is made, but the item's indexes are carried on.
    EXPECT_EQ(result->file_indexes, (std::vector<int>{0, 1}));
    EXPECT_FALSE(scratch_exists(install / "f/a.txt"));
}

TEST_F(ins_hd_writer_test, a_failed_write_does_not_stop_the_other_files)
{
    std::filesystem::create_directories(install / "f"); // "g/" is missing
    log_capture log;
    // The chunk for "g/" comes first, so a failure there must not stop the chunk that follows.
    auto item = item_of({{2, "charlie"}, {0, "alpha"}});
    // This chunk already carries an error, so its file is not written.
    item->chunks[1].error.set(ins_code_corrupt_contents, "f/a.txt-x", ins_origin_unpack_or_verify, INS_HERE);
    auto result = write(std::move(item));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->chunk_results.size(), 2u);
    const ins_error& failed = result->chunk_results[0].error;
    // The subject is the listed path relative to the installation, not the full path on disk.
    EXPECT_EQ(failed.code, 0x30000002u);
    EXPECT_EQ(failed.subject, "g/c.txt");
    EXPECT_EQ(failed.origin, ins_origin_disk_io);
    EXPECT_EQ(version_at(2).match, 0);
    EXPECT_EQ(result->chunk_results[1].error.code, ins_code_corrupt_contents) << "a chunk's own error is carried";
    EXPECT_FALSE(scratch_exists(install / "f/a.txt"));
    std::string text = log.text();
    EXPECT_NE(text.find("Error writing to disk (3 - 2): "), std::string::npos) << text;
    EXPECT_NE(text.find("Writing file: g/c.txt"), std::string::npos);
}

TEST_F(ins_hd_writer_test, never_writes_through_a_link_out_of_the_installation)
{
    scratch_dir outside;
    std::filesystem::create_directory_symlink(outside.path(), install / "f");
    auto result = write(item_of({{0, "alpha"}}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->chunk_results.size(), 1u);
    // The code is not fixed here; the link must only make the write fail and leave the file
    // unmatched.
    EXPECT_NE(result->chunk_results[0].error.code, 0u);
    EXPECT_EQ(version_at(0).match, 0);
    EXPECT_FALSE(scratch_exists(outside / "a.txt"));
    EXPECT_FALSE(scratch_exists(outside / "a.txt.skyloom-partial"));
}

// A link left under the temporary name must not carry the bytes out of the
// installation, nor end up in place of the installed file.
TEST_F(ins_hd_writer_test, never_writes_through_a_link_under_the_temporary_name)
{
    scratch_dir outside;
    ASSERT_TRUE(scratch_write_file(outside / "victim", "keep me"));
    std::filesystem::create_directories(install / "f");
    // A link is put where the writer would make its temporary file for "f/a.txt".
    std::filesystem::create_symlink(outside / "victim",
                                    ins_hd_writer::temporary_name(install / "f/a.txt"));
    auto result = write(item_of({{0, "alpha"}}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->chunk_results.size(), 1u);
    // The write still succeeds: the link is neither followed nor kept in place of the file.
    EXPECT_EQ(result->chunk_results[0].error.code, 0u);
    EXPECT_EQ(scratch_read_file(outside / "victim"), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(install / "f/a.txt"));
    EXPECT_EQ(scratch_read_file(install / "f/a.txt"), "alpha");
}

// A path listed twice is written once and counts as written for both listings;
// a failed write fails both.
TEST_F(ins_hd_writer_test, a_chunk_for_a_path_listed_twice_counts_for_both_listings)
{
    // Indexes 0 and 2 list the same path.
    set_directory({{"f/a.txt", 192, "alpha"}, {"f/b.txt", 192, "bravo"}, {"f/a.txt", 192, "alpha"}});
    // The first round has no "f/", so the write fails; the second round makes the folder, and the
    // write succeeds.
    for (bool folder_exists : {false, true}) {
        if (folder_exists)
            std::filesystem::create_directories(install / "f");
        auto item = item_of({{2, "alpha"}});
        // The item names both indexes, but it has only one chunk, for index 2, which names 0 as
        // the same path.
        item->file_indexes = {0, 2};
        item->chunks[0].same_path_indexes = {0};
        auto result = write(std::move(item));
        ASSERT_TRUE(result);
        // The chunk gives a result for each listing, the earlier index first.
        ASSERT_EQ(result->chunk_results.size(), 2u);
        EXPECT_EQ(result->chunk_results[0].file_index, 0);
        EXPECT_EQ(result->chunk_results[1].file_index, 2);
        for (const ins_chunk_result& chunk : result->chunk_results)
            EXPECT_EQ(chunk.error.code, folder_exists ? 0u : 0x30000002u) << chunk.file_index;
        EXPECT_EQ(version_at(0).match, folder_exists ? 1 : 0);
        EXPECT_EQ(version_at(2).match, folder_exists ? 1 : 0);
    }
    EXPECT_EQ(scratch_read_file(install / "f/a.txt"), "alpha");
}

// A disk that fills up while a file is written leaves the installed copy as it
// was, and no temporary file beside it.
TEST_F(ins_hd_writer_test, a_full_disk_leaves_the_installed_file_as_it_was)
{
    std::filesystem::create_directories(install / "f");
    ASSERT_TRUE(scratch_write_file(install / "f/a.txt", "an older alpha"));
    // A 256 KiB file, larger than the limit allows past the log's current size.
    const std::string big(256 * 1024, 'A');
    set_directory({{"f/a.txt", 192, big}});
    std::unique_ptr<ins_file_result> result;
    {
        log_capture log;
        // The limit is 64 KiB above the log file's present size, so the 256 KiB write passes it
        // and fails with EFBIG. Ending the block lifts the limit before the checks.
        file_size_limit limit(64 * 1024 + std::filesystem::file_size(UTL_log_file_path()));
        result = write(item_of({{0, big}}));
    }
    ASSERT_TRUE(result);
    ASSERT_EQ(result->chunk_results.size(), 1u);
    EXPECT_EQ(result->chunk_results[0].error.code, FILE_result_from_errno(EFBIG));
    EXPECT_EQ(version_at(0).match, 0);
    // The failed write leaves the old contents in place.
    EXPECT_EQ(scratch_read_file(install / "f/a.txt"), "an older alpha");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install / "f"), {}), 1) << "no temporary file is left";
}

// ---- checksum stages ----

class ins_checksum_stages : public testing::Test {
protected:
    void TearDown() override
    {
        ins_directory().clear();
        ins_destination.clear();
    }

    // Runs every file of the directory through the scan pipeline, reading
    // into the pool's buffers when one is given.
    std::vector<std::unique_ptr<ins_checksum_result>> scan(int presence_only = 0, ins_buffer_pool* buffers = nullptr)
    {
        // Each queue holds 2048, more than the largest test lists, so the loop can push every
        // request before it reads any result.
        UTL_fifo<ins_checksum_req> requests(2048);
        UTL_fifo<ins_checksum_data> data(2048);
        UTL_fifo<ins_checksum_result> results(2048);
        // Sixteen readers feed the calculator; they read into the pool's buffers when a pool is
        // given.
        ins_checksum_reader reader(&requests, &data, 16, buffers);
        ins_checksum_calc calc(&data, &results);
        int count = static_cast<int>(ins_directory().files.size());
        for (int i = 0; i < count; ++i)
            put(requests, std::make_unique<ins_checksum_req>(ins_checksum_req{i, presence_only}));
        std::vector<std::unique_ptr<ins_checksum_result>> out(static_cast<size_t>(count));
        // Results come back in any order and are placed by their file index.
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<ins_checksum_result> result = take(results);
            // After a time-out the loop stops, and the places that got no result stay null.
            if (!result)
                break;
            std::size_t at = static_cast<std::size_t>(result->file_index);
            out[at] = std::move(result);
        }
        return out;
    }

    scratch_dir install;
    quiet_stdout quiet;
};

TEST_F(ins_checksum_stages, missing_files_read_none_and_unreadable_ones_are_errors)
{
    ins_destination = install.path();
    ASSERT_NO_FATAL_FAILURE(
        write_tree(install.path(), {{"a/present.txt", "here"}, {"a/empty.txt", ""}, {"b/unreadable.txt/inner", "x"}}));
    set_directory({{"a/present.txt", 0, "here"},
                   {"a/missing.txt", 0, "gone"},
                   {"nowhere/missing.txt", 0, "gone"},
                   {"a/empty.txt", 0, ""},
                   {"b/unreadable.txt", 0, "x"}});
    // These stale values show that a missing file's record is overwritten, while a failed read's
    // record is not.
    version_at(1).installed_checksum = "stale";
    version_at(4).installed_checksum = "earlier";
    log_capture log;
    auto results = scan();
    ASSERT_EQ(results.size(), 5u);
    // Missing files, including one whose folder is missing, and an empty file give no error.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(results[static_cast<size_t>(i)]->error.code, 0u) << i;
    EXPECT_EQ(version_at(0).installed_checksum, md5_hex("here"));
    EXPECT_EQ(version_at(0).match, 1);
    for (int i : {1, 2}) {
        // A missing file is recorded as "NONE" and does not match.
        EXPECT_EQ(version_at(i).installed_checksum, "NONE") << i;
        EXPECT_EQ(version_at(i).match, 0) << i;
    }
    // An empty file gets the MD5 of no bytes and matches its empty listing.
    EXPECT_EQ(version_at(3).installed_checksum, md5_hex(""));
    EXPECT_EQ(version_at(3).match, 1);

    const ins_error& error = results[4]->error;
    EXPECT_NE(error.code, 0u);
    EXPECT_EQ(error.origin, ins_origin_disk_io);
    EXPECT_EQ(error.subject, install / "b/unreadable.txt");
    EXPECT_EQ(version_at(4).installed_checksum, "earlier") << "a failed read leaves the record as it was";
    EXPECT_FALSE(error.source_file.empty());
    // The failure is one block of error lines under "DVD", framed by dashes.
    std::vector<std::string> block;
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);)
        if (auto at = line.find("E/DVD: "); at != std::string::npos)
            block.push_back(line.substr(at + 7, line.find_last_not_of("\r\n") + 1 - (at + 7)));
    // Error texts end in CR LF, as the system's own texts do.
    std::string error_text = UTL_error_code_to_text(error.code);
    error_text.erase(error_text.find_last_not_of("\r\n") + 1);
    // Each frame line is 61 dashes.
    const std::string dashes(61, '-');
    std::vector<std::string> expected = {
        dashes,
        "Error checking files (" + std::to_string(FILE_result_domain_of(error.code)) + " - " +
            std::to_string(FILE_result_value_of(error.code)) + "): " + error_text,
        "Reading file: " + install / "b/unreadable.txt",
        "At: " + error.source_file + ":" + std::to_string(error.source_line),
        dashes};
    EXPECT_EQ(block, expected) << log.text();
}

TEST_F(ins_checksum_stages, presence_only_takes_the_wanted_sum_for_any_existing_file)
{
    ins_destination = install.path();
    // The file on disk differs from the listed contents, so a checksum it got would come only from
    // reading it.
    ASSERT_NO_FATAL_FAILURE(write_tree(install.path(), {{"a/present.txt", "other contents"}}));
    set_directory({{"a/present.txt", 0, "here"}, {"a/missing.txt", 0, "gone"}});
    auto results = scan(1);
    // In presence-only mode an existing file is given the wanted sum and counts as matching,
    // whatever its bytes.
    EXPECT_EQ(version_at(0).installed_checksum, md5_hex("here"));
    EXPECT_EQ(version_at(0).match, 1);
    EXPECT_EQ(version_at(1).installed_checksum, "NONE");
    EXPECT_EQ(version_at(1).match, 0);
}

TEST_F(ins_checksum_stages, sums_of_a_tree_match_md5sum)
{
    ins_destination = install.path();
    std::map<std::string, std::string> tree;
    std::vector<listed_file> listed;
    std::vector<std::string> args = {"md5sum"};
    for (int i = 0; i < 60; ++i) {
        char path_text[48];
        // The file names contain spaces, and the files are spread over seven folders.
        std::snprintf(path_text, sizeof path_text, "d%d/file %d.bin", i % 7, i);
        std::string path = path_text;
        std::string data;
        // Sizes are ((i × 37) mod 60) × 531 bytes: file 0 is empty and file 1 has 37 × 531 = 19647
        // bytes.
        for (int k = 0; k < ((i * 37) % 60) * 531; ++k)
            data += static_cast<char>((k * 131 + i) & 0xff);
        tree[path] = data;
        // The wanted sum does not matter here; only the installed checksum is compared.
        listed.push_back({path, 0, "unknown"});
        args.push_back(install / path);
    }
    ASSERT_NO_FATAL_FAILURE(write_tree(install.path(), tree));
    set_directory(listed);
    std::map<std::string, std::string> expected;
    std::istringstream sums(program_output(args, install / "sums.txt"));
    // Each md5sum line is a sum, then the path. The path is keyed relative to the install folder
    // so it can be compared with the listed path.
    for (std::string sum, path; sums >> sum && std::getline(sums, path);)
        expected[path.substr(path.find(install.path()) + install.path().size())] = sum;
    ASSERT_EQ(expected.size(), 60u);

    // Also through three buffers for sixteen readers: every buffer serves many
    // files of other sizes, larger and smaller, and no byte of an earlier
    // file reaches a digest.
    ins_buffer_pool buffers(3);
    // The first pass reads without a pool, the second through the three-buffer pool.
    for (ins_buffer_pool* pool : {static_cast<ins_buffer_pool*>(nullptr), &buffers}) {
        // Clearing the checksums makes each pass write them again, so the second pass cannot pass
        // on the first pass's values.
        for (int i = 0; i < 60; ++i)
            version_at(i).installed_checksum.clear();
        scan(0, pool);
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ(version_at(i).installed_checksum, expected[version_at(i).path])
                << version_at(i).path << (pool ? " through the pool" : "");
    }
    EXPECT_EQ(buffers.free_count(), 3u) << "every buffer came back";
}

// Many files through a pool of a few lanes' worth: the calculators' lanes
// refill from files that arrive while they run and hand each buffer back to a
// reader the moment its digest is taken. Sizes around every padding shape and
// around a pass of the lanes, empty files and missing ones between them: no
// digest may take a byte of a buffer's next file, and a missing file between
// hashed ones still reads "NONE".
TEST_F(ins_checksum_stages, many_files_of_every_length_through_few_buffers_keep_exact_sums)
{
    ins_destination = install.path();
    // 55 and 56 sit on either side of the most bytes MD5 can pad into one 64-byte block; 119 and
    // 120 do the same for two blocks. 16447 and 16448 are 16384 plus 63 and plus 64.
    const std::size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 4095, 16384, 16447, 16448, 70001, 300000};
    std::map<std::string, std::string> tree;
    std::vector<listed_file> listed;
    for (int i = 0; i < 600; ++i) {
        char path_text[32];
        std::snprintf(path_text, sizeof path_text, "d%d/f%d.bin", i % 9, i);
        // 7 and 15 share no factor, so every 15 files in a row cover all fifteen sizes.
        std::string data(sizes[static_cast<std::size_t>(i * 7) % std::size(sizes)], '\0');
        for (std::size_t k = 0; k < data.size(); ++k)
            data[k] = static_cast<char>((k * 131 + static_cast<std::size_t>(i) * 29 + (k >> 9)) & 0xff);
        // Every file with i mod 13 equal to 5 is listed but not written: 46 of the 600.
        if (i % 13 != 5)
            tree[path_text] = data;
        listed.push_back({path_text, 0, data});
    }
    ASSERT_NO_FATAL_FAILURE(write_tree(install.path(), tree));
    set_directory(listed);
    // Forty buffers for 600 files, so each buffer is used for many files in turn.
    ins_buffer_pool buffers(40);
    auto results = scan(0, &buffers);
    ASSERT_EQ(results.size(), listed.size());
    for (int i = 0; i < 600; ++i) {
        ASSERT_TRUE(results[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(results[static_cast<std::size_t>(i)]->error.code, 0u) << i;
        if (i % 13 == 5) {
            EXPECT_EQ(version_at(i).installed_checksum, "NONE") << i;
            EXPECT_EQ(version_at(i).match, 0) << i;
        } else {
            EXPECT_EQ(version_at(i).installed_checksum, md5_hex(tree[listed[static_cast<std::size_t>(i)].path]))
                << listed[static_cast<std::size_t>(i)].path << ", " << tree[listed[static_cast<std::size_t>(i)].path].size()
                << " bytes";
            EXPECT_EQ(version_at(i).match, 1) << i;
        }
    }
    EXPECT_EQ(buffers.free_count(), 40u) << "every buffer came back";
}

TEST_F(ins_checksum_stages, a_pool_lends_the_smallest_fitting_buffer_and_a_taker_waits_for_one)
{
    ins_buffer_pool pool(3);
    // The three buffers are taken at once; the empty pool then makes the next taker wait.
    ins_pooled_buffer small = pool.take(0), middle = pool.take(0), large = pool.take(0);
    // The resizes give the buffers capacities of at least 10, 100 and 1000 bytes, which the later
    // takes choose between.
    small.bytes().resize(10);
    middle.bytes().resize(100);
    large.bytes().resize(1000);
    EXPECT_EQ(pool.free_count(), 0u);

    // Every buffer is lent: the next taker waits until one comes back.
    auto waiting = std::async(std::launch::async, [&pool] { return pool.take(50).bytes().capacity(); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Moved, a buffer goes back once, from where it ends up.
    ins_pooled_buffer moved = std::move(middle);
    // The moved-from handle no longer holds the buffer, so its release hands nothing back.
    middle.release();
    EXPECT_EQ(pool.free_count(), 0u);
    moved.release();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The only buffer back is the one of at least 100 bytes, so the waiter gets it.
    EXPECT_GE(waiting.get(), 100u);
    EXPECT_EQ(pool.free_count(), 1u) << "the waiter's buffer went back as its value went";

    // All three are free again: about 10, 100 and 1000 bytes.
    small.release();
    large.release();
    // Each buffer taken here is a temporary that goes back at the end of its statement, so each
    // take chooses from all three: 50 gets the 100-byte buffer.
    EXPECT_GE(pool.take(50).bytes().capacity(), 100u) << "the smallest that fits";
    // A request for 5 bytes gets the 10-byte buffer, the smallest that fits.
    EXPECT_LT(pool.take(5).bytes().capacity(), 100u);
    // Nothing holds 5000, so the 1000-byte buffer, the largest, is lent.
    EXPECT_GE(pool.take(5000).bytes().capacity(), 1000u) << "none fits: the largest";
    EXPECT_EQ(pool.free_count(), 3u);
}

} // namespace
