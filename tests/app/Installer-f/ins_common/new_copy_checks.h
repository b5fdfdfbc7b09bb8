// Checks of a new copy as a finished installation leaves it, shared by the
// tests that install through the real steps. Test thread only.
#pragma once

#include "core/utils/UTL_md5.h"
#include "core/utils/UTL_translation.h"
#include "support/fixture_server.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace new_copy_checks {

// Every file with its contents, no download left half-written, both
// preference files, the receipt naming the build, the registry line naming
// the copy and the log line that opened the installation.
inline void expect_new_copy(const std::string& destination, const std::map<std::string, std::string>& files,
                            int build_number, const std::string& data_home, const log_capture& log)
{
    for (const auto& [path, contents] : files)
        EXPECT_EQ(md5_hex(scratch_read_file(destination + path)), md5_hex(contents)) << path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(destination))
        EXPECT_EQ(entry.path().string().find(".skyloom-partial"), std::string::npos) << entry.path();
    EXPECT_EQ(scratch_read_file(destination + "Output/preferences/Skyloom Analytics.prf"),
              "I\n10 Version\n_send_analytics 2\n");
    EXPECT_EQ(scratch_read_file(destination + "Output/preferences/Skyloom.prf"),
              "I\n10 Version\n_lang " + std::to_string(lang_current_index()) + "\n");
    EXPECT_EQ(scratch_read_file(destination + "Global Scenery/installer_receipt.json"),
              "{\n\t\"version\":1,\n\t\"build_number\":" + std::to_string(build_number) + "\n}\n");
    EXPECT_EQ(scratch_read_file(data_home + "Skyloom/skyloom_install_12.txt"), destination + "\n");
    EXPECT_TRUE(log.contains("I/DST: Beginning installation to " + destination)) << log.text();
}

// The one analytics session the installation sent, parsed; null when none
// arrived within 30 s (the sender is a worker thread) or it is not JSON.
inline Json::Value posted_session(test_support::fixture_server& server, std::string* path = nullptr)
{
    std::vector<test_support::recorded_request> posts;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (posts.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const auto& request : server.requests())
            if (request.method == "POST")
                posts.push_back(request);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(posts.size(), 1u);
    Json::Value session;
    if (posts.size() != 1)
        return session;
    if (path)
        *path = posts[0].path;
    EXPECT_TRUE(Json::Reader().parse(posts[0].body, session)) << posts[0].body;
    return session;
}

} // namespace new_copy_checks
