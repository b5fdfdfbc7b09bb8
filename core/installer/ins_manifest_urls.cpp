/*
 * Builds the lookup and install-directory URLs from the hosts settings, the command line and the
 * server list.
 */
#include "core/installer/ins_manifest_urls.h"

#include "core/installer/UTL_http_hosts.h"
#include "core/utils/UTL_cmdline.h"

std::string ins_lookup_url(const std::string& path)
{
    return UTL_http_lookup_url(UTL_http_hosts_settings(), UTL_cmdline, path);
}

std::string ins_directory_url(const UTL_installer_server_list& list, int install_method,
                              const std::string& version_text)
{
    if (list.servers.empty())
        return {};
    const std::string base = list.servers.front().download_base();
    // Only method 2 uses the version text; every other method takes the list's manifest path.
    return install_method == 2 ? base + version_text + "/directory.txt.zip" : base + list.manifest_path;
}
