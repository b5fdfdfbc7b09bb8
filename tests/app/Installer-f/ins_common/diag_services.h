#pragma once
// What a network-diagnostics run reaches, pointed at the test's own: the
// fixture server as lookup service and download server (a server list that
// names it, and an install directory archive), "probe.example" as the
// diagnostics target, a temporary folder; restored afterwards, the proxy
// cleared. Test threads only.
#include "core/installer/UTL_http.h"
#include "core/installer/UTL_http_hosts.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/ins_globals.h"

#include "core/installer/http_test_support.h"
#include "support/fixture_server.h"
#include "support/scratch_dir.h"

#include <filesystem>
#include <memory>
#include <string>

class diag_services {
public:
    diag_services()
    {
        http_test_start_client();
        server = std::make_unique<test_support::fixture_server>(served.path());
        UTL_http_hosts_settings().lookup = server->base_url();
        UTL_http_hosts_settings().diag_target = "probe.example";
        ins_temp_folder = temp.path();
        ins_server_list() = {};
        ins_server_index = 0;
        write_server_list(server_host());
        std::filesystem::create_directories(served / "dl/v12");
        scratch_write_file(served / "dl/v12/directory.txt.zip", "zip bytes");
    }
    ~diag_services()
    {
        UTL_http_set_proxy("");
        UTL_http_hosts_settings() = m_saved_hosts;
        ins_temp_folder = m_saved_temp;
        ins_server_list() = {};
    }
    diag_services(const diag_services&) = delete;
    diag_services& operator=(const diag_services&) = delete;

    std::string server_host() const { return "127.0.0.1:" + std::to_string(server->port()); }
    // The lookup service's list, naming one server with the folder "v12".
    void write_server_list(const std::string& host)
    {
        std::filesystem::create_directories(served / "_lookup_12_");
        scratch_write_file(served / "_lookup_12_/server_list_12.txt",
                           "I\n1100 Version\nSERVERS\nFINAL v12\nSERVER " + host + "\n/dl/\n" + host + "/dl/\n");
    }

    scratch_dir served; // what the fixture server serves
    scratch_dir temp;   // the program's temporary folder
    std::unique_ptr<test_support::fixture_server> server;

private:
    UTL_http_hosts m_saved_hosts = UTL_http_hosts_settings();
    std::string m_saved_temp = ins_temp_folder;
};
