#pragma once
// Local HTTP fixture server for tests and benchmarks: runs tools/fixture_server.py
// on 127.0.0.1 and a free port, serving one folder. One object belongs to one
// test thread; its calls are not meant to be made from several threads at once.
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct recorded_request {
    std::string method;
    std::string path; // as sent, query and escapes included
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Value of the first header with this name (any letter case); empty when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

class fixture_server {
public:
    // Starts the server over `root_folder` and waits until it listens.
    // Throws std::runtime_error when it does not start within a few seconds.
    explicit fixture_server(const std::string& root_folder);
    ~fixture_server();
    fixture_server(const fixture_server&) = delete;
    fixture_server& operator=(const fixture_server&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

    // Sets how the server answers one path; `json` is one JSON object with a
    // "path" member (see tools/fixture_server.py for the keys).
    void behave(const std::string& json);
    // Forgets every behaviour and every recorded request.
    void clear();
    // Every request answered so far, in order of arrival.
    std::vector<recorded_request> requests();
    // The most requests the server was answering at one time since it started
    // (or since clear()); with a "gate" behaviour it shows whether a client
    // really had its requests in flight together.
    int max_in_flight();
    // How many requests the server is answering now; a stalled request
    // counts until its client closes the connection.
    int in_flight();

private:
    void stop();
    std::string command(const std::string& line);
    std::string read_line(int timeout_ms);

    int m_pid = -1;
    int m_to_server = -1;
    int m_from_server = -1;
    int m_port = 0;
    std::string m_pending;
};

} // namespace test_support
