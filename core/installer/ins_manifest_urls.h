#pragma once
// Where the installer fetches its two lists: the server list from the lookup
// service, the install directory from the first download server. The
// install-information step and the network diagnostics build the same URLs
// here, so a diagnosis tests exactly what an install would ask for.
// Main thread (they read the hosts record and the command line).
#include "core/installer/UTL_installer_server_list.h"

#include <string>

// The server list's path on the lookup service.
inline constexpr const char* ins_server_list_path = "/_lookup_12_/server_list_12.txt";

// The lookup service's URL of the path (the staging host with "--staging").
std::string ins_lookup_url(const std::string& path);

// The install directory's URL on the list's first server: the MANIFEST path
// for the demo and the released simulator (methods 0 and 1), the version
// text's "directory.txt.zip" for the full product (method 2). Empty when the
// list has no server.
std::string ins_directory_url(const UTL_installer_server_list& list, int install_method,
                              const std::string& version_text);
