#pragma once
// Shared set-up of the install-pipeline tests: the program's clock moved by hand,
// sample distributions built with tools/make_sample_distribution.py (once per
// test program), and the process-wide install directory, server list and
// destination filled for one test. Test threads only.
#include "core/files/FILE_unzip.h"
#include "core/installer/UTL_installer_directory.h"
#include "core/installer/UTL_installer_server_list.h"
#include "core/installer/ins_globals.h"
#include "core/platform/platform_fd.h"
#include "manual_running_clock.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// Runs a program with an argument vector; true when it exits with 0.
inline bool run_program(std::vector<std::string> args) { return run_program_status(std::move(args)) == 0; }

// Runs a program with an argument vector and returns its standard output.
inline std::string program_output(std::vector<std::string> args, const std::string& scratch_file)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, scratch_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    int status = 0;
    waitpid(pid, &status, 0);
    return scratch_read_file(scratch_file);
}

// Writes each file of the tree, making its folders.
inline void write_tree(const std::string& root, const std::map<std::string, std::string>& files)
{
    for (const auto& [path, data] : files) {
        std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
        ASSERT_TRUE(scratch_write_file(root + path, data)) << path;
    }
}

struct sample_packing {
    std::vector<std::string> zip_files;   // kind 64
    std::vector<std::string> seven_files; // kind 128
    std::vector<std::string> zip_folders; // kind 192 (folder paths without the trailing '/')
    // What the install directory says beyond the tree's files and sums:
    std::vector<std::string> gone;                                // paths listed as "GONE"
    std::vector<std::pair<std::string, std::string>> earlier;     // (path, MD5 of an earlier version)
    std::vector<std::pair<std::string, std::array<int, 4>>> scenery; // (path, region bands in file order)
    // Also a set of two installation discs, "discs/disc1/" and "discs/disc2/"
    // beside the distribution; the paths of `disc2` go on the second.
    bool discs = false;
    std::vector<std::string> disc2;
    // A beta build published beside "v12" under its own folder (none when
    // beta_name is empty), with these files and this build number.
    std::string beta_name;
    std::map<std::string, std::string> beta_files;
    int beta_build = 1001;
};

// Builds the distribution "v12" of the tree into `out` with the tool; the
// beta build, when the packing names one, from the tree at `beta_tree`.
inline bool make_sample_distribution(const std::string& tree, const std::string& out, const sample_packing& packing,
                                     const std::string& beta_tree = {})
{
    std::vector<std::string> args = {"--tree", tree, "--out", out, "--name", "v12", "--server", "127.0.0.1:9/"};
    if (!packing.beta_name.empty())
        args.insert(args.end(), {"--beta-tree", beta_tree, "--beta-name", packing.beta_name, "--beta-build",
                                 std::to_string(packing.beta_build)});
    for (const auto& rel : packing.zip_files)
        args.insert(args.end(), {"--zip-file", rel});
    for (const auto& rel : packing.seven_files)
        args.insert(args.end(), {"--seven-file", rel});
    for (const auto& rel : packing.zip_folders)
        args.insert(args.end(), {"--zip-folder", rel});
    for (const auto& rel : packing.gone)
        args.insert(args.end(), {"--gone", rel});
    for (const auto& [rel, md5] : packing.earlier)
        args.insert(args.end(), {"--earlier", rel + "=" + md5});
    for (const auto& [rel, bands] : packing.scenery)
        args.insert(args.end(), {"--scenery", rel + "=" + std::to_string(bands[0]) + "," + std::to_string(bands[1]) +
                                                  "," + std::to_string(bands[2]) + "," + std::to_string(bands[3])});
    if (packing.discs)
        args.insert(args.end(), {"--disc-out", out + "discs"});
    for (const auto& rel : packing.disc2)
        args.insert(args.end(), {"--disc2", rel});
    return run_tool_status("make_sample_distribution.py", args) == 0;
}

