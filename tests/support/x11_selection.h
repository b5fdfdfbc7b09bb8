#pragma once
// Another X client's side of the CLIPBOARD selection, for tests of the
// program's clipboard: an owner that offers its bytes under the targets it
// is given (and refuses every other), and a reader that asks for one target.
// Use them on an X server of the test's own (x11_private_display): the
// selection is one per server.
#include "core/platform/platform_x11_client.h"

#include <atomic>
#include <mutex>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class x11_selection_owner {
public:
    // Owns CLIPBOARD on a connection of its own and serves requests for the
    // named targets (e.g. "UTF8_STRING", "STRING") with the bytes as they are,
    // typed as the target asked; TARGETS lists them. A thread answers until
    // the object goes or another client takes the selection. Requests for
    // `late_target`, when given, are answered only when a request for another
    // target comes, just before that one: as by an owner too slow for the
    // asker, whose answer arrives after the asker has moved on.
    x11_selection_owner(std::string bytes, const std::vector<std::string>& targets, const std::string& late_target = {});
    ~x11_selection_owner();
    x11_selection_owner(const x11_selection_owner&) = delete;
    x11_selection_owner& operator=(const x11_selection_owner&) = delete;

    // The server made it the owner.
    bool owning() const { return m_owning; }
    // Targets asked for so far, in order, by name.
    std::vector<std::string> asked() const;

private:
    void serve();

    platform::x11_client m_client;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE, m_targets_atom = XCB_NONE, m_stop = XCB_NONE, m_late = XCB_NONE;
    std::string m_bytes;
    std::vector<xcb_atom_t> m_offered;
    bool m_owning = false;
    mutable std::mutex m_lock;
    std::vector<std::string> m_asked;
    std::thread m_thread;
};

// Asks the CLIPBOARD owner for the target on a connection of its own: the
// answer's bytes, or std::nullopt when refused or unanswered in time.
std::optional<std::string> x11_read_selection(const std::string& target,
                                              std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
