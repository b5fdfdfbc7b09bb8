#pragma once
// The maker's support page, named in the alerts that ask the user to report a
// problem ("Please report this to Skyloom technical support via ...").
//
// The page lies on the maker's lookup host, which is a setting of the
// installer layer ("--lookup_host", "--staging"): that layer installs the
// page's address here when it applies its host settings. Until then the
// address is the page on the built-in placeholder host.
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