// Copies into `out` the distribution "v12" of `files` packed as `packing`.
// Every test of a program asks for the same one, and ctest runs the tests in
// several processes at once: the first to ask builds it into the build's test
// cache (under a lock, renamed into place whole), the others copy it. The cache is
// named by everything the build reads, the tool included, so a changed tree or
// tool builds anew. Tests may change their copy.
inline bool copy_sample_distribution(const std::map<std::string, std::string>& files, const sample_packing& packing,
                                     const std::string& out)
{
    namespace fs = std::filesystem;
    std::string key = scratch_read_file(std::string(SKYLOOM_TOOLS_DIR) + "/make_sample_distribution.py");
    for (const auto& [path, data] : files)
        key += '\0' + path + '\0' + std::to_string(data.size()) + '\0' + data;
    for (const auto* list : {&packing.zip_files, &packing.seven_files, &packing.zip_folders, &packing.gone}) {
        key += '\1';
        for (const auto& rel : *list)
            key += rel + '\0';
    }
    key += '\2';
    for (const auto& [rel, md5] : packing.earlier)
        key += rel + '\0' + md5 + '\0';
    key += '\3';
    for (const auto& [rel, bands] : packing.scenery)
        key += rel + '\0' + std::to_string(bands[0]) + ',' + std::to_string(bands[1]) + ',' + std::to_string(bands[2]) +
               ',' + std::to_string(bands[3]) + '\0';
    key += packing.discs ? "\4discs" : "\4";
    for (const auto& rel : packing.disc2)
        key += rel + '\0';
    key += '\5' + packing.beta_name + '\0' + std::to_string(packing.beta_build) + '\0';
    for (const auto& [path, data] : packing.beta_files)
        key += path + '\0' + std::to_string(data.size()) + '\0' + data;
    char name[40];
    std::snprintf(name, sizeof name, "sample_distribution_%016zx", std::hash<std::string>{}(key));
    const fs::path cache_dir(SKYLOOM_TEST_CACHE_DIR);
    const fs::path cached = cache_dir / name;
    std::error_code error;
    if (!fs::is_directory(cached)) {
        fs::create_directories(cache_dir, error);
        platform::unique_fd lock = platform::open_file((cache_dir / "sample_distribution.lock").string(),
                                                       O_RDWR | O_CREAT, 0600);
        if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0)
            return false;
        if (!fs::is_directory(cached)) {
            // A build that an earlier run left half done is started again.
            const fs::path building = cache_dir / (std::string(name) + ".building");
            fs::remove_all(building, error);
            scratch_dir tree, beta_tree;
            for (const auto& [root, tree_files] : {std::pair{&tree, &files}, std::pair{&beta_tree, &packing.beta_files}})
                for (const auto& [path, data] : *tree_files) {
                    fs::create_directories(fs::path(*root / path).parent_path());
                    if (!scratch_write_file(*root / path, data))
                        return false;
                }
            if (!make_sample_distribution(tree.path(), building.string() + "/", packing, beta_tree.path()))
                return false;
            fs::rename(building, cached, error);
            if (error)
                return false;
        }
    }
    fs::copy(cached, out, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    return !error;
}

// Makes the server list of a distribution built by the functions above name
// the server on 127.0.0.1:`port` as its download server.
inline bool name_download_server(const std::string& dist, int port)
{
    const std::string list_file = dist + "_lookup_12_/server_list_12.txt";
    std::string list = scratch_read_file(list_file);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string placeholder = "127.0.0.1:9"; // the host the distribution was built with
    std::size_t at = 0;
    while ((at = list.find(placeholder, at)) != std::string::npos) {
        const std::size_t end = at + placeholder.size();
        if (end == list.size() || list[end] == '/' || list[end] == '\n') {
            list.replace(at, placeholder.size(), host);
            at += host.size();
        } else {
            at = end;
        }
    }
    return !list.empty() && scratch_write_file(list_file, list);
}

// Reads the distribution's install directory into the process-wide record as
// the install-information step does, selects every file and points the
// destination at `destination`.
inline bool load_sample_directory(const std::string& dist, const std::string& destination)
{
    scratch_dir unpacked;
    if (FILE_unzip_file(dist + "v12/directory.txt.zip", unpacked.path(), nullptr) != 0)
        return false;
    UTL_installer_directory& directory = ins_directory();
    directory.clear();
    if (UTL_installer_directory::parse(unpacked / "directory.txt", directory, 1, {}) != 0)
        return false;
    directory.source_folder = "v12";
    for (auto& versions : directory.files)
        for (auto& version : versions)
            version.selected = 1;
    ins_destination = destination;
    return true;
}

// The download servers of the process-wide server list: "127.0.0.1:<port>".
inline void set_download_servers(const std::vector<int>& ports)
{
    UTL_installer_server_list& list = ins_server_list();
    list.servers.clear();
    for (int port : ports) {
        std::string host = "127.0.0.1:" + std::to_string(port);
        list.servers.push_back({host, "/", host + "/"});
    }
}

// Creates the folders the selected files need, as the install step does before the downloads.
inline void make_install_folders()
{
    const UTL_installer_directory& directory = ins_directory();
    for (int i = 0; i < static_cast<int>(directory.files.size()); ++i) {
        const auto& version = UTL_installer_directory::pick_file_version(directory, i);
        std::filesystem::create_directories(std::filesystem::path(ins_destination + version.path).parent_path());
    }
}

// A port on 127.0.0.1 on which nothing listens, reserved for the object's
// life: the socket stays bound but never listens, so a connection is refused
// and no other test process can take the port meanwhile (a released port
// could be handed to the next server that asks for any free one).
class refusing_local_port {
public:
    refusing_local_port() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_.valid() && ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }

    int port() const { return port_; }

private:
    platform::unique_fd socket_;
    int port_ = 0;
};

// Names of the process's threads as the kernel keeps them.
inline std::vector<std::string> current_thread_names()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name = scratch_read_file(entry.path().string() + "/comm");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        names.push_back(name);
    }
    return names;
}

// Whether a thread of the installed-file scan is running.
inline bool scan_threads_running()
{
    const std::vector<std::string> names = current_thread_names();
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.rfind("Checksum Reader", 0) == 0 || name.rfind("Checksum calc", 0) == 0;
    });
}
