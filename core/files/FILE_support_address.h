#pragma once
// The maker's support page, named in the alerts that ask the user to report a
// problem ("Please report this to Skyloom technical support via ..."), and
// the maker's web site, named where the user is sent for the system
// requirements.
//
// The page lies on the maker's lookup host, which is a setting of the
// installer layer ("--lookup_host", "--staging"): that layer installs the
// page's address here when it applies its host settings, and the web site's
// address from its web host. Until then both are the built-in placeholders.
//
// Any thread may read it; it is set on the main thread at start-up.
#include <string>

// The path of the support page on the lookup host.
constexpr const char* FILE_support_page_path = "/_lookup_12_/installer_support_400.html";

// The address named in alerts.
std::string FILE_support_address();

// Installs the address built from the host settings; an empty text restores
// the built-in one.
void FILE_set_support_address(std::string address);

// The web site's address named in alerts.
std::string FILE_web_site_address();

// Installs the address built from the host settings; an empty text restores
// the built-in one.
void FILE_set_web_site_address(std::string address);
