#pragma once
// The sample installation of the install benchmarks: 2,000 files of 1 KB to
// 100 KB in 100 folders, with text-like contents that compress the way game
// data does (about half), of mixed kinds (plain files, single files packed
// as zip and as "7z", and 20 folders packed as one zip each), published by
// tools/make_sample_distribution.py as the download servers and the lookup
// service publish it. The same seed gives the same files in every program.
// The calling thread only.
#include "support/run_program.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

constexpr int sample_install_files = 2000;
constexpr const char* sample_install_name = "v12"; // the distribution's folder below `dist`

// Writes the files under `tree` and their distribution under `dist` (both
// end in '/'), its server list naming `server` ("host:port/"); false when
// the tool failed.
inline bool make_sample_install(const std::string& tree, const std::string& dist, const std::string& server)
{
    constexpr int folders = 100;
    constexpr int packed_folders = 20;
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> size_of(1u << 10, 100u << 10);
    std::vector<std::string> args = {"--tree", tree, "--out", dist, "--name", sample_install_name, "--server", server};
    for (int i = 0; i < sample_install_files; ++i) {
        int folder = i % folders;
        std::string relative = "data/f" + std::to_string(folder) + "/file" + std::to_string(i) + ".dat";
        std::filesystem::create_directories(std::filesystem::path(tree + relative).parent_path());
        std::string bytes(size_of(random), '\0');
        for (auto& b : bytes)
            b = static_cast<char>('a' + random() % 16);
        std::ofstream(tree + relative, std::ios::binary) << bytes;
        if (folder < packed_folders)
            continue; // whole folder packed below
        if (i % 4 == 1)
            args.insert(args.end(), {"--zip-file", relative});
        else if (i % 4 == 2)
            args.insert(args.end(), {"--seven-file", relative});
    }
    for (int folder = 0; folder < packed_folders; ++folder)
        args.insert(args.end(), {"--zip-folder", "data/f" + std::to_string(folder)});
    return run_tool_status("make_sample_distribution.py", args) == 0;
}

// Rewrites the distribution's server list alone, naming `server`.
inline bool name_sample_install_server(const std::string& dist, const std::string& server)
{
    return run_tool_status("make_sample_distribution.py", {"--out", dist, "--name", sample_install_name, "--server",
                                                           server, "--only-server-list"}) == 0;
}
