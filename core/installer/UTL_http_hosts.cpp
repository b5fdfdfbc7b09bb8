/*
 * Keeps one process-wide record of the service hosts, which command-line options can override, and
 * builds URLs and a bare host name from it. UTL_http_hosts_install must run after the options are
 * parsed: it changes the record first and only then publishes the support and web-site addresses,
 * so those addresses follow the overrides.
 */
#include "core/installer/UTL_http_hosts.h"

#include "core/files/FILE_support_address.h"

UTL_http_hosts& UTL_http_hosts_settings()
{
    static UTL_http_hosts hosts;
    return hosts;
}

void UTL_http_hosts_apply_options(UTL_http_hosts& hosts, const UTL_cmdline_options& options)
{
    // Maps each option name to the record field it overrides, so one loop handles all four
    // options.
    struct option_field {
        const char* name;
        std::string UTL_http_hosts::*field;
    };
    const option_field fields[] = {
        {"--lookup_host", &UTL_http_hosts::lookup},
        {"--staging_host", &UTL_http_hosts::staging},
        {"--web_host", &UTL_http_hosts::web},
        {"--diag_target_host", &UTL_http_hosts::diag_target},
    };
    for (const auto& f : fields) {
        std::string value = UTL_cmdline_get_value(options, f.name);
        // An empty or absent value keeps the current host, so an option cannot set a host to
        // empty.
        if (!value.empty())
            hosts.*f.field = value;
    }
}

void UTL_http_hosts_install(const UTL_cmdline_options& options)
{
    UTL_http_hosts& hosts = UTL_http_hosts_settings();
    UTL_http_hosts_apply_options(hosts, options);
    FILE_set_support_address(UTL_http_lookup_url(hosts, options, FILE_support_page_path));
    FILE_set_web_site_address(UTL_http_host_url(hosts.web, "/"));
}

std::string UTL_http_host_url(const std::string& host, const std::string& path)
{
    std::string base = host;
    if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0)
        base = "https://" + base;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + path;
}

std::string UTL_http_lookup_url(const UTL_http_hosts& hosts, const UTL_cmdline_options& options,
                                const std::string& path)
{
    const std::string& host = UTL_cmdline_has_option(options, "--staging") ? hosts.staging : hosts.lookup;
    return UTL_http_host_url(host, path);
}

std::string UTL_http_diag_target_host(const UTL_http_hosts& hosts)
{
    std::string host = hosts.diag_target.empty() ? hosts.web : hosts.diag_target;
    for (const char* scheme : {"http://", "https://"})
        if (host.rfind(scheme, 0) == 0)
            host.erase(0, std::char_traits<char>::length(scheme));
    if (std::size_t slash = host.find('/'); slash != std::string::npos)
        host.erase(slash);
    return host;
}
