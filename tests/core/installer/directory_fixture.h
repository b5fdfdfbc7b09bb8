#pragma once
// The process-wide install directory, destination and selection filled by
// hand for one test, and put back to their start values afterwards. Test
// threads only.
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/ins_globals.h"
#include "core/utils/UTL_md5.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// One file as the install directory lists it.
struct fixture_file {
    std::string path;
    std::string contents;             // its wanted MD5 is taken from this, unless gone
    bool gone = false;                // listed as "GONE"
    std::vector<std::string> earlier; // contents of earlier versions, listed before it
    int target_system = 0;
    int kind_bits = 0;
    bool scenery = false;
    std::array<int, 4> region{};  // file order: first longitude, first latitude, last longitude, last latitude
    double installed_size = 4.0;  // kilobytes
    double download_size = 1.0;   // kilobytes
};

// Replaces the directory's files (build 2, earlier versions build 1).
inline void set_fixture_directory(const std::vector<fixture_file>& files)
{
    UTL_installer_directory& directory = ins_directory();
    directory.clear();
    directory.source_kind = 1;
    for (const fixture_file& file : files) {
        UTL_installer_version_list versions;
        UTL_installer_file_version version;
        version.path = file.path;
        version.target_system = file.target_system;
        version.kind_bits = file.kind_bits;
        version.scenery = file.scenery ? 1 : 0;
        for (int i = 0; i < 4; ++i)
            version.region[i] = file.region[static_cast<std::size_t>(i)];
        version.installed_size = file.installed_size;
        version.download_size = file.download_size;
        for (const std::string& earlier : file.earlier) {
            version.build = 1;
            version.wanted_checksum = md5_hex(earlier);
            versions.push_back(version);
        }
        version.build = 2;
        version.wanted_checksum = file.gone ? "GONE" : md5_hex(file.contents);
        versions.push_back(version);
        directory.files.push_back(versions);
    }
    directory.highest_build = 2;
    directory.selected_build = 2;
}

// Lists "f0.txt" to "f<count - 1>.txt", each holding "x", and writes them into
// `folder` (ending in '/'): a copy in which one file can then be made unreadable.
inline void set_flat_fixture_copy(int count, const std::string& folder)
{
    std::vector<fixture_file> files;
    for (int i = 0; i < count; ++i) {
        // Appended piece by piece: GCC 12 at -O3 reports a false overlap
        // for "f" + std::to_string(i) + ".txt".
        std::string name = "f";
        name += std::to_string(i);
        name += ".txt";
        files.push_back({name, "x"});
    }
    set_fixture_directory(files);
    for (const fixture_file& file : files)
        ASSERT_TRUE(scratch_write_file(folder + file.path, file.contents)) << file.path;
}

// A large copy for the scans: `count` files "dNN/fNNNN.txt" over fifty
// folders, file i listed holding "file i", appended to `files` and written
// into `folder` (ending in '/') holding installed(i).
inline void write_many_fixture_files(int count, const std::string& folder,
                                     const std::function<std::string(int)>& installed,
                                     std::vector<fixture_file>& files)
{
    for (int i = 0; i < count; ++i) {
        char path[32];
        std::snprintf(path, sizeof path, "d%02d/f%04d.txt", i % 50, i);
        files.push_back({path, "file " + std::to_string(i)});
        if (i < 50)
            std::filesystem::create_directories(folder + std::string(path, 3));
        ASSERT_TRUE(scratch_write_file(folder + path, installed(i))) << path;
    }
}

inline UTL_installer_file_version& fixture_version(int index)
{
    return UTL_installer_directory::pick_file_version(ins_directory(), index);
}

// Restores what the tests of the install engine change: the directory, the
// destination, the filter, the target system and the cell grids.
class directory_fixture : public testing::Test {
protected:
    void TearDown() override
    {
        ins_directory().clear();
        ins_destination.clear();
        ins_package_filter = {};
        ins_target_os = 2;
        ins_selected_cells = {};
        ins_available_cells = {};
        ins_installed_cells = {};
        ins_selection_totals = {};
    }
};

// Keeps the standard output of the stages' statistics lines out of the test
// report, and shows it when the test failed.
class quiet_stdout {
public:
    quiet_stdout() { testing::internal::CaptureStdout(); }
    ~quiet_stdout()
    {
        std::string text = testing::internal::GetCapturedStdout();
        if (testing::Test::HasFailure())
            std::fputs(text.c_str(), stderr);
    }
};
