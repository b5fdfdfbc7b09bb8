#pragma once
// UI-script runs of the real installer, each in fresh folders as a new user
// has them: the home, data, desktop, temporary and working folders are made
// empty for the test, the program's log goes to a folder of its own per run,
// and a local fixture server stands in for the lookup service and the
// download server. After each run the world tells which files the run made,
// changed or removed, so that a test can hold them to the places a run may
// touch. Test threads only.
#include "core/files/FILE_unzip.h"
#include "core/utils/UTL_md5.h"

#include "core/installer/install_test_support.h"
#include "installer_run.h"
#include "support/fixture_server.h"
#include "support/scoped_temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

class ui_script_world {
public:
    // What one run printed and logged.
    struct run_result {
        std::string script;   // the path of the script it ran
        int status = -1;      // the exit status; -1 when it did not end in time
        std::string output;   // standard output
        std::string log;      // the log file of the run
        std::vector<std::string> touched; // paths below the world's root made, changed or removed, outside the allowed places
    };

    ui_script_world()
    {
        for (const std::string& folder : {home(), data_home(), desktop(), tmp(), work()})
            std::filesystem::create_directories(folder);
        // The system's opener of files and addresses, as the program finds it
        // on its PATH: a stand-in that only notes what it was asked to open.
        std::filesystem::create_directories(m_runner.path() + "bin");
        const std::string opener = m_runner.path() + "bin/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_record() << "'\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }

    const std::string& root() const { return m_root.path(); }
    std::string home() const { return root() + "home/"; }
    std::string data_home() const { return root() + "data/"; }
    // $XDG_DATA_HOME/Skyloom/: preferences, the registry of installations, "Output/".
    std::string prefs() const { return data_home() + "Skyloom/"; }
    std::string desktop() const { return root() + "desktop/"; }
    std::string tmp() const { return root() + "tmp/"; }
    std::string work() const { return root() + "work/"; }

    // Publishes the distribution "v12" of the tree (see make_sample_distribution)
    // on a fixture server whose server list names itself as the download server.
    test_support::fixture_server& serve(const std::map<std::string, std::string>& files,
                                        const sample_packing& packing = {})
    {
        EXPECT_TRUE(copy_sample_distribution(files, packing, m_dist.path()));
        m_server = std::make_unique<test_support::fixture_server>(m_dist.path());
        EXPECT_TRUE(name_download_server(m_dist.path(), m_server->port()));
        return *m_server;
    }
    test_support::fixture_server& server() { return *m_server; }
    const std::string& distribution() const { return m_dist.path(); }
    // Stops the server: its port refuses every connection from then on.
    void stop_server() { m_server.reset(); }

    // The install directory of the served distribution: each listed path with
    // the checksum of its newest version ("GONE" for a path to delete).
    std::map<std::string, std::string> manifest() const
    {
        scoped_temp_folder unpacked;
        std::map<std::string, std::string> sums;
        if (FILE_unzip_file(m_dist.path() + "v12/directory.txt.zip", unpacked.path(), nullptr) != 0) {
            ADD_FAILURE() << "no install directory in " << m_dist.path();
            return sums;
        }
        std::istringstream lines(read_whole_file(unpacked.path() + "directory.txt"));
        std::string line, folder;
        while (std::getline(lines, line)) {
            if (line.rfind("DIR ", 0) == 0) {
                folder = line.substr(4);
                continue;
            }
            if (line.rfind("FILE ", 0) != 0)
                continue;
            // FILE flags build x1 y1 x2 y2 download installed checksum name: versions come oldest first.
            std::istringstream fields(line.substr(5));
            std::string field, checksum;
            for (int i = 0; i < 9 && fields >> field; ++i)
                checksum = field;
            std::string name;
            std::getline(fields >> std::ws, name);
            sums[folder + name] = checksum;
        }
        return sums;
    }

    // What the running program has printed so far (for a `meanwhile` call).
    std::string output_so_far() const { return read_whole_file(m_runner.path() + "stdout.txt"); }

    // What the program asked the system to open (files, addresses), one a line.
    std::string opened() const { return read_whole_file(opened_record()); }
    // The same once it holds `text` (or the step limit has passed): the
    // opener is a program of its own that the installer does not wait for,
    // so it may still be starting when the run has ended.
    std::string opened_once_holding(const std::string& text) const
    {
        wait_for_text(opened_record(), text);
        return opened();
    }

    // Runs the installer with the script of tests/data/app/Installer-f/ui_scripts/
    // (where "@SERVER_PORT@" stands for the fixture server's port, the run
    // takes a copy with the port in its place), the lookup service at the
    // fixture server (when one serves) and the extra
    // arguments and environment entries, within `limit`; `meanwhile`, when
    // given, is called again and again while the program runs. Besides the
    // data folder and the run's log folder, a run may touch only what lies
    // below the `allowed` paths (a folder ends in '/').
    run_result run(const std::string& script, const std::vector<std::string>& extra_arguments,
                   const std::vector<std::string>& allowed, const std::vector<std::string>& environment = {},
                   const std::function<void()>& meanwhile = {},
                   std::chrono::seconds limit = installer_script_limit)
    {
        const std::string log_folder = root() + "logs/" + std::to_string(++m_runs) + "/";
        std::filesystem::create_directories(log_folder);
        run_result result;
        result.script = script_path(script);
        std::string text = read_whole_file(result.script);
        const std::string placeholder = "@SERVER_PORT@";
        if (m_server && text.find(placeholder) != std::string::npos) {
            for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
                text.replace(at, placeholder.size(), std::to_string(m_server->port()));
            result.script = m_runner.path() + std::to_string(m_runs) + "_" + script;
            std::ofstream(result.script) << text;
        }
        std::vector<std::string> arguments = {"--ui_script=" + result.script, "--log_path=" + log_folder};
        if (m_server)
            arguments.push_back("--lookup_host=" + m_server->base_url());
        arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());

        const std::map<std::string, file_stamp> before = stamps();
        {
            const char* path = std::getenv("PATH");
            std::vector<std::string> env = {"HOME=" + home(), "XDG_DATA_HOME=" + data_home(),
                                            "XDG_DESKTOP_DIR=" + desktop(), "TMPDIR=" + tmp(),
                                            "PATH=" + m_runner.path() + "bin:" + (path ? path : "/usr/bin:/bin")};
            env.insert(env.end(), environment.begin(), environment.end());
            installer_run program(m_runner.path(), arguments, env, work());
            EXPECT_TRUE(program.started());
            result.status = program.wait(limit, meanwhile);
            result.output = program.output();
        }
        result.log = read_whole_file(log_folder + "Skyloom Installer Log.txt");

        std::vector<std::string> places = allowed;
        places.push_back(prefs());
        places.push_back(log_folder);
        const std::map<std::string, file_stamp> after = stamps();
        auto note = [&](const std::string& path) {
            for (const std::string& place : places)
                if (path == place || (place.back() == '/' && path.rfind(place, 0) == 0))
                    return;
            result.touched.push_back(path);
        };
        for (const auto& [path, stamp] : after) {
            auto was = before.find(path);
            if (was == before.end() || !(was->second == stamp))
                note(path);
        }
        for (const auto& [path, stamp] : before)
            if (!after.count(path))
                note(path);
        return result;
    }

