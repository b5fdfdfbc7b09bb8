/*
 * Builds the command's path from its tokens and makes that path's folders inside the screenshots
 * folder at construction. On the first frame when no capture is pending, it asks the capture for
 * one shot, or one numbered shot per usage-0 window. The command then stays unfinished until the
 * capture is no longer pending.
 */
#include "core/CLI/session/cli_take_screenshot.h"

#include "core/files/FILE_folders.h"
#include "core/files/FILE_ops.h"
#include "core/ui/skyloom_window.h"
#include "core/ui/window_mgr.h"
#include "core/ui/wmgr_capture.h"

#include <optional>

namespace {

std::string path_of(const std::vector<std::string>& tokens)
{
    return tokens.size() >= 2 ? tokens[1] : "cli_screenshot";
}

} // namespace

cli_take_screenshot::cli_take_screenshot(CLI_output_pipe* pipe, const std::vector<std::string>& tokens)
    : CLI_command(pipe, tokens, 1), m_path(path_of(tokens))
{
    make_folders();
}

cli_take_screenshot::cli_take_screenshot(CLI_output_pipe* pipe, const std::string& path)
    : CLI_command(pipe, {"screenshot", path}, 1), m_path(path)
{
    make_folders();
}

void cli_take_screenshot::make_folders() const
{
    // A path that is empty or made only of slashes names no folder to make.
    if (m_path.find_first_not_of('/') == std::string::npos)
        return;
    std::optional<std::string> inside = capture_command_path(m_path);
    if (!inside)
        return;
    const std::string folder = path_folder_part(*inside);
    if (!folder.empty() && !FILE_is_directory(folder))
        FILE_make_dir_tree(folder);
}

void cli_take_screenshot::per_frame()
{
    if (m_taken || capture_screenshot_pending())
        return;
    std::vector<int> others;
    // Index 0 is skipped here, so only windows past the first decide whether numbered files are
    // made; the loop below then includes index 0.
    for (int index = 1; index < wmgr_window_count(); ++index)
        if (wmgr_window_at(index)->get_usage() == 0)
            others.push_back(index);
    if (others.empty()) {
        capture_take_screenshot(m_path, nullptr);
    } else {
        for (int index = 0; index < wmgr_window_count(); ++index)
            if (wmgr_window_at(index)->get_usage() == 0)
                capture_take_screenshot(m_path + " (" + std::to_string(index) + ")", wmgr_window_at(index));
    }
    m_taken = true;
}

bool cli_take_screenshot::is_done() { return m_taken && !capture_screenshot_pending(); }
