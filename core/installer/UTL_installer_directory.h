#pragma once
// The install directory: the manifest of one build, every file with its
// versions, sizes, checksum, packing and scenery region.
//
// Threads: parse, clear and the selection run on the main thread while no
// pipeline runs. While a pipeline or scan runs, its stages read the records
// and each writes the later fields (installed checksum, match flag) only of
// the files it handles; the main thread reads a file's record only after
// taking that file's result.
#include "core/platform/platform_drives.h"
#include "core/utils/UTL_cmdline.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Compression kinds (flags & 0xC0).
enum : std::int32_t {
    ins_compression_plain = 0,
    ins_compression_zip_file = 64,
    ins_compression_7zip_file = 128,
    ins_compression_zip_folder = 192,
};

// One version of one file.
struct UTL_installer_file_version {
    std::int32_t target_system = 0;    // flags & 3: 0 every system
    std::int32_t kind_bits = 0;        // flags & 0x30: the two extras bits
    std::int32_t compression_kind = 0; // flags & 0xC0
    std::int32_t build = 0;
    double download_size = 0.0;  // kilobytes, as written
    double installed_size = 0.0; // kilobytes, whole 4-kilobyte clusters
    std::string wanted_checksum; // 32 lower-case hex digits, or "GONE"
    std::string path;            // relative to the installation folder, '/' separators
    std::int32_t disc_number = -1;
    std::int32_t scenery = 0;       // flags bit 3
    std::int32_t region[4] = {};    // the four region integers as written: first and last cells of the scenery grid
    std::string installed_checksum; // filled by the scan
    std::int32_t match = 0;
    std::int32_t selected = 0;
    std::int32_t delete_mark = 0;
    float progress_fraction = 0.0f;
};

using UTL_installer_version_list = std::vector<UTL_installer_file_version>;

class UTL_installer_directory {
public:
    std::uint32_t header_result = 0; // 1100 after a successful parse
    std::uint32_t source_kind = 0;   // 1 network, 2 disc, 3 network download of the full product
    std::string disc_root;
    std::int32_t disc_version = 0; // header version of a product disc's marker once read (1200), else 0
    std::string source_folder;
    std::vector<std::string> disc_lines;
    std::vector<UTL_installer_version_list> files; // one entry per file, in file order
    std::int32_t highest_build = 0;
    std::int32_t selected_build = -1; // -1: any

    // Empties the disc lines, files, disc root, disc version and source folder; header result and source kind 0.
    void clear();

    // Parses "directory.txt" into the record: 0 parsed, 3 unreadable or empty,
    // 5 header rejected, 10 a path that cannot be installed (logged; the file
    // list is then left empty). Applies "--install_numeric" from the options
    // (the program's option map when none are given).
    static int parse(const std::string& path, UTL_installer_directory& record, std::uint32_t source_kind);
    static int parse(const std::string& path, UTL_installer_directory& record, std::uint32_t source_kind,
                     const UTL_cmdline_options& options);

    // Reads the installation disc into the record: its drive root (the first
    // of `drives` that holds the marker "dvd_version.txt"), the marker's
    // VERSION text (the source folder) and other lines, and the disc's zipped
    // install directory, unpacked into the temporary folder and parsed in disc
    // mode. Results: 0 disc found and its directory read; 1 the disc was read
    // already or its marker has no VERSION line; 6 no CD-ROM drive holds the
    // marker; 7 a marker of version 1000 or 1100; 8 the marker cannot be read,
    // its header is not accepted or its VERSION text names no folder inside the
    // disc; otherwise the directory parser's result. A disc whose folder holds
    // no zipped directory (a later disc of a set) is logged and answers 3, its
    // version left 0. When the zipped directory cannot be unpacked, the
    // level-4 alert ends the program (3 is returned should the alert come
    // back). Main thread.
    int scan_dvd(const std::function<std::vector<std::string>()>& drives = platform::optical_drive_roots);

    // The version to install: the first whose build is at least the selected
    // build, else the last.
    static UTL_installer_file_version& pick_file_version(UTL_installer_directory& record, int file_index);
    static const UTL_installer_file_version& pick_file_version(const UTL_installer_directory& record, int file_index);
};

// The one install directory of the process.
UTL_installer_directory& ins_directory();

// True when the text equals the wanted checksum of one of the versions.
bool UTL_installer_file_has_checksum(const UTL_installer_version_list& versions, const std::string& checksum);

// The installed size of a file of `kilobytes`: whole 4-kilobyte clusters.
double UTL_installer_installed_size(float kilobytes);