    static std::string script_path(const std::string& script)
    {
        return std::string(SKYLOOM_TEST_DATA_DIR) + "/app/Installer-f/ui_scripts/" + script;
    }

private:
    std::string opened_record() const { return m_runner.path() + "opened.txt"; }

    // What tells a file (or folder) apart from its earlier self.
    struct file_stamp {
        bool folder = false;
        std::uintmax_t size = 0;
        long long modified_ns = 0;
        bool operator==(const file_stamp& other) const
        {
            return folder == other.folder && size == other.size && modified_ns == other.modified_ns;
        }
    };

    // Every path below the fresh folders; a folder's own stamp ignores its entries.
    std::map<std::string, file_stamp> stamps() const
    {
        std::map<std::string, file_stamp> found;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(root(), error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            struct stat info {};
            const std::string path = it->path().string();
            if (lstat(path.c_str(), &info) != 0)
                continue;
            file_stamp stamp;
            stamp.folder = S_ISDIR(info.st_mode);
            if (!stamp.folder) {
                stamp.size = static_cast<std::uintmax_t>(info.st_size);
                stamp.modified_ns = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
            }
            found[stamp.folder ? path + "/" : path] = stamp;
        }
        return found;
    }

    scoped_temp_folder m_root;   // the fresh folders
    scoped_temp_folder m_runner; // the runs' standard output, beside the world
    scoped_temp_folder m_dist;   // the served distribution
    std::unique_ptr<test_support::fixture_server> m_server;
    int m_runs = 0;
};

// The outcome every passing script run shares: it ended with status 0, each
// expectation of the script printed its success and none failed.
inline void expect_script_passed(const ui_script_world::run_result& run)
{
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Test failed"), std::string::npos) << run.output;
    auto count_lines = [](const std::string& text, const std::string& start) {
        std::istringstream lines(text);
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.rfind(start, 0) == 0 ? 1 : 0;
        return count;
    };
    const int expectations = count_lines(read_whole_file(run.script), "expect ");
    EXPECT_GT(expectations, 0) << run.script;
    EXPECT_EQ(count_lines(run.output, "Test succeeded: "), expectations) << run.output;
}

// Nothing outside the places the run may touch was made, changed or removed,
// and the run's private temporary folder went with it.
inline void expect_only_allowed_changes(const ui_script_world& world, const ui_script_world::run_result& run)
{
    EXPECT_TRUE(run.touched.empty()) << "touched: " << testing::PrintToString(run.touched);
    EXPECT_TRUE(std::filesystem::is_empty(world.tmp())) << "the private temporary folder is left behind";
}

// Every file of the installation that the manifest lists carries the
// manifest's checksum, every `wanted` path among them; no "GONE" path is there.
inline void expect_files_match_manifest(const std::string& installation,
                                        const std::map<std::string, std::string>& manifest,
                                        const std::set<std::string>& wanted)
{
    for (const std::string& path : wanted)
        EXPECT_TRUE(manifest.count(path)) << path << " is not in the manifest";
    for (const auto& [path, checksum] : manifest) {
        const bool present = std::filesystem::exists(installation + path);
        if (checksum == "GONE") {
            EXPECT_FALSE(present) << path;
            continue;
        }
        if (wanted.count(path)) {
            EXPECT_TRUE(present) << path;
        }
        if (present) {
            EXPECT_EQ(md5_hex(read_whole_file(installation + path)), checksum) << path;
        }
    }
}
