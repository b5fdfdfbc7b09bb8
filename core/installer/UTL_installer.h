#pragma once
// The registry of installations ("skyloom_install_12.txt" in the preferences
// folder, one installation folder per line) and the search for an installation
// disc. Main thread only: the list and the install directory's disc fields are
// touched there alone.
#include "core/installer/UTL_installer_directory.h"
#include "core/platform/platform_drives.h"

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
// their folder is missing now (an unplugged drive) stay in the file, and so
// does a line holding a NUL byte (which names no folder), byte for byte. The
// rewrite replaces the file whole: when it cannot be completed, the old file
// stays as it was.
void UTL_installer_read_known_installs(const UTL_installer_registry_place& place, std::vector<std::string>& out);

// Adds `path` as the registry's last line unless a line equals it exactly.
// The registry is replaced whole (written beside it, synced, renamed over
// it), so that a failed write leaves it as it was.
void UTL_installer_register_install(const UTL_installer_registry_place& place, const std::string& path);

// The program's registry: the local application-data folder, switched off by
// "--no_known_installs".
UTL_installer_registry_place UTL_installer_registry_here();
void UTL_installer_read_known_installs(std::vector<std::string>& out);
// Refills ins_known_installs.
void UTL_installer_read_known_installs();
void UTL_installer_register_install(const std::string& path);

// --- Installation disc --------------------------------------------------------

// The marker file in the root of an installation disc.
inline constexpr const char* UTL_installer_disc_marker_name = "dvd_version.txt";

// The roots (ending in '/') of the machine's CD-ROM drives in the system's
// order; tests hand in their own lists.
using UTL_installer_drive_lister = std::function<std::vector<std::string>()>;
using UTL_installer_drive_test = std::function<bool(const std::string& root)>;

// The root of the first CD-ROM drive for which `test` is true; empty when none.
std::string UTL_installer_find_cdrom_drive(const UTL_installer_drive_test& test,
                                           const UTL_installer_drive_lister& drives = platform::optical_drive_roots);

// True when root + marker_name is a file that can be mapped and is not empty.
bool UTL_installer_disc_marker_test(const std::string& root, const std::string& marker_name);

// The root of the first CD-ROM drive that holds the marker file, or "".
std::string ins_find_dvd_drive(const std::string& marker_name,
                               const UTL_installer_drive_lister& drives = platform::optical_drive_roots);

// What the disc marker says: the header version (1000, 1100 or 1200; 0 when
// not accepted), the VERSION text (the disc folder that holds the install
// directory and the packages) and every other non-empty line.
struct UTL_installer_disc_marker {
    int header_version = 0;
    std::string version_text;
    std::vector<std::string> lines;
};

// Reads a marker file: 0 read (version 1200), 7 a header of version 1000 or
// 1100 (not read on), 8 the file cannot be read or its header is not accepted.
int UTL_installer_read_disc_marker(const std::string& path, UTL_installer_disc_marker& marker);

// Scans the disc into the process-wide directory record again and logs when
// what it found changed. Once this product's disc has been read, the download
// scheduler reads from it (ins_current_disc 0) and the scenery cells are
// marked again from its directory.
void ins_detect_dvd(const UTL_installer_drive_lister& drives = platform::optical_drive_roots);
