#pragma once
// The server list: which builds exist and where to download them. Parsed on
// the main thread into one process-wide record; the pipeline set-up reads it
// on the main thread before the stages start.
#include "core/utils/UTL_cmdline.h"

#include <cstdint>
#include <string>
#include <vector>

struct UTL_installer_server {
    std::string host;    // first line
    std::string path;    // second line, begins with '/'
    std::string address; // third line: the server as one text, shown on the pages

    // "http://" + host + path: the base that request names are appended to.
    std::string download_base() const { return "http://" + host + path; }
};

struct UTL_installer_branch {
    std::string head_name;
    std::int32_t build_number = 0;
    std::string name;
    std::string path;
};

struct UTL_installer_server_list {
    std::uint32_t header_result = 0; // the accepted version (1100); 0 when the header was rejected
    std::string beta_install_name;
    std::string final_install_name;
    std::string full_install_name;
    std::int32_t beta_build = 0;
    std::int32_t final_build = 0;
    std::int32_t scenery_beta_build = 0;
    std::int32_t scenery_final_build = 0;
    std::string beta_installer_word;
    std::string beta_installer_text;
    std::string final_installer_word;
    std::string final_installer_text;
    std::vector<UTL_installer_server> servers;
    std::string manifest_path;
    std::vector<UTL_installer_branch> branches;
};

// Results of the installer's list parsers.
enum : int {
    UTL_installer_parsed = 0,
    UTL_installer_unreadable = 3,     // missing, unreadable or empty file
    UTL_installer_header_rejected = 5,
    // The install directory names a path that cannot be installed; apart from
    // the disc scan's own results 6 to 8.
    UTL_installer_bad_path = 10,
    // The server list, with the options applied, names no download server.
    UTL_installer_no_server = 11,
};

// The one server list of the process.
UTL_installer_server_list& ins_server_list();

// Parses the file into the record, then applies "--install_name", "--server",
// "--add_server" and "--server_clone" from the options (the program's option
// map when none are given). Servers and branches are replaced, not added to.
// A list left without any server (none listed, "--server_clone" with nothing
// to copy) answers UTL_installer_no_server: nothing may index its servers.
int UTL_installer_parse_server_list(const std::string& path, UTL_installer_server_list& list);
int UTL_installer_parse_server_list(const std::string& path, UTL_installer_server_list& list,
                                    const UTL_cmdline_options& options);
