#pragma once
// The registry of installations ("skyloom_install_12.txt" in the preferences
// folder, one installation folder per line) and the search for an installation
// disc. Main thread only: the list and the install directory's disc fields are
// touched there alone.
#include <functional>
#include <string>
#include <vector>

// The known installation folders: byte-wise ascending, no two equal when
// letter case is ignored, each an existing folder when it was read.
extern std::vector<std::string> ins_known_installs;

inline constexpr const char* UTL_installer_registry_name = "skyloom_install_12.txt";

// Where the registry lives and whether it is in use at all.
struct UTL_installer_registry_place {
    std::string folder;    // the preferences folder ending in '/'; empty when the system gives none
    bool disabled = false; // "--no_known_installs": neither read nor written
};

// Fills `out` from the registry: lines that name no existing folder are left
// out, and of folders that differ only in letter case the one sorting first
// byte-wise is kept. When that drops a later line that sorts first, the file
// is rewritten sorted, without the duplicate; lines left out only because
// their folder is missing now (an unplugged drive) stay in the file.
void UTL_installer_read_known_installs(const UTL_installer_registry_place& place, std::vector<std::string>& out);

// Appends `path` to the registry unless a line equals it exactly.
void UTL_installer_register_install(const UTL_installer_registry_place& place, const std::string& path);

// The program's registry: the local application-data folder, switched off by
// "--no_known_installs".
UTL_installer_registry_place UTL_installer_registry_here();
void UTL_installer_read_known_installs(std::vector<std::string>& out);
// Refills ins_known_installs.
void UTL_installer_read_known_installs();
void UTL_installer_register_install(const std::string& path);
