#pragma once
// The manifest fetch: the server list from the lookup service, then the
// install directory from the list's first download server, each read into
// its process-wide record (ins_server_list, ins_directory), and the build to
// install chosen. One do_work call per frame advances it; it never waits:
// the transfers run on the HTTP client's thread and are only polled here.
// Main thread only (it writes the process-wide records and reads the
// command line).
#include "core/installer/UTL_http.h"

#include <cstdint>
#include <memory>
#include <string>

// What a wizard installs, as its install-method function answers it.
using install_method_type = int;
enum : install_method_type {
    install_method_demo = 0,        // public server list, released folder
    install_method_released = 1,    // the released simulator, for updates
    install_method_full_product = 2 // full-product folder; scenery cells and transfer rate recorded
};

enum class fetch_state {
    request_server_list,
    read_server_list,
    read_directory,
    fetch_done,
    fetch_failed,
    installer_too_old, // a list's header was not accepted: this installer is out of date
};

class download_directory {
public:
    download_directory(install_method_type method, bool beta);
    // Deleting a request still under way cancels it and waits for the HTTP thread to let go of it.
    ~download_directory() = default;
    download_directory(const download_directory&) = delete;
    download_directory& operator=(const download_directory&) = delete;

    // One step of the fetch.
    void do_work();
    // 0..100: the server list fills the first quarter, the directory the rest.
    float progress() const;

    fetch_state state() const { return m_state; }
    // The failure's status: the request's result code, or 0x80000000 with a
    // parse result; 0 until something failed.
    std::uint32_t error() const { return m_error; }

private:
    void read_server_list();
    void read_directory();
    // The version text and the selected build, from "--branch" or the beta
    // or final build the list names; false when "--branch" matched nothing.
    bool choose_build();
    // False when the finished request brought its file. Otherwise takes its
    // code as the error (a failure to write the file here also logs where it
    // happened), lets the request go and fails the fetch.
    bool request_failed(std::unique_ptr<UTL_http_get_file>& request, const char* what, int request_line);
    void fail_parse(int result);

    std::unique_ptr<UTL_http_get_file> m_list_request;
    std::unique_ptr<UTL_http_get_file> m_directory_request;
    fetch_state m_state = fetch_state::request_server_list;
    std::uint32_t m_error = 0;
    install_method_type m_method;
    bool m_beta;
    int m_list_request_line = 0;
    int m_directory_request_line = 0;
};
