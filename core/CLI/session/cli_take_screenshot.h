#pragma once
// A screenshot of the installer's windows, taken by the shell's capture into
// the screenshots folder: of the main window, or, when another window of
// usage 0 exists, of every such window with " (<index>)" after the path.
// Done once the capture has written its files. Main thread only.
#include "core/CLI/CLI_base.h"

#include <string>
#include <vector>

class cli_take_screenshot final : public CLI_command {
public:
    // "screenshot" (path "cli_screenshot") or "screenshot <path>".
    cli_take_screenshot(CLI_output_pipe* pipe, const std::vector<std::string>& tokens);
    // The screenshot of a failed test: text "screenshot <path>", no file or line.
    cli_take_screenshot(CLI_output_pipe* pipe, const std::string& path);

    void per_frame() override;
    bool is_done() override;

    const std::string& path() const { return m_path; }

private:
    // The path's folders, made inside the screenshots folder; a path that
    // would leave it makes none (the capture refuses it too).
    void make_folders() const;

    std::string m_path;
    bool m_taken = false;
};
