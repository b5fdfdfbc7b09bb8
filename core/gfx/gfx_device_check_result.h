#pragma once
// The verdict of checking one adapter, or the whole graphics start-up. Start-up
// problems are never exceptions: each raises the level (the highest wins) and
// adds a line. A plain record, passed and returned by value; any thread.
#include <cstdint>
#include <string>

// Levels of a verdict.
enum gfx_device_check_level : std::int32_t {
    gfx_check_fine = 0,
    gfx_check_warnings = 1,   // usable; the hardware check warns
    gfx_check_force_run = 2,  // usable only with "--force_run"
    gfx_check_unusable = 3,   // and above: never usable
};

struct gfx_device_check_result {
    std::int32_t level = gfx_check_fine;
    std::string message;      // technical lines joined by line feeds; logged
    std::string user_message; // for the user; when empty the message is shown
    std::string info_link;    // a page with more information; may be empty

    // Appends a line, after a line feed when the message is not empty.
    void add_message(const std::string& line);
    // Keeps the higher of the two levels.
    void raise_level(std::int32_t new_level);
    // Below 2, or below 3 when the command line holds "--force_run".
    bool is_acceptable() const;
    // The user message when asked for it and not empty, else the message.
    const std::string& get_text(bool prefer_user) const;
    const std::string& get_info_link() const { return info_link; }
};
